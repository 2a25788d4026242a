#!/usr/bin/env python3
"""Push throughput through the built helper against the local cloud.

Usage: push_bench.py HELPER WORKDIR   (bench/push.sh sets up the environment;
spill files go to WORKDIR/tmp through TMPDIR)
Times, on one running helper, until each reply line arrives:
  one note whose contentAsset is 52,428,800 bytes (the push ceiling);
  one push of 400 notes with 2 KB of inline content each.
Beside them: `cat` of the request line (what reading it costs) and `cp` of the
content bytes. Memory: the helper's peak (/usr/bin/time) on the 50 MB push,
and its resident size after a finished and after a refused large push.
"""
import json
import os
import statistics
import subprocess
import sys
import time

from helper_driver import Helper, line, peak_memory_kb, text_of

BIG_BYTES = 52_428_800
REFUSED_BYTES = 60_000_000
NOTES = 400
NOTE_BYTES = 2048
RUNS = 5
SMALL_RUNS = 20
ZONE = "BenchPush"


def must(reply, expected_saved, what):
    if not (reply.get("ok") is True and reply.get("saved") == expected_saved):
        sys.exit(f"{what} failed: {json.dumps(reply)[:300]}")


def timed_tool(command):
    start = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - start


def best_and_median(times):
    return min(times), statistics.median(times)


def report(label, times, size, records=None):
    best, median = best_and_median(times)
    rate = f"{records / best:10.0f} r/s" if records else " " * 14
    print(f"{label:40} {best:8.3f} {median:8.3f} {rate} {size / 1048576 / best:9.1f}")


def spill_dir_is_empty(work):
    left = os.listdir(f"{work}/tmp")
    if left:
        sys.exit(f"spill files left behind: {left}")


def main():
    helper_path, work = sys.argv[1], sys.argv[2]
    content = text_of(BIG_BYTES, "big")
    assert len(content.encode()) <= BIG_BYTES
    with open(f"{work}/content50.txt", "wb") as f:
        f.write(content.encode())
    big_line = line({"cmd": "push", "zone": ZONE,
                     "notes": [{"name": "big", "fields": {"updatedAt": 1}, "contentAsset": content}]})
    with open(f"{work}/push50.jsonl", "wb") as f:
        f.write(big_line)
    del content
    notes = [{"name": f"note-{i:03d}",
              "fields": {"title": f"Note {i}", "content": text_of(NOTE_BYTES, i), "updatedAt": i}}
             for i in range(NOTES)]
    small_line = line({"cmd": "push", "zone": ZONE, "notes": notes})
    with open(f"{work}/push400.jsonl", "wb") as f:
        f.write(small_line)
    refused_line = line({"cmd": "push", "zone": ZONE,
                         "notes": [{"name": "huge", "fields": {}, "contentAsset": "x" * REFUSED_BYTES}]})

    helper = Helper(helper_path)
    if not helper.send(line({"cmd": "hello", "zone": ZONE})).get("zoneReady"):
        sys.exit("hello did not make the zone ready")
    rss_start = helper.status_kb("VmRSS")

    print(f"{'push / tool':40} {'best s':>8} {'median':>8} {'rate':>14} {'MB/s':>9}")
    big_times = []
    for _ in range(RUNS):
        seconds, reply = helper.timed(big_line)
        must(reply, 1, "50 MB push")
        spill_dir_is_empty(work)
        big_times.append(seconds)
    rss_after_big = helper.status_kb("VmRSS")
    report("one 50 MB contentAsset / helper", big_times, len(big_line), 1)
    read_times = [timed_tool(["sh", "-c", f'cat "{work}/push50.jsonl" > /dev/null'])
                  for _ in range(RUNS)]
    report("the request line / cat", read_times, len(big_line))
    cp_times = [timed_tool(["cp", f"{work}/content50.txt", f"{work}/copy.txt"]) for _ in range(RUNS)]
    report("the content bytes / cp", cp_times, BIG_BYTES)

    small_times = []
    for _ in range(SMALL_RUNS):
        seconds, reply = helper.timed(small_line)
        must(reply, NOTES, "400-note push")
        small_times.append(seconds)
    report("400 notes of 2 KB / helper", small_times, len(small_line), NOTES)
    small_cp = [timed_tool(["cp", f"{work}/push400.jsonl", f"{work}/copy.txt"])
                for _ in range(SMALL_RUNS)]
    report("the same line bytes / cp", small_cp, len(small_line))

    reply = helper.send(refused_line)
    if reply.get("malformed") != 1:
        sys.exit(f"the 60 MB note was not refused: {json.dumps(reply)[:300]}")
    spill_dir_is_empty(work)
    rss_after_refused = helper.status_kb("VmRSS")
    helper.close()

    budget = 3 * (min(read_times) + min(cp_times))
    verdict = "met" if min(big_times) <= budget else "missed"
    print(f"aim: 50 MB push <= 3 x (cat of the line + cp of the content) = {budget:.3f} s; "
          f"measured {min(big_times):.3f} s ({verdict})")
    peak, _ = peak_memory_kb(helper_path, f"{work}/time.txt",
                             line({"cmd": "hello", "zone": ZONE}) + big_line)
    line_kb = len(big_line) // 1024
    verdict = "met" if peak <= 4 * line_kb else "missed"
    print(f"peak memory on the 50 MB push: {peak // 1024} MB, line {line_kb // 1024} MB, "
          f"aim <= 4 x line ({verdict})")
    print(f"resident: {rss_start // 1024} MB after hello, {rss_after_big // 1024} MB after "
          f"{RUNS} pushes of 50 MB, {rss_after_refused // 1024} MB after a refused 60 MB push")


main()

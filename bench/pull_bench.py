#!/usr/bin/env python3
"""Pull throughput through the built helper against the local cloud.

Usage: pull_bench.py HELPER WORKDIR   (bench/pull.sh sets up the environment)
Seeds, through the helper's own `hello` and `push`:
  zone "Bench10k": 10,000 notes with 2 KB of inline content each;
  zone "Bench50M": one note whose 50,000,000 bytes travel as an attachment.
Then times full pulls (`dropToken` true) until the summary line arrives, and the
same consumer reading `cat` of the same bytes.
"""
import json
import os
import sys
import time

from helper_driver import (Helper, check_summary, must_succeed, peak_memory_kb, pull_request,
                           push_small_notes, read_lines)

NOTES = 10_000
NOTE_BYTES = 2048
BATCH = 400
BIG_BYTES = 50_000_000
RUNS = 5


def note_text(i):
    # Mostly ASCII, with characters the JSON writer escapes or carries as UTF-8.
    base = f'Note {i}: "quoted" line\n\tcafé – '
    text = (base * (NOTE_BYTES // len(base.encode()) + 1)).encode()[:NOTE_BYTES]
    return text.decode("utf-8", "ignore")


def big_text():
    paragraph = 'A paragraph of a long note, with "quotes", a tab\tand é.\n'
    reps = BIG_BYTES // len(paragraph.encode()) + 1
    return (paragraph * reps).encode()[:BIG_BYTES].decode("utf-8", "ignore")


def seed(helper_path, work):
    h = Helper(helper_path)
    began = time.perf_counter()
    push_small_notes(h, "Bench10k", NOTES, BATCH, note_text)
    print(f"  10,000 notes pushed in {time.perf_counter() - began:.1f} s", file=sys.stderr)
    must_succeed(h.ask({"cmd": "hello", "zone": "Bench50M"}), "hello Bench50M")
    text = big_text()
    big = {"name": "big", "fields": {"updatedAt": 1}, "contentAsset": text}
    must_succeed(h.ask({"cmd": "push", "notes": [big]}), "push of the 50 MB note")
    h.close()
    # Written last: its presence marks a completely seeded store.
    with open(f"{work}/note50m.txt", "wb") as f:
        f.write(text.encode())


def best_of(command, request, expect):
    runs = [read_lines(command, request, expect) for _ in range(RUNS)]
    return min(r[0] for r in runs), runs[-1][1]


def report(label, seconds, size, records=None):
    rate = f"{records / seconds:10.1f} r/s" if records else " " * 14
    print(f"{label:36} {seconds:9.3f} {rate} {size / 1048576 / seconds:9.1f}")


def main():
    helper_path, work = sys.argv[1], sys.argv[2]
    if os.path.exists(f"{work}/note50m.txt"):
        print("reusing the seeded store in", work, file=sys.stderr)
    else:
        print("seeding through push ...", file=sys.stderr)
        seed(helper_path, work)

    print(f"{'pull / tool (best of %d)' % RUNS:36} {'seconds':>9} {'rate':>14} {'MB/s':>9}")
    t, output = best_of([helper_path], pull_request("Bench10k"), NOTES + 1)
    check_summary(output, NOTES)
    with open(f"{work}/out10k.jsonl", "wb") as f:
        f.write(output)
    size10k = os.path.getsize(f"{work}/out10k.jsonl")
    report("10,000 x 2 KB notes / helper", t, size10k, NOTES)
    t, _ = best_of(["cat", f"{work}/out10k.jsonl"], None, None)
    report("same output bytes / cat", t, size10k)

    t_pull, output = best_of([helper_path], pull_request("Bench50M"), 2)
    check_summary(output, 1)
    with open(f"{work}/out50m.jsonl", "wb") as f:
        f.write(output)
    size50m = os.path.getsize(f"{work}/out50m.jsonl")
    report("one 50 MB note / helper", t_pull, size50m, 1)
    t_cat, _ = best_of(["cat", f"{work}/note50m.txt"], None, None)
    report("attachment bytes / cat", t_cat, os.path.getsize(f"{work}/note50m.txt"))
    t, _ = best_of(["cat", f"{work}/out50m.jsonl"], None, None)
    report("same output bytes / cat", t, size50m)

    text = open(f"{work}/note50m.txt", encoding="utf-8").read()
    escapes = []
    for _ in range(3):
        start = time.perf_counter()
        json.dumps(text, ensure_ascii=False)
        escapes.append(time.perf_counter() - start)
    t_escape = min(escapes)
    print(f"{'one JSON escape pass (python C)':36} {t_escape:9.3f}")
    budget = 3 * t_cat + t_escape
    verdict = "met" if t_pull <= budget else "missed"
    print(f"aim: 50 MB pull <= 3 x cat + one escape pass = {budget:.3f} s; "
          f"measured {t_pull:.3f} s ({verdict})")
    kb, _ = peak_memory_kb(helper_path, f"{work}/peak.txt", pull_request("Bench50M"))
    print(f"helper peak memory on the 50 MB pull: {kb // 1024} MB")


main()

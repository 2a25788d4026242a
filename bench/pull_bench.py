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
import subprocess
import sys
import time

NOTES = 10_000
NOTE_BYTES = 2048
BATCH = 400
BIG_BYTES = 50_000_000
RUNS = 5
PIPE_BUFFER = 1 << 20


def note_text(i):
    # Mostly ASCII, with characters the JSON writer escapes or carries as UTF-8.
    base = f'Note {i}: "quoted" line\n\tcafé – '
    text = (base * (NOTE_BYTES // len(base.encode()) + 1)).encode()[:NOTE_BYTES]
    return text.decode("utf-8", "ignore")


def big_text():
    paragraph = 'A paragraph of a long note, with "quotes", a tab\tand é.\n'
    reps = BIG_BYTES // len(paragraph.encode()) + 1
    return (paragraph * reps).encode()[:BIG_BYTES].decode("utf-8", "ignore")


class Helper:
    """One helper process; requests go one at a time, each after its reply."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     bufsize=PIPE_BUFFER)
        self.req = 0

    def ask(self, message):
        self.req += 1
        message["req"] = self.req
        self.proc.stdin.write(json.dumps(message, ensure_ascii=False).encode() + b"\n")
        self.proc.stdin.flush()
        while True:
            reply = json.loads(self.proc.stdout.readline())
            if reply.get("req") == self.req and "ok" in reply:
                return reply

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def must(reply, what):
    if not reply.get("ok"):
        sys.exit(f"seeding failed at {what}: {json.dumps(reply)[:300]}")


def seed(helper_path, work):
    h = Helper(helper_path)
    must(h.ask({"cmd": "hello", "zone": "Bench10k"}), "hello Bench10k")
    began = time.perf_counter()
    for start in range(0, NOTES, BATCH):
        notes = [{"name": f"note-{i:05d}",
                  "fields": {"title": f"Note {i}", "content": note_text(i), "updatedAt": 1000 + i}}
                 for i in range(start, min(start + BATCH, NOTES))]
        must(h.ask({"cmd": "push", "notes": notes}), f"push from note {start}")
    print(f"  10,000 notes pushed in {time.perf_counter() - began:.1f} s", file=sys.stderr)
    must(h.ask({"cmd": "hello", "zone": "Bench50M"}), "hello Bench50M")
    text = big_text()
    must(h.ask({"cmd": "push", "notes": [{"name": "big", "fields": {"updatedAt": 1},
                                          "contentAsset": text}]}), "push of the 50 MB note")
    h.close()
    # Written last: its presence marks a completely seeded store.
    with open(f"{work}/note50m.txt", "wb") as f:
        f.write(text.encode())


def read_lines(command, request, expect):
    """Seconds from start until `expect` lines (None: all output) have been read,
    and the bytes read. Reads raw chunks, so the consumer costs next to nothing."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    if request:
        proc.stdin.write(request)
    chunks, seen = [], 0
    fd = proc.stdout.fileno()
    while expect is None or seen < expect:
        chunk = os.read(fd, PIPE_BUFFER)
        if not chunk:
            break
        chunks.append(chunk)
        seen += chunk.count(b"\n")
    seconds = time.perf_counter() - start
    # The helper would wait two more seconds after its input ends; not throughput.
    proc.kill()
    proc.wait()
    return seconds, b"".join(chunks)


def best_of(command, request, expect):
    runs = [read_lines(command, request, expect) for _ in range(RUNS)]
    return min(r[0] for r in runs), runs[-1][1]


def pull_request(zone):
    return json.dumps({"cmd": "pull", "dropToken": True, "zone": zone}).encode() + b"\n"


def check_summary(output, count):
    summary = json.loads(output.rstrip(b"\n").rsplit(b"\n", 1)[-1])
    if not (summary.get("ok") is True and summary.get("count") == count):
        sys.exit(f"unexpected summary: {json.dumps(summary)[:300]}")


def report(label, seconds, size, records=None):
    rate = f"{records / seconds:10.1f} r/s" if records else " " * 14
    print(f"{label:36} {seconds:9.3f} {rate} {size / 1048576 / seconds:9.1f}")


def peak_memory_kb(helper_path, work, zone):
    out = f"{work}/peak.txt"
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", out, helper_path],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    proc.communicate(pull_request(zone))
    return int(open(out).read().split()[-1])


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
    kb = peak_memory_kb(helper_path, work, "Bench50M")
    print(f"helper peak memory on the 50 MB pull: {kb // 1024} MB")


main()

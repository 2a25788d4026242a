"""What the benchmark drivers share: request lines, note text, one running
helper, timing a fresh helper until its expected lines arrive, peak memory."""
import json
import os
import subprocess
import sys
import time

PIPE_BUFFER = 1 << 20


def line(message):
    return json.dumps(message, ensure_ascii=False).encode() + b"\n"


def text_of(size, seed):
    # Mostly ASCII, with characters the JSON reader must unescape or decode.
    paragraph = f'{seed}: a paragraph with "quotes", a tab\tand é.\n'
    reps = size // len(paragraph.encode()) + 1
    return (paragraph * reps).encode()[:size].decode("utf-8", "ignore")


def status_kb(pid, key):
    """A size in kB from /proc/PID/status (VmRSS, VmHWM), or -1."""
    with open(f"/proc/{pid}/status") as f:
        for row in f:
            if row.startswith(key + ":"):
                return int(row.split()[1])
    return -1


def start_logged(command, log_path, what, env=None):
    """Starts `command` with its output to `log_path` (a file, so that it never
    blocks) and waits for its first line, which a server prints once it
    listens: the process and that line."""
    log = open(log_path, "wb")
    proc = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=env)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        with open(log_path, "rb") as f:
            first = f.readline()
        if first.endswith(b"\n"):
            return proc, first.decode().strip()
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    sys.exit(f"{what} did not start")


class Helper:
    """One helper process; requests go one at a time, each after its reply."""

    def __init__(self, path, env=None):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     bufsize=PIPE_BUFFER, env=env)
        self.req = 0

    def send(self, request_line, req=None):
        """Writes one request line; returns its reply, the first line with "ok"
        (and the same `req` when one was given), skipping events before it."""
        self.proc.stdin.write(request_line)
        self.proc.stdin.flush()
        while True:
            raw = self.proc.stdout.readline()
            if not raw:
                sys.exit("the helper ended before its reply")
            reply = json.loads(raw)
            if "ok" in reply and (req is None or reply.get("req") == req):
                return reply

    def ask(self, message):
        self.req += 1
        message["req"] = self.req
        return self.send(line(message), self.req)

    def timed(self, request_line):
        start = time.perf_counter()
        reply = self.send(request_line)
        return time.perf_counter() - start, reply

    def status_kb(self, key):
        return status_kb(self.proc.pid, key)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def must_succeed(reply, what):
    if not reply.get("ok"):
        sys.exit(f"{what} failed: {json.dumps(reply)[:300]}")


def push_small_notes(helper, zone, count, batch, text_for):
    """Makes `zone` ready and pushes `count` notes named note-00000... in
    pushes of `batch`, note i carrying text_for(i) as inline content."""
    must_succeed(helper.ask({"cmd": "hello", "zone": zone}), f"hello {zone}")
    for start in range(0, count, batch):
        notes = [{"name": f"note-{i:05d}",
                  "fields": {"title": f"Note {i}", "content": text_for(i), "updatedAt": 1000 + i}}
                 for i in range(start, min(start + batch, count))]
        must_succeed(helper.ask({"cmd": "push", "notes": notes}), f"push from note {start}")


def pull_request(zone):
    """A full pull: the stored change token is dropped first."""
    return line({"cmd": "pull", "dropToken": True, "zone": zone})


def read_lines(command, request, expect, env=None):
    """Seconds from start until `expect` lines (None: all output) have been read,
    and the bytes read. Reads raw chunks, so the consumer costs next to nothing."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0,
                            env=env)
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


def check_summary(output, count):
    summary = json.loads(output.rstrip(b"\n").rsplit(b"\n", 1)[-1])
    if not (summary.get("ok") is True and summary.get("count") == count):
        sys.exit(f"unexpected summary: {json.dumps(summary)[:300]}")


def peak_memory_kb(helper_path, out_path, requests, env=None):
    """The helper's peak resident size over `requests` (all its input), and
    its last output line, so that a caller can check the work was done."""
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", out_path, helper_path],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    output, _ = proc.communicate(requests)
    with open(out_path) as f:
        kb = int(f.read().split()[-1])
    return kb, output.rstrip(b"\n").rsplit(b"\n", 1)[-1]

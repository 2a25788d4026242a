#!/usr/bin/env python3
"""The helper through its web backend and a local-cloud-server, beside the
helper on the embedded local cloud, each on a fresh store of its own.

Usage: web_bench.py HELPER SERVER WORKDIR   (bench/web.sh sets up the environment)
On each backend, through the helper's own requests:
  a push of 400 notes with 2 KB of inline content (best of SMALL_RUNS);
  a push of one note whose contentAsset is 52,428,800 bytes (best of RUNS);
  a full pull (`dropToken` true) of that one note, from a fresh helper;
  a full pull of 10,000 notes of 2 KB, seeded by pushes of 400.
The two backends take turns, run by run, so that a machine whose speed
drifts during the benchmark weighs on both figures alike. The helper's peak
memory (/usr/bin/time) on the 50 MB push and pull. The server's own time is
in the web figures; its memory is not the helper's.
"""
import json
import os
import signal
import sys

from helper_driver import (Helper, check_summary, line, must_succeed, peak_memory_kb,
                           pull_request, push_small_notes, read_lines, start_logged, status_kb, text_of)

BIG_BYTES = 52_428_800
NOTES = 400
NOTE_BYTES = 2048
PULL_NOTES = 10_000
RUNS = 7
SMALL_RUNS = 40
API_TOKEN = "bench-api-token"
USER_TOKEN = "bench-user-token"
EMBEDDED = "embedded"
WEB = "web"
SETTINGS = ("CORVANTIS_ICLOUD_BACKEND", "CORVANTIS_ICLOUD_WEB_URL",
            "CORVANTIS_ICLOUD_WEB_ENVIRONMENT", "CORVANTIS_ICLOUD_WEB_API_TOKEN",
            "CORVANTIS_ICLOUD_WEB_AUTH_TOKEN", "CORVANTIS_ICLOUD_LOCAL_STORE",
            "CORVANTIS_ICLOUD_LOCAL_FAULTS", "CORVANTIS_ICLOUD_STATE_DIR")


def small_text(i):
    return text_of(NOTE_BYTES, i)


def base_env(work):
    env = {k: v for k, v in os.environ.items() if k not in SETTINGS}
    os.makedirs(f"{work}/state", mode=0o700)
    env["CORVANTIS_ICLOUD_STATE_DIR"] = f"{work}/state"
    return env


def embedded_env(work):
    env = base_env(work)
    env["CORVANTIS_ICLOUD_LOCAL_STORE"] = f"{work}/store"
    return env


def start_server(server_path, work):
    """A local-cloud-server on a free port over a fresh store, and its address."""
    env = {k: v for k, v in os.environ.items() if k not in SETTINGS}
    return start_logged([server_path, "--port", "0", "--store", f"{work}/store", "--api-token",
                         API_TOKEN, "--user-token", USER_TOKEN], f"{work}/server.log",
                        "local-cloud-server", env)


def web_env(work, address):
    env = base_env(work)
    env.update({"CORVANTIS_ICLOUD_BACKEND": "web", "CORVANTIS_ICLOUD_WEB_URL": address,
                "CORVANTIS_ICLOUD_WEB_API_TOKEN": API_TOKEN,
                "CORVANTIS_ICLOUD_WEB_AUTH_TOKEN": USER_TOKEN})
    return env


def must_save(reply, count, what):
    if not (reply.get("ok") is True and reply.get("saved") == count):
        sys.exit(f"{what} failed: {str(reply)[:300]}")


def timed_pushes(helpers, request_line, count, runs, what):
    """Best seconds of each backend's helper, the backends taking turns run
    by run, so that a machine that slows down or speeds up meanwhile weighs
    on both alike."""
    times = {name: [] for name in helpers}
    for _ in range(runs):
        for name, helper in helpers.items():
            seconds, reply = helper.timed(request_line)
            must_save(reply, count, f"{what} ({name})")
            times[name].append(seconds)
    return {name: min(t) for name, t in times.items()}


def timed_pulls(helper_path, envs, zone, count):
    """Best seconds of a fresh helper's full pull on each backend, in turns."""
    times = {name: [] for name in envs}
    for _ in range(RUNS):
        for name, env in envs.items():
            seconds, output = read_lines([helper_path], pull_request(zone), count + 1, env)
            check_summary(output, count)
            times[name].append(seconds)
    return {name: min(t) for name, t in times.items()}


def peak_mb(helper_path, work, requests, env, check):
    kb, last = peak_memory_kb(helper_path, f"{work}/peak.txt", requests, env)
    check(last)
    return kb / 1024


def hello_all(helpers, zone):
    for name, helper in helpers.items():
        must_succeed(helper.ask({"cmd": "hello", "zone": zone}), f"hello {zone} ({name})")


def measure(helper_path, work, envs, lines):
    """Seconds and peak MB of each case, by case, then by backend."""
    figures = {}
    helpers = {name: Helper(helper_path, env) for name, env in envs.items()}
    hello_all(helpers, "Bench400")
    figures["push 400 x 2 KB"] = timed_pushes(helpers, lines["small"], NOTES, SMALL_RUNS,
                                              "400-note push")
    hello_all(helpers, "Bench50M")
    figures["push 1 x 50 MB"] = timed_pushes(helpers, lines["big"], 1, RUNS, "50 MB push")
    for helper in helpers.values():
        push_small_notes(helper, "Bench10k", PULL_NOTES, NOTES, small_text)
        helper.close()
    figures["pull 1 x 50 MB"] = timed_pulls(helper_path, envs, "Bench50M", 1)
    figures["pull 10,000 x 2 KB"] = timed_pulls(helper_path, envs, "Bench10k", PULL_NOTES)

    hello = line({"cmd": "hello", "zone": "Bench50M"})
    push_peaks, pull_peaks = {}, {}
    for name, env in envs.items():
        push_peaks[name] = peak_mb(
            helper_path, f"{work}/{name}", hello + lines["big"], env,
            lambda last: must_save(json.loads(last), 1, "50 MB push under time"))
        pull_peaks[name] = peak_mb(helper_path, f"{work}/{name}", pull_request("Bench50M"), env,
                                   lambda last: check_summary(last, 1))
    figures["peak MB, 50 MB push"] = push_peaks
    figures["peak MB, 50 MB pull"] = pull_peaks
    return figures


def print_table(figures):
    embedded = {case: by[EMBEDDED] for case, by in figures.items()}
    web = {case: by[WEB] for case, by in figures.items()}
    note_mb = BIG_BYTES / 1048576
    print(f"{'case (best of runs)':24} {'embedded':>10} {'web':>10} {'web/emb':>8}")
    for case in embedded:
        if case.startswith("peak"):
            print(f"{case:24} {embedded[case]:7.1f} MB {web[case]:7.1f} MB "
                  f"{web[case] / embedded[case]:8.2f}   x note: {embedded[case] / note_mb:.2f}"
                  f" / {web[case] / note_mb:.2f}")
        else:
            print(f"{case:24} {embedded[case]:8.3f} s {web[case]:8.3f} s "
                  f"{web[case] / embedded[case]:8.2f}")
    times = [c for c in embedded if not c.startswith("peak")]
    worst = max(times, key=lambda c: web[c] / embedded[c])
    verdict = "met" if web[worst] <= 2 * embedded[worst] else "missed"
    print(f"aim: web <= 2 x embedded time; worst is {worst} at "
          f"{web[worst] / embedded[worst]:.2f} x ({verdict})")
    peaks = [c for c in embedded if c.startswith("peak")]
    highest = max(max(embedded[c], web[c]) for c in peaks)
    verdict = "met" if highest <= 4 * note_mb else "missed"
    print(f"aim: helper peak <= 4 x the {note_mb:.0f} MB note = {4 * note_mb:.0f} MB; "
          f"highest {highest:.1f} MB ({verdict})")


def main():
    helper_path, server_path, work = sys.argv[1:4]
    notes = [{"name": f"note-{i:03d}",
              "fields": {"title": f"Note {i}", "content": small_text(i), "updatedAt": i}}
             for i in range(NOTES)]
    big = {"name": "big", "fields": {"updatedAt": 1}, "contentAsset": text_of(BIG_BYTES, "big")}
    lines = {"small": line({"cmd": "push", "zone": "Bench400", "notes": notes}),
             "big": line({"cmd": "push", "zone": "Bench50M", "notes": [big]})}
    del big

    for name in (EMBEDDED, WEB):
        os.makedirs(f"{work}/{name}")
    server, address = start_server(server_path, f"{work}/{WEB}")
    print("both backends, taking turns ...", file=sys.stderr)
    try:
        envs = {EMBEDDED: embedded_env(f"{work}/{EMBEDDED}"),
                WEB: web_env(f"{work}/{WEB}", address)}
        figures = measure(helper_path, work, envs, lines)
        server_peak = status_kb(server.pid, "VmHWM") / 1024
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()
    print_table(figures)
    print(f"local-cloud-server peak memory over the web run: {server_peak:.1f} MB")


main()

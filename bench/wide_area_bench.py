#!/usr/bin/env python3
"""The helper on its web backend across a slow link: a local-cloud-server
behind latency_proxy.py, which delays every packet each way and also
carries the upload and download URLs the server hands out.

Usage: wide_area_bench.py HELPER SERVER WORKDIR   (bench/wide_area.sh sets it up)
At each round trip of ROUND_TRIPS_MS, best of RUNS:
  a push of 100 notes whose 10,000-character text goes as an attachment;
  a push of 400 notes of 2 KB inline;
  a full pull of those 500 by a second device (a fresh helper and state);
  a full pull of 10,000 notes of 2 KB, by a fresh helper.
Beside each time, the round trips a client that overlaps nothing needs
(requests, pages and one per attachment) and the time over those x RTT.
"""
import os
import signal
import socket
import sys

from helper_driver import (Helper, check_summary, line, must_succeed, pull_request,
                           push_small_notes, read_lines, start_logged, text_of)

ROUND_TRIPS_MS = (0, 50)
RUNS = 3
ASSET_NOTES = 100
ASSET_CHARS = 10_000
INLINE_NOTES = 400
NOTE_BYTES = 2048
PULL_NOTES = 10_000
API_TOKEN = "bench-api-token"
USER_TOKEN = "bench-user-token"
SERVER_HOST = "127.0.0.2"
PROXY_HOST = "127.0.0.1"
HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS_PREFIX = "CORVANTIS_ICLOUD_"
# The one setting of the caller's that reaches the helpers.
TRANSFERS = "CORVANTIS_ICLOUD_WEB_TRANSFERS"


def free_port():
    """A port free on both loopback addresses, so that the server's address
    and the proxy's are of one length."""
    while True:
        with socket.socket() as probe:
            probe.bind((PROXY_HOST, 0))
            port = probe.getsockname()[1]
        with socket.socket() as other:
            try:
                other.bind((SERVER_HOST, port))
                return port
            except OSError:
                continue


def clean_env():
    return {k: v for k, v in os.environ.items() if not k.startswith(SETTINGS_PREFIX)}


def helper_env(work, device, address):
    state = f"{work}/{device}"
    os.makedirs(state, mode=0o700, exist_ok=True)
    env = clean_env()
    env.update({"CORVANTIS_ICLOUD_BACKEND": "web", "CORVANTIS_ICLOUD_WEB_URL": address,
                "CORVANTIS_ICLOUD_WEB_API_TOKEN": API_TOKEN,
                "CORVANTIS_ICLOUD_WEB_AUTH_TOKEN": USER_TOKEN,
                "CORVANTIS_ICLOUD_STATE_DIR": state})
    if TRANSFERS in os.environ:
        env[TRANSFERS] = os.environ[TRANSFERS]
    return env


def must_save(reply, count, what):
    if not (reply.get("ok") is True and reply.get("saved") == count):
        sys.exit(f"{what} failed: {str(reply)[:300]}")


def best_push(helper, request_line, count, what):
    times = []
    for _ in range(RUNS):
        seconds, reply = helper.timed(request_line)
        must_save(reply, count, what)
        times.append(seconds)
    return min(times)


def best_pull(helper_path, env, zone, count):
    times = []
    for _ in range(RUNS):
        seconds, output = read_lines([helper_path], pull_request(zone), count + 1, env)
        check_summary(output, count)
        times.append(seconds)
    return min(times)


def measure_at(helper_path, work, port, rtt_ms, pull_zone):
    proxy, ready = start_logged(
        [sys.executable, f"{HERE}/latency_proxy.py", PROXY_HOST, str(port), SERVER_HOST,
         str(port), str(rtt_ms // 2)], f"{work}/proxy-{rtt_ms}.log", "the proxy")
    if ready != "ready":
        sys.exit(f"the proxy said {ready}")
    address = f"http://{PROXY_HOST}:{port}"
    zone = f"Wide{rtt_ms}"
    attached = [{"name": f"att-{i:03d}", "fields": {"title": f"Attached {i}", "updatedAt": i},
                 "contentAsset": text_of(ASSET_CHARS, i)} for i in range(ASSET_NOTES)]
    inline = [{"name": f"inl-{i:03d}",
               "fields": {"title": f"Inline {i}", "content": text_of(NOTE_BYTES, i),
                          "updatedAt": i}} for i in range(INLINE_NOTES)]
    figures = {}
    try:
        device = Helper(helper_path, helper_env(work, f"a{rtt_ms}", address))
        must_succeed(device.ask({"cmd": "hello", "zone": zone}), f"hello {zone}")
        figures["push 100 attachment notes"] = best_push(
            device, line({"cmd": "push", "zone": zone, "notes": attached}), ASSET_NOTES,
            "attachment push")
        figures["push 400 inline notes"] = best_push(
            device, line({"cmd": "push", "zone": zone, "notes": inline}), INLINE_NOTES,
            "inline push")
        device.close()
        second = helper_env(work, f"b{rtt_ms}", address)
        figures["pull 500 on a second device"] = best_pull(
            helper_path, second, zone, ASSET_NOTES + INLINE_NOTES)
        figures["full pull 10,000 inline"] = best_pull(helper_path, second, pull_zone, PULL_NOTES)
    finally:
        proxy.send_signal(signal.SIGTERM)
        proxy.wait()
    with open(f"{work}/proxy-{rtt_ms}.log") as f:
        connections = f.read().split()[-1]
    return figures, connections


# Round trips a client needs that overlaps nothing: per case, its
# token-carrying calls and pages, and one per attachment.
SERIAL_ROUND_TRIPS = {"push 100 attachment notes": 2 + ASSET_NOTES,
                      "push 400 inline notes": 2,
                      "pull 500 on a second device": 3 + ASSET_NOTES,
                      "full pull 10,000 inline": PULL_NOTES // 200}


def main():
    helper_path, server_path, work = sys.argv[1:4]
    port = free_port()
    os.makedirs(f"{work}/store")
    server, address = start_logged(
        [server_path, "--bind", SERVER_HOST, "--port", str(port), "--store", f"{work}/store",
         "--api-token", API_TOKEN, "--user-token", USER_TOKEN], f"{work}/server.log", "the server")
    try:
        print(f"seeding {PULL_NOTES} notes ...", file=sys.stderr)
        seeder = Helper(helper_path, helper_env(work, "seed", address))
        push_small_notes(seeder, "Wide10k", PULL_NOTES, INLINE_NOTES,
                         lambda i: text_of(NOTE_BYTES, i))
        seeder.close()
        results = {}
        for rtt in ROUND_TRIPS_MS:
            print(f"at {rtt} ms round trip ...", file=sys.stderr)
            results[rtt] = measure_at(helper_path, work, port, rtt, "Wide10k")
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()
    print(f"{TRANSFERS}={os.environ.get(TRANSFERS, '(default)')}, best of {RUNS}")
    print(f"{'case':30} {'RTT':>6} {'time':>9} {'serial RTs':>10} {'time/(RTs x RTT)':>17}")
    for rtt, (figures, connections) in results.items():
        for case, seconds in figures.items():
            trips = SERIAL_ROUND_TRIPS[case]
            ratio = f"{seconds / (trips * rtt / 1000):17.2f}" if rtt else f"{'-':>17}"
            print(f"{case:30} {rtt:4d}ms {seconds:8.3f}s {trips:10d} {ratio}")
        print(f"{'connections through the proxy':30} {rtt:4d}ms {connections:>9}")


main()

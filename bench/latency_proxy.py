#!/usr/bin/env python3
"""A TCP proxy on loopback that holds every chunk for a fixed time each way,
as a wide-area link would, without limiting its throughput: a chunk is
forwarded once it is DELAY old, whatever came after it.

Usage: latency_proxy.py LISTEN_HOST LISTEN_PORT TARGET_HOST TARGET_PORT ONE_WAY_MS
Answers from the target naming TARGET_HOST:TARGET_PORT (upload and download
URLs) name LISTEN_HOST:LISTEN_PORT instead, so that those transfers also
cross the proxy; both must be of one length, which keeps every
Content-Length true. Prints "ready" once listening, and on SIGTERM the
number of connections it carried.
"""
import asyncio
import os
import signal
import sys
import time

CHUNK = 1 << 16


def held_back(data, old, new):
    """`data` with `old` replaced by `new`, less a tail that may be the start
    of an `old` the next chunk completes: that tail is given apart."""
    data = data.replace(old, new)
    for keep in range(min(len(old) - 1, len(data)), 0, -1):
        if old.startswith(data[-keep:]):
            return data[:-keep], data[-keep:]
    return data, b""


async def pipe(reader, writer, delay, rewrite):
    """Copies reader to writer, each chunk DELAY after it arrived; `rewrite`
    replaces the target's address in the copy, across chunk boundaries."""
    queue = asyncio.Queue()

    async def read():
        carry = b""
        while True:
            data = await reader.read(CHUNK)
            due = time.monotonic() + delay
            if not data:
                if carry:
                    await queue.put((due, carry))
                await queue.put((due, b""))
                return
            if rewrite:
                data, carry = held_back(carry + data, *rewrite)
            if data:
                await queue.put((due, data))

    async def write():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        writer.close()

    await asyncio.gather(read(), write(), return_exceptions=True)


async def main():
    listen_host, listen_port, target_host, target_port, one_way_ms = sys.argv[1:6]
    delay = int(one_way_ms) / 1000
    target = f"{target_host}:{target_port}".encode()
    listen = f"{listen_host}:{listen_port}".encode()
    if len(target) != len(listen):
        sys.exit("the two addresses must be of one length")
    connections = 0

    async def carry(client_reader, client_writer):
        nonlocal connections
        connections += 1
        try:
            server_reader, server_writer = await asyncio.open_connection(target_host,
                                                                         int(target_port))
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, delay, None),
                             pipe(server_reader, client_writer, delay, (target, listen)),
                             return_exceptions=True)

    server = await asyncio.start_server(carry, listen_host, int(listen_port))
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    print("ready", flush=True)
    await stop.wait()
    print(f"connections: {connections}", flush=True)
    # Connections still open end with the process, not one by one.
    os._exit(0)


asyncio.run(main())

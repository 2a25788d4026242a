"""Peak memory of local-cloud-server for one body at the limit, by shape; see
server_memory.sh."""
import os
import socket
import sys
import time

from helper_driver import start_logged, status_kb

LIMIT = 8 << 20
API_TOKEN = "bench-api-token"
USER_TOKEN = "bench-user-token"
PATH = ("/database/1/iCloud.bench/development/private/records/lookup"
        f"?ckAPIToken={API_TOKEN}&ckWebAuthToken={USER_TOKEN}")
HEAD = b'{"records":[{"recordName":"a"}],'


def filled(start, item, end):
    """`start`, then `item` as often as fits the limit with `end` after it."""
    count = (LIMIT - len(start) - len(end)) // len(item)
    return start + item * count + end


def strings(size):
    return filled(HEAD + b'"list":[', b'"' + b"s" * size + b'",', b'"e"]}')


def many_keys():
    start, end = HEAD + b'"o":{', b'"end":1}}'
    members = []
    size = len(start) + len(end)
    while size + 140 <= LIMIT:
        members.append(b'"k%08d":"' % len(members) + b"v" * 120 + b'",')
        size += len(members[-1])
    return start + b"".join(members) + end


def shapes():
    yield "one long text", HEAD + b'"t":"' + b"t" * (LIMIT - len(HEAD) - 8) + b'"}'
    yield "one text thick with escapes", filled(HEAD + b'"t":"', b"ab\\n\\u00e9", b'"}')
    for size in (8000, 800, 270, 130):
        yield f"strings of {size} bytes", strings(size)
    numbers = b'"n":[' + b"1," * 65000 + b'1],"t":"'
    yield "65,000 numbers and a text", (HEAD + numbers + b"t" * (LIMIT - len(HEAD) - len(numbers) - 2)
                                        + b'"}')
    yield "an object of 60,000 keys", many_keys()


def chunked(body, size=1 << 16):
    """`body` as a chunked transfer coding, in chunks of `size`."""
    parts = [b"%x\r\n" % len(body[i:i + size]) + body[i:i + size] + b"\r\n"
             for i in range(0, len(body), size)]
    return b"".join(parts) + b"0\r\n\r\n"


def start_server(server, work):
    os.makedirs(work, exist_ok=True)
    store = f"{work}/store-{time.monotonic_ns()}"
    proc, address = start_logged([server, "--port", "0", "--store", store, "--api-token",
                                  API_TOKEN, "--user-token", USER_TOKEN], f"{store}.log",
                                 "local-cloud-server")
    return proc, int(address.rsplit(":", 1)[1])


def peak(pid):
    return status_kb(pid, "VmHWM") * 1024


def post(port, body, coding):
    framing = (f"Content-Length: {len(body)}" if coding == "length" else
               "Transfer-Encoding: chunked")
    sent = body if coding == "length" else chunked(body)
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(f"POST {PATH} HTTP/1.1\r\nHost: 127.0.0.1\r\n{framing}\r\n"
                  "Connection: close\r\n\r\n".encode() + sent)
        answer = b""
        while chunk := s.recv(1 << 16):
            answer += chunk
    return int(answer.split(b" ", 2)[1])


def main():
    server, work = sys.argv[1], sys.argv[2]
    print(f"{'body at the limit':34} {'bytes':>9} {'status':>6} {'peak rise':>11} {'x body':>7}")
    cases = [(name, body, "length") for name, body in shapes()]
    # The same bodies chunked, gathered by the server's front as they arrive.
    cases += [(name + ", chunked", body, "chunked") for name, body in shapes()
              if name in ("one long text", "an object of 60,000 keys")]
    for name, body, coding in cases:
        proc, port = start_server(server, work)
        try:
            post(port, HEAD + b'"x":1}', "length")
            before = peak(proc.pid)
            status = post(port, body, coding)
            rise = peak(proc.pid) - before
        finally:
            proc.terminate()
            proc.wait()
        print(f"{name:34} {len(body):9} {status:6} {rise / 1e6:8.2f} MB {rise / len(body):7.2f}")


if __name__ == "__main__":
    main()

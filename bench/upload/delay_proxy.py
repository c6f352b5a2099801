#!/usr/bin/env python3
"""A distant FTP server for the upload benchmark: forwards 127.0.0.1:LISTEN to
127.0.0.1:UPSTREAM and holds every byte back by half the round trip in each
direction, on the control connection and on the passive data connections
alike. The server's passive replies (227, 229) are rewritten to ports of this
proxy, each of which forwards one data connection to the server's port.

Usage: delay_proxy.py UPSTREAM_PORT RTT_MS   (prints the port it listens on)

A connection is accepted at once (the kernel does the handshake); its bytes
and its end reach the other side half a round trip after they were sent.
"""
import asyncio
import os
import re
import sys
import time

HOST = "127.0.0.1"
# DELAY_PROXY_LOG=1: every control line on standard error, with the time it passed.
LOG = os.environ.get("DELAY_PROXY_LOG") == "1"
# The loop holds its tasks weakly: one whose socket stops reading (a full
# buffer) would be collected half-way without these references.
TASKS = set()


def start(coroutine):
    task = asyncio.get_running_loop().create_task(coroutine)
    TASKS.add(task)
    task.add_done_callback(TASKS.discard)
    return task


class Pipe:
    """One direction: bytes read now are written half a round trip later, in order."""

    def __init__(self, reader, writer, delay, rewrite=None, log=None):
        self.reader, self.writer, self.delay, self.rewrite, self.log = reader, writer, delay, rewrite, log
        self.queue = asyncio.Queue()

    async def read(self):
        loop = asyncio.get_running_loop()
        pending = b""
        while True:
            data = await self.reader.read(65536)
            if not data:
                if pending:
                    self.queue.put_nowait((loop.time() + self.delay, pending))
                self.queue.put_nowait((loop.time() + self.delay, None))
                return
            if self.rewrite:
                # Control replies: whole lines only, so a passive reply is seen whole.
                pending += data
                cut = pending.rfind(b"\n") + 1
                if cut == 0:
                    continue
                data, pending = await self.rewrite(pending[:cut]), pending[cut:]
            if LOG and self.log:
                for line in data.splitlines():
                    print("%.3f %s %s" % (time.monotonic(), self.log, line.decode("latin-1")), file=sys.stderr)
            self.queue.put_nowait((loop.time() + self.delay, data))

    async def write(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                due, data = await self.queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    if self.writer.can_write_eof():
                        self.writer.write_eof()
                    return
                self.writer.write(data)
                await self.writer.drain()
        except (ConnectionError, OSError):
            pass


async def splice(client_reader, client_writer, upstream_port, delay, control):
    # The connection request reaches the server half a round trip later.
    await asyncio.sleep(delay)
    try:
        up_reader, up_writer = await asyncio.open_connection(HOST, upstream_port)
    except OSError:
        client_writer.close()
        return

    async def rewrite(lines):
        out = []
        for line in lines.split(b"\n"):
            m = re.match(rb"^(227 .*?)(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)(.*)$", line)
            if m:
                port = await data_listener(int(m.group(6)) * 256 + int(m.group(7)), delay)
                line = m.group(1) + b"127,0,0,1,%d,%d" % (port // 256, port % 256) + m.group(8)
            m = re.match(rb"^(229 .*\(\|\|\|)(\d+)(\|\).*)$", line)
            if m:
                port = await data_listener(int(m.group(2)), delay)
                line = m.group(1) + str(port).encode() + m.group(3)
            out.append(line)
        return b"\n".join(out)

    up = Pipe(client_reader, up_writer, delay, None, "->" if control else None)
    down = Pipe(up_reader, client_writer, delay, rewrite if control else None, "<-" if control else None)
    tasks = [start(t) for t in (up.read(), up.write(), down.read(), down.write())]
    try:
        await asyncio.gather(*tasks)
    except (ConnectionError, OSError):
        for t in tasks:
            t.cancel()
    finally:
        for w in (client_writer, up_writer):
            w.close()


async def data_listener(upstream_port, delay):
    """A port of ours for one passive data connection to the server's upstream_port."""
    def on_connect(r, w):
        server.close()
        start(splice(r, w, upstream_port, delay, False))

    server = await asyncio.start_server(on_connect, HOST, 0)
    return server.sockets[0].getsockname()[1]


async def main():
    upstream_port, rtt_ms = int(sys.argv[1]), float(sys.argv[2])
    delay = rtt_ms / 2000.0
    server = await asyncio.start_server(
        lambda r, w: start(splice(r, w, upstream_port, delay, True)) and None, HOST, 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())

#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds every byte back for --delay seconds in each direction,
with at most --window bytes on the way per direction (a link's latency and its window). Prints
its port on its first line. With --ftp it also carries passive data connections: each 227
reply of the server is rewritten to name a port of the proxy, which forwards that data
connection with the same delay (clients must use PASV, not EPSV).

Usage: delay_proxy.py --to PORT [--delay 0.010] [--window 8388608] [--ftp]"""
import argparse
import asyncio
import re

CHUNK = 256 * 1024


async def pipe(reader, writer, delay, window, rewrite=None):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(maxsize=max(1, window // CHUNK))

    async def send():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    sender = asyncio.create_task(send())
    try:
        while True:
            data = await reader.read(CHUNK)
            if not data:
                break
            if rewrite:
                data = await rewrite(data)
            await queue.put((loop.time() + delay, data))
    except OSError:
        pass
    await queue.put((0, None))
    try:
        await sender
    except OSError:
        pass


async def link(client_r, client_w, port, args):
    try:
        server_r, server_w = await asyncio.open_connection("127.0.0.1", port)
    except OSError:
        client_w.close()
        return
    rewrite = None
    if args.ftp:
        pending = b""

        async def rewrite(data):
            nonlocal pending
            pending += data
            if b"\n" not in pending:
                return b""
            complete, _, pending = pending.rpartition(b"\n")
            out = []
            for line in complete.split(b"\n"):
                m = re.match(rb"227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", line)
                if m:
                    mine = await passive(int(m.group(5)) * 256 + int(m.group(6)), args)
                    line = b"227 Entering Passive Mode (127,0,0,1,%d,%d).\r" % (mine >> 8, mine & 255)
                out.append(line + b"\n")
            return b"".join(out)

    await asyncio.gather(pipe(client_r, server_w, args.delay, args.window),
                         pipe(server_r, client_w, args.delay, args.window, rewrite))


async def passive(port, args):
    """A one-connection listener forwarding to the server's data port."""
    async def accepted(r, w):
        server.close()
        await link(r, w, port, argparse.Namespace(delay=args.delay, window=args.window, ftp=False))

    server = await asyncio.start_server(accepted, "127.0.0.1", 0)
    return server.sockets[0].getsockname()[1]


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--to", type=int, required=True)
    p.add_argument("--delay", type=float, default=0.010)
    p.add_argument("--window", type=int, default=8 * 1024 * 1024)
    p.add_argument("--ftp", action="store_true")
    args = p.parse_args()
    server = await asyncio.start_server(lambda r, w: link(r, w, args.to, args), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())

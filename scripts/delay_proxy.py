#!/usr/bin/env python3
"""A TCP relay on loopback that holds every byte for a fixed time in each direction.

    delay_proxy.py DELAY_MS TARGET_HOST:TARGET_PORT

Listens on a free port of 127.0.0.1 and prints `listening 127.0.0.1:PORT` as its first line;
each connection it accepts gets one of its own to the target. Whatever either side sends
reaches the other DELAY_MS later, as on a link with that one-way delay and no limit on its
bandwidth: reading goes on while earlier bytes wait, so the delay never adds up. A new
connection costs what TCP's handshake costs on such a link: the client's first bytes leave
no sooner than one round trip after it connected, so a program that opened a connection
for each request would pay for it here too. It relays bytes only, so plain HTTP, WebSocket,
TLS and the TWS API socket protocol all pass alike; a side that ends its sending ends the
other direction the same delay later. Stops at the end of its standard input (or on
SIGTERM).
"""
import asyncio
import signal
import socket
import sys

CHUNK = 65536


async def pipe(reader, writer, delay_s, not_before=0.0):
    """Copies reader to writer, each chunk written delay_s after it was read (or after
    not_before, on the loop's clock, when it was read earlier)."""
    loop = asyncio.get_running_loop()
    held = asyncio.Queue()

    async def release():
        while True:
            due, data = await held.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    releasing = asyncio.create_task(release())
    try:
        while True:
            data = await reader.read(CHUNK)
            held.put_nowait((max(loop.time(), not_before) + delay_s, data or None))
            if not data:
                break
        await releasing
    except (ConnectionError, OSError):
        releasing.cancel()


async def serve(delay_s, host, port):
    async def relay(client_reader, client_writer):
        # On the link, connect() would have returned a round trip from now.
        connected = asyncio.get_running_loop().time() + 2 * delay_s
        try:
            target_reader, target_writer = await asyncio.open_connection(host, port)
        except OSError:
            client_writer.close()
            return
        for w in (client_writer, target_writer):
            sock = w.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(pipe(client_reader, target_writer, delay_s, connected),
                             pipe(target_reader, client_writer, delay_s),
                             return_exceptions=True)
        for w in (client_writer, target_writer):
            w.close()

    server = await asyncio.start_server(relay, "127.0.0.1", 0)
    print(f"listening 127.0.0.1:{server.sockets[0].getsockname()[1]}", flush=True)
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, lambda: stop.done() or stop.set_result(None))
    # The end of standard input: whoever started the relay has gone.
    loop.add_reader(sys.stdin.fileno(), lambda: sys.stdin.buffer.raw.read(4096) or stop.done()
                    or stop.set_result(None))
    async with server:
        await stop


def main():
    if len(sys.argv) != 3 or ":" not in sys.argv[2]:
        sys.exit(__doc__)
    host, port = sys.argv[2].rsplit(":", 1)
    asyncio.run(serve(float(sys.argv[1]) / 1000, host, int(port)))


if __name__ == "__main__":
    main()

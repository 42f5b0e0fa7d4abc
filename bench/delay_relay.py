#!/usr/bin/env python3
"""A TCP relay on loopback that delays every byte by half a round trip each
way, so a server on this machine answers as one far away would.

    delay_relay.py ROUND_TRIP_MS TARGET_HOST TARGET_PORT

prints {"port": N} and relays each connection to the target until standard
input ends. Bytes keep their order and pass as soon as their time has come:
the link's bandwidth is the machine's, only its delay is made. Needs no
privileges (the kernel's own delay tools would)."""
import asyncio
import json
import sys

CHUNK = 256 * 1024


async def pump(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read():
        while True:
            data = await reader.read(CHUNK)
            await queue.put((loop.time() + delay, data))
            if not data:
                return

    async def write():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                try:
                    writer.write_eof()
                except OSError:
                    pass
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(read(), write())
    except (OSError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def main():
    delay = float(sys.argv[1]) / 2000.0
    host, port = sys.argv[2], int(sys.argv[3])

    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(host, port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay))

    server = await asyncio.start_server(relay, "127.0.0.1", 0)
    print(json.dumps({"port": server.sockets[0].getsockname()[1]}), flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())

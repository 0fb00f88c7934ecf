#!/usr/bin/env python3
"""A TCP peer for the connection tests. Listens on an ephemeral port of the given loopback
address, prints that port as one line on standard output and serves until standard input
closes (so it ends with the test that started it).

  echo_server.py MODE [N] [--host 127.0.0.1|::1]

Modes:
  echo      sends back every byte it receives
  close N   receives N bytes (echoing them), then closes the connection in order
  reset     accepts and resets the connection at once (SO_LINGER 0)
  silent    accepts, reads and discards, never sends
  trickle   echoes, one byte per write
"""
import asyncio
import socket
import struct
import sys


async def serve(reader, writer, mode, count):
    sock = writer.get_extra_info("socket")
    try:
        if mode == "reset":
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            writer.transport.abort()
            return
        seen = 0
        while True:
            want = 65536
            if mode == "close":
                want = count - seen
                if want <= 0:
                    break
            data = await reader.read(want)
            if not data:
                break
            seen += len(data)
            if mode == "silent":
                continue
            if mode == "trickle":
                for i in range(len(data)):
                    writer.write(data[i:i + 1])
                    await writer.drain()
            else:
                writer.write(data)
                await writer.drain()
        writer.close()
    except (ConnectionError, OSError):
        writer.transport.abort()


async def main():
    args = sys.argv[1:]
    host = "127.0.0.1"
    if "--host" in args:
        at = args.index("--host")
        host = args[at + 1]
        del args[at:at + 2]
    mode = args[0] if args else "echo"
    count = int(args[1]) if len(args) > 1 else 0
    if mode not in ("echo", "close", "reset", "silent", "trickle"):
        print("unknown mode " + mode, file=sys.stderr)
        sys.exit(2)
    server = await asyncio.start_server(lambda r, w: serve(r, w, mode, count), host, 0)
    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)
    loop = asyncio.get_running_loop()
    # Standard input closing (the test ended) ends the peer.
    await loop.run_in_executor(None, sys.stdin.buffer.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())

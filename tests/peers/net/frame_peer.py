#!/usr/bin/env python3
"""A peer that speaks message protocol 1 or 2 (frames.py) for the threaded-connection tests.
Listens on an ephemeral port of 127.0.0.1, prints that port as one line on standard output and
serves until standard input closes or it is terminated (tests end it by its pid).

  frame_peer.py MODE [N] [--protocol 1|2] [--base B] [--with-length] [--ping ID --answer ID]
                [--kinds TYPE:KIND,...] [--cert FILE --key FILE]

Frames are parsed with frames.py; a type not named in --kinds is read as "single" (one tagged
value), ping and answer ids as "empty". A ping from the client is answered with an answer
frame (a peer watchdog); answers are swallowed; every other frame is handled by the mode:

  echo      sends every frame back unchanged
  silent    reads and discards, never sends (without --cert: a TLS peer that never answers)
  close N   echoes N frames, then closes the connection in order
  stop N    echoes N frames (and answers pings), then stops answering anything but stays connected
  slow N    echoes every frame after N milliseconds

With --cert and --key the peer speaks TLS (python's ssl, server side).
"""
import asyncio
import os
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import frames  # noqa: E402


class Options:
    def __init__(self, argv):
        self.mode = "echo"
        self.count = 0
        self.protocol = 2
        self.base = 0
        self.with_length = False
        self.ping = None
        self.answer = None
        self.kinds = {}
        self.cert = None
        self.key = None
        positional = []
        args = list(argv)
        while args:
            arg = args.pop(0)
            if arg == "--protocol":
                self.protocol = int(args.pop(0))
            elif arg == "--base":
                self.base = int(args.pop(0), 0)
            elif arg == "--with-length":
                self.with_length = True
            elif arg == "--ping":
                self.ping = int(args.pop(0), 0)
            elif arg == "--answer":
                self.answer = int(args.pop(0), 0)
            elif arg == "--kinds":
                for item in args.pop(0).split(","):
                    key, kind = item.split(":")
                    self.kinds[str(int(key, 0))] = kind
            elif arg == "--cert":
                self.cert = args.pop(0)
            elif arg == "--key":
                self.key = args.pop(0)
            else:
                positional.append(arg)
        if positional:
            self.mode = positional[0]
        if len(positional) > 1:
            self.count = int(positional[1])
        if self.mode not in ("echo", "silent", "close", "stop", "slow"):
            raise SystemExit("unknown mode " + self.mode)

    def kind_table(self):
        table = {str(t): "single" for t in range(self.base, self.base + 256)}
        for special in (self.ping, self.answer):
            if special is not None:
                table[str(special)] = "empty"
        table.update(self.kinds)
        return table


def split_frame(data, options, kinds):
    """The length of the first whole frame in data, or None when it is not complete yet."""
    reader = frames.Reader(data)
    try:
        if options.protocol == 1:
            msg = frames.read_frame1(reader, options.base, options.with_length, kinds, {})
        else:
            msg = frames.read_frame2(reader, options.base, kinds, {})
    except frames.FormatError as error:
        if str(error).startswith("short"):
            return None, None
        raise
    return reader.pos, msg


def answer_frame(options):
    msg = {"kind": "empty", "type": options.answer}
    if options.protocol == 1:
        return frames.frame1(msg, options.base, options.with_length, {})
    return frames.frame2(msg, options.base, {})


async def serve(reader, writer, options):
    kinds = options.kind_table()
    pending = b""
    echoed = 0
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if options.mode == "silent":
                continue
            pending += data
            while True:
                length, msg = split_frame(pending, options, kinds)
                if length is None:
                    break
                raw, pending = pending[:length], pending[length:]
                stopped = options.mode == "stop" and echoed >= options.count
                if stopped:
                    continue
                if msg["type"] == options.ping and options.answer is not None:
                    writer.write(answer_frame(options))
                    continue
                if msg["type"] == options.answer:
                    continue
                if options.mode == "slow":
                    await asyncio.sleep(options.count / 1000.0)
                writer.write(raw)
                echoed += 1
                if options.mode == "close" and echoed >= options.count:
                    await writer.drain()
                    writer.close()
                    return
            await writer.drain()
        writer.close()
    except (ConnectionError, OSError, frames.FormatError):
        writer.transport.abort()


async def main():
    options = Options(sys.argv[1:])
    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
    server = await asyncio.start_server(lambda r, w: serve(r, w, options), "127.0.0.1", 0, ssl=context,
                                        backlog=1024)
    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)
    loop = asyncio.get_running_loop()
    # Standard input closing (the test ended) ends the peer.
    await loop.run_in_executor(None, sys.stdin.buffer.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())

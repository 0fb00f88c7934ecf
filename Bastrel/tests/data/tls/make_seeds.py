#!/usr/bin/env python3
"""Writes the fuzz seeds of the TLS server role and of the multi-protocol listener.

clienthello/: the first flight of real TLS clients (Python's ssl module over memory BIOs, so the
bytes are what OpenSSL's client sends on the wire), in the shapes a server meets: TLS 1.3 and 1.2
offered, 1.2 only, 1.3 only, with and without SNI and ALPN; and gnutls-cli's.
listener/: the listener target's input, a mode byte (TLS off / plain allowed / TLS only, bit 0x80
read-first) and a chunk-size byte before the client's bytes: the protocol frames of
../protocols/frames and the client hellos above.

Usage: make_seeds.py   (rewrites both folders beside this script)
"""
import pathlib
import socket
import ssl
import subprocess

HERE = pathlib.Path(__file__).resolve().parent


def client_hello(minimum, maximum, server_name, alpn):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = minimum
    context.maximum_version = maximum
    if alpn:
        context.set_alpn_protocols(alpn)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname=server_name)
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def gnutls_client_hello():
    """The first flight of gnutls-cli (a second TLS implementation), read on a loopback socket."""
    with socket.create_server(("127.0.0.1", 0)) as server:
        server.settimeout(20)
        port = server.getsockname()[1]
        client = subprocess.Popen(["gnutls-cli", "--insecure", "--sni-hostname", "localhost", "-p", str(port),
                                   "127.0.0.1"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            connection, _ = server.accept()
            with connection:
                connection.settimeout(20)
                data = b""
                while len(data) < 5 or len(data) < 5 + int.from_bytes(data[3:5], "big"):
                    chunk = connection.recv(65536)
                    if not chunk:
                        raise RuntimeError("gnutls-cli closed before its client hello was whole")
                    data += chunk
                return data[:5 + int.from_bytes(data[3:5], "big")]
        finally:
            client.kill()
            client.wait(timeout=20)


def write(folder, name, data):
    folder.mkdir(exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    v12, v13 = ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3
    hellos = {
        "tls12_13_sni.bin": client_hello(v12, v13, "localhost", None),
        "tls12_13_nosni_alpn.bin": client_hello(v12, v13, None, ["http/1.1"]),
        "tls12_only_sni.bin": client_hello(v12, v12, "localhost", None),
        "tls13_only_sni.bin": client_hello(v13, v13, "localhost", None),
        "gnutls_sni.bin": gnutls_client_hello(),
    }
    hello_dir = HERE / "clienthello"
    for name, data in hellos.items():
        write(hello_dir, name, data)

    # Mode byte: value % 3 is 0 TLS off, 1 plain allowed, 2 TLS only; 0x80 read-first.
    listener_dir = HERE / "listener"
    for frame in sorted((HERE.parent / "protocols" / "frames").glob("*.bin")):
        body = frame.read_bytes()
        write(listener_dir, "off_" + frame.name, bytes([0, 63]) + body)
        write(listener_dir, "off_readfirst_bytewise_" + frame.name, bytes([0x80, 0]) + body)
        write(listener_dir, "plainallowed_" + frame.name, bytes([1, 63]) + body)
    hello = hellos["tls12_13_sni.bin"]
    write(listener_dir, "plainallowed_hello.bin", bytes([1, 63]) + hello)
    write(listener_dir, "tlsonly_hello.bin", bytes([2, 63]) + hello)
    write(listener_dir, "tlsonly_hello_bytewise.bin", bytes([2, 0]) + hello)
    write(listener_dir, "off_http.bin", bytes([0, 63]) + b"GET / HTTP/1.0\r\n\r\n")


if __name__ == "__main__":
    main()

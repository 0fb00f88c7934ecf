#!/usr/bin/env python3
"""Encoder and decoder of the object byte format and of the frames of message protocols 1
and 2, written from the format tables alone (struct only). Tests use it as an oracle; network
tests use it as a peer that speaks the protocols.

A value is JSON: {"t": TYPE, ...}. Texts are given as the hexadecimal bytes of their UTF-8
memory form ("hex"), so any byte survives the trip through JSON.

  {"t": "none"}                                  no value (stream id 0)
  {"t": "String", "hex": "616263"}
  {"t": "Int32", "v": 7}      {"t": "Int64", "v": 7}      {"t": "Double", "v": "1.5"}
  {"t": "BitField", "hex": "0900"}               the bytes of the bit set
  {"t": "DateTime", "ms": N} | {"t": "DateTime", "invalid": true}   (also "Duration")
  {"t": "ByteBuffer", "hex": "..."}
  {"t": "Uuid", "v": "8-4-4-4-12 text"}
  {"t": "VariantString", "v": VALUE}
  {"t": "Map"}   {"t": "TimeZoneInfo"}
  {"t": "Vector", "v": [VALUE, ...]}   {"t": "Set", "v": [...]}   {"t": "Pair", "v": [A, B]}
  {"t": "Value", "key": HEX, "v": VALUE}
  {"t": "Section", "kind": 0, "name": HEX, "values": [Value...], "sections": [Section...]}
  {"t": "VarText", "format": HEX, "params": [VALUE, ...]}

Options: {"untagged": false, "compact": false, "sectionType": false, "charset": "UTF-8",
"elem": TYPE (the element type of untagged lists)}.

A message is {"kind": "single"|"tunnel"|"empty"|"raw", "type": N, "version": 0, "extra": 0,
"value": VALUE, "inner": MESSAGE or null (tunnel), "bodyHex": HEX (raw)}.

Command line: "frames.py batch" reads one JSON request per line and answers one line each:
"ok HEX", "value JSON" or "error TEXT". Requests:
  {"op": "encode", "value": V, "opt": O}                  -> ok HEX (the tagged value)
  {"op": "decode", "hex": H, "opt": O}                    -> value JSON (all bytes used)
  {"op": "check", "value": V, "hex": H, "opt": O}         -> ok HEX when encode(V) is H and H
                                                             decodes to a value that encodes to H
  {"op": "frame1", "msg": M, "base": B, "withLength": L, "opt": O}   -> ok HEX
  {"op": "frame2", "msg": M, "base": B, "opt": O}                    -> ok HEX
  {"op": "unframe1", "hex": H, "base": B, "withLength": L, "kinds": {"TYPE": KIND}, "opt": O}
  {"op": "unframe2", "hex": H, "base": B, "kinds": {...}, "opt": O}  -> value {"msg": M, "rest": HEX}
"""
import codecs
import datetime
import json
import struct
import sys
import uuid

IDS = {
    "Vector": 1, "Map": 2, "Pair": 3, "Section": 4, "Value": 5, "VarText": 6, "Set": 7,
    "String": 10, "Int32": 11, "Int64": 12, "BitField": 13, "DateTime": 14, "Duration": 15,
    "Double": 16, "ByteBuffer": 17, "VariantString": 18, "Uuid": 19, "TimeZoneInfo": 22,
}
NAMES = {v: k for k, v in IDS.items()}
MAX_TEXT = 65531
EPOCH = datetime.datetime(1601, 1, 1)
DAY_MS = 86400000
INVALID = b"\xff" * 8


class FormatError(Exception):
    pass


codecs.register_error("underscore", lambda e: ("_" * (e.end - e.start), e.end))


def py_codec(charset):
    name = charset.upper().replace("_", "-")
    table = {"UTF-8": "utf-8", "ISO-8859-1": "latin-1", "ISO-8859-2": "iso8859-2",
             "ISO-8859-6": "iso8859-6", "CP1252": "cp1252", "WINDOWS-1252": "cp1252"}
    if name not in table:
        raise FormatError("charset %s" % charset)
    return table[name]


def is_memory_charset(opt):
    return py_codec(opt.get("charset", "UTF-8")) == "utf-8"


# ---------------------------------------------------------------- writing

def text_bytes(hexbytes, opt):
    raw = bytes.fromhex(hexbytes)
    if not is_memory_charset(opt):
        raw = raw.decode("utf-8").encode(py_codec(opt["charset"]), errors="underscore")
    raw = raw[:MAX_TEXT]
    return struct.pack("<H", len(raw)) + raw


def date_bytes(value, opt, duration):
    if value.get("invalid"):
        return INVALID
    ms = int(value["ms"])
    if not opt.get("compact"):
        return struct.pack("<Q", ms)
    if duration:
        days, rest = divmod(ms, DAY_MS)
        head = struct.pack("<I", days)
    else:
        when = EPOCH + datetime.timedelta(milliseconds=ms)
        head = struct.pack("<HBB", when.year, when.month, when.day)
        rest = ms % DAY_MS
    hours, rest = divmod(rest, 3600000)
    minutes, rest = divmod(rest, 60000)
    seconds, millis = divmod(rest, 1000)
    return head + struct.pack("<BBBB", hours, minutes, seconds, millis // 20)


def list_bytes(items, opt):
    out = struct.pack("<I", len(items))
    for item in items:
        out += untagged(item, opt) if opt.get("untagged") else tagged(item, opt)
    return out


def untagged(value, opt):
    t = value["t"]
    if t == "none":
        return b""
    if t == "String":
        return text_bytes(value["hex"], opt)
    if t == "Int32":
        return struct.pack("<i", int(value["v"]))
    if t == "Int64":
        return struct.pack("<q", int(value["v"]))
    if t == "Double":
        return struct.pack("<d", float(value["v"]))
    if t == "BitField":
        raw = bytes.fromhex(value["hex"])
        if len(raw) > 255:
            raise FormatError("bit field of %d bytes" % len(raw))
        return struct.pack("<B", len(raw)) + raw
    if t in ("DateTime", "Duration"):
        return date_bytes(value, opt, t == "Duration")
    if t == "ByteBuffer":
        raw = bytes.fromhex(value["hex"])
        return struct.pack("<I", len(raw)) + raw
    if t == "Uuid":
        return uuid.UUID(value["v"]).bytes_le
    if t == "VariantString":
        return tagged(value["v"], opt)
    if t in ("Map", "TimeZoneInfo"):
        return b""
    if t == "Vector":
        return list_bytes(value["v"], opt)
    if t == "Set":
        out = struct.pack("<I", len(value["v"]))
        for item in value["v"]:
            out += tagged(item, opt)
        return out
    if t == "Pair":
        return tagged(value["v"][0], opt) + tagged(value["v"][1], opt)
    if t == "Value":
        return text_bytes(value["key"], opt) + tagged(value["v"], opt)
    if t == "Section":
        out = struct.pack("<I", value.get("kind", 0) & 0xFFFFFFFF) if opt.get("sectionType") else b""
        return (out + text_bytes(value["name"], opt) + list_bytes(value["values"], opt)
                + list_bytes(value["sections"], opt))
    if t == "VarText":
        return text_bytes(value["format"], opt) + list_bytes(value["params"], opt)
    raise FormatError("type %s" % t)


def tagged(value, opt):
    t = value["t"]
    if t == "none":
        return struct.pack("<I", 0)
    return struct.pack("<I", IDS[t]) + untagged(value, opt)


# ---------------------------------------------------------------- reading

class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, count):
        if self.pos + count > len(self.data):
            raise FormatError("short: %d bytes wanted at %d of %d" % (count, self.pos, len(self.data)))
        out = self.data[self.pos:self.pos + count]
        self.pos += count
        return out

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def rest(self):
        return self.data[self.pos:]


def read_text(reader, opt):
    raw = reader.take(reader.unpack("<H"))
    if raw and not is_memory_charset(opt):
        raw = raw.decode(py_codec(opt["charset"]), errors="underscore").encode("utf-8")
        raw = raw.split(b"\0", 1)[0]
    return raw.hex()


def read_date(reader, opt, t):
    raw = reader.take(8)
    if raw == INVALID:
        return {"t": t, "invalid": True}
    if not opt.get("compact"):
        return {"t": t, "ms": struct.unpack("<Q", raw)[0]}
    hours, minutes, seconds, step = raw[4], raw[5], raw[6], raw[7]
    rest = ((hours * 60 + minutes) * 60 + seconds) * 1000 + step * 20
    if t == "Duration":
        return {"t": t, "ms": struct.unpack("<I", raw[:4])[0] * DAY_MS + rest}
    year, month, day = struct.unpack("<HBB", raw[:4])
    days = (datetime.datetime(year, month, day) - EPOCH).days
    return {"t": t, "ms": days * DAY_MS + rest}


def read_list(reader, opt):
    count = reader.unpack("<I")
    items = []
    for _ in range(count):
        if opt.get("untagged"):
            if "elem" not in opt:
                raise FormatError("untagged list without element type")
            items.append(read_untagged(reader, opt["elem"], opt))
        else:
            items.append(read_tagged(reader, opt))
    return items


def read_untagged(reader, t, opt):
    if t == "String":
        return {"t": t, "hex": read_text(reader, opt)}
    if t == "Int32":
        return {"t": t, "v": reader.unpack("<i")}
    if t == "Int64":
        return {"t": t, "v": reader.unpack("<q")}
    if t == "Double":
        return {"t": t, "v": repr(reader.unpack("<d"))}
    if t == "BitField":
        return {"t": t, "hex": reader.take(reader.unpack("<B")).hex()}
    if t in ("DateTime", "Duration"):
        return read_date(reader, opt, t)
    if t == "ByteBuffer":
        return {"t": t, "hex": reader.take(reader.unpack("<I")).hex()}
    if t == "Uuid":
        return {"t": t, "v": str(uuid.UUID(bytes_le=reader.take(16)))}
    if t == "VariantString":
        return {"t": t, "v": read_tagged(reader, opt)}
    if t in ("Map", "TimeZoneInfo"):
        return {"t": t}
    if t == "Vector":
        return {"t": t, "v": read_list(reader, opt)}
    if t == "Set":
        return {"t": t, "v": [read_tagged(reader, opt) for _ in range(reader.unpack("<I"))]}
    if t == "Pair":
        return {"t": t, "v": [read_tagged(reader, opt), read_tagged(reader, opt)]}
    if t == "Value":
        return {"t": t, "key": read_text(reader, opt), "v": read_tagged(reader, opt)}
    if t == "Section":
        kind = reader.unpack("<I") if opt.get("sectionType") else 0
        return {"t": t, "kind": kind, "name": read_text(reader, opt), "values": read_list(reader, opt),
                "sections": read_list(reader, opt)}
    if t == "VarText":
        return {"t": t, "format": read_text(reader, opt), "params": read_list(reader, opt)}
    raise FormatError("type %s" % t)


def read_tagged(reader, opt):
    sid = reader.unpack("<I")
    if sid == 0:
        return {"t": "none"}
    if sid not in NAMES:
        raise FormatError("stream id %d" % sid)
    return read_untagged(reader, NAMES[sid], opt)


def encode_value(value, opt):
    return tagged(value, opt)


def decode_value(data, opt):
    reader = Reader(data)
    value = read_tagged(reader, opt)
    if reader.rest():
        raise FormatError("%d bytes after the value" % len(reader.rest()))
    return value


# ---------------------------------------------------------------- frames

def byte_sum(data):
    return sum(data) & 0xFFFFFFFF


def body_bytes(msg, opt, nested):
    kind = msg.get("kind", "single")
    if kind == "single":
        return tagged(msg["value"], opt)
    if kind == "tunnel":
        inner = msg.get("inner")
        return tagged(msg["value"], opt) + (b"\x01" + nested(inner) if inner else b"\x00")
    if kind == "raw":
        return bytes.fromhex(msg["bodyHex"])
    if kind == "empty":
        return b""
    raise FormatError("message kind %s" % kind)


def frame1(msg, base, with_length, opt):
    body = body_bytes(msg, opt, lambda inner: frame1(inner, base, with_length, opt))
    head = struct.pack("<IIII", len(body) if with_length else 0, (msg["type"] - base) & 0xFFFFFFFF,
                       msg.get("version", 0), msg.get("extra", 0))
    return head + struct.pack("<I", byte_sum(head)) + body


def frame2(msg, base, opt):
    offset = msg["type"] - base
    if not 0 <= offset <= 255:
        raise FormatError("type %d does not fit one byte above %d" % (msg["type"], base))
    body = body_bytes(msg, opt, lambda inner: frame2(inner, base, opt))
    return bytes([0xFE, 0x0E, 0, 0, offset]) + body + b"\xff\xfd"


def read_body(reader, kind, msg, opt, nested):
    if kind == "single":
        msg["value"] = read_tagged(reader, opt)
    elif kind == "tunnel":
        msg["value"] = read_tagged(reader, opt)
        flag = reader.unpack("<B")
        if flag not in (0, 1):
            raise FormatError("tunnel flag %d" % flag)
        msg["inner"] = nested(reader) if flag else None
    elif kind != "empty":
        raise FormatError("message kind %s" % kind)


def read_frame1(reader, base, with_length, kinds, opt):
    head = reader.take(16)
    length, field, version, extra = struct.unpack("<IIII", head)
    if reader.unpack("<I") != byte_sum(head):
        raise FormatError("checksum")
    msg_type = (field + base) & 0xFFFFFFFF
    kind = kinds.get(str(msg_type))
    if kind is None:
        raise FormatError("type %d not known" % msg_type)
    msg = {"kind": kind, "type": msg_type, "version": version, "extra": extra}
    start = reader.pos
    read_body(reader, kind, msg, opt, lambda r: read_frame1(r, base, with_length, kinds, opt))
    if with_length and reader.pos - start != length:
        raise FormatError("body of %d bytes declared as %d" % (reader.pos - start, length))
    return msg


def read_frame2(reader, base, kinds, opt):
    head = reader.take(5)
    if head[:4] != bytes([0xFE, 0x0E, 0, 0]):
        raise FormatError("frame head %s" % head.hex())
    msg_type = head[4] + base
    kind = kinds.get(str(msg_type))
    if kind is None:
        raise FormatError("type %d not known" % msg_type)
    msg = {"kind": kind, "type": msg_type, "version": 0, "extra": 0}
    read_body(reader, kind, msg, opt, lambda r: read_frame2(r, base, kinds, opt))
    if reader.take(2) != b"\xff\xfd":
        raise FormatError("frame end")
    return msg


# ---------------------------------------------------------------- command line

def answer(request):
    op = request["op"]
    opt = request.get("opt", {})
    if op == "encode":
        return "ok " + encode_value(request["value"], opt).hex()
    if op == "decode":
        return "value " + json.dumps(decode_value(bytes.fromhex(request["hex"]), opt))
    if op == "check":
        expected = encode_value(request["value"], opt)
        given = bytes.fromhex(request["hex"])
        if expected != given:
            return "error encoded %s, given %s" % (expected.hex(), given.hex())
        again = encode_value(decode_value(given, opt), opt)
        if again != given:
            return "error decoded and encoded again: %s" % again.hex()
        return "ok " + given.hex()
    if op == "frame1":
        return "ok " + frame1(request["msg"], request.get("base", 0), request.get("withLength", False), opt).hex()
    if op == "frame2":
        return "ok " + frame2(request["msg"], request.get("base", 0), opt).hex()
    if op in ("unframe1", "unframe2"):
        reader = Reader(bytes.fromhex(request["hex"]))
        kinds = request.get("kinds", {})
        if op == "unframe1":
            msg = read_frame1(reader, request.get("base", 0), request.get("withLength", False), kinds, opt)
        else:
            msg = read_frame2(reader, request.get("base", 0), kinds, opt)
        return "value " + json.dumps({"msg": msg, "rest": reader.rest().hex()})
    raise FormatError("op %s" % op)


def main(argv):
    if len(argv) < 2 or argv[1] != "batch":
        sys.stderr.write(__doc__)
        return 2
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            out = answer(json.loads(line))
        except (FormatError, KeyError, ValueError, struct.error, OverflowError) as error:
            out = "error %s: %s" % (type(error).__name__, error)
        sys.stdout.write(out + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Writes a Qt translation file (.qm) that holds only the messages of the given contexts.

    qm-subset.py IN.qm OUT.qm CONTEXT...      the subset, other blocks kept as they are
    qm-subset.py --dump IN.qm OUT.txt         context, source, comment and translation of
                                              each message, tab-separated, one per line

A statically linked program carries Qt's translations inside it, and most of Qt's texts
(network, SQL, printing, dialogs left out of the build) can never show there. A .qm file
is a 16-byte magic followed by blocks (tag, big-endian length, data); the messages block
is a run of tagged fields per message, and the hashes block maps each message's hash to
its offset in the messages block, sorted by hash. Dropping messages means writing the
kept ones again and pointing their hashes at the new offsets.
"""
import struct
import sys

MAGIC = bytes.fromhex("3CB86418CAEF9C95CD211CBF60A1BDDD")
BLOCK_CONTEXTS, BLOCK_HASHES, BLOCK_MESSAGES = 0x2F, 0x42, 0x69
TAG_END, TAG_TRANSLATION, TAG_OBSOLETE1 = 1, 3, 5
TAG_SOURCE, TAG_CONTEXT, TAG_COMMENT = 6, 7, 8
NULL_LENGTH = 0xFFFFFFFF


class QmError(Exception):
    pass


def read_blocks(data):
    if data[:16] != MAGIC:
        raise QmError("not a .qm file")
    blocks, at = [], 16
    while at < len(data):
        if at + 5 > len(data):
            raise QmError("cut off block header")
        tag = data[at]
        (length,) = struct.unpack(">I", data[at + 1:at + 5])
        if at + 5 + length > len(data):
            raise QmError("cut off block")
        blocks.append((tag, data[at + 5:at + 5 + length]))
        at += 5 + length
    return blocks


def read_messages(block):
    """(offset, end, fields) per message; fields maps a tag to its values."""
    messages, at = [], 0
    while at < len(block):
        start, fields = at, {}
        while True:
            if at >= len(block):
                raise QmError("message without an end")
            tag = block[at]
            at += 1
            if tag == TAG_END:
                break
            if tag == TAG_OBSOLETE1:
                at += 4
            elif tag in (TAG_TRANSLATION, TAG_SOURCE, TAG_CONTEXT, TAG_COMMENT):
                (length,) = struct.unpack(">I", block[at:at + 4])
                at += 4
                value = None
                if length != NULL_LENGTH:
                    value = block[at:at + length]
                    at += length
                fields.setdefault(tag, []).append(value)
            else:
                raise QmError(f"unknown message field {tag}")
        messages.append((start, at, fields))
    return messages


def subset(data, contexts):
    keep = {c.encode() for c in contexts}
    blocks = read_blocks(data)
    found = {tag: body for tag, body in blocks}
    if BLOCK_MESSAGES not in found or BLOCK_HASHES not in found:
        raise QmError("no messages or no hashes")
    old = found[BLOCK_MESSAGES]
    new_messages, moved = bytearray(), {}
    for start, end, fields in read_messages(old):
        context = (fields.get(TAG_CONTEXT) or [None])[0]
        # A message without a context answers in every context: kept.
        if context is None or context in keep:
            moved[start] = len(new_messages)
            new_messages += old[start:end]
    hashes = found[BLOCK_HASHES]
    new_hashes = bytearray()
    for at in range(0, len(hashes), 8):
        message_hash, offset = struct.unpack(">II", hashes[at:at + 8])
        if offset in moved:
            new_hashes += struct.pack(">II", message_hash, moved[offset])
    out = bytearray(MAGIC)
    for tag, body in blocks:
        if tag == BLOCK_CONTEXTS:
            continue  # an optional index of the contexts, now wrong; Qt does without
        if tag == BLOCK_HASHES:
            body = bytes(new_hashes)
        elif tag == BLOCK_MESSAGES:
            body = bytes(new_messages)
        out += bytes([tag]) + struct.pack(">I", len(body)) + body
    return bytes(out)


def dump(data):
    found = {tag: body for tag, body in read_blocks(data)}
    lines = []
    for _, _, fields in read_messages(found.get(BLOCK_MESSAGES, b"")):
        def text(tag, encoding="utf-8"):
            value = (fields.get(tag) or [None])[0]
            return "" if value is None else value.decode(encoding)
        translation = text(TAG_TRANSLATION, "utf-16-be")
        line = [text(TAG_CONTEXT), text(TAG_SOURCE), text(TAG_COMMENT), translation]
        lines.append("\t".join(s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
                               for s in line))
    return "\n".join(lines) + "\n"


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "--dump":
            with open(argv[2], "rb") as f:
                text = dump(f.read())
            with open(argv[3], "w", encoding="utf-8") as f:
                f.write(text)
            return 0
        if len(argv) < 4:
            print(__doc__.strip().splitlines()[2], file=sys.stderr)
            return 2
        with open(argv[1], "rb") as f:
            result = subset(f.read(), argv[3:])
        with open(argv[2], "wb") as f:
            f.write(result)
        return 0
    except (OSError, QmError) as e:
        print(f"qm-subset.py: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

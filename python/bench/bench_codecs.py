#!/usr/bin/env python3
"""The codecs of icvcodecs beside Python's built-in codec of the same
encoding, in one process, on the benchmark texts (bench/make_texts.py):
nanoseconds per character to decode and to encode, whole texts and in
pieces through the incremental codecs (4096 bytes a piece to decode, 4096
characters to encode), the best of the repetitions, each repetition timing
the two codecs one after the other. Then, on GB 18030, what the built-in
codec (the 2000 edition) writes and reads differently from gb18030-2022.

Each codec is given the text that both codecs write: the characters either
lacks are left out (a few in the verse; for Big5, the simplified
characters of the manual pages).

Usage: bench_codecs.py TEXTS_DIR [REPETITIONS]
"""
import codecs
import collections
import os
import sys
import time

import icvcodecs

PIECE = 4096

# (ours, Python's built-in, the texts it runs on)
PAIRS = [
    ("icv-gb2312", "gb2312", ["verse", "mixed", "english"]),
    ("icv-gbk", "gbk", ["verse", "mixed", "english"]),
    ("gb18030-2022", "gb18030", ["verse", "mixed", "english", "four-byte"]),
    ("icv-big5", "big5", ["verse-traditional", "mixed", "english"]),
    ("icv-big5-hkscs", "big5hkscs", ["verse-traditional", "mixed", "english"]),
]
CHINESE = {"verse", "verse-traditional", "four-byte"}


def read_text(texts, name):
    path = os.path.join(texts, name + ".ucs4le")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("utf-32-le")


def writable(text, *names):
    """text without the characters that one of the codecs cannot write."""
    keep = {}
    for c in set(text):
        ok = True
        for name in names:
            try:
                c.encode(name)
            except UnicodeEncodeError:
                ok = False
                break
        keep[c] = ok
    return "".join(c for c in text if keep[c])


def best(fn, repetitions):
    times = []
    for _ in range(repetitions):
        t0 = time.perf_counter_ns()
        fn()
        times.append(time.perf_counter_ns() - t0)
    return min(times)


def cases(name, text, data):
    pieces = [text[k:k + PIECE] for k in range(0, len(text), PIECE)]
    chunks = [data[k:k + PIECE] for k in range(0, len(data), PIECE)]

    def incremental_encode():
        e = codecs.getincrementalencoder(name)()
        for p in pieces:
            e.encode(p)
        e.encode("", True)

    def incremental_decode():
        d = codecs.getincrementaldecoder(name)()
        for c in chunks:
            d.decode(c)
        d.decode(b"", True)

    return [("decode", "whole", lambda: data.decode(name)),
            ("decode", "4 KiB", incremental_decode),
            ("encode", "whole", lambda: text.encode(name)),
            ("encode", "4 KiB", incremental_encode)]


def gb18030_differences(texts):
    """What the 2000 edition writes and reads differently, on every text."""
    lines = []
    for name in ("verse", "mixed", "english", "four-byte", "verse-traditional"):
        text = read_text(texts, name)
        if text is None:
            continue
        written = collections.Counter()
        for c in set(text):
            a, b = c.encode("gb18030"), c.encode("gb18030-2022")
            if a != b:
                written[c] = text.count(c)
        data = text.encode("gb18030-2022")
        read_back = data.decode("gb18030")
        lines.append(f"{name}: {len(text)} characters; "
                     f"{sum(written.values())} written differently"
                     + ("" if read_back == text else ", read back differently by gb18030"))
        for c, n in sorted(written.items()):
            lines.append(f"  U+{ord(c):04X} x{n}: gb18030 {c.encode('gb18030').hex(' ')}, "
                         f"gb18030-2022 {c.encode('gb18030-2022').hex(' ')}")
    return lines


def gb18030_editions():
    """Every scalar value that the two editions write differently, and every
    code they read differently, over the whole code space."""
    lines = []
    for u in range(0x110000):
        if 0xD800 <= u <= 0xDFFF:
            continue
        c = chr(u)
        a, b = c.encode("gb18030"), c.encode("gb18030-2022")
        if a != b:
            lines.append(f"  writes U+{u:04X}: gb18030 {a.hex(' ')}, gb18030-2022 {b.hex(' ')}")
    codes = [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in range(0x40, 0xFF)
             if trail != 0x7F]
    codes += [bytes([0x81 + p // 12600, 0x30 + p // 1260 % 10, 0x81 + p // 10 % 126,
                     0x30 + p % 10]) for p in range(39420)]
    for code in codes:
        try:
            a = code.decode("gb18030")
        except UnicodeDecodeError:
            a = None
        try:
            b = code.decode("gb18030-2022")
        except UnicodeDecodeError:
            b = None
        if a != b:
            show = [("none" if x is None else " ".join(f"U+{ord(ch):04X}" for ch in x))
                    for x in (a, b)]
            lines.append(f"  reads {code.hex(' ')}: gb18030 {show[0]}, gb18030-2022 {show[1]}")
    return lines


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    texts = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    print(f"Python codecs, ns per character (best of {repetitions}); icvcodecs kernel "
          f"{icvcodecs.kernel()}, Python {sys.version.split()[0]}")
    print()
    print("| codec | text | direction | calls | icvcodecs | Python | Python / icvcodecs |")
    print("|---|---|---|---|---|---|---|")
    shortfalls = []
    for ours, builtin, names in PAIRS:
        for name in names:
            text = read_text(texts, name)
            if text is None:
                continue
            text = writable(text, ours, builtin)
            if not text:
                continue
            ours_cases = cases(ours, text, text.encode(ours))
            peer_cases = cases(builtin, text, text.encode(builtin))
            for (direction, mode, mine), (_, _, peer) in zip(ours_cases, peer_cases):
                a = b = None
                for _ in range(repetitions):
                    ta, tb = best(mine, 1), best(peer, 1)
                    a = ta if a is None else min(a, ta)
                    b = tb if b is None else min(b, tb)
                ratio = b / a
                print(f"| {ours} | {name} | {direction} | {mode} | {a / len(text):.2f} | "
                      f"{b / len(text):.2f} | {ratio:.1f} |")
                need = 3.0 if name in CHINESE else 1.0
                if ratio < need:
                    shortfalls.append(f"{ours} {name} {direction} {mode}: {ratio:.2f} "
                                      f"(at least {need:.0f})")
    print()
    if shortfalls:
        print("below the aim (3 times on Chinese text, never slower on the others):")
        for s in shortfalls:
            print("  " + s)
    else:
        print("every case at least 3 times Python's on Chinese text, never slower on the others")
    print()
    print("GB 18030: what Python's gb18030 (the 2000 edition) writes differently "
          "from gb18030-2022:")
    for line in gb18030_differences(texts):
        print(line)
    print()
    edition = gb18030_editions()
    print(f"GB 18030 over the whole code space: {len(edition)} differences "
          "(the 2022 edition's swap of the 18 characters, and A8BC):")
    for line in edition:
        print(line)


if __name__ == "__main__":
    main()

"""The codecs against Python's built-in ones of the same encodings: every
difference is listed with its reason (the edition, the variant) and an
unexplained one fails. The rules of GBK, GB 18030, Big5 and Big5-HKSCS are
those the descriptors are held to (tests/encodings/*_peers_test.py); those
of GB2312 are here."""
import pytest

import icvcodecs  # noqa: F401

import oracles


def gb2312_differences():
    found = []
    for u in range(0x110000):
        if 0xD800 <= u <= 0xDFFF:
            continue
        a, b = (one(lambda c=c: chr(u).encode(c)) for c in ("icv-gb2312", "gb2312"))
        if a != b:
            found.append(("write", u, a, b))
    for lead in range(0x80, 0x100):
        for trail in [None] + list(range(0x80, 0x100)):
            s = bytes([lead]) if trail is None else bytes([lead, trail])
            a, b = (one(lambda c=c: s.decode(c)) for c in ("icv-gb2312", "gb2312"))
            if a != b:
                found.append(("read", s, a, b))
    return found


def one(fn):
    try:
        return fn()
    except UnicodeError:
        return None


def gb2312_reason(d):
    kind, item, ours, peer = d
    if item in (0xB7, 0x30FB, b"\xa1\xa4"):
        return "A1A4 is U+00B7 MIDDLE DOT as GB 18030 has it; Python's gb2312 U+30FB"
    if item in (0x2014, 0x2015, b"\xa1\xaa"):
        return "A1AA is U+2014 EM DASH as GB 18030 has it; Python's gb2312 U+2015"
    if item in range(0xE810, 0xE815) or item in [bytes([0xD7, t]) for t in range(0xFA, 0xFF)]:
        return "D7FA..D7FE are U+E810..U+E814 as GB 18030 has them; Python's gb2312 has none"
    return None


def test_gb2312_differs_from_pythons_only_as_explained():
    found = gb2312_differences()
    unexplained = []
    for d in found:
        reason = gb2312_reason(d)
        print(f"Python gb2312: {d[0]} {d[1]!r}: ours {d[2]!r}, Python {d[3]!r}  [{reason}]")
        if reason is None:
            unexplained.append(d)
    assert unexplained == []
    assert len(found) == 16  # the 2 codes both ways, and D7FA..D7FE


needs_tree = pytest.mark.skipif(not oracles.available(),
                                reason="the tree's tests/encodings is not beside the package")


@needs_tree
@pytest.mark.parametrize("codec,full", [("gb18030", True), ("gbk", False), ("cp936", False)])
def test_gb_differs_from_pythons_only_as_explained(codec, full, capsys):
    m = oracles.codec_of(oracles.load("gb18030"))
    ours = oracles.CodecReading(desc="gb18030_desc" if full else "gbk_desc")
    peer = m.Python(codec)
    peer.name = f"Python {codec}" if codec != "cp936" else "Python gbk"
    failures = m.check(ours, peer, full, True)
    print(capsys.readouterr().out)
    assert failures == []


@needs_tree
@pytest.mark.parametrize("codec", ["big5", "cp950"])
def test_big5_differs_from_pythons_only_as_explained(codec, capsys):
    m = oracles.codec_of(oracles.load("big5"))
    ours = oracles.CodecReading(desc="big5_desc")
    reads = [ours.decode(s) for s in m.SEQUENCES]
    writes = [ours.encode(u) for u in m.SCALARS]
    failures = m.check(reads, writes, m.Each(m.Python(codec)), True)
    print(capsys.readouterr().out)
    assert failures == []


@needs_tree
def test_big5hkscs_differs_from_pythons_only_as_explained(capsys):
    m = oracles.codec_of(oracles.load("big5hkscs"))
    ours = oracles.CodecReading()
    m.INDEX = m.Index(ours)
    failures = m.check(ours, m.Python("big5hkscs"), True)
    print(capsys.readouterr().out)
    assert failures == []

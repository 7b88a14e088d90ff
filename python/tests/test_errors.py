"""Errors as Python defines them: the exact positions of what cannot be
converted (the engine's length of an illegal sequence), every handler
called through codecs.lookup_error with them and its answer used as Python
uses it, the engine's own policies under their names, and the TypeError
and LookupError that Python's own codecs give."""
import codecs
import os
import random

import pytest

import icvcodecs

ILLEGAL = "illegal multibyte sequence"
INCOMPLETE = "incomplete multibyte sequence"

# (codec, bytes, start, end, reason): the first thing the decoder stops at.
DECODE_ERRORS = [
    ("icv-gbk", b"a\x81\x7fb", 1, 2, ILLEGAL),      # a lead before ASCII is illegal alone
    ("icv-gbk", b"a\xff\xffb", 1, 2, ILLEGAL),
    ("icv-gbk", b"ab\x81", 2, 3, INCOMPLETE),       # cut by the end of the text
    ("gb18030-2022", b"x\x84\x31\xa5\x30y", 1, 5, ILLEGAL),  # a four-byte code beyond Unicode
    ("gb18030-2022", b"x\x81\x30\x81", 1, 4, INCOMPLETE),
    ("gb18030-2022", b"x\x81\x30\x81 ", 1, 2, ILLEGAL),
    ("gb18030-2022", b"\xff", 0, 1, ILLEGAL),
    ("icv-gb2312", b"\xa1\x40", 0, 1, ILLEGAL),
    ("icv-gb2312", b"\xa2\xa1", 0, 2, ILLEGAL),     # a pair of the frame that GB2312 leaves empty
    ("icv-gb2312", b"\x80", 0, 1, ILLEGAL),
    ("icv-big5", b"\xa1\x30", 0, 1, ILLEGAL),
    ("icv-big5", b"ok\x80", 2, 3, ILLEGAL),
    ("icv-big5-hkscs", b"\xa1", 0, 1, INCOMPLETE),
]

# (codec, text, start, end): the first character without a form.
ENCODE_ERRORS = [
    ("icv-gb2312", "a\u00c0b", 1, 2),
    ("icv-gb2312", "朱镕基", 1, 2),
    ("icv-gbk", "a\ud800b", 1, 2),                 # a lone surrogate
    ("icv-gbk", "\ufeff", 0, 1),
    ("icv-big5", "a\U0001f600b", 1, 2),
    ("icv-big5", "x\ufffe", 1, 2),
    ("icv-big5-hkscs", "ab\U00020000b", 2, 3),
    ("gb18030-2022", "a\udfffb", 1, 2),
]


@pytest.mark.parametrize("name,data,start,end,reason", DECODE_ERRORS)
def test_strict_decoding_says_where(name, data, start, end, reason):
    with pytest.raises(UnicodeDecodeError) as info:
        data.decode(name)
    e = info.value
    assert (e.encoding, e.object, e.start, e.end, e.reason) == \
        (codecs.lookup(name).name, data, start, end, reason)


@pytest.mark.parametrize("name,text,start,end", ENCODE_ERRORS)
def test_strict_encoding_says_where(name, text, start, end):
    with pytest.raises(UnicodeEncodeError) as info:
        text.encode(name)
    e = info.value
    assert (e.encoding, e.object, e.start, e.end, e.reason) == \
        (codecs.lookup(name).name, text, start, end, ILLEGAL)


class Recorder:
    """A handler registered with codecs.register_error that records what it
    is called with and answers what it is told."""

    def __init__(self, answer):
        self.calls, self.answer = [], answer

    def __call__(self, exc):
        self.calls.append((type(exc), exc.start, exc.end, exc.reason))
        return self.answer(exc)


@pytest.mark.parametrize("name,data,start,end,reason", DECODE_ERRORS)
def test_a_registered_decoding_handler_gets_the_positions(name, data, start, end, reason):
    rec = Recorder(lambda exc: ("<%d:%d>" % (exc.start, exc.end), exc.end))
    codecs.register_error("test-icv-record-decode", rec)
    text = data.decode(name, "test-icv-record-decode")
    assert rec.calls[0] == (UnicodeDecodeError, start, end, reason)
    assert f"<{start}:{end}>" in text
    # Every call's range was handed back as it stood in the text.
    for _, s, e, _ in rec.calls:
        assert f"<{s}:{e}>" in text


@pytest.mark.parametrize("name,text,start,end", ENCODE_ERRORS)
def test_a_registered_encoding_handler_gets_the_positions(name, text, start, end):
    rec = Recorder(lambda exc: (b"<%d>" % exc.start, exc.end))
    codecs.register_error("test-icv-record-encode", rec)
    data = text.encode(name, "test-icv-record-encode")
    assert rec.calls[0] == (UnicodeEncodeError, start, end, ILLEGAL)
    assert data.startswith(text[:start].encode(name)) and b"<%d>" % start in data


# Python's own handlers on each codec, against what the same handler makes
# of the same error positions.
HANDLER_CASES = [
    ("icv-gbk", b"a\x81\x7fb\xff", {
        "ignore": "a\x7fb", "replace": "a\ufffd\x7fb\ufffd",
        "backslashreplace": "a\\x81\x7fb\\xff", "surrogateescape": "a\udc81\x7fb\udcff"}),
    ("gb18030-2022", b"\x84\x31\xa5\x30\xd6\xec", {
        "ignore": "朱", "replace": "\ufffd朱", "backslashreplace": "\\x84\\x31\\xa5\\x30朱"}),
    ("icv-big5", b"\xa4\xa4\x80\xa4", {
        "ignore": "中", "replace": "中\ufffd\ufffd", "backslashreplace": "中\\x80\\xa4"}),
]


@pytest.mark.parametrize("name,data,expected", HANDLER_CASES)
def test_pythons_decoding_handlers(name, data, expected):
    for errors, text in expected.items():
        assert data.decode(name, errors) == text, errors


# A character each codec has no form for, and what each of Python's
# handlers writes for it.
UNMAPPABLE = {c: "\U0001F600" for c in ("icv-gbk", "icv-gb2312", "icv-big5", "icv-big5-hkscs")}
UNMAPPABLE["gb18030-2022"] = "\ud800"
ENCODE_HANDLERS = {
    "\U0001F600": [("ignore", b"ab"), ("replace", b"a?b"), ("backslashreplace", b"a\\U0001f600b"),
                   ("xmlcharrefreplace", b"a&#128512;b"),
                   ("namereplace", b"a\\N{GRINNING FACE}b")],
    "\ud800": [("ignore", b"ab"), ("replace", b"a?b"), ("backslashreplace", b"a\\ud800b"),
               ("xmlcharrefreplace", b"a&#55296;b"), ("namereplace", b"a\\ud800b"),
               ("surrogatepass", None)],
}


def test_pythons_encoding_handlers(codec):
    c = UNMAPPABLE[codec]
    for errors, expected in ENCODE_HANDLERS[c]:
        if expected is None:
            # A handler that cannot handle it raises the error.
            with pytest.raises(UnicodeEncodeError):
                f"a{c}b".encode(codec, errors)
        else:
            assert f"a{c}b".encode(codec, errors) == expected, errors


def test_replacement_text_is_encoded_by_the_codec():
    codecs.register_error("test-icv-hanzi", lambda exc: ("替", exc.end))
    assert "aÀb".encode("icv-gb2312", "test-icv-hanzi") == b"a\xcc\xe6b"
    # A replacement the codec cannot write is the error again.
    codecs.register_error("test-icv-unwritable", lambda exc: ("À", exc.end))
    with pytest.raises(UnicodeEncodeError) as info:
        "aÀb".encode("icv-gb2312", "test-icv-unwritable")
    assert (info.value.start, info.value.end) == (1, 2)


def test_handlers_may_move_anywhere_in_the_input():
    # Back to the start of the error's own character, skipping on, or a
    # position counted from the end.
    codecs.register_error("test-icv-skip", lambda exc: ("#", exc.end + 1))
    assert b"\xffabc".decode("icv-gbk", "test-icv-skip") == "#bc"
    codecs.register_error("test-icv-from-end", lambda exc: ("#", -1))
    assert b"\xffabc".decode("icv-gbk", "test-icv-from-end") == "#c"
    assert "Àabc".encode("icv-gb2312", "test-icv-from-end") == b"#c"


def test_handlers_answers_are_checked():
    codecs.register_error("test-icv-bad-answer", lambda exc: "x")
    with pytest.raises(TypeError):
        b"\xff".decode("icv-gbk", "test-icv-bad-answer")
    with pytest.raises(TypeError):
        "À".encode("icv-gb2312", "test-icv-bad-answer")
    codecs.register_error("test-icv-out-of-bounds", lambda exc: ("x", 99))
    with pytest.raises(IndexError):
        b"\xff".decode("icv-gbk", "test-icv-out-of-bounds")
    with pytest.raises(IndexError):
        "À".encode("icv-gb2312", "test-icv-out-of-bounds")


def test_surrogateescape_round_trips_any_bytes(codec):
    rng = random.Random(29)
    samples = [os.urandom(0)] + [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64)))
                                 for _ in range(3000)]
    samples += [b"\x84\x31\xa5\x30", b"\xe3\x32\x9a\x36\x81", b"\x81\x30\x81", b"\x81"]
    for data in samples:
        text = data.decode(codec, "surrogateescape")
        back = text.encode(codec, "surrogateescape")
        if codec in BIJECTIVE:
            assert back == data, data
        else:
            # A code that reads as the character of another (CP950's and
            # HKSCS's duplicates, GBK's A2E3 beside 0x80) comes back as the
            # character's own code; the text is the same.
            assert back.decode(codec, "surrogateescape") == text, data


# The codecs every code of which reads as a character no other code reads as.
BIJECTIVE = ("gb18030-2022", "icv-gb2312")


def test_unknown_handlers_are_looked_up_when_needed(codec):
    # As Python's codecs: only an error needs the handler.
    assert "abc".encode(codec, "no-such-handler") == b"abc"
    assert b"abc".decode(codec, "no-such-handler") == "abc"
    with pytest.raises(LookupError):
        b"\xff".decode(codec, "no-such-handler")
    with pytest.raises(LookupError):
        "\ud800".encode(codec, "no-such-handler")


def test_bad_arguments(codec):
    info = codecs.lookup(codec)
    with pytest.raises(TypeError):
        info.encode(b"abc")
    with pytest.raises(TypeError):
        info.decode("abc")
    with pytest.raises(TypeError):
        info.encode("abc", 1)
    with pytest.raises(TypeError):
        codecs.encode(123, codec)
    with pytest.raises(TypeError):
        codecs.decode(123, codec)
    with pytest.raises(TypeError):
        codecs.getincrementalencoder(codec)().encode(b"x")
    with pytest.raises(TypeError):
        codecs.getincrementaldecoder(codec)().decode("x")
    # Bytes-like objects of any kind decode.
    assert info.decode(bytearray(b"ab")) == ("ab", 2)
    assert info.decode(memoryview(b"xab")[1:]) == ("ab", 2)


# The engine's policies under their names.

def test_escapes_and_their_restoration():
    assert "AÀB".encode("icv-gb2312", icvcodecs.ESCAPE) == b"ANI--C3NI--80B"
    assert b"ANI--C3NI--80B".decode("icv-gb2312", icvcodecs.RESTORE) == "AÀB"
    assert b"ab\xffc".decode("icv-gb2312", icvcodecs.ESCAPE) == "abIL--FFc"
    assert "abIL--FFc".encode("icv-gb2312", icvcodecs.RESTORE) == b"ab\xffc"


ROUND_TRIP_TEXTS = ["AÀB", "NI--41 is text", "IL--ff", "朱镕基😀\ufeff", "Ê\u0304x", ""]


@pytest.mark.parametrize("text", ROUND_TRIP_TEXTS)
def test_escaped_text_is_restored_exactly(codec, text):
    # Text that reads as an escape is escaped itself, so nothing else
    # is restored.
    data = text.encode(codec, icvcodecs.ESCAPE)
    assert data.decode(codec, icvcodecs.RESTORE) == text


@pytest.mark.parametrize("data", [b"ab\xff\x81c", b"IL--41", b"\x84\x31\xa5\x30", b"x\x81"])
def test_escaped_bytes_are_restored_exactly(codec, data):
    text = data.decode(codec, icvcodecs.ESCAPE)
    assert text.encode(codec, icvcodecs.RESTORE) == data


def test_restoration_fails_on_what_it_cannot_restore():
    with pytest.raises(UnicodeDecodeError) as info:
        b"ok\xff".decode("icv-gbk", icvcodecs.RESTORE)
    assert (info.value.start, info.value.end) == (2, 3)
    with pytest.raises(UnicodeEncodeError) as info:
        "ok\u00c0".encode("icv-gb2312", icvcodecs.RESTORE)
    assert (info.value.start, info.value.end) == (2, 3)


TRANSLIT = [
    ("icv-gb2312", "這是中國", "这是中国"), ("icv-gbk", "ề", "ê"), ("icv-gb2312", "€", "EUR"),
    ("icv-big5", "这是中国", "這是中國"), ("icv-big5-hkscs", "这是", "這是"),
]


@pytest.mark.parametrize("name,text,expected", TRANSLIT)
def test_transliteration(name, text, expected):
    assert text.encode(name, icvcodecs.TRANSLIT) == expected.encode(name)


def test_what_transliteration_cannot_give_fails_where_it_stands():
    with pytest.raises(UnicodeEncodeError) as info:
        "這\U0001F600".encode("icv-gb2312", icvcodecs.TRANSLIT)
    assert (info.value.start, info.value.end) == (1, 2)


def test_the_policies_serve_other_codecs_too():
    assert b"a\xffb".decode("utf-8", icvcodecs.ESCAPE) == "aIL--FFb"
    assert "aÀb".encode("ascii", icvcodecs.ESCAPE) == b"aNI--C3NI--80b"
    assert "這".encode("gb2312", icvcodecs.TRANSLIT) == "这".encode("gb2312")
    with pytest.raises(UnicodeEncodeError):
        "\U0001F600".encode("ascii", icvcodecs.TRANSLIT)
    with pytest.raises(UnicodeDecodeError):
        b"\xff".decode("utf-8", icvcodecs.RESTORE)

"""The incremental codecs: a character split across calls at every point is
held and written whole, what is held is what getstate() says and
setstate() gives back, and iterencode / iterdecode give the one-shot
result."""
import codecs
import copy

import pytest

import icvcodecs

from conftest import CODECS, TEXTS

# Bytes with an error among characters of every length, for the handlers.
BAD = {
    "gb18030-2022": b"a\x81\x30\x81\x30\xff\x84\x31\xa5\x30\xd6\xec\x81",
    "icv-gbk": b"a\x81\x40\x81\x7f\xff\x80\xd6\xec\x81",
    "icv-gb2312": b"a\xa1\xa1\xa1\x40\xa2\xa1\xd6\xec\xa1",
    "icv-big5": b"a\xa4\xa4\xa1\x30\x80\xa4\xa4\xa4",
    "icv-big5-hkscs": b"a\x88\x62\x88\x66\xa1\x30\x80\xa4\xa4\xa4",
}
HANDLERS = ["strict", "replace", "ignore", "surrogateescape", "backslashreplace",
            icvcodecs.ESCAPE]


def decode_in_two(codec, data, cut, errors):
    d = codecs.getincrementaldecoder(codec)(errors)
    return d.decode(data[:cut]) + d.decode(data[cut:], final=True)


def one_shot(fn):
    try:
        return fn()
    except UnicodeError as e:
        return type(e)


def test_every_split_point_of_the_decoder(codec):
    data = TEXTS[codec].encode(codec)
    for cut in range(len(data) + 1):
        assert decode_in_two(codec, data, cut, "strict") == TEXTS[codec], cut


@pytest.mark.parametrize("errors", HANDLERS)
def test_every_split_point_of_bad_input(codec, errors):
    data = BAD[codec]
    whole = one_shot(lambda: data.decode(codec, errors))
    for cut in range(len(data) + 1):
        assert one_shot(lambda: decode_in_two(codec, data, cut, errors)) == whole, cut


def test_a_byte_at_a_time(codec):
    data = TEXTS[codec].encode(codec)
    d = codecs.getincrementaldecoder(codec)()
    out = "".join(d.decode(data[k:k + 1]) for k in range(len(data)))
    assert out + d.decode(b"", final=True) == TEXTS[codec]


def test_the_held_bytes_are_the_state(codec):
    data = TEXTS[codec].encode(codec)
    for cut in range(len(data) + 1):
        d = codecs.getincrementaldecoder(codec)()
        first = d.decode(data[:cut])
        pending, flag = d.getstate()
        assert data[:cut] == first.encode(codec) + pending
        # A new decoder given the state goes on as the first would.
        e = codecs.getincrementaldecoder(codec)()
        e.setstate((pending, flag))
        assert first + e.decode(data[cut:], final=True) == TEXTS[codec]


def test_a_cut_character_at_the_end_is_an_error(codec):
    data = "中".encode(codec)
    d = codecs.getincrementaldecoder(codec)()
    assert d.decode(data[:1]) == ""
    with pytest.raises(UnicodeDecodeError) as info:
        d.decode(b"", final=True)
    assert (info.value.start, info.value.end, info.value.reason) == \
        (0, 1, "incomplete multibyte sequence")
    d.reset()
    assert d.getstate() == (b"", 0) and d.decode(data, final=True) == "中"


def encode_in_two(codec, text, cut, errors="strict"):
    e = codecs.getincrementalencoder(codec)(errors)
    return e.encode(text[:cut]) + e.encode(text[cut:], final=True)


@pytest.mark.parametrize("errors", ["strict", icvcodecs.ESCAPE, icvcodecs.TRANSLIT])
def test_every_split_point_of_the_encoder(codec, errors):
    text = TEXTS[codec] + " NI--41 IL-- 這这"
    whole = one_shot(lambda: text.encode(codec, errors))
    for cut in range(len(text) + 1):
        assert one_shot(lambda: encode_in_two(codec, text, cut, errors)) == whole, cut


def test_every_split_point_of_restoration(codec):
    data = "AÀB NI--E6 朱 NI--".encode(codec, icvcodecs.ESCAPE) + b"NI--E6NI--9CNI--B1 IL--FF"
    whole = data.decode(codec, icvcodecs.RESTORE)
    for cut in range(len(data) + 1):
        assert decode_in_two(codec, data, cut, icvcodecs.RESTORE) == whole, cut
    text = b"ab\xff\x81 IL--41 z".decode(codec, icvcodecs.ESCAPE) + "IL--FFIL--"
    whole = text.encode(codec, icvcodecs.RESTORE)
    assert whole.startswith(b"ab\xff\x81 IL--41 z\xff")
    for cut in range(len(text) + 1):
        assert encode_in_two(codec, text, cut, icvcodecs.RESTORE) == whole, cut


# Big5-HKSCS writes a letter and a combining mark as one pair: the encoder
# holds the letter until it knows what follows.
COMPOSITES = [("\u00ca\u0304", b"\x88\x62"), ("\u00ca\u030c", b"\x88\x64"),
              ("\u00ea\u0304", b"\x88\xa3"), ("\u00ea\u030c", b"\x88\xa5"),
              ("\u00ca", b"\x88\x66"), ("\u00cax", b"\x88\x66x")]


@pytest.mark.parametrize("text,data", COMPOSITES)
def test_the_encoder_holds_a_letter_for_its_mark(text, data):
    assert text.encode("icv-big5-hkscs") == data
    e = codecs.getincrementalencoder("icv-big5-hkscs")()
    first = e.encode(text[:1])
    assert first == b"" and e.getstate() != 0
    assert first + e.encode(text[1:], final=True) == data
    assert e.getstate() == 0


@pytest.mark.parametrize("text,data", COMPOSITES)
def test_the_encoders_state_carries_the_letter(text, data):
    e = codecs.getincrementalencoder("icv-big5-hkscs")()
    first = e.encode("ab" + text[:1])
    state = e.getstate()
    f = codecs.getincrementalencoder("icv-big5-hkscs")()
    f.setstate(state)
    assert first + f.encode(text[1:], final=True) == b"ab" + data
    f.setstate(0)
    assert f.getstate() == 0 and f.encode("x", final=True) == b"x"


def test_reset_drops_what_is_held():
    e = codecs.getincrementalencoder("icv-big5-hkscs")()
    assert e.encode("\u00ca") == b""
    e.reset()
    assert e.encode("x", final=True) == b"x"


def test_an_error_after_a_held_letter_comes_after_it():
    e = codecs.getincrementalencoder("icv-big5-hkscs")("replace")
    assert e.encode("\u00ca") + e.encode("\U0001F600x", final=True) == b"\x88\x66?x"
    assert "\u00ca\U0001F600x".encode("icv-big5-hkscs", "replace") == b"\x88\x66?x"


def test_iterencode_and_iterdecode(codec):
    text = TEXTS[codec]
    pieces = [text[k:k + 3] for k in range(0, len(text), 3)]
    data = b"".join(codecs.iterencode(pieces, codec))
    assert data == text.encode(codec)
    chunks = [data[k:k + 3] for k in range(0, len(data), 3)]
    assert "".join(codecs.iterdecode(chunks, codec)) == text


def test_setstate_refuses_what_getstate_never_gives():
    e = codecs.getincrementalencoder("icv-big5")()
    with pytest.raises(ValueError):
        e.setstate(2)
    with pytest.raises(TypeError):
        e.setstate("x")
    d = codecs.getincrementaldecoder("icv-big5")()
    with pytest.raises(TypeError):
        d.setstate(("x", 0))


# One encoder through calls that each take another way: the errors
# attribute set between calls, as a stream writer sets it, opens a handle
# for the new handler; what each call writes is what the one-shot encoding
# of its text under that handler writes.
ERRORS_IN_TURN = [("strict", "中a"), ("replace", "b\ud800中"), (icvcodecs.ESCAPE, "\ud800c"),
                  ("ignore", "\ud800d"), ("backslashreplace", "\ud800"),
                  (icvcodecs.TRANSLIT, "€x"), ("strict", "中")]


def test_the_encoder_follows_its_errors_attribute(codec):
    e = codecs.getincrementalencoder(codec)()
    for errors, text in ERRORS_IN_TURN:
        e.errors = errors
        assert e.errors == errors
        assert e.encode(text) == text.encode(codec, errors), errors
    e.errors = "strict"
    with pytest.raises(UnicodeEncodeError) as info:
        e.encode("ab\ud800c")
    assert (info.value.start, info.value.end, info.value.object) == (2, 3, "ab\ud800c")


class Text(str):
    pass


def test_the_encoders_arguments(codec):
    cls = codecs.getincrementalencoder(codec)
    e = cls(errors="replace")
    assert isinstance(e, codecs.IncrementalEncoder) and e.errors == "replace"
    assert e.encode(input="中", final=True) == "中".encode(codec)
    assert e.encode(Text("中\ud800"), 1) == "中?".encode(codec)
    assert e.encode("中", final=0) + e.encode("", True) == "中".encode(codec)
    with pytest.raises(TypeError):
        e.encode()
    with pytest.raises(TypeError):
        e.encode("a", False, 1)
    with pytest.raises(TypeError):
        e.encode("a", fin=True)
    with pytest.raises(TypeError):
        cls(1)
    with pytest.raises(TypeError):
        cls(errors=b"strict")


def test_encoders_of_every_codec_interleaved():
    # Each encoder keeps its own handle and what it holds (HKSCS's letter
    # before its mark among them): a character of each codec in turn.
    encoders = {codec: codecs.getincrementalencoder(codec)() for codec in CODECS}
    out = dict.fromkeys(CODECS, b"")
    for k in range(max(len(t) for t in TEXTS.values()) + 1):
        for codec in CODECS:
            out[codec] += encoders[codec].encode(TEXTS[codec][k:k + 1])
    for codec in CODECS:
        assert out[codec] + encoders[codec].encode("", True) == TEXTS[codec].encode(codec), codec


def test_the_state_of_text_that_may_be_an_escape(codec):
    text = "ab IL--FF IL--4"
    whole = (text + "1z").encode(codec, icvcodecs.RESTORE)
    e = codecs.getincrementalencoder(codec)(icvcodecs.RESTORE)
    first = e.encode(text)
    state = e.getstate()
    assert first == b"ab \xff " and state != 0
    f = codecs.getincrementalencoder(codec)(icvcodecs.RESTORE)
    f.setstate(state)
    assert first + f.encode("1z", final=True) == whole
    assert e.encode("1z", final=True) == whole[len(first):]


def test_copies_of_an_encoder(codec):
    e = codecs.getincrementalencoder(codec)("replace")
    for f in (copy.copy(e), copy.deepcopy(e)):
        assert type(f) is type(e) and f.errors == "replace"
        assert f.encode("中\ud800", True) == "中?".encode(codec)
    assert e.encode("中\ud800", True) == "中?".encode(codec)

"""Files: open() and io.TextIOWrapper read and write through the codecs,
tell() and seek() among them; the stream reader and writer; a Big5 file
that another converter wrote is read."""
import codecs
import io

import pytest

import icvcodecs  # noqa: F401

from conftest import TEXTS

LINES = {c: [t + "\n", "第二行 two\n", "z" * 5000 + t + "\n", t] for c, t in TEXTS.items()}


def test_open_round_trip(codec, tmp_path):
    path = tmp_path / "text.txt"
    with open(path, "w", encoding=codec) as f:
        for line in LINES[codec]:
            f.write(line)
    assert path.read_bytes() == "".join(LINES[codec]).encode(codec)
    with open(path, encoding=codec) as f:
        assert f.readlines() == LINES[codec]
    with open(path, encoding=codec) as f:
        assert f.read() == "".join(LINES[codec])


def test_tell_and_seek_between_lines(codec, tmp_path):
    path = tmp_path / "text.txt"
    path.write_bytes("".join(LINES[codec]).encode(codec))
    with open(path, encoding=codec) as f:
        marks = []
        while True:
            marks.append(f.tell())
            if not f.readline():
                break
        for k, mark in reversed(list(enumerate(marks[:-1]))):
            f.seek(mark)
            assert f.readline() == LINES[codec][k]


def test_tell_and_seek_inside_lines(codec, tmp_path):
    # tell() in the middle of a read, where the decoder holds part of a
    # character, comes back to the same character.
    text = "".join(LINES[codec])
    path = tmp_path / "text.txt"
    path.write_bytes(text.encode(codec))
    with open(path, encoding=codec, newline="") as f:
        got = []
        for step in (1, 2, 3, 7, 1, 1, 2, 5):
            got.append(f.read(step))
            mark = f.tell()
            rest = f.read(4)
            f.seek(mark)
            assert f.read(4) == rest
            f.seek(mark)
        assert "".join(got) == text[:sum((1, 2, 3, 7, 1, 1, 2, 5))]


def test_append_after_seek(codec, tmp_path):
    path = tmp_path / "text.txt"
    with open(path, "w+", encoding=codec) as f:
        f.write(TEXTS[codec])
        f.seek(0)
        assert f.read() == TEXTS[codec]
        f.write("末")
    assert path.read_bytes() == (TEXTS[codec] + "末").encode(codec)


def test_text_io_wrapper_over_bytes(codec):
    raw = io.BytesIO()
    w = io.TextIOWrapper(raw, encoding=codec, newline="")
    w.write(TEXTS[codec])
    w.flush()
    assert raw.getvalue() == TEXTS[codec].encode(codec)
    r = io.TextIOWrapper(io.BytesIO(raw.getvalue()), encoding=codec, newline="")
    assert r.read() == TEXTS[codec]


def test_stream_reader_and_writer(codec):
    raw = io.BytesIO()
    w = codecs.getwriter(codec)(raw)
    for piece in LINES[codec]:
        w.write(piece)
    w.reset()
    data = raw.getvalue()
    assert data == "".join(LINES[codec]).encode(codec)
    r = codecs.getreader(codec)(io.BytesIO(data))
    assert r.readlines() == LINES[codec]
    # Read a few bytes at a time: characters cut between reads come whole.
    r = codecs.getreader(codec)(io.BytesIO(data))
    out = []
    while True:
        piece = r.read(size=3, chars=-1)
        if not piece:
            break
        out.append(piece)
    assert "".join(out) == "".join(LINES[codec])


def test_stream_writer_holds_a_letter_between_writes():
    raw = io.BytesIO()
    w = codecs.getwriter("icv-big5-hkscs")(raw)
    w.write("a\u00ca")
    w.write("\u0304b\u00ca")
    w.reset()
    assert raw.getvalue() == b"a\x88\x62b\x88\x66"


def test_stream_reader_errors(codec):
    r = codecs.getreader(codec)(io.BytesIO(b"ab\xff"), errors="replace")
    assert r.read() == "ab\ufffd"
    r = codecs.getreader(codec)(io.BytesIO(b"ab\xff"))
    with pytest.raises(UnicodeDecodeError):
        r.read()


def test_codecs_open(codec, tmp_path):
    path = str(tmp_path / "text.txt")
    with codecs.open(path, "w", encoding=codec) as f:
        f.write(TEXTS[codec])
    with codecs.open(path, "r", encoding=codec) as f:
        assert f.read() == TEXTS[codec]


def test_a_big5_file_written_elsewhere(tmp_path):
    # Python's cp950 writes the file; the text is one every Big5 has.
    text = "這是中國，臺灣的文字。\n第二行\n"
    path = tmp_path / "big5.txt"
    path.write_bytes(text.encode("cp950"))
    with open(path, encoding="icv-big5") as f:
        assert f.read() == text

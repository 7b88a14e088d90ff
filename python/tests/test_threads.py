"""Threads using one codec at once, and one handle: every result is the
one-shot result of its own input, long inputs converted while other
threads run."""
import codecs
import threading

import icvcodecs  # noqa: F401

from conftest import CODECS, TEXTS

THREADS = 8
ROUNDS = 12


def run_threads(work):
    failures = []
    barrier = threading.Barrier(THREADS)

    def body(k):
        barrier.wait()
        try:
            work(k)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            failures.append(repr(e))

    threads = [threading.Thread(target=body, args=(k,)) for k in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_threads_share_every_codec():
    # Long texts, so that conversions run without the interpreter's lock.
    texts = {c: (TEXTS[c] * 20000) for c in CODECS}
    expected = {c: texts[c].encode(c) for c in CODECS}

    def work(k):
        for r in range(ROUNDS):
            c = CODECS[(k + r) % len(CODECS)]
            text = texts[c][k:]
            data = text.encode(c)
            assert data == expected[c][len(texts[c][:k].encode(c)):]
            assert data.decode(c) == text

    run_threads(work)


def test_threads_share_one_incremental_decoder():
    # Python's codecs allow it: each call is whole, none corrupts another;
    # calls with a complete text in one call each give their text.
    c = "gb18030-2022"
    text = TEXTS[c] * 2000
    data = text.encode(c)
    d = codecs.getincrementaldecoder(c)()

    def work(k):
        for _ in range(ROUNDS // 4):
            assert d.decode(data) == text

    run_threads(work)
    assert d.getstate() == (b"", 0)

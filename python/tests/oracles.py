"""The descriptors' comparisons with the converters of the machine
(tests/encodings/*_peers_test.py of the tree), run on the codecs: each test
module's reading and writing of every item by the descriptor is replaced by
the codec's, so every difference with a peer must be one that the module's
table of rules explains, as many times as it says."""
import codecs
import ctypes.util
import importlib.util
import os
import sys

TREE_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                          "tests", "encodings")

DESCRIPTOR_CODECS = {"gb18030_desc": "gb18030-2022", "gbk_desc": "icv-gbk",
                     "big5_desc": "icv-big5", "big5hkscs_desc": "icv-big5-hkscs"}


def available():
    return os.path.isfile(os.path.join(TREE_TESTS, "peers_support.py"))


def load(stem):
    """A fresh copy of tests/encodings/<stem>_peers_test.py."""
    if TREE_TESTS not in sys.path:
        sys.path.insert(0, TREE_TESTS)
    spec = importlib.util.spec_from_file_location(f"icv_{stem}_peers",
                                                  os.path.join(TREE_TESTS, f"{stem}_peers_test.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class CodecReading:
    """What a descriptor gives, by the codec: encode(code point, or a text
    of several) the bytes or None; decode(bytes) the code point of the one
    character they are, or None (texts=True: the text they read as, as the
    Big5-HKSCS test has it)."""

    def __init__(self, engine=None, desc="big5hkscs_desc"):
        self.codec = DESCRIPTOR_CODECS[desc]
        self.texts = desc == "big5hkscs_desc"
        self.written, self.read = {}, {}

    def encode(self, item):
        if item not in self.written:
            text = chr(item) if isinstance(item, int) else item
            try:
                self.written[item] = text.encode(self.codec)
            except UnicodeEncodeError:
                self.written[item] = None
        return self.written[item]

    def decode(self, data):
        if data not in self.read:
            try:
                text = data.decode(self.codec)
            except UnicodeDecodeError:
                text = None
            if self.texts:
                self.read[data] = text
            else:
                self.read[data] = ord(text) if text is not None and len(text) == 1 else None
        return self.read[data]


def codec_of(module):
    module.Ours = CodecReading
    return module


def run_main(module, listing=False):
    """The module's own comparison with every peer, on the codecs; its
    exit status (0 where every difference is explained)."""
    argv = sys.argv
    sys.argv = [module.__file__, ctypes.util.find_library("c") or "libc.so.6"] + \
        (["--list"] if listing else [])
    try:
        module.main()
    except SystemExit as e:
        return e.code if isinstance(e.code, int) else 1
    finally:
        sys.argv = argv
    return 0


assert codecs.lookup("gb18030-2022")

"""Codecs for Chinese text on the engine of the iconv modules.

Importing the package registers one codec search function, which serves
names that no built-in codec has, so that the edition of every name is
plain and the built-in names stay Python's:

    gb18030-2022, icv-gb18030   GB 18030-2022
    icv-gbk, icv-cp936          GBK as Windows code page 936, 0x80 the euro
    icv-gb2312, icv-euc-cn      GB2312 in its EUC-CN form
    icv-big5, icv-cp950         Big5 as Windows code page 950, with the euro
    icv-big5-hkscs              Big5-HKSCS-2008, as the WHATWG big5 index

The engine's own policies are error handler names: ``icv-escape`` (bytes
or characters that cannot be converted become IL--XX / NI--XX escapes),
``icv-restore`` (such escapes become again what they name) and
``icv-translit`` (a character the target lacks becomes a close equivalent,
這 -> 这 for the GB encodings, 这 -> 這 for the Big5 ones).
"""

import codecs

from . import _codecs, _engine
from ._codecs import ESCAPE, RESTORE, TRANSLIT

__all__ = ["ESCAPE", "RESTORE", "TRANSLIT", "NAMES", "kernel", "search"]

# Every name the search function serves, as codecs.lookup hands it over
# (lower case) with '_' and ' ' read as '-', and the encoding it names.
NAMES = {
    "gb18030-2022": ("gb18030-2022", _codecs.GB18030),
    "icv-gb18030": ("gb18030-2022", _codecs.GB18030),
    "icv-gb18030-2022": ("gb18030-2022", _codecs.GB18030),
    "icv-gbk": ("icv-gbk", _codecs.GBK),
    "icv-cp936": ("icv-gbk", _codecs.GBK),
    "icv-gb2312": ("icv-gb2312", _codecs.GB2312),
    "icv-euc-cn": ("icv-gb2312", _codecs.GB2312),
    "icv-big5": ("icv-big5", _codecs.BIG5),
    "icv-cp950": ("icv-big5", _codecs.BIG5),
    "icv-big5-hkscs": ("icv-big5-hkscs", _codecs.BIG5HKSCS),
    "icv-big5hkscs": ("icv-big5-hkscs", _codecs.BIG5HKSCS),
    "icv-big5-hkscs-2008": ("icv-big5-hkscs", _codecs.BIG5HKSCS),
}

_infos = {}


def search(name):
    """The codec search function: a CodecInfo for a name of NAMES."""
    if not isinstance(name, str):
        return None
    key = name.lower().replace("_", "-").replace(" ", "-")
    entry = NAMES.get(key)
    if entry is None:
        return None
    canonical, encoding = entry
    info = _infos.get(canonical)
    if info is None:
        info = _infos.setdefault(canonical, _codecs.make_codec(canonical, encoding))
    return info


def kernel():
    """The kernels this process converts with (avx512, avx2, sse2, scalar)."""
    return _engine.kernel()


codecs.register(search)
_codecs.register_error_handlers()

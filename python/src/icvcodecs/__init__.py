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


def _key(name):
    """A name as the search function compares it: lower case, with '_', ' '
    and ':' read as '-' (codecs.lookup hands names over in lower case)."""
    return name.lower().replace("_", "-").replace(" ", "-").replace(":", "-")


def _names():
    """Every name the search function serves, by _key, and the codec's name
    and encoding: "icv-" and each name and alias of the encoding's
    descriptor, and GB 18030 by its edition too."""
    names = {}
    for encoding in (_codecs.GB2312, _codecs.GBK, _codecs.GB18030, _codecs.BIG5,
                     _codecs.BIG5HKSCS):
        spellings = ["icv-" + _key(n) for n in _engine.names(encoding)]
        if encoding == _codecs.GB18030:
            spellings = ["gb18030-2022", "icv-gb18030-2022"] + spellings
        for spelling in spellings:
            names[spelling] = (spellings[0], encoding)
    return names


NAMES = _names()

_infos = {}


def search(name):
    """The codec search function: a CodecInfo for a name of NAMES."""
    if not isinstance(name, str):
        return None
    entry = NAMES.get(_key(name))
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

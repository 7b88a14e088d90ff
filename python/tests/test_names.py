"""The names the package serves: each one edition, none a built-in name,
spelt as codecs.lookup lets users spell them."""
import codecs
import encodings

import pytest

import icvcodecs

SPELLINGS = [
    ("gb18030-2022", "gb18030-2022"),
    ("GB18030_2022", "gb18030-2022"),
    ("gb18030 2022", "gb18030-2022"),
    ("icv-gb18030", "gb18030-2022"),
    ("ICV_GB18030", "gb18030-2022"),
    ("icv-gbk", "icv-gbk"),
    ("icv-cp936", "icv-gbk"),
    ("icv-gb2312", "icv-gb2312"),
    ("icv_euc_cn", "icv-gb2312"),
    ("icv-big5", "icv-big5"),
    ("ICV-CP950", "icv-big5"),
    ("icv-big5-hkscs", "icv-big5-hkscs"),
    ("icv_big5hkscs", "icv-big5-hkscs"),
    # Every name and alias of the encoding's descriptor, after "icv-".
    ("icv-windows-950", "icv-big5"),
    ("ICV-MS936", "icv-gbk"),
    ("icv-cp54936", "gb18030-2022"),
    ("icv-gb18030-2022", "gb18030-2022"),
    ("icv-csgb2312", "icv-gb2312"),
    ("ICV-BIG5-HKSCS:2008", "icv-big5-hkscs"),
    ("icv-hkscs", "icv-big5-hkscs"),
]


@pytest.mark.parametrize("spelling,name", SPELLINGS)
def test_spellings_find_the_codec(spelling, name):
    info = codecs.lookup(spelling)
    assert info.name == name
    assert info is icvcodecs.search(spelling)
    assert info._is_text_encoding


@pytest.mark.parametrize("name", sorted(icvcodecs.NAMES))
def test_no_name_is_a_built_in_one(name):
    # Python's own search function finds nothing under any of our names.
    assert encodings.search_function(name) is None
    assert encodings.search_function(name.replace("-", "_")) is None


@pytest.mark.parametrize("name", ["gb18030", "gbk", "cp936", "gb2312", "big5", "big5hkscs",
                                  "cp950", "icv", "icv-", "icv-utf-8", "icv-ucs-4le",
                                  "gb18030-2000", "gb18030-2005"])
def test_other_names_are_left_alone(name):
    assert icvcodecs.search(name) is None
    try:
        info = codecs.lookup(name)
    except LookupError:
        return
    assert info.encode.__module__ != "icvcodecs._codecs"


def test_unknown_names_raise_lookup_error():
    with pytest.raises(LookupError):
        "x".encode("icv-nonesuch")
    with pytest.raises(LookupError):
        codecs.lookup("gb18030-2023")


def test_lookups_give_one_codec_info_per_encoding():
    assert codecs.lookup("icv-cp936") is codecs.lookup("icv-gbk")
    assert codecs.lookup("gb18030-2022") is codecs.lookup("icv-gb18030")
    assert codecs.lookup("icv-big5") is not codecs.lookup("icv-big5-hkscs")


def test_the_kernel_is_the_processors_choice():
    assert icvcodecs.kernel() in ("avx512", "avx2", "sse2", "scalar")

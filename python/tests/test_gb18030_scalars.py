"""Every Unicode scalar value through gb18030-2022, both ways: one form
each, one, two or four bytes, read back as itself; the supplementary
planes on the four-byte codes from 90 30 81 30 in order; and the 2022
edition where it differs from the 2000 one."""
import pytest

import icvcodecs  # noqa: F401

SCALARS = [u for u in range(0x110000) if not 0xD800 <= u <= 0xDFFF]


def pointer_bytes(p):
    return bytes([0x81 + p // 12600, 0x30 + p // 1260 % 10, 0x81 + p // 10 % 126, 0x30 + p % 10])


@pytest.fixture(scope="module")
def forms():
    return {u: chr(u).encode("gb18030-2022") for u in SCALARS}


def test_every_scalar_has_one_form_that_reads_back(forms):
    seen = {}
    for u, b in forms.items():
        assert len(b) in (1, 2, 4), hex(u)
        assert b.decode("gb18030-2022") == chr(u), hex(u)
        assert seen.setdefault(b, u) == u, f"{b!r} for U+{u:04X} and U+{seen[b]:04X}"


def test_the_whole_text_is_its_characters_one_by_one(forms):
    text = "".join(map(chr, SCALARS))
    data = text.encode("gb18030-2022")
    assert data == b"".join(forms[u] for u in SCALARS)
    assert data.decode("gb18030-2022") == text


def test_ascii_is_one_byte_and_nothing_else_is(forms):
    for u, b in forms.items():
        assert (len(b) == 1) == (u < 0x80), hex(u)


def test_the_supplementary_planes_are_four_byte_codes_in_order(forms):
    for u in range(0x10000, 0x110000):
        assert forms[u] == pointer_bytes(189000 + u - 0x10000), hex(u)


# The 2022 edition: the 18 characters that the 2000 edition had in the
# private use area take the two-byte codes, and their former four-byte
# codes the private-use code points, pair by pair; A8BC is U+1E3F; the six
# FExx codes that stay private use stay so, and the ideographs encoded for
# them later are four-byte codes like every other.
EDITION_2022 = (
    [(b"\xa8\xbc", 0x1E3F), (b"\x81\x35\xf4\x37", 0xE7C7)]
    + [(bytes([0xA6, t]), u) for t, u in zip(
        [0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xEC, 0xED, 0xF3],
        [0xFE10, 0xFE12, 0xFE11, 0xFE13, 0xFE14, 0xFE15, 0xFE16, 0xFE17, 0xFE18, 0xFE19])]
    + [(bytes([0xFE, t]), 0x9FB4 + k)
       for k, t in enumerate([0x59, 0x61, 0x66, 0x67, 0x6D, 0x7E, 0x90, 0xA0])]
    + [(bytes([0xFE, t]), u) for t, u in zip([0x51, 0x52, 0x53, 0x6C, 0x76, 0x91],
                                            [0xE816, 0xE817, 0xE818, 0xE831, 0xE83B, 0xE855])]
    + [(pointer_bytes(189000 + u - 0x10000), u)
       for u in (0x20087, 0x20089, 0x200CC, 0x215D7, 0x2298F, 0x241FE)]
)


@pytest.mark.parametrize("code,u", EDITION_2022)
def test_the_2022_edition(code, u, forms):
    assert code.decode("gb18030-2022") == chr(u)
    assert forms[u] == code


def test_the_former_four_byte_codes_take_the_private_use_code_points():
    # 84 31 82 36.. and 82 35 90 37.. as the standard's swap has them.
    assert b"\x84\x31\x82\x36".decode("gb18030-2022") == "\ue78d"
    assert b"\x84\x31\x82\x37".decode("gb18030-2022") == "\ue78f"
    assert b"\x84\x31\x82\x38".decode("gb18030-2022") == "\ue78e"
    assert b"\x82\x35\x90\x37".decode("gb18030-2022") == "\ue81e"
    assert b"\x84\x31\x82\x36".decode("gb18030") == "\ufe10"  # Python's 2000 edition

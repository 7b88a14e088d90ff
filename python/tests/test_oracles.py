"""The family against the same converters the descriptors are compared
with (Python's codecs, glibc, ICU, Java and Node where the machine has
them), through the codecs, every scalar value and every code."""
import pytest

import icvcodecs  # noqa: F401

import oracles

pytestmark = pytest.mark.skipif(not oracles.available(),
                                reason="the tree's tests/encodings is not beside the package")


@pytest.mark.parametrize("stem", ["gb18030", "big5", "big5hkscs"])
def test_the_codecs_differ_from_the_peers_only_as_the_descriptors_do(stem, capsys):
    module = oracles.codec_of(oracles.load(stem))
    status = oracles.run_main(module)
    out = capsys.readouterr().out
    print(out)
    assert status == 0, out

"""What the package's tests share: the package, imported from where the
build or the install put it (ICVCODECS_EXPECT_DIR says where the tree's
build has it, so that an older install cannot stand in), and the codecs'
names with a text of each encoding's own."""
import os

import pytest

import icvcodecs

EXPECT_DIR = os.environ.get("ICVCODECS_EXPECT_DIR")
if EXPECT_DIR:
    found = os.path.dirname(os.path.realpath(icvcodecs.__file__))
    assert found == os.path.realpath(EXPECT_DIR), f"icvcodecs imported from {found}"

# Each codec with a text that it writes whole: ASCII, two-byte characters,
# and what is its own (four-byte forms, the euro, HKSCS characters beyond
# the BMP, a pair that is a letter and a combining mark).
TEXTS = {
    "gb18030-2022": "A朱镕基😀\u0080ḿ\U0010FFFF\ufeff\uffff z",
    "icv-gbk": "A朱镕基€ 這是 z",
    "icv-gb2312": "A床前明月光，疑是地上霜。z",
    "icv-big5": "A這是中國€ 臺灣 z",
    "icv-big5-hkscs": "A這是中國 𠄌 \u00ca\u0304\u00ca 起 z",
}
CODECS = list(TEXTS)


@pytest.fixture(params=CODECS)
def codec(request):
    return request.param

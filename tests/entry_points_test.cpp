// Opening, configuring and closing handles.
#include <errno.h>
#include <gtest/gtest.h>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "test_support.h"

using test::convert;
using test::Handle;
using test::ucs4le;

// Checks how UCS-4LE to GB2312 handles are opened, flagged, used and closed. The first tests go
// through Handle and compare the state behind it with what a conversion through it returns. The
// GenericOpen tests fill a zeroed generic_iconv_state by hand instead, so they can break one
// precondition at a time and see the private data pointers before and after closing.
TEST(EntryPoints, OpenGivesAHandleWithNoFlags) {
  Handle h;
  ASSERT_NE(h.cd(), (void *)-1);
  ASSERT_NE(h.cd(), nullptr);
  EXPECT_EQ(h.st()->flags, 0);
  EXPECT_EQ(h.st()->from_enc, &ucs4le_desc);
  EXPECT_EQ(h.st()->to_enc, &gb2312_desc);
  EXPECT_NE(h.st()->from_enc_udata, nullptr);
  EXPECT_EQ(h.st()->to_enc_udata, nullptr);
  EXPECT_EQ(convert(h.cd(), ucs4le({0xC0}), 8).out, "?");
  EXPECT_EQ(convert(h.cd(), ucs4le({0xD800}), 8).err, EILSEQ);
}

TEST(EntryPoints, OpenAttrKeepsEveryBitAndTheEngineIgnoresTheMeaningless) {
  const int meaningless = (int)0x80000000u | 0x0010 | 0x8000;
  Handle h(meaningless);
  EXPECT_EQ(h.st()->flags, meaningless);
  // None of these bits selects a policy, so the default holds: U+00C0 becomes ? and U+0041 passes.
  EXPECT_EQ(convert(h.cd(), ucs4le({0xC0, 0x41}), 8).out, "?A");
  EXPECT_EQ(convert(h.cd(), ucs4le({0xD800}), 8).err, EILSEQ);
  Handle discard(GENERIC_DISCARD_NON_ID | (int)0x80000000u);
  EXPECT_EQ(discard.st()->flags, GENERIC_DISCARD_NON_ID | (int)0x80000000u);
  EXPECT_EQ(convert(discard.cd(), ucs4le({0xC0, 0x41}), 8).out, "A");
}

TEST(EntryPoints, CloseOfNullIsEbadf) {
  // Cleared so that an EBADF left by an earlier call cannot pass the check.
  errno = 0;
  _icv_close(nullptr);
  EXPECT_EQ(errno, EBADF);
}

TEST(EntryPoints, WithoutTheTransliterationLibraryTransliterateGivesReplacement) {
  Handle h(GENERIC_TRANSLITERATE);
  const test::Call c = convert(h.cd(), ucs4le({0x00C0, 0x554A}), 8);
  // An installed library may give U+00C0 another form, so the ? and the count of 1 are expected
  // only without one.
  if (h.st()->translit_fn != nullptr) GTEST_SKIP() << "a transliteration library is installed";
  EXPECT_EQ(c.result, 1u);
  EXPECT_EQ(test::hex(c.out), "3F B0 A1");
}

TEST(EntryPoints, HandlesAreIndependent) {
  Handle a(GENERIC_DISCARD_NON_ID), b;
  EXPECT_EQ(convert(a.cd(), ucs4le({0xC0}), 8).out, "");
  EXPECT_EQ(convert(b.cd(), ucs4le({0xC0}), 8).out, "?");
}

TEST(GenericOpen, PreconditionsAreAssertions) {
  int dummy;
  generic_iconv_state st{};
  st.from_enc = &ucs4le_desc;
  st.to_enc = &gb2312_desc;
  st.from_enc_udata = &dummy;
  // EXPECT_DEATH runs the call in a child process, so st survives here and the next case can reuse
  // it.
  EXPECT_DEATH(_generic_iconv_open(&st),
               "st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL");
  st.from_enc_udata = nullptr;
  st.from_wchar = st.to_wchar = 1;
  EXPECT_DEATH(_generic_iconv_open(&st), "!st->from_wchar \\|\\| !st->to_wchar");
  st.to_wchar = 0;  // UCS-4 has no wide-character reader
  EXPECT_DEATH(_generic_iconv_open(&st), "st->from_wchar\\? \\(NULL != st->from_enc->read_wchar\\): 1");
  // The roles are swapped to put UCS-4, which has no wide-character writer, on the output side.
  st.from_wchar = 0;
  st.from_enc = &gb2312_desc;
  st.to_enc = &ucs4le_desc;
  st.to_wchar = 1;
  EXPECT_DEATH(_generic_iconv_open(&st), "st->to_wchar\\? \\(NULL != st->to_enc->output_wchar\\): 1");
}

TEST(GenericOpen, CloseReleasesThePrivateData) {
  generic_iconv_state st{};
  st.from_enc = &ucs4le_desc;
  st.to_enc = &ucs4le_desc;  // both sides with a state word
  ASSERT_EQ(_generic_iconv_open(&st), 1);
  EXPECT_NE(st.from_enc_udata, nullptr);
  EXPECT_NE(st.to_enc_udata, nullptr);
  _generic_iconv_close(&st);
  EXPECT_EQ(st.from_enc_udata, nullptr);
  EXPECT_EQ(st.to_enc_udata, nullptr);
}

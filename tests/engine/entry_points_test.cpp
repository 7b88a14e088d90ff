// Opening, configuring and closing handles.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "encodings/ucs_common.h"
#include "test_support.h"

using test::convert;
using test::Handle;
using test::ucs4le;

TEST(EntryPoints, OpenGivesAHandleWithNoFlags) {
  Handle h;
  ASSERT_NE(h.cd(), (void *)-1);
  ASSERT_NE(h.cd(), nullptr);
  EXPECT_EQ(h.st()->flags, 0);
  EXPECT_EQ(h.st()->from_enc, &ucs4le_desc);
  EXPECT_EQ(h.st()->to_enc, &gb2312_desc);
  // Only the source side carries private data for this pairing; the target needs none.
  EXPECT_NE(h.st()->from_enc_udata, nullptr);
  EXPECT_EQ(h.st()->to_enc_udata, nullptr);
  EXPECT_EQ(convert(h.cd(), ucs4le({0xC0}), 8).out, "?");
  EXPECT_EQ(convert(h.cd(), ucs4le({0xD800}), 8).err, EILSEQ);
}

TEST(EntryPoints, OpenAttrKeepsEveryBitAndTheEngineIgnoresTheMeaningless) {
  // None of these bits may alter behaviour: the conversions below give the same replacement and
  // the same error as a handle opened with no flags. The word itself is kept unmasked.
  const int meaningless = (int)0x80000000u | 0x0010 | 0x8000;
  Handle h(meaningless);
  EXPECT_EQ(h.st()->flags, meaningless);
  EXPECT_EQ(convert(h.cd(), ucs4le({0xC0, 0x41}), 8).out, "?A");
  EXPECT_EQ(convert(h.cd(), ucs4le({0xD800}), 8).err, EILSEQ);
  // An ignored bit next to a real one must not disable the real one.
  Handle discard(GENERIC_DISCARD_NON_ID | (int)0x80000000u);
  EXPECT_EQ(discard.st()->flags, GENERIC_DISCARD_NON_ID | (int)0x80000000u);
  EXPECT_EQ(convert(discard.cd(), ucs4le({0xC0, 0x41}), 8).out, "A");
}

TEST(EntryPoints, NullAndTheFailedOpensPointerAreNoHandle) {
  // Both values are rejected by each call in the loop. Clearing errno beforehand proves that EBADF
  // comes from the call just made and is not left over.
  for (void *cd : {(void *)nullptr, (void *)-1}) {
    errno = 0;
    _icv_close(cd);
    EXPECT_EQ(errno, EBADF);
    std::string in = ucs4le("A");
    char out[8], *ip = in.data(), *op = out;
    size_t il = in.size(), ol = sizeof out;
    errno = 0;
    EXPECT_EQ(_icv_iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
    EXPECT_EQ(errno, EBADF);
    // The length is unchanged, so nothing was read through the input pointers.
    EXPECT_EQ(il, 4u);
    errno = 0;
    EXPECT_EQ(_generic_iconv((generic_iconv_state *)cd, &ip, &il, &op, &ol), (size_t)-1);
    EXPECT_EQ(errno, EBADF);
    int v;
    // The control call differs from the others: it stops the process for both values instead of
    // setting errno.
    EXPECT_DEATH(_icv_iconvctl(cd, ICVCTL_GET_FLAGS, &v), "cd != NULL && arg != NULL");
  }
}

// What a caller sees who prints the buffer: every path, successful or not,
// leaves a zero-filled buffer holding exactly the bytes it reports.
TEST(EntryPoints, AZeroFilledBufferHoldsExactlyTheReportedBytes) {
  const struct {
    int flags;
    std::string in;
    std::string text;  // what the buffer then holds as a C string
  } cases[] = {
      {0, ucs4le("Hi"), "Hi"},
      {0, ucs4le("Hi") + ucs4le({0xD800}), "Hi"},            // EILSEQ
      {0, ucs4le("Hi") + std::string("\x41\x00", 2), "Hi"},  // EINVAL
      {GENERIC_DISCARD_NON_ID, ucs4le({'H', 'i', 0xC0}), "Hi"},
      {GENERIC_DISCARD_NON_ID, ucs4le({'a', 'b', 'c', 'd', 'e', 0xC0}), "abcde"},
      {0, ucs4le({0x554A, 'x'}), "\xB0\xA1x"},
  };
  for (const auto &c : cases) {
    Handle h(c.flags);
    // The zero fill makes stray writes visible. The string built from the buffer runs to the first
    // zero, so a byte left behind after the reported end would make it longer than expected.
    char out[64] = {0};
    char *ip = const_cast<char *>(c.in.data()), *op = out;
    size_t il = c.in.size(), ol = sizeof out;
    (void)_icv_iconv(h.cd(), &ip, &il, &op, &ol);
    EXPECT_EQ(std::string(out), c.text) << test::hex(c.in);
    EXPECT_EQ((size_t)(op - out), c.text.size()) << test::hex(c.in);
    char one_shot[64] = {0};
    std::string in = c.in;
    il = in.size();
    // Both lengths are set again because the call before has changed them.
    ol = sizeof one_shot;
    (void)_icv_iconvstr(in.data(), &il, one_shot, &ol, c.flags & GENERIC_STR_REPLACE_ILLEGAL);
    // Compared with the call's own count and not with c.text, because the discard flags are masked
    // out here and U+00C0 then leaves a question mark.
    EXPECT_EQ(strlen(one_shot), sizeof one_shot - ol) << test::hex(c.in);
  }
}

TEST(EntryPoints, TheByteOrderWordOfANewHandleIsFullyDefined) {
  Handle h;
  // Read before any conversion, so the zero comes from opening the handle and not from text that
  // was seen.
  EXPECT_EQ(*(endianness_state *)h.st()->from_enc_udata, 0u);
}

TEST(EntryPoints, WithoutTheTransliterationLibraryTransliterateGivesReplacement) {
  Handle h(GENERIC_TRANSLITERATE);
  const test::Call c = convert(h.cd(), ucs4le({0x00C0, 0x554A}), 8);
  // With a library installed the output for U+00C0 is not known here, so the expectations below
  // apply only without one.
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
  // One state is used for the whole series. Each step removes the previous violation and adds
  // another, so the assertion named is the one reached. A death test runs its statement in a child
  // process, which leaves this copy as it was set.
  generic_iconv_state st{};
  st.from_enc = &ucs4le_desc;
  st.to_enc = &gb2312_desc;
  st.from_enc_udata = &dummy;
  EXPECT_DEATH(_generic_iconv_open(&st),
               "st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL");
  st.from_enc_udata = nullptr;
  // At most one side may use wide characters, so setting both must stop the process before either
  // descriptor is looked at.
  st.from_wchar = st.to_wchar = 1;
  EXPECT_DEATH(_generic_iconv_open(&st), "!st->from_wchar \\|\\| !st->to_wchar");
  st.to_wchar = 0;  // UCS-4 has no wide-character reader
  EXPECT_DEATH(_generic_iconv_open(&st),
               "st->from_wchar\\? \\(NULL != st->from_enc->read_wchar\\): 1");
  st.from_wchar = 0;
  st.from_enc = &gb2312_desc;
  st.to_enc = &ucs4le_desc;
  st.to_wchar = 1;
  EXPECT_DEATH(_generic_iconv_open(&st),
               "st->to_wchar\\? \\(NULL != st->to_enc->output_wchar\\): 1");
}

TEST(GenericOpen, CloseReleasesThePrivateData) {
  generic_iconv_state st{};
  st.from_enc = &ucs4le_desc;
  st.to_enc = &ucs4le_desc;  // both sides with a state word
  ASSERT_EQ(_generic_iconv_open(&st), 1);
  EXPECT_NE(st.from_enc_udata, nullptr);
  EXPECT_NE(st.to_enc_udata, nullptr);
  _generic_iconv_close(&st);
  // Both pointers are cleared on closing. Opening asserts that they are null, so a state with
  // stale pointers could not be opened again.
  EXPECT_EQ(st.from_enc_udata, nullptr);
  EXPECT_EQ(st.to_enc_udata, nullptr);
}

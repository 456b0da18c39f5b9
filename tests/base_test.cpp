// The ground layer: text codec, delimited lists, DOS date-times, path parts, program values.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "base/ByteCursor.h"
#include "base/DelimitedText.h"
#include "base/DosDateTime.h"
#include "base/PathParts.h"
#include "base/ProgramValues.h"
#include "base/TextCodec.h"
#include "base/Version.h"

namespace sonvera {
namespace {

TEST(ProgramValues, TitleAndRoot) {
  EXPECT_EQ(ProductName(), "Sonvera");
  EXPECT_EQ(ProductVersion(), SONVERA_VERSION_TEXT);
  // The version text must be four dot-separated numbers.
  EXPECT_TRUE(std::regex_match(ProductVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  EXPECT_EQ(AppTitle(), "Sonvera " + ProductVersion() + " (64-bit)");
  EXPECT_EQ(RegistryRoot(), "\\Software\\Velorin\\Sonvera\\");
}

TEST(DelimitedText, Table) {
  using L = std::vector<std::string>;
  struct Case {
    const char* text;
    bool strict;
    L expected;
  };
  // Non-strict mode also splits on whitespace and control bytes, trims, and reads quoted fields
  // with "" for a quote. Strict mode splits only on the delimiter and keeps spaces. A trailing or
  // leading delimiter gives an empty field, while empty text gives no fields.
  const Case cases[] = {
      {"word1 |wo rd2", false, L{"word1", "wo", "rd2"}},
      {"word1 |wo rd2", true, L{"word1 ", "wo rd2"}},
      {"  a|\"b c\"|d", false, L{"a", "b c", "d"}},
      {"a|", false, L{"a", ""}},
      {"a|", true, L{"a", ""}},
      {"|a", true, L{"", "a"}},
      {"\"say \"\"hi\"\"\"|x", false, L{"say \"hi\"", "x"}},
      {"a\tb\x01"
       "c",
       false, L{"a", "b", "c"}},
      {"", false, L{}},
      {"*.mp3|*.wav", true, L{"*.mp3", "*.wav"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitDelimited(c.text, '|', c.strict), c.expected) << c.text << " " << c.strict;
}

TEST(TextCodec, InvalidBytesRoundTripThroughUtf16) {
  const std::string names[] = {
      "plain.mp3",         "Bj\xc3\xb6rk.flac",      "\xf0\x9f\x8e\xb5.ogg", "latin1 \xe9t\xe9.mp3",
      "\xc0\x80 overlong", "\xed\xa0\x80 surrogate", "cut \xe2\x82"};
  // Invalid sequences (a lone Latin-1 byte, an overlong form, an encoded surrogate, a cut
  // sequence) must come back byte for byte.
  for (const std::string& name : names) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(name)), name);
  // A byte that is not valid UTF-8 maps to 0xDC00 plus the byte, so 0xE9 becomes 0xDCE9 and stays
  // apart from the valid "é", which is 0x00E9.
  EXPECT_EQ(Utf8ToUtf16("\xe9"), u"\xdce9");
  EXPECT_EQ(Utf8ToUtf16("\xc3\xa9"), u"\x00e9");
  EXPECT_NE(Utf8ToUtf16("\xe9"), Utf8ToUtf16("\xc3\xa9"));
  EXPECT_FALSE(IsValidUtf8("\xe9"));
  EXPECT_TRUE(IsValidUtf8("\xf0\x90\x82\x80"));
}

TEST(DosDateTime, Packing) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(uint32_t(PackDosDateTime(t)),
            (44u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  t.tm_year = 1979 - 1900;
  // Years before 1980 cannot be stored, and -1 is returned.
  EXPECT_EQ(PackDosDateTime(t), -1);

  const auto fields = UnpackDosDateTime(
      int32_t((44u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u));
  ASSERT_TRUE(fields);
  EXPECT_EQ(std::vector<int>({fields->Year, fields->Month, fields->Day, fields->Hour,
                              fields->Minute, fields->Second}),
            std::vector<int>({2024, 12, 31, 23, 59, 58}));
  // Stamps no clock writes (a month 0, day 0, hour 24, second 62) have no fields to show.
  for (const uint32_t bad : {0u, 188u, (1u << 21), (1u << 16),
                             (1u << 21) | (1u << 16) | (24u << 11), (1u << 21) | (1u << 16) | 31u})
    EXPECT_FALSE(UnpackDosDateTime(int32_t(bad))) << bad;
  // -1, the value for "no date", unpacks to nothing.
  EXPECT_FALSE(UnpackDosDateTime(-1));
}

TEST(PathParts, Table) {
  EXPECT_EQ(WithTrailingSlash("/a"), "/a/");
  EXPECT_EQ(WithTrailingSlash("/a/"), "/a/");
  // Even an empty path gets the slash, so the result is the root.
  EXPECT_EQ(WithTrailingSlash(""), "/");
  EXPECT_EQ(WithoutTrailingSlashes("/a//"), "/a");
  // The root's only slash is kept.
  EXPECT_EQ(WithoutTrailingSlashes("/"), "/");
  EXPECT_EQ(FolderPart("/m/x.mp3"), "/m/");
  EXPECT_EQ(FolderPart("x.mp3"), "");
  EXPECT_EQ(NamePart("/m/x.mp3"), "x.mp3");
  EXPECT_EQ(ExtensionOf("/m.d/Song.MP3"), ".mp3");
  EXPECT_EQ(ExtensionOf("/m.d/noext"), "");
  EXPECT_EQ(StemOf("/m.d/a.b.flac"), "a.b");
  // These give the same results as POSIX dirname: "." with no folder, "/" for a name at the root.
  EXPECT_EQ(DirectoryOf("x"), ".");
  EXPECT_EQ(DirectoryOf("/x"), "/");
  EXPECT_EQ(DirectoryOf("/a/x"), "/a");
  // Only the Windows long-path prefix is removed; other paths are returned as they are.
  EXPECT_EQ(WithoutLongPathPrefix("\\\\?\\C:\\m"), "C:\\m");
  EXPECT_EQ(WithoutLongPathPrefix("/m"), "/m");
}

// Every stored format's reader: a read that does not fit consumes nothing, so the reader can
// stop at the last whole record.
TEST(ByteCursor, ReadsWhatIsThereAndNothingPastIt) {
  const std::string bytes("\x01\x02\x03\x04\x41\x00\x42\x00\x07", 9);
  TByteCursor in(bytes);
  uint32_t word = 0;
  ASSERT_TRUE(in.Get(word));
  // Words are read little-endian: bytes 01 02 03 04 give 0x04030201.
  EXPECT_EQ(word, 0x04030201u);
  std::u16string key;
  // The length is in bytes and must be even and fit in what is left.
  EXPECT_FALSE(in.GetUtf16(3, key));  // odd: no UTF-16
  EXPECT_FALSE(in.GetUtf16(6, key));  // more than is left
  EXPECT_EQ(in.At(), 4u);             // neither read consumed anything
  ASSERT_TRUE(in.GetUtf16(4, key));
  EXPECT_EQ(key, u"AB");
  uint16_t half = 0;
  EXPECT_FALSE(in.Get(half));  // one byte left
  EXPECT_EQ(in.Left(), 1u);
  // Take returns null rather than part of the data when fewer bytes are left than asked for.
  EXPECT_EQ(in.Take(2), nullptr);
  ASSERT_NE(in.Take(1), nullptr);
  EXPECT_TRUE(in.AtEnd());
  // Since gives the bytes from the given offset up to the current position, here all five bytes
  // read after the word.
  EXPECT_EQ(in.Since(4), std::string_view("\x41\x00\x42\x00\x07", 5));
  EXPECT_TRUE(TByteCursor(bytes, 99).AtEnd());  // a start past the end is the end
}

}  // namespace
}  // namespace sonvera

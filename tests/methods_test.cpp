// The compare methods without fingerprints: content hash, size, and tag texts.
#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>

#include "TestSupport.h"
#include "engine/OtherMethods.h"
#include "fingerprint/Pools.h"
#include "results/TDFinder.h"

namespace sonvera {
namespace {

using test::TTempDir;

// Views the string's characters as bytes without copying, so the span is valid only while the
// string lives.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ContentHash, BlockHashReferenceValues) {
  // Fixed reference values pin the hash exactly. The one-byte case has its high bit set, and an
  // empty span hashes to 0.
  EXPECT_EQ(SuperFastHash(Bytes("abc")), 0xD2BE198Au);
  EXPECT_EQ(SuperFastHash(Bytes("\x80")), 0x5D4C226Bu);
  EXPECT_EQ(SuperFastHash({}), 0u);
  // Inputs that differ only in their last byte must hash apart.
  EXPECT_NE(SuperFastHash(Bytes("abcd")), SuperFastHash(Bytes("abce")));
}

TEST(ContentHash, EveryBlockCounts) {
  TTempDir dir;
  // One pooled buffer of a block's size serves every ContentHash call below, one call at a time.
  TByteArrayPool pool(1, kContentBlockSize);
  // Three full blocks and a 17-byte tail, so a last, partial block is hashed too. Bytes follow
  // i*131 mod 251, which gives 0, 131 and 11 for the first three.
  std::string content(3 * kContentBlockSize + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 131 % 251);
  test::WriteFile(dir / "a", content);
  test::WriteFile(dir / "b", content);
  // Each call also fills a two-word digest, and equal files must give equal hash and equal digest.
  std::array<uint64_t, 2> da{}, db{};
  const uint32_t ha = ContentHash(dir / "a", pool, da);
  EXPECT_EQ(ContentHash(dir / "b", pool, db), ha);
  EXPECT_EQ(da, db);
  // The flipped positions are the first byte, one byte inside the second block, and the tail's
  // last byte. The size is 3 blocks + 17, so index 3 blocks + 16 is the end.
  for (size_t at : {size_t(0), kContentBlockSize + 5, 3 * kContentBlockSize + 16}) {
    std::string changed = content;
    changed[at] = char(changed[at] ^ 1);
    test::WriteFile(dir / "c", changed);
    std::array<uint64_t, 2> dc{};
    EXPECT_NE(ContentHash(dir / "c", pool, dc), ha) << at;
    EXPECT_NE(dc, da) << at;
  }
  // Swapping two whole blocks changes the value too.
  std::string swapped = content.substr(kContentBlockSize, kContentBlockSize) +
                        content.substr(0, kContentBlockSize) +
                        content.substr(2 * kContentBlockSize);
  test::WriteFile(dir / "d", swapped);
  std::array<uint64_t, 2> dd{};
  EXPECT_NE(ContentHash(dir / "d", pool, dd), ha);
  // A file that cannot be read throws rather than returning a value.
  EXPECT_THROW(ContentHash(dir / "missing", pool, dd), std::runtime_error);
}

TEST(StringSimilarity, ReferenceTable) {
  struct Case {
    const char *p, *q;
    double similarity;
  };
  // The expected values fit the longest common subsequence divided by the longer length.
  // "sunday"/"saturday" share s,u,d,a,y, 5 of 8 = 0.625; "ab"/"ba" share one letter of two = 0.5;
  // case counts, so "Song"/"song" is 3/4.
  const Case cases[] = {
      {"Song", "song", 0.75},
      {"sunday", "saturday", 0.625},
      {"ab", "ba", 0.5},
      {"cbc", "bcb", 2.0 / 3},
      {"Best Of", "Best of", 6.0 / 7},
      {"", "", 1.0},
      {"abc", "", 0.0},
      {"abc", "abc", 1.0},
      {"abcdef", "abc", 0.5},
      {"\xc3\xa9t\xc3\xa9", "ete", 1.0 / 3},  // code units, not bytes
  };
  // Each pair is checked both ways, so the measure must be symmetric. The accented case counts
  // UTF-16 code units, three per word, of which only "t" is shared: 1/3.
  for (const Case& c : cases) {
    EXPECT_NEAR(StringSimilarity(c.p, c.q), c.similarity, 1e-12) << c.p << " / " << c.q;
    EXPECT_NEAR(StringSimilarity(c.q, c.p), c.similarity, 1e-12) << c.q << " / " << c.p;
  }
}

class MethodTest : public testing::Test {
 protected:
  // Records get a path under /m/ that is never read from disk. The reference returned points into
  // the finder, which owns the record.
  TFileRecord& Add(const std::string& name) {
    finder_.AddRecord(std::make_unique<TFileRecord>("/m/" + name, false));
    return *finder_.Files().back();
  }
  // Every unordered pair is compared once, earlier file first, at a threshold in percent (70 by
  // default).
  void CompareAll(TCompareMethod method, float similarity = 70.0f) {
    auto& l = finder_.Files();
    for (size_t i = 0; i < l.size(); ++i)
      for (size_t j = i + 1; j < l.size(); ++j)
        CompareByMethod(method, *l[i], *l[j], finder_, similarity);
  }
  // Returns the names of group g in member order; at() throws if there are fewer groups.
  std::vector<std::string> Group(size_t g) const {
    std::vector<std::string> names;
    for (const TFileRecord* r : *finder_.Groups().at(g)) names.push_back(r->FileName);
    return names;
  }
  TDFinder finder_;
};

TEST_F(MethodTest, IdenticalContent) {
  for (const char* n : {"a", "b", "c", "d"}) {
    TFileRecord& r = Add(n);
    r.FileSize = 100;
    r.ContentHash = 7;
    r.ContentDigest = {1, 2};
  }
  // The fourth file shares size and 32-bit hash but not the digest, so the digest alone must keep
  // it out.
  finder_.Files()[3]->ContentDigest = {1, 3};  // same 32-bit hash, different content
  CompareAll(cmIdentical);
  ASSERT_EQ(finder_.Groups().size(), 1u);
  EXPECT_EQ(Group(0), (std::vector<std::string>{"a", "b", "c"}));
  // Identical content gives every member a similarity of exactly 1.
  for (const TGroupMember& m : *finder_.Groups()[0]) EXPECT_EQ(m.Similarity, 1.0f);
  EXPECT_EQ(finder_.Files()[3]->Group, nullptr);
}

TEST_F(MethodTest, EqualSizes) {
  Add("a").FileSize = 10;
  Add("b").FileSize = 20;
  Add("c").FileSize = 10;
  Add("d").FileSize = 20;
  CompareAll(cmFileSize);
  ASSERT_EQ(finder_.Groups().size(), 2u);
  // Groups come out in the order their first members were compared: the 10-byte pair, then the
  // 20-byte pair.
  EXPECT_EQ(Group(0), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Group(1), (std::vector<std::string>{"b", "d"}));
}

TEST_F(MethodTest, TitlesAtThresholds) {
  struct Case {
    float threshold;
    bool grouped;
  };
  // "Song" and "song" score 0.75. They group at a 75 % threshold but not at 80 or 100, so a score
  // equal to the threshold is accepted, with the threshold given in percent.
  for (const Case c : {Case{100, false}, Case{75, true}, Case{80, false}}) {
    TDFinder f;
    f.AddRecord(std::make_unique<TFileRecord>("/m/a", false));
    f.AddRecord(std::make_unique<TFileRecord>("/m/b", false));
    f.Files()[0]->Title = "Song";
    f.Files()[1]->Title = "song";
    CompareByMethod(cmTitle, *f.Files()[0], *f.Files()[1], f, c.threshold);
    EXPECT_EQ(f.Groups().size(), c.grouped ? 1u : 0u) << c.threshold;
    if (c.grouped) {
      // The similarity is recorded on the second member, the one joined to the first.
      EXPECT_EQ((*f.Groups()[0])[1].Similarity, 0.75f);
    }
  }
  TDFinder exact;
  exact.AddRecord(std::make_unique<TFileRecord>("/m/a", false));
  exact.AddRecord(std::make_unique<TFileRecord>("/m/b", false));
  exact.Files()[0]->Album = exact.Files()[1]->Album = "Same";
  // Equal texts reach 100 %, so even the highest threshold groups them.
  CompareByMethod(cmAlbum, *exact.Files()[0], *exact.Files()[1], exact, 100.0f);
  EXPECT_EQ(exact.Groups().size(), 1u);
}

// Tag texts that differ in a number name different works: "Track 1" ... "Track 31" at the
// default 70 % make no group, nor do volumes of one album; the same number written with a
// leading zero is the same text.
TEST_F(MethodTest, TextsThatDifferInANumberNeverMatch) {
  // Titles up to 16 read "Track n" and later ones "trackn" with no blank, yet every pair still
  // differs in its number and none may group.
  for (int n = 1; n <= 31; ++n)
    Add("t" + std::to_string(n)).Title = (n <= 16 ? "Track " : "track") + std::to_string(n);
  CompareAll(cmTitle);
  // Group(0) is evaluated only when the expectation fails, that is, when a group exists.
  EXPECT_TRUE(finder_.Groups().empty()) << Group(0).size();

  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"Greatest Hits Vol. 1", "Greatest Hits Vol. 2", false},
      {"Sonata Op. 27 No. 1", "Sonata Op. 27 No. 2", false},
      {"Part 2", "Part 12", false},
      {"Track 01", "track 1", true},
      {"Symphony 9", "Symphony No 9", true},
      {"Morning Song", "Morning Song (Live)", true},
  };
  // SameNumbers is checked directly and through an album comparison at a lenient 50 %, so the
  // number rule alone decides. "Part 2" and "Part 12" are otherwise close texts.
  for (const auto& [p, q, same] : cases) {
    EXPECT_EQ(SameNumbers(p, q), same) << p << " / " << q;
    TDFinder f;
    for (const std::string& album : {p, q}) {
      f.AddRecord(std::make_unique<TFileRecord>("/m/" + album, false));
      f.Files().back()->Album = album;
    }
    CompareByMethod(cmAlbum, *f.Files()[0], *f.Files()[1], f, 50.0f);
    EXPECT_EQ(f.Groups().size(), same ? 1u : 0u) << p << " / " << q;
  }
}

TEST_F(MethodTest, EmptyTagsNeverMatchAndChainsGroup) {
  Add("a").Artist = "";
  Add("b").Artist = "";
  // A zero threshold accepts any score, yet empty tags still make no group.
  CompareAll(cmArtist, 0.0f);
  EXPECT_TRUE(finder_.Groups().empty());

  TDFinder f;
  for (const char* t : {"abcd", "abce", "abff"}) {
    f.AddRecord(std::make_unique<TFileRecord>(std::string("/m/") + t, false));
    f.Files().back()->Title = t;
  }
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = i + 1; j < 3; ++j)
      CompareByMethod(cmTitle, *f.Files()[i], *f.Files()[j], f, 75.0f);
  ASSERT_EQ(f.Groups().size(), 1u);  // abcd~abce (0.75), abce~abff (0.5: no), abcd~abff no
  EXPECT_EQ(f.Groups()[0]->size(), 2u);
  TDFinder g;
  for (const char* t : {"abcde", "abcdf", "abcgf"}) {
    g.AddRecord(std::make_unique<TFileRecord>(std::string("/m/") + t, false));
    g.Files().back()->Title = t;
  }
  // Membership passes through a shared member: two matched pairs with a file in common end up in
  // one group, even though the outer pair scores too low.
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = i + 1; j < 3; ++j)
      CompareByMethod(cmTitle, *g.Files()[i], *g.Files()[j], g, 80.0f);
  ASSERT_EQ(g.Groups().size(), 1u);  // A~B and B~C (0.8 each), A~C 0.6: one chain of three
  EXPECT_EQ(g.Groups()[0]->size(), 3u);
}

}  // namespace
}  // namespace sonvera

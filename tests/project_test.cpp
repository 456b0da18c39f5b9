// Project files: the writer's layout, reading back, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "base/TextCodec.h"
#include "results/TDFinder.h"
#include "results/TProject.h"

namespace sonvera {
namespace {

using test::TTempDir;

// The XML text of a project file, unscrambled independently of the reader.
std::string XmlOf(const std::string& file) {
  // The first four bytes are a length in host byte order and must equal the byte count after them,
  // so a file of body size 100 is 104 bytes long.
  uint32_t n;
  std::memcpy(&n, file.data(), 4);
  EXPECT_EQ(n + 4, file.size());
  // The body is UTF-8 text of UTF-16 units whose first five units are the plain marker "VLSP1".
  std::u16string units = Utf8ToUtf16(file.substr(4));
  EXPECT_EQ(Utf16ToUtf8(units.substr(0, 5)), "VLSP1");
  // Units after the marker are XORed with one of two constants chosen by position parity; XOR
  // undoes itself, so the same loop at 291 and 330 scrambles hand-made files.
  for (size_t i = 5; i < units.size(); ++i) units[i] ^= (i - 5) % 2 == 0 ? 0x2B7 : 0x1CE;
  return Utf16ToUtf8(units.substr(5));
}

void Fill(TDFinder& f) {
  // Options 3 and 0 are checked after a load and in the written Folder order.
  f.FolderList = {{"/music/", 3}, {"/more music/", 0}};
  // The names need XML escaping, hold bytes that are not valid UTF-8, and include a four-byte
  // UTF-8 sequence that becomes two UTF-16 units.
  const char* paths[] = {"/music/a.mp3", "/music/b \"x\" & <y>.flac", "/more music/\xff\xfe.ogg",
                         "/more music/\xf0\x9f\x8e\xb5.m4a"};
  for (const char* p : paths) f.AddRecord(std::make_unique<TFileRecord>(p, false));
  for (size_t i = 0; i < f.Files().size(); ++i) {
    TFileRecord& r = *f.Files()[i];
    r.BitRate = 128 + uint32_t(i);
    r.SampleRate = 44100;
    r.BitsPerSample = 16;
    // Sizes beyond 32 bits, so FS must be written from 64 bits: "5000000000" is expected.
    r.FileSize = 5000000000LL + int64_t(i);
    r.Channels = 2;
    r.Duration = 200;
    r.CheckState = uint8_t(i % 3);
    // Written in decimal as CRC="3535673738", which is 0xD2BE198A read as unsigned.
    r.ContentHash = 0xD2BE198Au;
    // A negative date checks that FD is written signed.
    r.FileDate = -1;
  }
  auto& l = f.Files();
  // Each match makes one group; 0.123456789f tests how much float precision survives the S
  // attribute.
  f.AddMatch(0.8f, *l[0], *l[1], false);
  f.AddMatch(0.123456789f, *l[2], *l[3], false);
  // Numbers are set against position order, so the first group is written with ID="2", not ID="1".
  f.SetGroupNumber(f.Groups()[0].get(), 2);  // re-sorted: numbers out of order
  f.SetGroupNumber(f.Groups()[1].get(), 1);
}

TEST(Project, EmptyProjectLayout) {
  TDFinder f;
  TProject p;
  // A new project counts as modified until it is saved.
  EXPECT_TRUE(p.Modified);
  EXPECT_EQ(p.ProjectPath, "untitled.svpf");
  const std::string file = p.Serialize(f);
  // Even with no results, the CacheName and Folders elements are written, empty.
  EXPECT_EQ(XmlOf(file),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><CacheName/><Folders/></Project>");
}

TEST(Project, WriterAttributesAndOrder) {
  TDFinder f;
  Fill(f);
  TProject p;
  p.CacheName = "Default";
  const std::string xml = XmlOf(p.Serialize(f));
  EXPECT_NE(
      xml.find("<Project><CacheName>Default</CacheName><G ID=\"2\"><A BR=\"128\" SR=\"44100\" "
               "BPS=\"16\" FN=\"/music/a.mp3\" FS=\"5000000000\" CN=\"2\" L=\"200\" C=\"0\" "
               "S=\"0\" CRC=\"3535673738\" FD=\"-1\"/><A BR=\"129\""),
      std::string::npos)
      << xml;
  // The 0.8f similarity is written as its double value rounded to 15 significant digits.
  EXPECT_NE(xml.find("S=\"0.800000011920929\""), std::string::npos);
  EXPECT_NE(xml.find("<G ID=\"1\">"), std::string::npos);
  EXPECT_NE(
      xml.find("<Folders><Folder V=\"3\">/music/</Folder><Folder V=\"0\">/more music/</Folder>"
               "</Folders></Project>"),
      std::string::npos);
  // Whole values have no decimal part.
  EXPECT_EQ(FormatSimilarity(0.0f), "0");
  EXPECT_EQ(FormatSimilarity(1.0f), "1");
}

// Groups the numbering has not reached yet keep their own numbers through a save and a load.
TEST(Project, UnnumberedGroupsStayApart) {
  TDFinder f;
  Fill(f);
  // With no numbers assigned, the writer must still give the two groups distinct IDs, or a load
  // would merge them.
  f.ClearGroupNumbers();
  TProject p;
  const std::string xml = XmlOf(p.Serialize(f));
  EXPECT_NE(xml.find("<G ID=\"1\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<G ID=\"2\">"), std::string::npos) << xml;
  TDFinder g;
  p.Deserialize(p.Serialize(f), g);
  ASSERT_EQ(g.Groups().size(), 2u);
  EXPECT_NE(g.AssignedGroupNumber(g.Groups()[0].get()), g.AssignedGroupNumber(g.Groups()[1].get()));
}

TEST(Project, SaveAndLoadRoundTrip) {
  TTempDir dir;
  TDFinder f;
  Fill(f);
  TProject p;
  p.CacheName = "My Cache";
  p.SaveAs(dir / "p.svpf", f);
  EXPECT_FALSE(p.Modified);
  // SaveAs writes exactly the bytes Serialize returns, with nothing added.
  EXPECT_EQ(std::filesystem::file_size(dir / "p.svpf"), p.Serialize(f).size());

  TDFinder g;
  // A stale folder list that the load must replace, not extend.
  g.FolderList = {{"/stale/", 0}};
  TProject q;
  q.LoadFromFile(dir / "p.svpf", g);
  EXPECT_FALSE(q.Modified);
  EXPECT_EQ(q.ProjectPath, dir / "p.svpf");
  EXPECT_EQ(q.CacheName, "My Cache");
  ASSERT_EQ(g.FolderList.size(), 2u);
  EXPECT_EQ(g.FolderList[0].Path, "/music/");
  EXPECT_EQ(g.FolderList[0].Options, 3);
  ASSERT_EQ(g.Groups().size(), 2u);
  ASSERT_EQ(g.Files().size(), 4u);
  for (size_t gi = 0; gi < 2; ++gi) {
    const TDGroup& a = *f.Groups()[gi];
    const TDGroup& b = *g.Groups()[gi];
    EXPECT_EQ(g.AssignedGroupNumber(&b), f.AssignedGroupNumber(&a));
    ASSERT_EQ(a.size(), b.size());
    for (size_t m = 0; m < a.size(); ++m) {
      EXPECT_EQ(b[m]->FullPath(), a[m]->FullPath());
      EXPECT_EQ(b[m]->Extension, a[m]->Extension);
      EXPECT_EQ(b[m]->BitRate, a[m]->BitRate);
      EXPECT_EQ(b[m]->FileSize, a[m]->FileSize);
      EXPECT_EQ(b[m]->CheckState, a[m]->CheckState);
      // Exact float equality: the written text must restore the same similarity.
      EXPECT_EQ(b[m].Similarity, a[m].Similarity);
      EXPECT_EQ(b[m]->ContentHash, a[m]->ContentHash);
      EXPECT_EQ(b[m]->FileDate, a[m]->FileDate);
      // Each loaded member points back to the group that holds it.
      EXPECT_EQ(b[m]->Group, &b);
    }
  }
}

TEST(Project, DamagedFilesAreRejectedAndChangeNothing) {
  TDFinder f;
  Fill(f);
  TProject p;
  const std::string good = p.Serialize(f);
  // Empty, too short for the prefix, one byte short, one byte extra, and a file whose prefix of 5
  // covers only a wrong marker.
  std::vector<std::string> bad = {"", "abc", good.substr(0, good.size() - 1), good + "x",
                                  std::string("\x05\0\0\0VLSP2", 9)};
  std::string flipped = good;
  // Flipping bit 0x40 mid-body damages the text while the length prefix stays right.
  flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x40);
  bad.push_back(flipped);
  TDFinder other;  // a text that is a project of a different shape: bad numbers
  other.AddRecord(std::make_unique<TFileRecord>("/x.mp3", false));
  other.Files().back()->Duration = 1;
  // A record matched with itself; its duration of 1 gives the L="1" text to replace.
  other.AddMatch(0.5f, *other.Files()[0], *other.Files()[0], false);
  std::string text = XmlOf(p.Serialize(other));
  // Runs at most once: only the first L="1" becomes L="-1".
  for (size_t at = text.find("L=\"1\""); at != std::string::npos; at = std::string::npos)
    text.replace(at, 5, "L=\"-1\"");
  std::u16string units = Utf8ToUtf16("VLSP1" + text);
  for (size_t i = 5; i < units.size(); ++i) units[i] ^= (i - 5) % 2 == 0 ? 0x2B7 : 0x1CE;
  const std::string body = Utf16ToUtf8(units);
  const uint32_t n = uint32_t(body.size());
  // Rescrambled with a correct prefix, so the negative length alone must cause the rejection.
  bad.push_back(std::string(reinterpret_cast<const char*>(&n), 4) + body);

  for (const std::string& b : bad) {
    TDFinder g;
    // Preset values a failed load must leave as they were, so no part of a bad file may be
    // applied.
    g.FolderList = {{"/keep/", 1}};
    TProject q;
    q.CacheName = "unchanged";
    EXPECT_THROW(q.Deserialize(b, g), std::runtime_error) << b.size();
    EXPECT_EQ(g.FolderList.size(), 1u);
    EXPECT_EQ(q.CacheName, "unchanged");
  }
  TProject q;
  TDFinder g;
  EXPECT_THROW(q.LoadFromFile("/nonexistent/p.svpf", g), std::runtime_error);
}

// The similarities of a project mean what its method made them: the method travels with it, in
// an element older readers pass over, absent for "Audio Compare" (and in older files).
TEST(Project, TheResultsMethodTravelsWithThem) {
  for (const TCompareMethod method : {cmAudio, cmIdentical, cmAlbum}) {
    TDFinder f;
    Fill(f);
    f.Method = method;
    TProject p;
    const std::string bytes = p.Serialize(f);
    // The CompareMethod element appears only for methods other than cmAudio.
    EXPECT_EQ(XmlOf(bytes).find("<CompareMethod>") != std::string::npos, method != cmAudio);
    TDFinder g;
    // Preset to another method, so a file without the element must reset it to cmAudio, not keep
    // it.
    g.Method = cmFileSize;
    TProject().Deserialize(bytes, g);
    EXPECT_EQ(g.Method, method);
  }
  TDFinder f;
  Fill(f);
  std::string xml = XmlOf(TProject().Serialize(f));
  // An out-of-range method is inserted before CacheName; the load must fall back to cmAudio and
  // not throw.
  xml.replace(xml.find("<CacheName"), 0, "<CompareMethod>77</CompareMethod>");  // not a method
  std::u16string units = Utf8ToUtf16("VLSP1" + xml);
  for (size_t i = 5; i < units.size(); ++i) units[i] ^= (i - 5) % 2 == 0 ? 0x2B7 : 0x1CE;
  const std::string body = Utf16ToUtf8(units);
  const uint32_t n = uint32_t(body.size());
  TDFinder g;
  TProject().Deserialize(std::string(reinterpret_cast<const char*>(&n), 4) + body, g);
  EXPECT_EQ(g.Method, cmAudio);
}

// A project file may come from anywhere: the cache it names must stay inside the cache folder.
TEST(Project, CacheNamesThatLeaveTheCacheFolderAreRefused) {
  // The empty name counts as valid, since it holds no slash.
  for (const char* name : {"../../x", "/etc/x", "a\\b", "My Cache", ""}) {
    SCOPED_TRACE(name);
    TDFinder f;
    Fill(f);
    TProject p;
    p.CacheName = name;
    const std::string bytes = p.Serialize(f);
    TProject q;
    q.Deserialize(bytes, f);
    // A name is valid when it holds neither "/" nor "\".
    const bool valid = std::string(name).find_first_of("/\\") == std::string::npos;
    EXPECT_EQ(q.CacheName, valid ? std::string(name) : "Default");
    EXPECT_EQ(q.LoadWarning.empty(), valid);
    if (!valid) {
      EXPECT_EQ(q.LoadWarning, std::string("The project names the cache \"") + name +
                                   "\", which is not a valid cache name. The cache \"Default\" "
                                   "is used instead.");
    }
  }
}

TEST(Project, SaveFailureKeepsModified) {
  TDFinder f;
  TProject p;
  EXPECT_THROW(p.SaveAs("/nonexistent/folder/p.svpf", f), std::runtime_error);
  // A failed save leaves the project marked modified.
  EXPECT_TRUE(p.Modified);
}

}  // namespace
}  // namespace sonvera

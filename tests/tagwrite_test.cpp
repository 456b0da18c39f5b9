// Saving tags into users' files: a full disk (a real tmpfs and a real ext4), links, hard links,
// another user's file, and every tagged format keeping its sound packet for packet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "AudioFixtures.h"
#include "TestSupport.h"
#include "audio/AudioPayload.h"
#include "audio/TCheckedStream.h"
#include "audio/TTagClipboard.h"
#include "audio/TTagReader.h"
#include "base/PathParts.h"
#include "platform/Files.h"

namespace sonvera::audio {
namespace {

namespace fs = std::filesystem;
using test::TScopedMount;
using test::TTempDir;

std::string ValueOf(const TTagReader::TTagList& tags, const std::string& name) {
  for (const auto& [n, v] : tags)
    if (n == name) return v;
  return "(none)";
}

// An MP3 with both an ID3v2 tag in front and an ID3v1 tag at its end.
std::string TwoTagMp3(const TTempDir& dir) {
  const std::string path = dir / "two-tags.mp3";
  EXPECT_TRUE(
      test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", test::EncodedTone("tone.wav"),
                     "-metadata", "title=Old", "-write_id3v1", "1", "-c:a", "libmp3lame", path}));
  return path;
}

TEST(TagWrite, EveryTaggedFormatKeepsItsSound) {
  TTempDir dir;
  std::vector<std::string> files = {TwoTagMp3(dir)};
  for (const char* name :
       {"tone.flac", "tone.ogg", "tone.m4a", "tone.wv", "tone.mpc", "tone.wav"}) {
    files.push_back(dir / name);
    fs::copy_file(test::EncodedTone(name), files.back());
  }
  const std::string comment(20000, 'c');  // more than any padding: the tag must grow
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto before = AudioPayloadOf(path, ExtensionOf(path));
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(before->Whole);
    EXPECT_GT(before->Packets, 10u);
    const auto size = fs::file_size(path);
    ASSERT_NO_THROW(TTagReader().Write(path, {{"Title", "New \xc3\xa9"}, {"Comment", comment}}));
    const auto tags = TTagReader().ReadAll(path);
    EXPECT_EQ(ValueOf(tags, "Title"), "New \xc3\xa9");
    EXPECT_TRUE(ValueOf(tags, "Comment") == comment);
    EXPECT_GT(fs::file_size(path), size);
    EXPECT_EQ(AudioPayloadOf(path, ExtensionOf(path)), before);
  }
  // Nothing but the files themselves is left beside them.
  EXPECT_EQ(test::NamesIn(dir.Path()).size(), files.size());
}

// The disk fills while the tag grows: the save fails with the cause, and the file is as it was.
TEST(TagWrite, AFullDiskLeavesTheFileAsItWas) {
  int ran = 0;
  std::string why;
  for (const auto kind : {TScopedMount::TKind::Tmpfs, TScopedMount::TKind::Ext4})
    for (const char* name : {"tone.mp3", "tone.flac"}) {
      SCOPED_TRACE(std::string(name) + (kind == TScopedMount::TKind::Tmpfs ? " tmpfs" : " ext4"));
      const auto disk = TScopedMount::Mount(kind, 16 << 20, why);
      if (!disk) continue;
      const std::string path = *disk / name;
      fs::copy_file(test::EncodedTone(name), path);
      const std::string original = test::ReadFile(path);
      const auto names = test::NamesIn(disk->Path());
      // Room for the copy, not for the grown tag.
      disk->FillLeaving(original.size() + (64 << 10));
      const std::string comment(1 << 20, 'x');
      try {
        TTagReader().Write(path, {{"Title", "Full"}, {"Comment", comment}});
        ADD_FAILURE() << "the save reported success on a full disk";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
            << e.what();
      }
      EXPECT_TRUE(test::ReadFile(path) == original);
      auto after = test::NamesIn(disk->Path());
      std::erase(after, "filler");
      EXPECT_EQ(after, names);
      // With room again the same save goes through.
      fs::remove(*disk / "filler");
      ASSERT_NO_THROW(TTagReader().Write(path, {{"Title", "Full"}, {"Comment", comment}}));
      EXPECT_TRUE(ValueOf(TTagReader().ReadAll(path), "Comment") == comment);
      ++ran;
    }
  if (ran == 0) GTEST_SKIP() << why;
}

TEST(TagWrite, LinksHardLinksOwnersAndOtherFilesNearby) {
  TTempDir dir;
  fs::create_directories(dir / "music");
  const std::string song = dir / "music/song.mp3";
  fs::copy_file(test::EncodedTone("tone.mp3"), song);
  fs::create_symlink(song, dir / "link.mp3");
  // A user's own file with a name a careless writer might take for its temporary.
  test::WriteFile(dir / "music/.sv-tags-song.mp3", "mine");
  test::WriteFile(dir / "music/song.mp3.sv-tmp-mine", "mine too");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(song.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(song.c_str(), 0640), 0);
  }

  // Through the link: the file it names takes the tags, the link stays a link.
  ASSERT_NO_THROW(TTagReader().Write(dir / "link.mp3", {{"Title", "Linked"}}));
  EXPECT_TRUE(fs::is_symlink(dir / "link.mp3"));
  EXPECT_EQ(TTagReader().Read(song).Title, "Linked");
  EXPECT_EQ(test::ReadFile(dir / "music/.sv-tags-song.mp3"), "mine");
  EXPECT_EQ(test::ReadFile(dir / "music/song.mp3.sv-tmp-mine"), "mine too");
  struct stat st {};
  ASSERT_EQ(::stat(song.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, root ? 0640u : st.st_mode & 07777);
  if (root) {
    EXPECT_EQ(st.st_uid, 4242u);  // not root's now
    EXPECT_EQ(st.st_gid, 4343u);
  }

  // A file with two names is not split into two files.
  const std::string other = dir / "music/other.mp3";
  fs::create_hard_link(song, other);
  const std::string content = test::ReadFile(song);
  try {
    TTagReader().Write(other, {{"Title", "Split"}});
    ADD_FAILURE() << "a hard-linked file was written";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("hard links"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fs::hard_link_count(song), 2u);
  EXPECT_TRUE(fs::equivalent(song, other));
  EXPECT_TRUE(test::ReadFile(song) == content);
}

// A comment a FLAC keeps as DESCRIPTION, copied onto an MP3, is the MP3's comment (the frame its
// players show), not a user-defined DESCRIPTION frame.
TEST(TagWrite, CommonNamesCarryAcrossFormats) {
  TTempDir dir;
  const std::string flac = dir / "a.flac";
  ASSERT_TRUE(
      test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", test::EncodedTone("tone.wav"),
                     "-metadata", "DESCRIPTION=Live take", "-metadata", "YEAR=1999", flac}));
  const auto tags = TTagReader().ReadAll(flac);
  EXPECT_EQ(ValueOf(tags, "Comment"), "Live take");
  EXPECT_EQ(ValueOf(tags, "Year"), "1999");
  const std::string mp3 = dir / "b.mp3";
  fs::copy_file(test::EncodedTone("tone.mp3"), mp3);
  TTagReader().Write(mp3, tags);
  const TagLib::FileRef written(mp3.c_str());
  ASSERT_FALSE(written.isNull());
  EXPECT_EQ(written.tag()->comment().to8Bit(true), "Live take");
  EXPECT_EQ(written.tag()->year(), 1999u);
  EXPECT_EQ(TTagReader::KeyOf("Album Artist"), "ALBUMARTIST");
  EXPECT_EQ(TTagReader::DisplayName("ALBUM ARTIST"), "Album Artist");
}

// TagLib grows and shrinks tags by shifting the rest of the file: the checked stream's shifts
// must give what a plain string edit gives, across its 1 MB chunks and at odd sizes.
TEST(TagClipboard, KeepsTheFirstValueAndPastesByName) {
  TTagClipboard clipboard;
  EXPECT_TRUE(clipboard.Empty());
  clipboard.Copy({{"Title", "Song"}, {"Artist", "A"}, {"Artist", "B"}, {"Comment", ""}});
  EXPECT_EQ(clipboard.Paste(),
            (TTagReader::TTagList{{"Artist", "A"}, {"Comment", ""}, {"Title", "Song"}}));
  clipboard.Copy({{"Year", "1999"}});  // a new copy replaces the last
  EXPECT_EQ(clipboard.Paste(), (TTagReader::TTagList{{"Year", "1999"}}));
}

TEST(CheckedStream, InsertsAndRemovalsMatchAStringModel) {
  TTempDir dir;
  std::mt19937 random(7);
  std::string model(size_t(2.5 * (1 << 20)) + 13, '\0');
  for (char& c : model) c = char(random());
  const std::string path = dir / "data";
  test::WriteFile(path, model);
  const platform::TFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fd.IsOpen());
  TCheckedStream stream(fd.Get(), path);
  struct TEdit {
    unsigned long Start, Replace;
    size_t Size;  // of the new data; Size = npos: a removal of Replace bytes
  };
  const TEdit edits[] = {{10, 0, 70001},
                         {10, 70001, 5},
                         {3, 4, 4},
                         {0, 0, 1},
                         {1 << 20, 7, (1 << 20) + 3},
                         {5, 1000, std::string::npos},
                         {model.size() - 1000, 0, 999}};
  for (const TEdit& e : edits) {
    if (e.Size == std::string::npos) {
      stream.removeBlock(e.Start, e.Replace);
      model.erase(e.Start, e.Replace);
    } else {
      std::string data(e.Size, '\0');
      for (char& c : data) c = char(random());
      stream.insert(TagLib::ByteVector(data.data(), unsigned(data.size())), e.Start, e.Replace);
      model.replace(e.Start, e.Replace, data);
    }
    ASSERT_EQ(stream.Error(), 0);
    ASSERT_EQ(stream.length(), long(model.size()));
    ASSERT_TRUE(test::ReadFile(path) == model) << "after the edit at " << e.Start;
  }
  stream.seek(-1, TagLib::IOStream::Beginning);
  EXPECT_EQ(stream.Error(), EINVAL);  // kept, not dropped
}

}  // namespace
}  // namespace sonvera::audio

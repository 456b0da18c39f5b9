// Playlists re-pointed after a clean-up: each form keeps every byte but the changed locations,
// and each location keeps its style (absolute, relative, file URI) and the file's encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "fileops/Playlist.h"
#include "fileops/PlaylistUpdate.h"
#include "fileops/TActionJournal.h"
#include "platform/FileCalls.h"

namespace sonvera {
namespace {

struct TCase {
  const char* Name;
  std::string Path;  // where the playlist lies
  std::string Before, After;
  size_t Changed;
  std::vector<std::string> Unwritable;
};

TEST(Playlists, EachFormKeepsAllButTheChangedLocations) {
  // a.mp3 was removed (its group keeps "kept/a.mp3"), "Café b.mp3" moved, c.mp3 stayed.
  const std::map<std::string, std::string> moves = {
      {"/music/x/a.mp3", "/music/kept/a.mp3"},
      {"/music/x/Café b.mp3", "/music/y/Café b (2).mp3"},
      {"/music/x/d.mp3", "/music/y/d €.mp3"},
  };
  const std::string latin1Cafe = "Caf\xE9";
  const TCase cases[] = {
      {"extended M3U8, CRLF, every style, a stream, a comment",
       "/music/lists/mix.m3u8",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:200,A\r\n/music/x/a.mp3\r\n# note\r\n"
       "#EXTINF:100,B\r\n../x/Café b.mp3\r\nhttp://radio.example/a.mp3\r\n"
       "file:///music/x/c.mp3\r\n  file:///music/x/a.mp3 \r\n",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:200,A\r\n/music/kept/a.mp3\r\n# note\r\n"
       "#EXTINF:100,B\r\n../y/Café b (2).mp3\r\nhttp://radio.example/a.mp3\r\n"
       "file:///music/x/c.mp3\r\n  file:///music/kept/a.mp3 \r\n",
       3,
       {}},
      {"plain M3U in Latin-1: written in Latin-1; a name it cannot hold is left",
       "/music/x/old.m3u",
       latin1Cafe + " b.mp3\nd.mp3\nc.mp3",
       "../y/" + latin1Cafe + " b (2).mp3\nd.mp3\nc.mp3",
       1,
       {"/music/x/d.mp3"}},
      {"PLS with titles and a file URI, no final line break",
       "/music/p.pls",
       "[playlist]\nFile1=x/a.mp3\nTitle1=A\nLength1=200\n"
       "File2=file://localhost/music/x/Caf%C3%A9%20b.mp3\nNumberOfEntries=2\nVersion=2",
       "[playlist]\nFile1=kept/a.mp3\nTitle1=A\nLength1=200\n"
       "File2=file://localhost/music/y/Caf%C3%A9%20b%20%282%29.mp3\nNumberOfEntries=2\nVersion=2",
       2,
       {}},
      {"XSPF with a relative URI and XML escapes",
       "/music/lists/l.xspf",
       "<?xml version=\"1.0\"?>\n<playlist><trackList>\n"
       "<track><location>file:///music/x/a.mp3</location><title>A &amp; B</title></track>\n"
       "<track><location> ../x/Caf%C3%A9%20b.mp3 </location></track>\n"
       "<track><location>file:///music/x/c.mp3</location></track>\n</trackList></playlist>\n",
       "<?xml version=\"1.0\"?>\n<playlist><trackList>\n"
       "<track><location>file:///music/kept/a.mp3</location><title>A &amp; B</title></track>\n"
       "<track><location> ../y/Caf%C3%A9%20b%20%282%29.mp3 </location></track>\n"
       "<track><location>file:///music/x/c.mp3</location></track>\n</trackList></playlist>\n",
       2,
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto form = PlaylistFormOf(c.Path);
    ASSERT_TRUE(form);
    const TPlaylist list(c.Path, *form, c.Before);
    const TPlaylist::TRepointed out = list.Repointed(moves);
    EXPECT_EQ(out.Bytes, c.After);
    EXPECT_EQ(out.Changed, c.Changed);
    EXPECT_EQ(out.Unwritable, c.Unwritable);
    // Nothing to move: every byte as it was.
    EXPECT_EQ(list.Repointed({}).Bytes, c.Before);
  }
}

TEST(Playlists, WhatIsNoLocalFileIsNoEntry) {
  const TPlaylist list("/m/l.m3u8", TPlaylistForm::M3u8,
                       "#EXTM3U\nhttps://a.example/s\nfile://server/share/a.mp3\n"
                       "file:///m/bad%zz.mp3\n\n   \nrel/./x/../y.mp3\n");
  ASSERT_EQ(list.Entries().size(), 1u);
  EXPECT_EQ(list.Entries()[0].Path, "/m/rel/y.mp3");
  EXPECT_FALSE(PlaylistFormOf("/m/a.mp3"));
  EXPECT_EQ(RelativePath("/a/b/", "/a/c/d.mp3"), "../c/d.mp3");
  EXPECT_EQ(RelativePath("/a/", "/a/d.mp3"), "d.mp3");
  EXPECT_EQ(PercentEncoded("/a b/ü.mp3"), "/a%20b/%C3%BC.mp3");
}

// Another program saves a playlist between our reading and our writing it, or after the action
// and before its undo: its version stays, and the playlist is reported.
TEST(Playlists, EditedByAnotherProgramIsLeftAlone) {
  const test::TTempDir tmp;
  const std::string list = tmp / "l.m3u", song = tmp / "a.mp3", kept = tmp / "b.mp3";
  const std::string theirs = "#EXTM3U\nb.mp3\n";
  const auto otherProgram = [&](const std::string& text) {
    ASSERT_EQ(
        test::RunProcess({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", text, list}, {}, 10000),
        0);
  };
  test::WriteFile(list, "a.mp3\n");
  std::vector<std::string> problems;
  const std::vector<TPlaylistChange> changes =
      PlanPlaylistChanges({tmp.Path()}, {{song, kept}}, problems);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].NewBytes, "b.mp3\n");
  otherProgram("a.mp3\n\n");  // same size and second as often as not: the bytes tell
  EXPECT_EQ(WritePlaylistChange(changes[0]), "another program changed it since it was read");
  EXPECT_EQ(test::ReadFile(list), "a.mp3\n\n");

  // Re-pointed under a journal, then saved by another program: the undo leaves it.
  TActionJournal journal(TJournalAction::Trash, tmp / "journal/");
  const TPlaylistReport report = RepointPlaylists({tmp.Path()}, {{song, kept}}, journal);
  ASSERT_EQ(report.Written, std::vector<std::string>{list + " (1 entry)"});
  otherProgram(theirs);
  TFileOperations operations(platform::TFileCalls::System());
  const TUndoReport undo = UndoJournal(journal.Path(), operations, platform::TFileCalls::System());
  EXPECT_EQ(undo.PlaylistsRestored, 0u);
  EXPECT_EQ(undo.Left, std::vector<std::string>{list + ": another program changed it since"});
  EXPECT_EQ(test::ReadFile(list), theirs);
}

}  // namespace
}  // namespace sonvera

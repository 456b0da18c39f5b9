// The registry hive and its file, atomic replacement, and text conversion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "base/TextCodec.h"
#include "platform/AtomicFile.h"
#include "platform/InstanceLock.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/SystemInfo.h"

namespace sonvera::platform {
namespace {

using test::TTempDir;

constexpr const char* kKey = "Software\\Velorin\\Sonvera\\Settings";

// Covers each constructor of TRegValue, empty names, data and values, characters that need
// escaping in a name or string, and a key with no values. Equality after Format then Parse shows
// nothing was lost or reordered in a way that matters.
TEST(RegHive, EveryValueTypeRoundTrips) {
  TRegHive hive;
  hive.Set(kKey, "Dword", TRegValue::Dword(0xFFFFFFFE));
  hive.Set(kKey, "Zero", TRegValue::Dword(0));
  hive.Set(kKey, "Double", TRegValue::Binary({0, 0, 0, 0, 0, 0x80, 0x51, 0x40}));
  hive.Set(kKey, "Empty binary", TRegValue::Binary({}));
  hive.Set(kKey, "Plain", TRegValue::String("C:\\Music \"best\" = yes"));
  hive.Set(kKey, "Empty", TRegValue::String(""));
  hive.Set(kKey, "Lines", TRegValue::String("a\r\nb\tc"));
  // These bytes are not valid UTF-8, and the check below expects them back byte for byte, so
  // strings are stored as raw bytes rather than being re-encoded.
  hive.Set(kKey, "Bytes", TRegValue::String("bad \xff\xfe utf-8 \xed\xa0\x80"));
  hive.Set(kKey, "Unicode", TRegValue::String("Bj\xc3\xb6rk \xf0\x9f\x8e\xb5 \xf0\x90\x82\x80"));
  hive.Set(kKey, "\"quoted\\name\"", TRegValue::String("v"));
  hive.Set(kKey, "", TRegValue::String("default value"));
  // Built from a bare type number and raw bytes, with no named constructor, so types the hive has
  // no helper for must also survive the round trip.
  hive.Set(kKey, "Other", TRegValue{11, {1, 2, 3, 4, 5, 6, 7, 8}});
  hive.Set("Software\\Velorin\\Sonvera\\FiltFolders", "0", TRegValue::String("/music"));
  hive.CreateKey("Software\\Velorin\\Sonvera\\Empty");

  const std::string text = hive.Format();
  const TRegHive back = TRegHive::Parse(text);
  EXPECT_EQ(back, hive) << text;
  EXPECT_EQ(back.Find(kKey, "Dword")->AsDword(), 0xFFFFFFFEu);
  EXPECT_EQ(back.Find(kKey, "Bytes")->AsString(), "bad \xff\xfe utf-8 \xed\xa0\x80");
  EXPECT_NE(text.find("\"Dword\"=dword:fffffffe\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Double\"=hex:00,00,00,00,00,80,51,40\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Plain\"=\"C:\\\\Music \\\"best\\\" = yes\"\r\n"), std::string::npos);
  // Key lookup ignores case, so a key written with one capitalisation is found with another.
  EXPECT_TRUE(back.HasKey("software\\VELORIN\\sonvera\\empty"));
}

// Only HKEY_CURRENT_USER sections are kept, so the machine-wide "Machine" value is dropped. A line
// ending in a backslash continues on the next, as with "Long". Value names match without regard to
// case. Unreadable lines are skipped without stopping the parse: "Kept" is still read after
// "Broken" and "garbage line".
TEST(RegHive, ReadsExportSyntax) {
  const std::string text =
      "REGEDIT4\n"
      "; a comment\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Velorin\\Sonvera\\Settings]\n"
      "\"Machine\"=dword:00000001\n"
      "[HKEY_CURRENT_USER\\Software\\Velorin\\Sonvera\\Settings]\n"
      "\"Long\"=hex:01,02,\\\n"
      "  03,04\n"
      "\"Utf16\"=hex(1):41,00,42,00,00,00\n"
      "\"Dword4\"=hex(4):01,02,00,00\n"
      "\"Broken\"=dword:xyz\n"
      "garbage line\n"
      "\"Kept\"=\"yes\"\n"
      "\"Deleted\"=-\n";
  const TRegHive hive = TRegHive::Parse(text);
  EXPECT_EQ(hive.KeyNames(), std::vector<std::string>{kKey});
  EXPECT_EQ(hive.Find(kKey, "long")->Data, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(hive.Find(kKey, "UTF16")->AsString(), "AB");
  // hex(4) data is read little-endian: bytes 01,02,00,00 give 0x00000201.
  EXPECT_EQ(hive.Find(kKey, "Dword4")->AsDword(), 0x201u);
  EXPECT_EQ(hive.Find(kKey, "Broken"), nullptr);
  EXPECT_EQ(hive.Find(kKey, "Kept")->AsString(), "yes");
  EXPECT_EQ(hive.Find(kKey, "Machine"), nullptr);

  // A file saved by another editor as UTF-16 LE with byte-order mark.
  std::string utf16 = "\xff\xfe";
  // Each character is followed by a zero byte. This makes valid UTF-16 LE only because every
  // character in the sample is ASCII.
  for (char c : std::string("Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n"
                            "\"A\"=\"b\"\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  EXPECT_EQ(TRegHive::Parse(utf16).Find("K", "A")->AsString(), "b");
}

// Each input yields no keys: empty text, binary bytes, text with no header line, and a header
// followed by an unfinished section name.
TEST(RegHive, DamagedTextReadsEmpty) {
  for (const std::string& text : {std::string(), std::string("\x00\x01\x02", 3),
                                  std::string("[HKEY_CURRENT_USER\\K]\n\"A\"=\"b\"\n"),
                                  std::string("Windows Registry Editor Version 5.00\n[")}) {
    EXPECT_TRUE(TRegHive::Parse(text).KeyNames().empty());
  }
}

class RegistryFileTest : public testing::Test {
 protected:
  TTempDir dir_;
  // The sub folder does not exist yet, so the first write must create it.
  std::string path_ = dir_ / "sub/user.reg";
};

TEST_F(RegistryFileTest, WritesCreateTheFileAndReadBack) {
  TRegistry reg(path_);
  EXPECT_FALSE(reg.Read(kKey, "A").has_value());
  // Reading a value that does not exist must not create the file or its folder; only a write may.
  EXPECT_FALSE(std::filesystem::exists(path_));  // reading writes nothing
  ASSERT_TRUE(reg.Write(kKey, "A", TRegValue::Dword(7)));
  TRegistry other(path_);
  EXPECT_EQ(other.Read(kKey, "a")->AsDword(), 7u);
  // A key path with a leading or trailing backslash names the same key.
  EXPECT_TRUE(other.KeyExists("\\Software\\Velorin\\Sonvera\\Settings\\"));
  EXPECT_TRUE(reg.DeleteValue(kKey, "A"));
  // The second object sees the deletion made through the first, so each read goes back to the
  // file.
  EXPECT_FALSE(other.Read(kKey, "A").has_value());
  // No temporary file is left beside the hive.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "sub"))
    files += e.path().filename() != "user.reg.lock";
  EXPECT_EQ(files, 1u);
}

// Each Write must read, change and replace the file while holding the lock. If it did not, one
// writer's replacement could drop the other's values, and the 50 + 50 = 100 count would come up
// short.
TEST_F(RegistryFileTest, TwoWritersKeepEachOthersValues) {
  TRegistry a(path_), b(path_);
  std::thread ta([&] {
    for (int i = 0; i < 50; ++i) a.Write(kKey, "a" + std::to_string(i), TRegValue::Dword(i));
  });
  std::thread tb([&] {
    for (int i = 0; i < 50; ++i) b.Write(kKey, "b" + std::to_string(i), TRegValue::Dword(i));
  });
  ta.join();
  tb.join();
  TRegistry c(path_);
  EXPECT_EQ(c.ValueNames(kKey).size(), 100u);
}

// Inside a TWriteScope, writes are gathered and the file is replaced once, when the scope ends.
TEST_F(RegistryFileTest, WriteScopeReplacesTheFileOnce) {
  TRegistry reg(path_);
  reg.Write(kKey, "Before", TRegValue::Dword(1));
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  {
    TRegistry::TWriteScope scope(reg);
    for (int i = 0; i < 20; ++i) reg.Write(kKey, "v" + std::to_string(i), TRegValue::Dword(i));
    EXPECT_TRUE(reg.ClearValues(kKey));
    reg.Write(kKey, "After", TRegValue::String("x"));
    struct stat during {};
    ASSERT_EQ(::stat(path_.c_str(), &during), 0);
    // Replacing the file by renaming a new one over it would change the inode, so an unchanged
    // inode means nothing was committed yet.
    EXPECT_EQ(during.st_ino, before.st_ino);  // nothing written yet
  }
  TRegistry other(path_);
  // ClearValues removed "Before" and v0 to v19, so only the value written after it remains.
  EXPECT_EQ(other.ValueNames(kKey), std::vector<std::string>{"After"});
}

TEST_F(RegistryFileTest, DamagedFileReadsEmptyAndIsReplacedOnWrite) {
  std::filesystem::create_directories(dir_ / "sub");
  test::WriteFile(path_, std::string("\x89PNG\r\n\x1a\n\0\0garbage", 16));
  TRegistry reg(path_);
  EXPECT_FALSE(reg.KeyExists(kKey));
  ASSERT_TRUE(reg.Write(kKey, "A", TRegValue::String("b")));
  EXPECT_EQ(TRegistry(path_).Read(kKey, "A")->AsString(), "b");
}

TEST_F(RegistryFileTest, ChangesOnDiskAreSeen) {
  TRegistry reader(path_);
  TRegistry writer(path_);
  writer.Write(kKey, "A", TRegValue::Dword(1));
  EXPECT_EQ(reader.Read(kKey, "A")->AsDword(), 1u);
  writer.Write(kKey, "A", TRegValue::Dword(2));
  EXPECT_EQ(reader.Read(kKey, "A")->AsDword(), 2u);
  std::filesystem::remove(path_);
  EXPECT_FALSE(reader.Read(kKey, "A").has_value());
}

// A regular file sits where the folder should be. Write, Read and ClearValues then report failure
// or no value, and none of them throws.
TEST_F(RegistryFileTest, UnwritableLocationFailsQuietly) {
  test::WriteFile(dir_ / "file", "x");
  TRegistry reg(dir_ / "file/user.reg");  // a file where the folder should be
  EXPECT_FALSE(reg.Write(kKey, "A", TRegValue::Dword(1)));
  EXPECT_FALSE(reg.Read(kKey, "A").has_value());
  EXPECT_FALSE(reg.ClearValues(kKey));
}

TEST(AtomicFile, ReplacesContent) {
  TTempDir dir;
  const std::string path = dir / "f.txt";
  WriteFileAtomically(path, "one");
  WriteFileAtomically(path, "two");
  std::string content;
  ASSERT_TRUE(ReadWholeFile(path, content));
  EXPECT_EQ(content, "two");
  // Unlike TRegistry, WriteFileAtomically does not create missing folders; it throws instead.
  EXPECT_THROW(WriteFileAtomically(dir / "missing/f.txt", "x"), std::runtime_error);
}

// Files written from two threads at once get the process's mask, and writing never changes it
// (a moment's umask(0) on one thread made another thread's files world-writable).
TEST(AtomicFile, ConcurrentWritersNeverDisturbTheUmask) {
  test::TTempDir dir;
  // With mask 027, new files get 0666 & ~027 = 0640, which is the mode checked at the end.
  const mode_t old = ::umask(027);
  std::atomic<bool> disturbed{false}, done{false};
  std::thread watcher([&] {
    while (!done) {
      // umask can only be read by setting it, so the watcher puts back 027 each time. Any other
      // value returned means a writer changed the mask in between.
      const mode_t now = ::umask(027);  // the value as any file creation would see it
      if (now != 027) disturbed = true;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i)
        platform::WriteFileAtomically(dir / ("f" + std::to_string(t) + "-" + std::to_string(i)),
                                      "x");
    });
  for (auto& w : writers) w.join();
  done = true;
  watcher.join();
  ::umask(old);
  EXPECT_FALSE(disturbed);
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << e.path();
  }
}

// A writer killed before it commits leaves nothing behind, and a temporary left by one killed
// between naming and renaming it is removed by the next write; a live writer's is not.
TEST(AtomicFile, CrashesLeaveNoTemporaries) {
  test::TTempDir dir;
  const std::string path = dir / "c.dat";
  platform::WriteFileAtomically(path, "old");
  // The child writes 1 MiB through a TAtomicWriter and kills itself before committing, so no
  // cleanup code in the child runs.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::TAtomicWriter writer(path);
    const std::vector<uint8_t> big(1 << 20, 7);
    writer.WriteAt(0, big);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Only the original file remains, with its old content: the killed writer's temporary is gone,
  // and the target was never replaced.
  EXPECT_EQ(names(), std::vector<std::string>{"c.dat"});
  EXPECT_EQ(test::ReadFile(path), "old");

  const std::string prefix = platform::TAtomicWriter::TemporaryPrefix(path);
  // Nothing holds a lock on this temporary, so the next atomic write of the same target treats it
  // as abandoned and removes it.
  test::WriteFile(prefix + "0123456789abcdef", std::string(1000, 'x'));  // its writer is gone
  test::WriteFile(prefix + "fedcba9876543210", "y");
  const int held = ::open((prefix + "fedcba9876543210").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An exclusive flock on a temporary marks its writer as still alive, so cleanup must leave this
  // one in place.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // a writer still at work
  platform::WriteFileAtomically(path, "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"c.dat", "c.dat.sv-tmp-fedcba9876543210"}));
  ::close(held);
  EXPECT_EQ(test::ReadFile(path), "new");
}

TEST(InstanceLock, HeldInTheRuntimeFolderAndSecondInstanceStillStarts) {
  TTempDir dir;
  // The instance marker is created in XDG_RUNTIME_DIR, pointed here at a temporary folder.
  test::TScopedEnv run("XDG_RUNTIME_DIR", dir.Path());
  const TInstanceLock first;
  EXPECT_TRUE(first.Owned());
  EXPECT_TRUE(std::filesystem::exists(dir / "VLSVMutex"));
  // A second lock in the same process does not own the marker. Construction still succeeds, so a
  // second instance can start.
  const TInstanceLock second;  // not examined: it simply does not own the marker
  EXPECT_FALSE(second.Owned());
}

// The Documents folder is taken from the user-dirs.dirs entry, with $HOME expanded. Without that
// entry, ~/Documents is used if it exists, and home otherwise. Every result ends in a slash.
TEST(KnownFolders, DocumentsAndLocalData) {
  TTempDir dir;
  const std::string home = dir / "home";
  std::filesystem::create_directories(home + "/.config");
  test::TScopedEnv h("HOME", home), c("XDG_CONFIG_HOME", std::nullopt),
      d("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(platform::DocumentsFolder(), home + "/");  // no Documents folder: home
  std::filesystem::create_directories(home + "/Documents");
  EXPECT_EQ(platform::DocumentsFolder(), home + "/Documents/");
  std::filesystem::create_directories(home + "/Dokumente");
  test::WriteFile(home + "/.config/user-dirs.dirs",
                  "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(platform::DocumentsFolder(), home + "/Dokumente/");
  // With XDG_DATA_HOME unset, local data falls back to ~/.local/share/.
  EXPECT_EQ(platform::LocalAppDataFolder(), home + "/.local/share/");
  {
    test::TScopedEnv x("XDG_DATA_HOME", dir / "data");
    EXPECT_EQ(platform::LocalAppDataFolder(), dir / "data/");
  }
  // With HOME set to the root, neither folder may resolve to the root itself.
  test::TScopedEnv root("HOME", "/");
  EXPECT_NE(platform::DocumentsFolder(), "/");
  EXPECT_NE(platform::LocalAppDataFolder(), "/");
}

}  // namespace
}  // namespace sonvera::platform

namespace sonvera {
namespace {

// A job scheduler or taskset that binds the process to fewer processors: the scan's threads
// follow the binding, not the machine's count.
TEST(SystemInfo, ProcessorCountFollowsTheBinding) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two processors to bind to one";
  EXPECT_LE(platform::ProcessorCount(), CPU_COUNT(&all));
  cpu_set_t one;
  CPU_ZERO(&one);
  // Binds the process to the first processor it is currently allowed to use.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const int bound = platform::ProcessorCount();
  ::sched_setaffinity(0, sizeof all, &all);
  EXPECT_EQ(bound, 1);
}

}  // namespace
}  // namespace sonvera

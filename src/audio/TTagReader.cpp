/*
 * Reads and writes a file's tags through TagLib's property map and translates between its keys and
 * the names users see, using two tables. Read takes the first value of three keys, and ReadAll
 * turns every value into one row under its display name. Write checks the file and copies it byte
 * for byte into an atomic writer. It then writes the tags into that copy through a checked stream,
 * compares the copy's audio payload with the original's, keeps the original's owner and mode, and
 * confirms the original did not change meanwhile; only then does it commit. Each failure throws
 * std::runtime_error with a reason meant for the user.
 */
#include "audio/TTagReader.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "audio/AudioPayload.h"
#include "audio/TCheckedStream.h"
#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "platform/AtomicFile.h"
#include "platform/FileCalls.h"
#include "platform/Files.h"

namespace sonvera::audio {
namespace {

struct TNamePair {
  const char* Key;
  const char* Display;
};
// Both directions use kNames, but KeyOf searches only kNames, so a tag read under an alias is
// written back under the common key.
constexpr TNamePair kNames[] = {{"ARTIST", "Artist"},   {"ALBUM", "Album"},
                                {"DATE", "Year"},       {"GENRE", "Genre"},
                                {"TITLE", "Title"},     {"TRACKNUMBER", "Track"},
                                {"COMMENT", "Comment"}, {"ALBUMARTIST", "Album Artist"},
                                {"DISCNUMBER", "Disc"}};
// Names other formats and taggers use for the same things: read under the common name, so that
// a comment copied from a FLAC's DESCRIPTION is written into an MP3 as its comment.
constexpr TNamePair kAliases[] = {{"DESCRIPTION", "Comment"},
                                  {"YEAR", "Year"},
                                  {"TRACK", "Track"},
                                  {"ALBUM ARTIST", "Album Artist"},
                                  {"ALBUM_ARTIST", "Album Artist"},
                                  {"DISC", "Disc"}};

TagLib::String Text(const std::string& utf8) {
  return TagLib::String(utf8, TagLib::String::UTF8);
}

}  // namespace

std::string TTagReader::DisplayName(const std::string& key) {
  for (const TNamePair& n : kNames)
    if (key == n.Key) return n.Display;
  for (const TNamePair& n : kAliases)
    if (key == n.Key) return n.Display;
  // An unknown key is lower-cased with its first letter upper, for example "REPLAYGAIN_TRACK_GAIN"
  // becomes "Replaygain_track_gain"; KeyOf upper-cases it back to the same key.
  std::string name = AsciiLower(key);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
  return name;
}

std::string TTagReader::KeyOf(const std::string& displayName) {
  // Display names match regardless of case, so "year" gives "DATE"; any other name is upper-cased,
  // ASCII letters only.
  for (const TNamePair& n : kNames)
    if (EqualsIgnoreCase(displayName, n.Display)) return n.Key;
  std::string key = displayName;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

TTagReader::TTags TTagReader::Read(const std::string& path) const {
  TTags tags;
  if (!platform::IsRegularFile(path)) return tags;  // a FIFO or device would block or never end
  // The false argument tells TagLib not to read audio properties, because only the tags are
  // needed.
  const TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || file.file() == nullptr) return tags;
  const TagLib::PropertyMap map = file.file()->properties();
  // A missing key, or a key with no values, gives an empty string; to8Bit(true) returns UTF-8.
  const auto first = [&](const char* name) {
    const auto it = map.find(name);
    return it == map.end() || it->second.isEmpty() ? std::string()
                                                   : it->second.front().to8Bit(true);
  };
  tags.Title = first("TITLE");
  tags.Artist = first("ARTIST");
  tags.Album = first("ALBUM");
  return tags;
}

TTagReader::TTagList TTagReader::ReadAll(const std::string& path) const {
  TTagList tags;
  if (!platform::IsRegularFile(path)) return tags;
  const TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || file.file() == nullptr) return tags;
  for (const auto& [key, values] : file.file()->properties())
    for (const TagLib::String& value : values)
      tags.emplace_back(DisplayName(key.to8Bit(true)), value.to8Bit(true));
  return tags;
}

void TTagReader::Write(const std::string& path, const TTagList& tags) const {
  if (!platform::IsRegularFile(path)) throw std::runtime_error("The file no longer exists.");
  // A link keeps pointing at its file: the file it names is written, not the link replaced.
  const std::string real = platform::RealPath(path);
  // The original stays open for the whole write: its status is taken from this descriptor and the
  // copy is read from it, so both refer to the same file.
  const platform::TFd original = platform::OpenForReading(real);
  if (!original.IsOpen())
    throw std::runtime_error("The file could not be read: " + platform::ErrnoText(errno));
  const platform::TFileStatus before = platform::StatusOfOpen(original.Get());
  if (access(real.c_str(), W_OK) != 0) throw std::runtime_error("The file is read-only.");
  if (before.Links > 1)
    throw std::runtime_error(
        "The file has " + std::to_string(before.Links) +
        " names (hard links). Saving its tags would leave the other names with the old file, "
        "so nothing was saved.");
  // The probe refuses a format without tags before anything is copied.
  if (const TagLib::FileRef probe(real.c_str(), false); probe.isNull() || probe.file() == nullptr)
    throw std::runtime_error("This file format cannot hold tags.");
  const std::string extension = ExtensionOf(real);
  // The audio payload is taken before writing, so that it can be compared with the copy's
  // afterwards.
  const std::optional<TAudioPayload> sound = AudioPayloadOf(real, extension);
  if (!sound)
    throw std::runtime_error("The sound of this file cannot be read, so its tags are not written.");

  // The tags go into a copy that nobody sees until it has been checked; only then does it
  // replace the file.
  std::unique_ptr<platform::TAtomicWriter> copy;
  try {
    copy = std::make_unique<platform::TAtomicWriter>(real);
    // The copy is written at the same offsets as the original, 1 MiB at a time, until a read
    // returns 0 bytes.
    std::vector<uint8_t> buffer(size_t(1) << 20);
    for (int64_t at = 0;;) {
      const ssize_t n = platform::ReadFullAt(original.Get(), buffer, at);
      if (n < 0)
        throw std::runtime_error("Cannot read \"" + real + "\": " + platform::ErrnoText(errno));
      if (n == 0) break;
      copy->WriteAt(uint64_t(at), {buffer.data(), size_t(n)});
      at += n;
    }
  } catch (const std::exception& e) {
    // Errors from creating or filling the copy are wrapped, so the message names the step that
    // failed.
    throw std::runtime_error(std::string("The file could not be copied: ") + e.what());
  }
  // TagLib writes through this stream onto the copy's descriptor, and Error() gives the errno of a
  // failed write, which is checked after save together with save's own result.
  TCheckedStream stream(copy->Descriptor(), real);
  {
    // The block ends the FileRef before the copy is read again for its payload.
    TagLib::FileRef file(&stream, false);
    if (file.isNull() || file.file() == nullptr)
      throw std::runtime_error("This file format cannot hold tags.");
    TagLib::PropertyMap map;
    // Rows with the same name append to one key, so a tag with several values keeps all of them;
    // rows with an empty name are skipped.
    for (const auto& [name, value] : tags) {
      if (name.empty()) continue;
      map[Text(KeyOf(name))].append(Text(value));
    }
    // setProperties returns the properties the format cannot hold, and only the first of them is
    // named in the error.
    const TagLib::PropertyMap refused = file.file()->setProperties(map);
    if (!refused.isEmpty())
      throw std::runtime_error("This file format cannot hold the tag \"" +
                               DisplayName(refused.begin()->first.to8Bit(true)) + "\".");
    const bool saved = file.file()->save();
    if (stream.Error() != 0)
      throw std::runtime_error("The tags could not be written: " +
                               platform::ErrnoText(stream.Error()));
    if (!saved) throw std::runtime_error("The tags could not be written into this file.");
  }
  // The copy is read back by its own path, and its payload must equal the original's.
  const std::optional<TAudioPayload> after = AudioPayloadOf(copy->ReadablePath(), extension);
  if (!after || *after != *sound)
    throw std::runtime_error("Writing the tags would have changed the sound of the file (" +
                             std::to_string(after ? after->Packets : 0) + " of its " +
                             std::to_string(sound->Packets) +
                             " audio packets came back), so nothing was saved.");
  // The owner, group and mode recorded from the open original are applied to the copy.
  if (!platform::KeepOwnerAndMode(copy->Descriptor(), before))
    throw std::runtime_error(
        "The file belongs to another user or group, and saving it would make it yours, so "
        "nothing was saved.");
  // The path's status now is compared with the status taken at the start, so a change made by
  // another program in between stops the write.
  if (!platform::StatusOf(real).SameVersionAs(before))
    throw std::runtime_error(
        "The file was changed by another program while its tags were written, so nothing was "
        "saved.");
  try {
    copy->Commit();  // flushed, then renamed over the file
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("The file could not be replaced: ") + e.what());
  }
}

}  // namespace sonvera::audio

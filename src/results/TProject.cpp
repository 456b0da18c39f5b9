/*
 * Turns the finder's groups, records, folder list and compare method into the bytes of a project
 * file, and rebuilds them from those bytes. Serialize builds the XML with pugixml, strips its
 * outer whitespace, puts the marker in front, scrambles every UTF-16 unit after the marker and
 * prefixes the byte count. Deserialize undoes these steps in reverse order and checks each one,
 * throwing std::runtime_error on the first that fails. The file methods wrap both: loading also
 * makes relative paths absolute against the project's own folder, and saving writes atomically.
 */
#include "results/TProject.h"

#include "store/TStorage.h"

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "base/ByteCoding.h"
#include "base/TextCodec.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "results/TDFinder.h"

namespace sonvera {
namespace {

// XOR is its own inverse, so the same call scrambles on save and unscrambles on load. The key
// alternates from the first unit after the marker: with a five-unit marker (from = 5), unit 5 gets
// kKeyOdd, unit 6 kKeyEven, unit 7 kKeyOdd again.
void Scramble(std::u16string& units, size_t from) {
  for (size_t i = from; i < units.size(); ++i) {
    // Character 1 (odd) is the first after the marker.
    units[i] ^= (i - from) % 2 == 0 ? TProject::kKeyOdd : TProject::kKeyEven;
  }
}

// Removes ASCII blanks from both ends of the saved XML, so that only the document itself is
// scrambled and counted.
std::string_view TrimXml(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads a required attribute as a number of type T. The whole value must parse: a missing
// attribute, "12x", a sign on an unsigned type, or an out-of-range value such as "300" for uint8_t
// all throw, naming the attribute.
template <class T>
T Number(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) throw std::runtime_error(std::string("A file entry lacks \"") + name + "\".");
  const char* text = a.value();
  T value{};
  const auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
  if (ec != std::errc() || *end != '\0')
    throw std::runtime_error(std::string("A file entry has a bad \"") + name + "\".");
  return value;
}

}  // namespace

// Prints the similarity with up to 15 significant digits, so the text can be read back to the same
// float. For example, 0.5f gives "0.5" and 0.1f gives "0.100000001490116". The 64-byte buffer is
// enough for any such value; if to_chars failed anyway, the result would be "0".
std::string FormatSimilarity(float value) {
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::general, 15);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

std::string TProject::Serialize(const TDFinder& finder) const {
  pugi::xml_document doc;
  doc.load_string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project></Project>",
                  pugi::parse_default | pugi::parse_declaration);
  pugi::xml_node root = doc.child("Project");
  // The CacheName element is always written; its text is left empty when no name is set.
  pugi::xml_node cacheName = root.append_child("CacheName");
  if (!CacheName.empty()) cacheName.text().set(CacheName.c_str());
  // The method the results were made with decides what their similarities mean; written only
  // when it is not "Audio Compare", which a file without it means (and readers that do not know
  // the element pass over it).
  if (finder.Method != cmAudio)
    root.append_child("CompareMethod").text().set(unsigned(finder.Method));
  for (size_t i = 0; i < finder.Groups().size(); ++i) {
    const auto& group = finder.Groups()[i];
    pugi::xml_node g = root.append_child("G");
    // A group without a number is written with its 1-based position: a shared "0" would merge
    // such groups under one number when the project is read back.
    const int32_t number = finder.AssignedGroupNumber(group.get());
    g.append_attribute("ID").set_value(number != 0 ? number : int32_t(i + 1));
    for (const TGroupMember& member : *group) {
      const TFileRecord* r = member.Record;
      pugi::xml_node a = g.append_child("A");
      a.append_attribute("BR").set_value(r->BitRate);
      a.append_attribute("SR").set_value(r->SampleRate);
      a.append_attribute("BPS").set_value(r->BitsPerSample);
      a.append_attribute("FN").set_value(r->FullPath().c_str());
      a.append_attribute("FS").set_value(static_cast<long long>(r->FileSize));
      a.append_attribute("CN").set_value(unsigned(r->Channels));
      a.append_attribute("L").set_value(r->Duration);
      a.append_attribute("C").set_value(unsigned(r->CheckState));
      a.append_attribute("S").set_value(FormatSimilarity(member.Similarity).c_str());
      a.append_attribute("CRC").set_value(r->ContentHash);
      a.append_attribute("FD").set_value(r->FileDate);
      // Which file it was, so that an action can tell it from another file put in its place;
      // readers that do not know them pass over them.
      if (r->FileId != platform::TFileId{}) {
        // Device and inode are written only when the record's FileId differs from a
        // default-constructed one, and they are always written as a pair.
        a.append_attribute("DEV").set_value(static_cast<unsigned long long>(r->FileId.Device));
        a.append_attribute("INO").set_value(static_cast<unsigned long long>(r->FileId.Inode));
      }
    }
  }
  pugi::xml_node folders = root.append_child("Folders");
  for (const TFolderEntry& f : finder.FolderList) {
    pugi::xml_node folder = folders.append_child("Folder");
    folder.append_attribute("V").set_value(f.Options);
    folder.text().set(f.Path.c_str());
  }
  std::ostringstream xml;
  doc.save(xml, "", pugi::format_raw, pugi::encoding_utf8);

  std::u16string units = Utf8ToUtf16(kMarker);
  const size_t from = units.size();
  units += Utf8ToUtf16(TrimXml(xml.str()));
  Scramble(units, from);
  const std::string text = Utf16ToGeneralizedUtf8(units);
  // The first four bytes are zero placeholders. PutLE overwrites them with the byte length of the
  // converted text, not its length in UTF-16 units.
  std::string file(4, '\0');
  const auto n = uint32_t(text.size());
  PutLE(reinterpret_cast<uint8_t*>(file.data()), n);
  return file + text;
}

void TProject::SaveToFile(const TDFinder& finder) {
  platform::WriteFileAtomically(ProjectPath, Serialize(finder));
  Modified = false;
}

// SaveToFile writes to ProjectPath, so the new path must be set before it is called.
void TProject::SaveAs(const std::string& path, const TDFinder& finder) {
  ProjectPath = path;
  SaveToFile(finder);
}

void TProject::Deserialize(std::string_view bytes, TDFinder& finder) {
  if (bytes.size() < 4) throw std::runtime_error("The project file is too short.");
  const auto n = GetLE<uint32_t>(reinterpret_cast<const uint8_t*>(bytes.data()));
  // The count must match the rest of the file exactly, so both a truncated file and one with
  // trailing bytes are rejected.
  if (n != bytes.size() - 4) throw std::runtime_error("The project file has a wrong length.");
  std::u16string units;
  try {
    units = GeneralizedUtf8ToUtf16(bytes.substr(4));
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("The project text ") + e.what());
  }
  const std::u16string marker = Utf8ToUtf16(kMarker);
  // The marker itself is never scrambled, so it can be checked before any unscrambling.
  if (!std::u16string_view(units).starts_with(marker))
    throw std::runtime_error("The file is not a project file.");
  Scramble(units, marker.size());
  const std::string xml = Utf16ToUtf8(std::u16string_view(units).substr(marker.size()));

  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed)
    throw std::runtime_error(std::string("The project text is damaged: ") + parsed.description());
  const pugi::xml_node root = doc.child("Project");
  if (!root) throw std::runtime_error("The project text has no project.");

  // Build everything aside first so that a damaged file changes nothing.
  std::vector<std::unique_ptr<TFileRecord>> files;
  std::vector<std::unique_ptr<TDGroup>> groups;
  std::map<const TDGroup*, int32_t> numbers;
  for (const pugi::xml_node g : root.children("G")) {
    auto group = std::make_unique<TDGroup>();
    for (const pugi::xml_node a : g.children("A")) {
      // Every A element becomes its own record, so a path listed in two groups comes back as two
      // separate records.
      auto r = std::make_unique<TFileRecord>(a.attribute("FN").value(), false);
      if (r->FileName.empty()) throw std::runtime_error("A file entry has no file name.");
      r->BitRate = Number<uint32_t>(a, "BR");
      r->SampleRate = Number<uint32_t>(a, "SR");
      r->BitsPerSample = Number<uint32_t>(a, "BPS");
      r->FileSize = Number<int64_t>(a, "FS");
      r->Channels = Number<uint8_t>(a, "CN");
      r->Duration = Number<uint32_t>(a, "L");
      r->CheckState = Number<uint8_t>(a, "C");
      r->ContentHash = Number<uint32_t>(a, "CRC");
      r->FileDate = Number<int32_t>(a, "FD");
      // A file id is taken only when both DEV and INO are present; a file missing either one keeps
      // the default id.
      if (a.attribute("DEV") && a.attribute("INO"))
        r->FileId = {Number<uint64_t>(a, "DEV"), Number<uint64_t>(a, "INO")};
      r->Group = group.get();
      group->push_back({r.get(), float(Number<double>(a, "S"))});
      files.push_back(std::move(r));
    }
    // When the ID attribute is missing, the group gets its 1-based position: groups.size() is read
    // before the push, so the first group gets 1.
    numbers[group.get()] =
        g.attribute("ID") ? Number<int32_t>(g, "ID") : int32_t(groups.size() + 1);
    groups.push_back(std::move(group));
  }
  std::vector<TFolderEntry> folders;
  for (const pugi::xml_node f : root.child("Folders").children("Folder"))
    folders.push_back({f.text().get(), f.attribute("V").as_int()});

  finder.ClearAll();
  finder.Reset();
  finder.Adopt(std::move(files), std::move(groups), std::move(numbers));
  finder.FolderList = std::move(folders);
  const unsigned method = root.child("CompareMethod").text().as_uint(cmAudio);
  // A missing CompareMethod element reads as cmAudio, and any number above cmAlbum also falls back
  // to cmAudio.
  finder.Method = method <= cmAlbum ? TCompareMethod(method) : cmAudio;
  CacheName = root.child("CacheName").text().get();
  LoadWarning.clear();
  if (!TStorage::ValidName(CacheName)) {
    LoadWarning = "The project names the cache \"" + CacheName +
                  "\", which is not a valid cache name. The cache \"" +
                  std::string(TStorage::kDefaultName) + "\" is used instead.";
    CacheName = std::string(TStorage::kDefaultName);
  }
}

void TProject::LoadFromFile(const std::string& path, TDFinder& finder) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes))
    throw std::runtime_error("The project file \"" + path +
                             "\" cannot be read: " + platform::WhyNotReadable(path));
  Deserialize(bytes, finder);
  // Paths that are not full (an older project, or one edited by hand) mean the files beside the
  // project, never those of whatever folder the program runs in.
  const std::string folder = DirectoryOf(platform::AbsolutePath(path));
  // The real path is used when it can be resolved. When RealPath answers empty, the plain absolute
  // folder is used instead.
  const std::string real = platform::RealPath(folder);
  const std::string base = WithTrailingSlash(real.empty() ? folder : real);
  for (const auto& record : finder.Files())
    if (!record->PlainFolder().starts_with('/'))
      record->SetFullPath(platform::AbsolutePath(record->PlainFullPath(), base));
  for (TFolderEntry& folder : finder.FolderList)
    if (!folder.Path.empty() && !folder.Path.starts_with('/'))
      folder.Path = WithTrailingSlash(platform::AbsolutePath(folder.Path, base));
  // The path and the cleared Modified flag are set only after the read, parse and adoption have
  // all succeeded.
  ProjectPath = path;
  Modified = false;
}

}  // namespace sonvera

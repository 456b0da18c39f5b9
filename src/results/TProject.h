#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sonvera {

class TDFinder;

// The current project: its path, modified flag and cache name. The result data are read from
// (and, when a project is opened, rebuilt into) the duplicate finder.
//
// Project file ("svpf"), little-endian:
//   0  4  n: unsigned 32-bit count of the bytes that follow
//   4  n  the project text in UTF-8: a five-character marker, then the XML text with each
//         UTF-16 code unit i (from 1) XORed with kKeyOdd when i is odd, kKeyEven when even.
// Both keys are below 0x400, so scrambling never turns a unit into or out of a surrogate, nor a
// high surrogate into a low one: valid text stays valid UTF-8. (A file name that is not valid
// UTF-8 travels as lone surrogates, written as their three-byte forms.)
// XML: <Project><CacheName>..</CacheName>[<CompareMethod>n</CompareMethod>]
//      <G ID=".."><A BR SR BPS FN FS CN L C S CRC FD/>..</G>..
//      <Folders><Folder V="..">path</Folder>..</Folders></Project>
// CompareMethod (our addition) is the "FindMode" number of the method the results were made
// with, written only when it is not 0 ("Audio Compare", which its absence means).
class TProject {
 public:
  static constexpr std::string_view kMarker = "VLSP1";
  static constexpr uint16_t kKeyOdd = 0x2B7;
  static constexpr uint16_t kKeyEven = 0x1CE;
  static constexpr std::string_view kUntitled = "untitled.svpf";

  bool Modified = true;
  std::string ProjectPath{kUntitled};
  std::string CacheName;
  // Set by a load when the file named a cache that may not be used (a name with "/" would lead
  // the cache outside its folder): the load chose "Default" instead and this says why.
  std::string LoadWarning;

  // Writes the project of the finder to ProjectPath (atomically), then clears Modified.
  // Throws std::runtime_error when the file cannot be written; Modified stays set then.
  void SaveToFile(const TDFinder& finder);
  void SaveAs(const std::string& path, const TDFinder& finder);

  // Reads a project file into the finder (groups, records, numbers, folders; the finder is
  // cleared first) and this object (CacheName, ProjectPath, Modified := false). Throws
  // std::runtime_error with a message for a file that is missing or damaged; the finder and
  // this object are then left unchanged.
  void LoadFromFile(const std::string& path, TDFinder& finder);

  // The file's bytes for the finder's results; and back.
  std::string Serialize(const TDFinder& finder) const;
  void Deserialize(std::string_view bytes, TDFinder& finder);
};

// "S": the general floating-point format with up to 15 significant digits ("0" for zero).
std::string FormatSimilarity(float value);

}  // namespace sonvera

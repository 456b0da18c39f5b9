#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/PathParts.h"
#include "fingerprint/TFingerPrint.h"
#include "fingerprint/TOffsetPrints.h"
#include "fingerprint/TPackedPrint.h"
#include "fingerprint/TQuality.h"
#include "platform/Files.h"

namespace sonvera {

class TFileRecord;

// A member of a duplicate group: its record and the score of the pair that brought it in (0 for
// the record that opened the group). A record can stand in several groups (a batch target
// matched by several sources), each with the score of its own pair. Used as its record.
struct TGroupMember {
  TFileRecord* Record = nullptr;
  float Similarity = 0;

  operator TFileRecord*() const { return Record; }
  TFileRecord* operator->() const { return Record; }
};
// A duplicate group: its members in the order they joined, owned by the duplicate finder's
// group list.
using TDGroup = std::vector<TGroupMember>;

// The record of one audio file taking part in a scan: where it is, what it is, its fingerprint
// and what the scan and the user decided about it.
class TFileRecord {
 public:
  // Splits the path as SetFullPath does; withFingerprint creates an empty fingerprint.
  TFileRecord(std::string_view fullPath, bool withFingerprint);

  // Folder + FileName: the path the record was made from.
  std::string FullPath() const;
  // Folder without a leading long-path prefix "\\?\" (exact, case-sensitive match).
  std::string PlainFolder() const;
  // PlainFolder + FileName: shown to the user, logged, and the cache key.
  std::string PlainFullPath() const;
  // FileName := the part after the last "/"; Folder := the part up to and including it;
  // Extension := FileName from its last dot, lower-cased ("" without a dot).
  void SetFullPath(std::string_view fullPath);
  // Makes Packed from FingerPrint once the fingerprint is final. With dropExpanded the 5.9 KB
  // expanded form is freed: the packed form serves the comparison exactly, and only storing into
  // the cache needs the expanded one. withShifts also packs the shifted prints (the tolerant
  // match).
  void PackFingerPrint(bool dropExpanded = false, bool withShifts = false);
  bool HasFingerPrint() const { return FingerPrint || Packed; }

  int64_t FileSize = 0;  // bytes; 0 when the file cannot be found
  int32_t FileDate = 0;  // DOS date-time of the last write, local time; -1 when unreadable
  // Which file the scan saw (device and inode); zero when unknown, as in an older project. An
  // action on the file goes ahead only while its path still names this file, unchanged.
  platform::TFileId FileId;
  // 0 unchecked, 1 checked by the auto check, 2 by the user.
  uint8_t CheckState = 0;
  // In a folder whose files are not compared with each other (set while loading). Not stored.
  bool NoSelfScan = false;
  uint32_t ContentHash = 0;  // identical-files method only
  // A 128-bit digest of the content read with ContentHash; two files count as identical only
  // when it is equal too (a 32-bit hash alone collides among large libraries). Not stored.
  std::array<uint64_t, 2> ContentDigest{};
  TDGroup* Group = nullptr;  // the group the file belongs to, none until it joins one
  std::unique_ptr<TFingerPrint> FingerPrint;  // audio comparison only
  // The fingerprint's compared frames packed for the fast similarity (see PackFingerPrint).
  std::unique_ptr<TPackedPrint> Packed;
  // The offset prints, made and kept only while the tolerant match is on.
  std::unique_ptr<TOffsetPrints> Offsets;
  // The compared frames one and two frames later (frames 1..27 and 2..28), packed from the
  // fingerprint for the tolerant match's whole-frame shifts; never stored.
  std::unique_ptr<std::array<TPackedPrint, 2>> Shifted;
  uint8_t Channels = 0;
  uint32_t BitRate = 0;  // kbit/s
  uint32_t SampleRate = 0;
  uint32_t Duration = 0;  // whole seconds
  uint32_t BitsPerSample = 0;
  // What the sound really holds (audio comparison, measured in the load or later).
  TQuality Quality;
  int32_t FolderIndex = 0;
  std::string FileName;
  std::string Extension;
  std::string Folder;
  std::string Artist;
  std::string Album;
  std::string Title;
  uint8_t RuleExcluded = 0;
  uint8_t FolderExcluded = 0;
};

// Size and DOS last-write stamp of a file, as a directory listing reports them (links
// followed), and its identity when id is given. False, with size 0, date -1 and no identity,
// when the file cannot be found.
bool ReadFileStamp(const std::string& path, int64_t& size, int32_t& date,
                   platform::TFileId* id = nullptr);

// Why the file at the record's path is no longer the one the record describes ("" while it
// is): gone, or another size, date or identity (when the record knows its identity).
std::string ChangedSinceScan(const TFileRecord& record);

}  // namespace sonvera

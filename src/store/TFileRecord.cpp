/*
 * Builds and checks a TFileRecord. The constructor and SetFullPath split a path, and
 * PackFingerPrint derives the packed and shifted forms from the expanded fingerprint.
 * ReadFileStamp takes size, DOS date and identity from one status call, and ChangedSinceScan
 * compares those same three with the record. A record filled by ReadFileStamp therefore reads as
 * unchanged until the file changes.
 */
#include "store/TFileRecord.h"

#include "base/DosDateTime.h"
#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "platform/Files.h"

namespace sonvera {

TFileRecord::TFileRecord(std::string_view fullPath, bool withFingerprint) {
  SetFullPath(fullPath);
  if (withFingerprint) FingerPrint = std::make_unique<TFingerPrint>();
}

void TFileRecord::SetFullPath(std::string_view fullPath) {
  Folder = std::string(FolderPart(fullPath));  // a bare name keeps FullPath its path
  FileName = std::string(NamePart(fullPath));
  Extension = ExtensionOf(FileName);
}

void TFileRecord::PackFingerPrint(bool dropExpanded, bool withShifts) {
  // Once the expanded form is dropped, a further call keeps the earlier Packed and Shifted.
  if (!FingerPrint) return;
  Packed = std::make_unique<TPackedPrint>(*FingerPrint);
  if (withShifts)
    Shifted = std::make_unique<std::array<TPackedPrint, 2>>(
        std::array<TPackedPrint, 2>{TPackedPrint(*FingerPrint, 1), TPackedPrint(*FingerPrint, 2)});
  if (dropExpanded) FingerPrint.reset();
}

std::string TFileRecord::FullPath() const {
  return Folder + FileName;
}

std::string TFileRecord::PlainFolder() const {
  return WithoutLongPathPrefix(Folder);
}

std::string TFileRecord::PlainFullPath() const {
  return PlainFolder() + FileName;
}

bool ReadFileStamp(const std::string& path, int64_t& size, int32_t& date, platform::TFileId* id) {
  const platform::TFileStatus st = platform::StatusOf(path);
  if (st.Kind == platform::TFileKind::Missing) {
    size = 0;
    date = -1;
    // The zeroed identity equals the unknown value that ChangedSinceScan skips.
    if (id != nullptr) *id = {};
    return false;
  }
  size = st.Size;
  date = DosDateTimeFromTime(std::time_t(st.ModifiedTime));
  if (id != nullptr) *id = st.Id;
  return true;
}

std::string ChangedSinceScan(const TFileRecord& record) {
  const platform::TFileStatus st = platform::StatusOf(record.FullPath());
  if (st.Kind == platform::TFileKind::Missing) return "The file no longer exists.";
  // A path that is now a folder or another non-regular kind is reported before any size test.
  if (st.Kind != platform::TFileKind::Regular) return "It is no longer a regular file.";
  const auto changed = [](const std::string& what) {
    return "It changed since the scan: " + what + ".";
  };
  if (st.Size != record.FileSize)
    return changed("its size is " + std::to_string(st.Size) + " bytes, the scan saw " +
                   std::to_string(record.FileSize));
  // Dates compare as DOS stamps, whose two-second resolution hides a rewrite within the same
  // stamp.
  if (DosDateTimeFromTime(std::time_t(st.ModifiedTime)) != record.FileDate)
    return changed("its date is not the one the scan saw");
  // A zero identity, as in an older project, skips this test; otherwise a replacement with equal
  // size and date is still caught.
  if (record.FileId != platform::TFileId{} && st.Id != record.FileId)
    return changed("another file now has its name");
  return {};
}

}  // namespace sonvera

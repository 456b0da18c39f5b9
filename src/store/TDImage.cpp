/*
 * Splits a path into folder, name and extension for a TDImage, packs its fingerprint, and rebuilds
 * its full path with or without the long-path prefix. It also reads a file's size and DOS date
 * stamp.
 */
#include "store/TDImage.h"

#include "base/DosDateTime.h"
#include "base/PathParts.h"
#include "base/TextCodec.h"
#include "platform/Files.h"

namespace sonvera {

TDImage::TDImage(std::string_view fullPath, bool withFingerprint) {
  SetFullPath(fullPath);
  if (withFingerprint) FingerPrint = std::make_unique<TFingerPrint>();
}

void TDImage::SetFullPath(std::string_view fullPath) {
  Folder = std::string(FolderPart(fullPath));  // a bare name keeps FullPath its path
  FileName = std::string(NamePart(fullPath));
  Extension = ExtensionOf(FileName);
}

void TDImage::PackFingerPrint(bool dropExpanded) {
  if (!FingerPrint) return;
  // Each call replaces Packed, so packing again after the fingerprint changes keeps them in step.
  Packed = std::make_unique<TPackedPrint>(*FingerPrint);
  if (dropExpanded) FingerPrint.reset();
}

std::string TDImage::FullPath() const {
  return Folder + FileName;
}

std::string TDImage::PlainFolder() const {
  return WithoutLongPathPrefix(Folder);
}

std::string TDImage::PlainFullPath() const {
  return PlainFolder() + FileName;
}

bool ReadFileStamp(const std::string& path, int64_t& size, int32_t& date) {
  const platform::TFileStatus st = platform::StatusOf(path);
  // Only a missing file fails; a folder or another kind still gives its size and date.
  if (st.Kind == platform::TFileKind::Missing) {
    size = 0;
    date = -1;
    return false;
  }
  size = st.Size;
  date = DosDateTimeFromTime(std::time_t(st.ModifiedTime));
  return true;
}

}  // namespace sonvera

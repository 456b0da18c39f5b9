#include "store/TDImage.h"

#include <sys/stat.h>

#include "shell/DosDateTime.h"
#include "shell/TextCodec.h"

namespace sonvera {
namespace {

constexpr std::string_view kLongPathPrefix = "\\\\?\\";

}  // namespace

TDImage::TDImage(std::string_view fullPath, bool withFingerprint) {
  SetFullPath(fullPath);
  if (withFingerprint) FingerPrint = std::make_unique<TFingerPrint>();
}

void TDImage::SetFullPath(std::string_view fullPath) {
  const size_t slash = fullPath.rfind('/');
  if (slash == std::string_view::npos) {
    Folder.clear();  // a bare name keeps FullPath equal to the path it came from
    FileName = std::string(fullPath);
  } else {
    Folder = std::string(fullPath.substr(0, slash + 1));
    FileName = std::string(fullPath.substr(slash + 1));
  }
  const size_t dot = FileName.rfind('.');
  Extension =
      dot == std::string::npos ? std::string() : AsciiLower(std::string_view(FileName).substr(dot));
}

void TDImage::PackFingerPrint(bool dropExpanded) {
  if (!FingerPrint) return;
  Packed = std::make_unique<TPackedPrint>(*FingerPrint);
  if (dropExpanded) FingerPrint.reset();
}

std::string TDImage::FullPath() const {
  return Folder + FileName;
}

std::string WithoutLongPathPrefix(std::string_view path) {
  if (path.starts_with(kLongPathPrefix)) path.remove_prefix(kLongPathPrefix.size());
  return std::string(path);
}

std::string TDImage::PlainFolder() const {
  return WithoutLongPathPrefix(Folder);
}

std::string TDImage::PlainFullPath() const {
  return PlainFolder() + FileName;
}

bool ReadFileStamp(const std::string& path, int64_t& size, int32_t& date) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    size = 0;
    date = -1;
    return false;
  }
  size = int64_t(st.st_size);
  date = DosDateTimeFromTime(st.st_mtime);
  return true;
}

}  // namespace sonvera

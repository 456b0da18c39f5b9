/*
 * Converts file names between the core's byte strings and QString through the codec's UTF-16
 * conversion, not QString's own.
 */
#include "ui/PathText.h"

#include "base/TextCodec.h"

namespace sonvera::ui {

QString PathToQString(std::string_view path) {
  const std::u16string units = Utf8ToUtf16(path);
  return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

std::string QStringToPath(const QString& path) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size())));
}

}  // namespace sonvera::ui

#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace sonvera::ui {

// File names between the core (UTF-8 bytes, not always valid) and Qt: a byte that is not part of
// valid UTF-8 travels as the lone code unit U+DC80 + byte, so a name in another encoding still
// reaches the file it names. QString's own UTF-8 and local conversions would replace such bytes.
QString PathToQString(std::string_view path);
std::string QStringToPath(const QString& path);

}  // namespace sonvera::ui

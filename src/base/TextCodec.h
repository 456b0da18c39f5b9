#pragma once

#include <string>
#include <string_view>

namespace sonvera {

// File names are UTF-8 but need not be valid UTF-8. Every byte that is not part of a
// well-formed sequence maps to the lone code unit U+DC80 + byte, and back, so that any
// name survives a round trip through UTF-16 without being merged with another name.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
bool IsValidUtf8(std::string_view text);

// ASCII-only case folding, used for extensions, option names, masks and key names.
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Removes leading and trailing characters up to and including the blank (as the
// classic Trim does: control characters count as blanks).
std::string_view TrimBlanks(std::string_view text);

}  // namespace sonvera

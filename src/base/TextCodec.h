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

// Code units to UTF-8 in which lone surrogates take their three-byte forms, so that every unit
// survives (the project file's text), and back. The reverse throws std::invalid_argument on
// bytes that are not such a sequence, its message saying how ("is cut short." or "is not valid
// UTF-8.").
std::string Utf16ToGeneralizedUtf8(std::u16string_view units);
std::u16string GeneralizedUtf8ToUtf16(std::string_view bytes);

// UTF-8 (invalid bytes as U+DC80 + byte) to UTF-32 wide characters, for C interfaces that take
// wchar_t (32 bits here).
std::wstring Utf8ToWide(std::string_view text);

// The text of a file as UTF-8: a UTF-16 byte-order mark (little- or big-endian) selects UTF-16,
// a UTF-8 one is dropped; without one the bytes are taken as they are.
std::string DecodeWithByteOrderMark(std::string_view bytes);

// ASCII-only case folding, used for extensions, option names, masks and key names.
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Removes leading and trailing characters up to and including the blank (as the
// classic Trim does: control characters count as blanks).
std::string_view TrimBlanks(std::string_view text);

}  // namespace sonvera

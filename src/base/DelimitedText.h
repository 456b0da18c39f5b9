#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonvera {

// Splits a delimited text the way a string list with a quote character '"' does.
// Non-strict: entries end at the delimiter and also at any blank or control character;
// leading blanks are skipped; an entry in double quotes keeps its blanks ("" inside quotes is
// one quote). Strict: entries end at the delimiter only. In both a delimiter at the very end
// adds an empty entry.
std::vector<std::string> SplitDelimited(std::string_view text, char delimiter, bool strict);

}  // namespace sonvera

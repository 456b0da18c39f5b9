#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonvera {

// The lines of a list file: UTF-8 or UTF-16 LE/BE chosen by a byte-order mark, UTF-8 without
// one; lines end with CR LF, LF or CR (a line break at the very end adds no empty line).
// UTF-16 names that are not valid text keep their code units (see TextCodec).
std::vector<std::string> SplitListText(std::string_view bytes);
// False when the file cannot be read. Lines that name a file below the current folder are made
// full paths: what a run acts on, reports or caches never depends on the folder it ran in.
bool ReadListFile(const std::string& path, std::vector<std::string>& lines);

}  // namespace sonvera

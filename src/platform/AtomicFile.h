#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sonvera::platform {

// Replaces the file at path with content so that a crash or a full disk never leaves a
// half-written file in its place: the content goes to a temporary file in the same folder,
// is flushed to disk, and is then renamed over the old file. Throws std::runtime_error.
void WriteFileAtomically(const std::string& path, std::string_view content);

// Reads a whole file; returns false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& content);

}  // namespace sonvera::platform

#pragma once

#include <cstdint>
#include <string>

namespace sonvera {

// A byte count as the short size text users know: below 1024 "<n> bytes"; otherwise the value
// in the smallest unit (KB, MB, GB, TB, PB, EB, powers of 1024) under which it stays below 1000,
// with three significant digits, truncated: 532 -> "532 bytes", 23506 -> "22.9 KB",
// 2400016 -> "2.28 MB", 1047552 -> "0.99 MB". A negative count is shown as 0 bytes.
std::string FormatByteSize(int64_t bytes);

}  // namespace sonvera

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "persist/TCompareMethod.h"

namespace sonvera {

class TDFinder;
class TFileRecord;
class TByteArrayPool;

constexpr size_t kContentBlockSize = 262144;

// Paul Hsieh's SuperFastHash of one block: start value = length, 16-bit little-endian reads,
// the trailing one or three bytes taken as unsigned values.
uint32_t SuperFastHash(std::span<const uint8_t> block);

// Reads the file in 256 KiB blocks (a buffer borrowed from the pool) and answers the content
// hash, which combines the hash of every block so that any changed block changes it, and a
// 128-bit XXH3 digest of the whole content from the same read. Without chain only the digest
// is made (0 is answered): it alone decides equality, and the 32-bit hash, which costs five
// times as much, is only wanted for the files that end in a group. Throws std::runtime_error
// when the file cannot be read.
uint32_t ContentHash(const std::string& path, TByteArrayPool& pool, std::array<uint64_t, 2>& digest,
                     bool chain = true);

// 1 - d / max(length), d the single-row edit distance with adjacent swaps, over UTF-16 code
// units compared exactly; 1 when both texts are empty.
double StringSimilarity(std::string_view p, std::string_view q);

// Whether two tag texts hold the same numbers, in the same order (digit runs compared by
// value: "Track 01" and "track 1" do, "Track 1" and "Track 2" or "Vol. 1" and "Vol. 2" do not).
// Texts whose numbers differ name different works, however alike their letters.
bool SameNumbers(std::string_view p, std::string_view q);

// Compares a with b (a before b in the file list) by method 1 (identical content), 2 (equal
// size) or 3/4/5 (similar title/artist/album at the similarity setting, percent; never texts
// whose numbers differ) and groups them. Runs on the scan thread only.
void CompareByMethod(TCompareMethod method, TFileRecord& a, TFileRecord& b, TDFinder& finder,
                     float similarity);

}  // namespace sonvera

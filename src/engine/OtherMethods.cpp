/*
 * Hashes file content, scores how alike two texts are, and groups pairs of file records for the
 * compare methods that are not audio. ContentHash reads a file in blocks through a buffer borrowed
 * from the pool. Every block feeds a 128-bit XXH3 digest and, when chained, a SuperFastHash that
 * is folded into one 32-bit value. CompareByMethod is called once for each pair. Depending on the
 * method, it joins one record to its partner's group, creates a new two-member group owned by the
 * finder, or reports a scored match between tag texts. For tag texts, the numbers in both texts
 * must agree before the edit-distance score is weighed against the similarity percent.
 */
#include "engine/OtherMethods.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/TextCodec.h"
#include "fingerprint/Pools.h"
#include "platform/Files.h"
#include "results/TDFinder.h"

namespace sonvera {
namespace {

// Reads two bytes as little-endian, whatever the host byte order. The caller must supply two
// readable bytes.
uint32_t Get16(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// Frees the XXH3 state on every exit path, including the throws that follow its creation.
struct TXxhStateFree {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

// Size and both hashes must all agree. A different size alone rules out identity.
bool Identical(const TFileRecord& x, const TFileRecord& y) {
  return x.ContentHash == y.ContentHash && x.FileSize == y.FileSize &&
         x.ContentDigest == y.ContentDigest;
}

// Each record points back at the new group. The finder takes ownership, so the stored raw pointers
// stay valid only while the finder keeps the group.
void NewPair(TDFinder& finder, TFileRecord& a, TFileRecord& b) {
  auto group = std::make_unique<TDGroup>();
  a.Group = group.get();
  group->push_back({&a, 1.0f});
  group->push_back({&b, 1.0f});
  b.Group = group.get();
  finder.AddGroup(std::move(group));
}

}  // namespace

uint32_t SuperFastHash(std::span<const uint8_t> block) {
  // An empty block answers 0 and skips the final mixing of the length.
  if (block.empty()) return 0;
  const uint8_t* data = block.data();
  uint32_t hash = uint32_t(block.size());
  const size_t rem = block.size() & 3;
  // Each step mixes two 16-bit halves of four bytes. A 10-byte block, for example, runs two steps
  // and leaves rem = 2 for the tail.
  for (size_t n = block.size() >> 2; n > 0; --n) {
    hash += Get16(data);
    const uint32_t tmp = (Get16(data + 2) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    data += 4;
    hash += hash >> 11;
  }
  switch (rem) {
    case 3:
      hash += Get16(data);
      hash ^= hash << 16;
      hash ^= uint32_t(data[2]) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += Get16(data);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += data[0];
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
    default:
      break;
  }
  // A final avalanche so that the last bytes also reach the high bits.
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

uint32_t ContentHash(const std::string& path, TByteArrayPool& pool, std::array<uint64_t, 2>& digest,
                     bool chain) {
  auto buffer = pool.Acquire();
  // Buffers from the pool may be shorter. Each one is grown to a full block so that ReadFull can
  // fill it.
  if (buffer->size() < kContentBlockSize) buffer->resize(kContentBlockSize);
  const platform::TFd fd = platform::OpenForReading(path);
  if (!fd.IsOpen())
    throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
  std::unique_ptr<XXH3_state_t, TXxhStateFree> state(XXH3_createState());
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
    throw std::runtime_error("Out of memory.");
  // Block hashes are chained FNV-1a style, so the value depends on every block and its place.
  uint32_t combined = 0x811C9DC5u;
  for (;;) {
    const ssize_t n =
        platform::ReadFull(fd.Get(), std::span<uint8_t>(buffer->data(), kContentBlockSize));
    if (n < 0) throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
    const size_t got = size_t(n);
    if (got > 0) {
      const std::span<const uint8_t> block(buffer->data(), got);
      // Without chain, SuperFastHash is never run and the function answers 0.
      if (chain) combined = (combined ^ SuperFastHash(block)) * 0x01000193u;
      XXH3_128bits_update(state.get(), block.data(), block.size());
    }
    // A short read ends the loop. A file whose size is an exact multiple of the block size
    // therefore needs one more read, which returns 0 bytes.
    if (got < kContentBlockSize) break;
  }
  const XXH128_hash_t h = XXH3_128bits_digest(state.get());
  digest = {h.low64, h.high64};
  return chain ? combined : 0;
}

double StringSimilarity(std::string_view p8, std::string_view q8) {
  const std::u16string p = Utf8ToUtf16(p8), q = Utf8ToUtf16(q8);
  const size_t longest = std::max(p.size(), q.size());
  // Both texts empty count as identical, which also avoids dividing by zero.
  if (longest == 0) return 1.0;
  std::u16string_view L = p, S = q;
  // L becomes the longer text, so the single row v only needs the shorter text's length plus one.
  if (q.size() > p.size()) std::swap(L, S);
  while (!S.empty() && L.front() == S.front()) L.remove_prefix(1), S.remove_prefix(1);
  while (!S.empty() && !L.empty() && L.back() == S.back()) L.remove_suffix(1), S.remove_suffix(1);
  // The common prefix and suffix are trimmed first because they cannot change the distance. For
  // example, "Track A" and "Track B" leave "A" and "B": d = 1, longest = 7, and the score is about
  // 0.857.
  size_t d;
  if (S.empty()) {
    // Once the shorter text is used up, every remaining unit of L is one insertion.
    d = L.size();
  } else {
    const size_t m = S.size();
    std::vector<size_t> v(m + 1);
    for (size_t k = 0; k <= m; ++k) v[k] = k;
    for (size_t i = 1; i <= L.size(); ++i) {
      const char16_t x = L[i - 1];
      // left is this row's previous cell, starting at column 0 with the value i. diag is the
      // previous row's cell one column back.
      size_t left = i, diag = i - 1;
      for (size_t j = 1; j <= m; ++j) {
        const char16_t y = S[j - 1];
        size_t now;
        if (x == y) {
          now = diag;
        } else if (i > 1 && j > 1 && x == S[j - 2] && y == L[i - 2]) {
          now = diag;  // an adjacent swap
        } else {
          // The cheapest of insertion, deletion or substitution, plus one.
          now = std::min({left, diag, v[j]}) + 1;
        }
        // Saved before it is overwritten, so it becomes the diagonal for the next column.
        diag = v[j];
        v[j] = now;
        left = now;
      }
    }
    d = v[m];
  }
  return 1.0 - double(d) / double(longest);
}

namespace {

// The numbers of a text, in order, each without its leading zeros.
std::vector<std::string_view> NumbersOf(std::string_view text) {
  std::vector<std::string_view> numbers;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // At least one digit is kept, so "00" becomes "0".
    size_t first = i;
    while (first + 1 < end && text[first] == '0') ++first;
    numbers.push_back(text.substr(first, end - first));
    i = end;
  }
  return numbers;
}

}  // namespace

bool SameNumbers(std::string_view p, std::string_view q) {
  // The lists must also match in length, so "Disc 1" and "Disc 1 Track 2" differ.
  return NumbersOf(p) == NumbersOf(q);
}

void CompareByMethod(TCompareMethod method, TFileRecord& a, TFileRecord& b, TDFinder& finder,
                     float similarity) {
  // Already together. These methods bind every member to its group (no partner is left free),
  // so the records' group references say it without searching the group.
  if (a.Group != nullptr && a.Group == b.Group) return;
  if (method == cmIdentical) {
    // Joins `newcomer` to `group` when some member has the same content.
    const auto joinIfIdentical = [](TDGroup* group, TFileRecord& newcomer) {
      for (const TGroupMember& member : *group) {
        if (Identical(*member.Record, newcomer)) {
          group->push_back({&newcomer, 1.0f});
          newcomer.Group = group;
          return;
        }
      }
    };
    // b may join a's group by matching any member of it, not only a.
    if (b.Group == nullptr && a.Group != nullptr) {
      joinIfIdentical(a.Group, b);
    } else if (b.Group == nullptr) {
      if (Identical(a, b)) NewPair(finder, a, b);
    } else {
      joinIfIdentical(b.Group, a);
    }
    return;
  }
  if (method == cmFileSize) {
    if (a.FileSize != b.FileSize) return;
    if (b.Group != nullptr) {
      if (a.Group == nullptr) {
        b.Group->push_back({&a, 1.0f});
        a.Group = b.Group;
      }
    } else if (a.Group != nullptr) {
      a.Group->push_back({&b, 1.0f});
      b.Group = a.Group;
    } else {
      NewPair(finder, a, b);
    }
    return;
  }
  // For methods outside title to album, these pointers fall back to Album, but the check that
  // follows returns before they are used.
  const std::string* x = method == cmTitle ? &a.Title : method == cmArtist ? &a.Artist : &a.Album;
  const std::string* y = method == cmTitle ? &b.Title : method == cmArtist ? &b.Artist : &b.Album;
  if (method < cmTitle || method > cmAlbum || x->empty() || y->empty()) return;
  if (!SameNumbers(*x, *y)) return;  // "Track 1" and "Track 2" are two works
  // The setting is a percent; 85 gives 0.85.
  const double threshold = double(similarity) / 100;
  // At 100, only exact byte equality counts, and the distance computation is skipped.
  const double score = similarity == 100.0f ? (*x == *y ? 1.0 : 0.0) : StringSimilarity(*x, *y);
  if (score >= threshold) finder.AddMatch(float(score), a, b, false);
}

}  // namespace sonvera

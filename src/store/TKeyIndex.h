#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sonvera {

// Finds the entries of a vector of (key, value) pairs by key without a second copy of every
// key: it holds positions and hashes and compares the keys where they stand. A cache of a
// million files keeps its paths once instead of twice (some 200 MB for each file that does).
// The vector is the owner's member; the index follows it, so the owner adds each position once
// its entry is in place, removes a position before its key changes, and rebuilds the index
// when positions move.
template <class TValue>
class TKeyIndex {
 public:
  using TEntries = std::vector<std::pair<std::u16string, TValue>>;

  explicit TKeyIndex(const TEntries& entries)
      : set_(0, THash{&entries}, TEqual{&entries}), entries_(&entries) {}
  // It points into its owner: it moves with it only through Rebuild.
  TKeyIndex(const TKeyIndex&) = delete;
  TKeyIndex& operator=(const TKeyIndex&) = delete;

  std::optional<size_t> Find(std::u16string_view key) const {
    const auto it = set_.find(key);
    if (it == set_.end()) return std::nullopt;
    return *it;
  }
  bool Contains(std::u16string_view key) const { return set_.find(key) != set_.end(); }
  // The entry at position is in place; its key is in no other indexed entry.
  void Add(size_t position) { set_.insert(position); }
  // Before the key at position changes or goes.
  void Remove(size_t position) { set_.erase(position); }
  void Clear() { set_.clear(); }
  // Clears and gives back the memory of the buckets too.
  void Release() {
    std::unordered_set<size_t, THash, TEqual>(0, set_.hash_function(), set_.key_eq()).swap(set_);
  }
  size_t Size() const { return set_.size(); }
  void Reserve(size_t count) { set_.reserve(count); }
  // After entries moved (compacted): every non-empty key, first one wins.
  void Rebuild() {
    set_.clear();
    set_.reserve(entries_->size());
    for (size_t i = 0; i < entries_->size(); ++i)
      if (!(*entries_)[i].first.empty()) set_.insert(i);
  }

 private:
  struct THash {
    using is_transparent = void;
    const TEntries* Entries;
    size_t operator()(std::u16string_view key) const {
      return std::hash<std::u16string_view>()(key);
    }
    size_t operator()(size_t position) const { return (*this)((*Entries)[position].first); }
  };
  struct TEqual {
    using is_transparent = void;
    const TEntries* Entries;
    std::u16string_view KeyOf(size_t position) const { return (*Entries)[position].first; }
    bool operator()(size_t a, size_t b) const { return KeyOf(a) == KeyOf(b); }
    bool operator()(std::u16string_view a, size_t b) const { return a == KeyOf(b); }
    bool operator()(size_t a, std::u16string_view b) const { return KeyOf(a) == b; }
  };

  std::unordered_set<size_t, THash, TEqual> set_;
  const TEntries* entries_;
};

}  // namespace sonvera

#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sonvera {

// A fixed set of work items lent to one thread at a time. Created with count c it holds c + 1
// items, made once; lending takes the lowest-indexed free item. Items are never made or freed
// while the pool lives.
template <class T>
class TPool {
 public:
  // Returns the item to its pool when it goes out of scope.
  class TLease {
   public:
    TLease() = default;
    TLease(TPool* pool, T* item) : pool_(pool), item_(item) {}
    TLease(TLease&& other) noexcept : pool_(other.pool_), item_(other.item_) {
      other.pool_ = nullptr, other.item_ = nullptr;
    }
    TLease& operator=(TLease&& other) noexcept {
      if (this != &other) {
        Reset();
        pool_ = other.pool_, item_ = other.item_;
        other.pool_ = nullptr, other.item_ = nullptr;
      }
      return *this;
    }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    ~TLease() { Reset(); }

    explicit operator bool() const { return item_ != nullptr; }
    T& operator*() const { return *item_; }
    T* operator->() const { return item_; }
    T* get() const { return item_; }
    void Reset() {
      if (pool_ != nullptr) pool_->Release(item_);
      pool_ = nullptr, item_ = nullptr;
    }

   private:
    TPool* pool_ = nullptr;
    T* item_ = nullptr;
  };

  // make() creates one item; prepare (optional) is applied to an item each time it is lent.
  TPool(int count, const std::function<std::unique_ptr<T>()>& make,
        std::function<void(T&)> prepare = {})
      : prepare_(std::move(prepare)) {
    const size_t n = size_t(count < 0 ? 0 : count) + 1;
    items_.reserve(n);
    for (size_t i = 0; i < n; ++i) items_.push_back(make());
    busy_.assign(n, false);
  }
  TPool(const TPool&) = delete;
  TPool& operator=(const TPool&) = delete;

  size_t Size() const { return items_.size(); }

  // The lowest-indexed free item, or an empty lease when every item is lent out.
  TLease TryAcquire() {
    T* item = nullptr;
    {
      std::lock_guard lock(mutex_);
      item = TakeLocked();
    }
    return Lend(item);
  }

  // The lowest-indexed free item; waits for a release while every item is lent out, so a busy
  // pool slows a file down instead of failing it.
  TLease Acquire() {
    T* item = nullptr;
    {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [&] { return (item = TakeLocked()) != nullptr; });
    }
    return Lend(item);
  }

  // Marks the item free; an item the pool does not own is ignored.
  void Release(T* item) {
    {
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == item) {
          busy_[i] = false;
          break;
        }
      }
    }
    released_.notify_one();
  }

  // The item at an index, for inspection.
  const T& Item(size_t index) const { return *items_[index]; }

 private:
  T* TakeLocked() {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (!busy_[i]) {
        busy_[i] = true;
        return items_[i].get();
      }
    }
    return nullptr;
  }
  TLease Lend(T* item) {
    if (item == nullptr) return {};
    if (prepare_) prepare_(*item);  // outside the lock: the item is already ours
    return TLease(this, item);
  }

  std::vector<std::unique_ptr<T>> items_;
  std::vector<bool> busy_;
  std::function<void(T&)> prepare_;
  std::mutex mutex_;
  std::condition_variable released_;
};

}  // namespace sonvera

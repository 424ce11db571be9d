#pragma once

// Maps that keep their keys in insertion order, as the entry tables are shown in that order,
// and a guarded form of them for the lookup maps that an applied catalog refills while other
// threads may read them.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmar::catalog {

/// A map that iterates in the order its keys were first set; setting a key again replaces
/// the value in place. Not synchronised.
template <typename Key, typename Value>
class OrderedMap {
 public:
  using Item = std::pair<Key, Value>;

  OrderedMap() = default;
  /// The items in order; a repeated key keeps its first place and its last value.
  OrderedMap(std::initializer_list<Item> items) {
    for (const Item& item : items) set(item.first, item.second);
  }

  /// Sets `key` to `value`: a new key goes to the end, a known one keeps its place.
  void set(const Key& key, Value value) {
    const auto [found, inserted] = index_.try_emplace(key, items_.size());
    if (inserted) {
      items_.emplace_back(key, std::move(value));
    } else {
      items_[found->second].second = std::move(value);
    }
  }

  /// The value under `key`, or null when the key is missing.
  const Value* find(const Key& key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &items_[found->second].second;
  }

  /// A copy of the value under `key`, or nullopt.
  std::optional<Value> get(const Key& key) const {
    const Value* value = find(key);
    return value == nullptr ? std::nullopt : std::optional<Value>(*value);
  }

  bool contains(const Key& key) const { return index_.contains(key); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    index_.clear();
  }

  /// The items in insertion order.
  const std::vector<Item>& items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  /// Equal when both hold the same items in the same order.
  bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

 private:
  std::vector<Item> items_;
  std::map<Key, std::size_t> index_;
};

/// An OrderedMap behind a mutex: every call is one step under the lock, so readers on any
/// thread see each value whole. The object stays the same for its life; a reload empties
/// and refills it in place.
template <typename Key, typename Value>
class GuardedMap {
 public:
  GuardedMap() = default;
  GuardedMap(const GuardedMap&) = delete;
  GuardedMap& operator=(const GuardedMap&) = delete;

  /// A copy of the value under `key`, or nullopt when the key is missing.
  std::optional<Value> get(const Key& key) const {
    std::lock_guard lock(mutex_);
    return map_.get(key);
  }
  /// The value under `key`, or `fallback` when the key is missing.
  Value get_or(const Key& key, Value fallback) const {
    std::lock_guard lock(mutex_);
    const Value* value = map_.find(key);
    return value == nullptr ? std::move(fallback) : *value;
  }
  bool contains(const Key& key) const {
    std::lock_guard lock(mutex_);
    return map_.contains(key);
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return map_.size();
  }
  /// A copy of every item, in insertion order.
  OrderedMap<Key, Value> snapshot() const {
    std::lock_guard lock(mutex_);
    return map_;
  }

  /// Sets `key` to `value` (a known key keeps its place).
  void set(const Key& key, Value value) {
    std::lock_guard lock(mutex_);
    map_.set(key, std::move(value));
  }
  /// Removes every item.
  void clear() {
    std::lock_guard lock(mutex_);
    map_.clear();
  }

 private:
  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  OrderedMap<Key, Value> map_;
};

}  // namespace velmar::catalog

#pragma once

// A value the settings record must hold for one use, read when the options are parsed but
// required only where the run uses it: a missing key raises "设置缺少必填项：<key>" (and a
// value of the wrong kind its own failure) at that point, on the run's thread, not when the
// options are made.
//
// Plain data; safe to read from any thread once made.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/errors.h"

namespace velmar {

/// The start of the failure of a missing required key, before the key.
inline constexpr std::string_view MISSING_SETTING_TEXT = "设置缺少必填项：";

/// A required value: present, or the failure its use raises.
template <class T>
class RequiredSetting {
 public:
  /// An empty value that is present (for options filled in later).
  RequiredSetting() : value_(T{}) {}
  /// A value that is always present.
  RequiredSetting(T value) : value_(std::move(value)) {}  // NOLINT: plain values convert
  /// The value stored under `key`, or the missing key's failure when there is none.
  RequiredSetting(std::string_view key, std::optional<T> value)
      : value_(std::move(value)), failure_(std::string(MISSING_SETTING_TEXT) + std::string(key)) {}
  /// A value that could not be read: its use raises `failure`.
  static RequiredSetting failed(std::string failure) {
    RequiredSetting result(std::string_view{}, std::nullopt);
    result.failure_ = std::move(failure);
    return result;
  }

  /// The value; throws Error with the failure when there is none.
  const T& get() const {
    if (!value_) throw Error(failure_);
    return *value_;
  }
  bool present() const { return value_.has_value(); }
  /// The value, or `fallback` when there is none (the use that does not require it).
  T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  std::string failure_;
};

}  // namespace velmar

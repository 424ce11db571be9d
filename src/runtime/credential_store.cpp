/*
 * Keeps credential values in a map behind one mutex. Single changes through set and remove become
 * one-element lists for apply, the one place that modifies the map after construction. Readers get
 * copies made under the lock, so a later change cannot invalidate what they hold.
 */
#include "runtime/credential_store.h"

#include <cstdlib>

namespace velmar {

CredentialStore::CredentialStore(CredentialSnapshot initial) {
  for (auto& [name, value] : initial) {
    if (!value.empty()) values_.emplace(name, std::move(value));
  }
}

std::string CredentialStore::get(std::string_view variable) const {
  return find(variable).value_or(std::string());
}

std::optional<std::string> CredentialStore::find(std::string_view variable) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(variable);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void CredentialStore::set(std::string_view variable, std::string value) {
  apply({{std::string(variable), value.empty() ? std::nullopt : std::optional(std::move(value))}});
}

void CredentialStore::remove(std::string_view variable) {
  apply({{std::string(variable), std::nullopt}});
}

void CredentialStore::apply(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  // The lock spans the whole loop, so a snapshot sees all of a change list or none of it; a name
  // listed twice ends with its last change.
  std::lock_guard lock(mutex_);
  for (const auto& [name, value] : changes) {
    if (value && !value->empty()) {
      values_.insert_or_assign(name, *value);
    } else {
      auto it = values_.find(name);
      if (it != values_.end()) values_.erase(it);
    }
  }
}

CredentialSnapshot CredentialStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

CredentialStore CredentialStore::from_process_environment() {
  CredentialSnapshot initial;
  for (const CredentialEnvRow& row : CredentialEnvMap) {
    if (const char* value = std::getenv(row.variable)) initial.emplace(row.variable, value);
  }
  // The mutex makes the class neither copyable nor movable, so the store has to be built directly
  // in the caller's object.
  return CredentialStore(std::move(initial));
}

CredentialStore& process_credential_store() {
  static CredentialStore store = CredentialStore::from_process_environment();
  return store;
}

}  // namespace velmar

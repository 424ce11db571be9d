/*
 * Keeps one process-wide set of overrides behind a mutex and hands out copies of it, so a null
 * pointer in the copy selects the real clock or the process-wide store.
 */
#include "runtime/runtime_seams.h"

#include <mutex>

#include "runtime/credential_store.h"

namespace velmar {

namespace {

std::mutex& seams_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The seams in force; read and replaced under seams_mutex().
RuntimeSeams& current_seams() {
  static RuntimeSeams seams;
  return seams;
}

}  // namespace

RuntimeSeams runtime_seams() {
  std::lock_guard lock(seams_mutex());
  return current_seams();
}

Clock& runtime_clock() {
  Clock* clock = runtime_seams().clock;
  return clock != nullptr ? *clock : real_clock();
}

CredentialStore& runtime_credential_store() {
  CredentialStore* store = runtime_seams().credentials;
  return store != nullptr ? *store : process_credential_store();
}

ScopedRuntimeSeams::ScopedRuntimeSeams(RuntimeSeams seams) {
  std::lock_guard lock(seams_mutex());
  previous_ = current_seams();
  current_seams() = seams;
}

// Scopes must end in reverse order of construction, because each one puts back the set it found.
ScopedRuntimeSeams::~ScopedRuntimeSeams() {
  std::lock_guard lock(seams_mutex());
  current_seams() = previous_;
}

}  // namespace velmar

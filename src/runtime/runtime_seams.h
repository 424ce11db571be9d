#pragma once

#include <functional>
#include <optional>

#include "base/clock.h"

namespace velmar {

class CredentialStore;
struct UpdaterStart;

/// Replaceable parts of the runtime configuration, credential and update code, so that tests
/// can use a fake clock, a private credential store, short time-outs and a recording updater
/// start.
struct RuntimeSeams {
  /// Clock for credential expiry; null uses the real clock.
  Clock* clock = nullptr;
  /// Store of the credential variables; null uses the process-wide store.
  CredentialStore* credentials = nullptr;
  /// When set, replaces the connect time-out of every client-service request.
  std::optional<double> connect_timeout;
  /// When set, replaces the read time-out of every client-service request.
  std::optional<double> read_timeout;
  /// When set, starts the updater for a program release in place of the real child start
  /// (returns the child's process id).
  std::function<int(const UpdaterStart& start)> spawn_updater;
};

/// The seams in force.
RuntimeSeams runtime_seams();

/// The clock in force.
Clock& runtime_clock();

/// The credential store in force.
CredentialStore& runtime_credential_store();

/// Puts `seams` in force for its lifetime and restores the previous ones afterwards
/// (tests only; not for use while other threads call into the runtime code).
class ScopedRuntimeSeams {
 public:
  explicit ScopedRuntimeSeams(RuntimeSeams seams);
  ~ScopedRuntimeSeams();
  ScopedRuntimeSeams(const ScopedRuntimeSeams&) = delete;
  ScopedRuntimeSeams& operator=(const ScopedRuntimeSeams&) = delete;

 private:
  RuntimeSeams previous_;
};

}  // namespace velmar

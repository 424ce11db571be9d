#pragma once

// The font configuration loaded ahead: the installed faces and their rules are read on a
// thread of its own while the window's first parts (settings, styles, the window icon) are
// made, so that the first control with a text does not wait for them. Only the font
// configuration's own calls run on that thread, never the toolkit's.

#include <thread>

namespace velmar {

/// Starts loading the font configuration on a program thread; `wait` (or the end of the
/// object) waits for it. A configuration that cannot be loaded is left to the toolkit, which
/// loads it again at its first font.
class FontConfigurationWarmup {
 public:
  FontConfigurationWarmup();
  ~FontConfigurationWarmup();
  FontConfigurationWarmup(const FontConfigurationWarmup&) = delete;
  FontConfigurationWarmup& operator=(const FontConfigurationWarmup&) = delete;

  /// Waits until the configuration is loaded; at once when it was already waited for.
  void wait();

 private:
  std::thread thread_;
};

}  // namespace velmar

#pragma once

#include <cstddef>
#include <mutex>

namespace velmar::platform {

/// A shared library that an executable loads at the first call of one of its functions
/// instead of at its start, as the Windows linker's delay loading does for a DLL. The
/// executable reaches the functions through stubs of its own, made at build time from a list
/// of names (`velmar_delay_load` in cmake/DelayLoad.cmake): each stub jumps through its slot,
/// which points at the first-call path until the library is in and at the library's function
/// from then on. A program whose start needs none of a large library's functions so starts
/// without loading it and everything it depends on.
struct DelayedLibrary {
  DelayedLibrary(const char* file_name, const char* const* names, void** slots, std::size_t count)
      : file_name(file_name), names(names), slots(slots), count(count) {}

  /// The file given to the loader: the library's soname, or a path.
  const char* file_name;
  /// The functions, in slot order.
  const char* const* names;
  /// One per name; written once, when the library is loaded.
  void** slots;
  std::size_t count;
  /// Guards the load; a failed load is tried again by the next call.
  std::mutex loading;
  bool loaded = false;
};

/// Loads `library` once (from any thread) and points every slot at its function; with one
/// of the functions missing, no slot changes and the library is let go again. Throws
/// `Error` naming the library when it cannot be loaded or lacks a function.
void load_delayed_library(DelayedLibrary& library);

/// Where a stub's first call goes on: the function of slot `index` once the library is
/// loaded, or, when the load failed, a function that throws the load's `Error` to the
/// stub's caller as if the library's function had thrown it.
void* resolve_delayed_function(DelayedLibrary& library, std::size_t index) noexcept;

}  // namespace velmar::platform

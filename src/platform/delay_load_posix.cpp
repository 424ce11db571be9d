#include <dlfcn.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/delay_load.h"

namespace velmar::platform {

namespace {

/// The message of the last failed load on this thread, for the function that throws it.
thread_local std::string failed_load_message;

[[noreturn]] void throw_failed_load() { throw Error(failed_load_message); }

std::string loader_message() {
  const char* detail = dlerror();
  return detail != nullptr ? std::string(detail) : std::string();
}

}  // namespace

void load_delayed_library(DelayedLibrary& library) {
  const std::lock_guard<std::mutex> lock(library.loading);
  if (library.loaded) return;
  // Global, as a library linked at the start would be: the modules it loads later find it.
  void* handle = dlopen(library.file_name, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    throw Error("无法加载程序库 " + std::string(library.file_name) + "：" + loader_message());
  }
  std::vector<void*> functions(library.count);
  for (std::size_t i = 0; i < library.count; ++i) {
    functions[i] = dlsym(handle, library.names[i]);
    if (functions[i] == nullptr) {
      dlclose(handle);
      throw Error("程序库 " + std::string(library.file_name) + " 缺少函数 " + library.names[i]);
    }
  }
  // The stubs read their slots without a lock; each slot changes once, from the first-call
  // path to the function, with one aligned store.
  for (std::size_t i = 0; i < library.count; ++i)
    __atomic_store_n(&library.slots[i], functions[i], __ATOMIC_RELEASE);
  library.loaded = true;
}

void* resolve_delayed_function(DelayedLibrary& library, std::size_t index) noexcept {
  try {
    load_delayed_library(library);
    return __atomic_load_n(&library.slots[index], __ATOMIC_ACQUIRE);
  } catch (const std::exception& error) {
    failed_load_message = error.what();
  } catch (...) {
    failed_load_message = "无法加载程序库 " + std::string(library.file_name);
  }
  return reinterpret_cast<void*>(&throw_failed_load);
}

}  // namespace velmar::platform

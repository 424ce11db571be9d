/*
 * Converts C++ values to Tcl objects and back to text, starting the Tcl library first where text
 * is needed without an interpreter.
 */
#include "tk/value.h"

#include <mutex>

#include "tk/interp.h"

namespace velmar::tk {

// Callable from several threads: one initialises Tcl while the others wait.
void ensure_tcl_started() {
  static std::once_flag started;
  std::call_once(started, [] { Tcl_FindExecutable(nullptr); });
}

std::string Value::to_text() const {
  if (is_string()) return as_string();
  ensure_tcl_started();
  // A new object has no references; taking one and dropping it after the copy frees it.
  Tcl_Obj* obj = to_tcl(*this);
  Tcl_IncrRefCount(obj);
  int length = 0;
  const char* text = Tcl_GetStringFromObj(obj, &length);
  std::string out(text, static_cast<std::size_t>(length));
  Tcl_DecrRefCount(obj);
  return out;
}

// Returns an object with reference count zero, which the caller must claim or hand on. Lists
// recurse, so {1, {2, 3}} becomes a two-element list whose second element is a list.
Tcl_Obj* to_tcl(const Value& value) {
  if (value.is_string()) {
    const std::string& s = value.as_string();
    return Tcl_NewStringObj(s.data(), static_cast<int>(s.size()));
  }
  if (value.is_int()) return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value.as_int()));
  if (value.is_double()) return Tcl_NewDoubleObj(value.as_double());
  if (value.is_bool()) return Tcl_NewBooleanObj(value.as_bool() ? 1 : 0);
  if (value.is_bytes()) {
    const std::string& d = value.as_bytes().data;
    return Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(d.data()),
                               static_cast<int>(d.size()));
  }
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const Value& item : value.as_list()) Tcl_ListObjAppendElement(nullptr, list, to_tcl(item));
  return list;
}

}  // namespace velmar::tk

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tk/interp.h"

namespace velmar::tk {

/// Identifies one write trace of a Variable.
using TraceId = std::uint64_t;

/// A window variable: a Tcl global variable with a unique name, for -textvariable and
/// -variable options (use name()). Write traces call C++ back after each write; they and
/// the variable itself are removed when this object ends.
class Variable {
 public:
  virtual ~Variable();
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

  const std::string& name() const { return name_; }
  /// The raw text of the variable.
  std::string text() const;
  /// Calls `fn` after every write to the variable (from C++ or from a widget).
  TraceId trace_write(std::function<void()> fn);
  /// Removes a trace; an unknown id is ignored.
  void trace_remove(TraceId id);

 protected:
  Variable(Interp& interp, const Value& initial);
  Result raw_get() const;
  void raw_set(const Value& value);
  Interp& interp() const { return *interp_; }

 private:
  struct Trace;
  static char* on_write(ClientData data, Tcl_Interp* raw, const char* name1, const char* name2,
                        int flags);
  void untrace(Trace& trace);

  Interp* interp_;
  std::shared_ptr<const bool> alive_;
  std::string name_;
  std::map<TraceId, std::unique_ptr<Trace>> traces_;
};

/// A text variable.
class StringVar : public Variable {
 public:
  explicit StringVar(Interp& interp, const std::string& initial = "");
  std::string get() const;
  void set(const std::string& value);
};

/// An integer variable. get() accepts an integer or a real (truncated, as the toolkit's
/// scripting bindings do) that a 64-bit integer can hold, and raises TclError for any other
/// text, e.g. "abc", "1e30", "nan" or "9223372036854775808".
class IntVar : public Variable {
 public:
  explicit IntVar(Interp& interp, std::int64_t initial = 0);
  std::int64_t get() const;
  void set(std::int64_t value);
};

/// A real variable; get() raises TclError for text that is not a number.
class DoubleVar : public Variable {
 public:
  explicit DoubleVar(Interp& interp, double initial = 0.0);
  double get() const;
  void set(double value);
};

/// A boolean variable; get() accepts Tcl booleans (1/0, true/false, yes/no, on/off).
class BooleanVar : public Variable {
 public:
  explicit BooleanVar(Interp& interp, bool initial = false);
  bool get() const;
  void set(bool value);
};

}  // namespace velmar::tk

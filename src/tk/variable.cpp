#include "tk/variable.h"

namespace velmar::tk {

namespace {
constexpr int kTraceFlags = TCL_TRACE_WRITES | TCL_GLOBAL_ONLY;

/// Whether `real` truncates to a value of std::int64_t: -2^63 <= real < 2^63 (false for NaN
/// and the infinities). Both bounds are exact doubles.
bool fits_int64(double real) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  return real >= -kLimit && real < kLimit;
}

/// Whether the number `text` starts with a minus sign after its leading white space.
bool is_negative_text(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  return first != std::string_view::npos && text[first] == '-';
}
}  // namespace

struct Variable::Trace {
  Interp* interp;
  std::function<void()> fn;
};

Variable::Variable(Interp& interp, const Value& initial)
    : interp_(&interp),
      alive_(interp.alive_token()),
      name_("velmar_var" + std::to_string(interp.next_serial())) {
  raw_set(initial);
}

Variable::~Variable() {
  if (!*alive_) return;
  for (auto& [id, trace] : traces_) untrace(*trace);
  traces_.clear();
  try {
    interp_->check_thread();
    Tcl_UnsetVar2(interp_->raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
  } catch (const std::exception&) {
    // Ended on the wrong thread: the variable stays behind, harmless.
  }
}

Result Variable::raw_get() const {
  interp_->check_thread();
  if (!*alive_) throw TclError("Tcl 解释器已关闭");
  Tcl_Obj* obj =
      Tcl_GetVar2Ex(interp_->raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (obj == nullptr) throw tcl_error(*interp_);
  return Result(*interp_, obj);
}

void Variable::raw_set(const Value& value) {
  interp_->check_thread();
  if (!*alive_) throw TclError("Tcl 解释器已关闭");
  Tcl_Obj* obj = to_tcl(value);
  Tcl_IncrRefCount(obj);
  Tcl_Obj* stored = Tcl_SetVar2Ex(interp_->raw(), name_.c_str(), nullptr, obj,
                                  TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  Tcl_DecrRefCount(obj);
  if (stored == nullptr) throw tcl_error(*interp_);
}

std::string Variable::text() const { return raw_get().str(); }

TraceId Variable::trace_write(std::function<void()> fn) {
  interp_->check_thread();
  auto trace = std::make_unique<Trace>(Trace{interp_, std::move(fn)});
  if (Tcl_TraceVar2(interp_->raw(), name_.c_str(), nullptr, kTraceFlags, on_write, trace.get()) !=
      TCL_OK) {
    throw tcl_error(*interp_);
  }
  TraceId id = interp_->next_serial();
  traces_.emplace(id, std::move(trace));
  return id;
}

void Variable::trace_remove(TraceId id) {
  auto found = traces_.find(id);
  if (found == traces_.end()) return;
  untrace(*found->second);
  traces_.erase(found);
}

void Variable::untrace(Trace& trace) {
  Tcl_UntraceVar2(interp_->raw(), name_.c_str(), nullptr, kTraceFlags, on_write, &trace);
}

char* Variable::on_write(ClientData data, Tcl_Interp*, const char*, const char*, int) {
  auto* trace = static_cast<Trace*>(data);
  try {
    trace->fn();
  } catch (...) {
    // A trace runs inside Tcl's C variable write: every error goes to the error handler.
    trace->interp->report_callback_error(std::current_exception());
  }
  return nullptr;
}

StringVar::StringVar(Interp& interp, const std::string& initial) : Variable(interp, initial) {}
std::string StringVar::get() const { return raw_get().str(); }
void StringVar::set(const std::string& value) { raw_set(value); }

IntVar::IntVar(Interp& interp, std::int64_t initial)
    : Variable(interp, Value(static_cast<long long>(initial))) {}
std::int64_t IntVar::get() const {
  Result value = raw_get();
  const std::string text = value.str();
  Tcl_WideInt whole = 0;
  if (Tcl_GetWideIntFromObj(nullptr, value.obj(), &whole) == TCL_OK) {
    // Tcl takes any integer of up to 64 bits of magnitude and wraps it into the signed type
    // ("9223372036854775808" reads as -2^63): a wrapped value has the wrong sign.
    if (is_negative_text(text) ? whole <= 0 : whole >= 0) return whole;
    throw TclError("integer value too large to represent: \"" + text + "\"");
  }
  double real = 0;
  if (Tcl_GetDoubleFromObj(nullptr, value.obj(), &real) == TCL_OK) {
    if (fits_int64(real)) return static_cast<std::int64_t>(real);
    // A number the type cannot hold ("1e30", "nan", "inf") is refused, never clamped.
    throw TclError("expected integer but got \"" + text + "\"");
  }
  return value.as_int();  // raises Tcl's "expected integer" error
}
void IntVar::set(std::int64_t value) { raw_set(Value(static_cast<long long>(value))); }

DoubleVar::DoubleVar(Interp& interp, double initial) : Variable(interp, initial) {}
double DoubleVar::get() const { return raw_get().as_double(); }
void DoubleVar::set(double value) { raw_set(value); }

BooleanVar::BooleanVar(Interp& interp, bool initial) : Variable(interp, initial) {}
bool BooleanVar::get() const { return raw_get().as_bool(); }
void BooleanVar::set(bool value) { raw_set(value); }

}  // namespace velmar::tk

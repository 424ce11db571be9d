#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velmar {

// Conversions of JSON values with the semantics of a dynamically typed language
// (str(), bool(), int(), float(), round(), rec.get()), which the records, settings
// and service replies of the program rely on.

/// The text form of a value, like str(): null "None", true "True", false "False",
/// integers in decimal, floats as `format_python_float` (1.0, 1e+16), texts as
/// themselves, lists and records like their repr ("[1, 'a']", "{'k': None}").
std::string text_form(const Json& value);

/// repr() of one text: quoted with ' (or " when the text holds ' but no "), with
/// \\ \n \r \t \xNN \uNNNN \UNNNNNNNN escapes for non-printable characters.
std::string text_repr(std::string_view text);

/// Truth value like bool(): null, false, 0, 0.0, "", [] and {} are false.
bool is_truthy(const Json& value);

/// int() of a value: booleans 0/1; integers as they are; floats cut toward zero
/// (NaN, infinities and values outside int64 fail); texts after stripping white space:
/// optional sign and Unicode decimal digits ("  ４２ " is 42; "1.5", "1_0", "" fail).
/// nullopt on failure, also for null, lists, records and values outside int64.
std::optional<std::int64_t> try_to_int(const Json& value);
/// `try_to_int`, or `fallback` on failure.
std::int64_t to_int(const Json& value, std::int64_t fallback);

/// float() of a value: booleans 0/1; numbers as they are; texts after stripping white
/// space: sign, digits (Unicode decimal digits allowed), optional point and fraction,
/// optional exponent ("1e3", " 2.5 ", ".5", "5."; no "_" digit groups), and also "inf", "infinity",
/// "nan" in any case with optional sign, as float() accepts them. Callers that must reject
/// non-finite values check std::isfinite. "30cm", "1,5", "" fail. nullopt on failure.
std::optional<double> try_to_float(const Json& value);
/// `try_to_float`, or `fallback` on failure.
double to_float(const Json& value, double fallback);

/// A run of decimal digits (ASCII or other Unicode decimal digits) as an unsigned
/// number; nullopt when empty, when anything else occurs, or when it exceeds uint64
/// (a run of 30 digits).
std::optional<std::uint64_t> parse_digit_run_u64(std::string_view digits);

/// round(value, ndigits) for ndigits >= 0: rounds the exact binary value of the double
/// to nearest, ties to even (0.5 -> 0, 2.5 -> 2, 12.25 at 1 -> 12.2, 12.35 at 1 -> 12.3).
/// NaN and infinities are returned unchanged.
double round_half_even(double value, int ndigits = 0);

/// "%.Nf": fixed point with `digits` (>= 0) places, correctly rounded from the exact
/// value, ties to even ("12.2" for 12.25 and 1 digit).
std::string format_fixed(double value, int digits);

/// repr()/str() of a float: shortest text that reads back to the same double, with
/// ".0" for whole numbers in fixed form, exponent form when the decimal exponent is
/// below -4 or at least 16 ("1e-05", "1e+16", "1.5e+300"), "inf", "-inf", "nan".
std::string format_python_float(double value);

// ---- record accessors: rec.get(key, default) ----
// `record` that is not an object behaves like an empty record.

/// The member `key` of `record`, or null when `record` is no object or lacks the key.
const Json* find_member(const Json& record, std::string_view key);

/// rec.get(key, fallback): the member as stored (also null), or `fallback` when absent.
Json get_value(const Json& record, std::string_view key, const Json& fallback = nullptr);

/// str(rec.get(key, fallback)): a present null gives "None".
std::string get_text(const Json& record, std::string_view key, std::string_view fallback = "");

/// str(rec.get(key) or fallback): absent or falsy members give `fallback`.
std::string get_text_or(const Json& record, std::string_view key, std::string_view fallback = "");

/// int(rec.get(key, fallback)); `fallback` also when the member does not convert.
std::int64_t get_int(const Json& record, std::string_view key, std::int64_t fallback = 0);

/// float(rec.get(key, fallback)); `fallback` also when the member does not convert.
double get_float(const Json& record, std::string_view key, double fallback = 0.0);

/// bool(rec.get(key, fallback)).
bool get_bool(const Json& record, std::string_view key, bool fallback = false);

/// The member when it is a list, else an empty list.
Json get_list(const Json& record, std::string_view key);

/// The member when it is a record, else an empty record.
Json get_object(const Json& record, std::string_view key);

}  // namespace velmar

// SPDX-License-Identifier: Apache-2.0
// Binding Python call arguments to parameters.
//
// Every callable takes its parameters positionally or by keyword in the order
// of its published signature; parameters with a default may be left out.
// Binding fails with TypeError in the interpreter's own wording (too many
// positional arguments, unexpected or repeated keywords, missing required
// arguments). Values are then converted in parameter order, stopping at the
// first failure; a TypeError from a conversion is re-raised as
// "argument '{name}': {message}" with the original as its __cause__, while
// ValueError and OverflowError pass unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "python/convert.hpp"
#include "python/guard.hpp"
#include "python/python.hpp"
#include "types/numeric.hpp"

namespace orvane::py {

// A parameter's default, as its text signature shows it. Each entry of a
// signature table carries its own, so that the text signature is written
// from the same table that binds the arguments.
struct Default {
  enum class Kind : std::uint8_t { Required, Text, Number };
  Kind kind = Kind::Required;
  const char* text = nullptr;  // Text: shown verbatim ("None", "False", "...")
  float number = 0;            // Number: shown as the shortest decimal that reads back as it
};
inline constexpr Default kRequired{};
inline constexpr Default kNoneDefault{Default::Kind::Text, "None", 0};
constexpr Default text_default(const char* text) { return {Default::Kind::Text, text, 0}; }
constexpr Default number_default(float number) { return {Default::Kind::Number, nullptr, number}; }

struct Param {
  const char* name = nullptr;
  Default fallback = kRequired;

  constexpr bool required() const { return fallback.kind == Default::Kind::Required; }
};

// Arguments are bound into a fixed array of this many slots, so that binding
// allocates nothing; a signature with more parameters does not compile.
inline constexpr std::size_t kMaxParams = 9;

class Signature {
 public:
  // `{callable, {}}`: no parameters.
  constexpr Signature(const char* callable, std::nullptr_t) : callable(callable) {}

  template <std::size_t N>
  constexpr Signature(const char* callable, const Param (&params)[N])
      : callable(callable), params(params) {
    static_assert(N <= kMaxParams, "more parameters than Args has slots: raise kMaxParams");
  }

  template <std::size_t N>
  constexpr Signature(const char* callable, const std::array<Param, N>& params)
      : callable(callable), params(params) {
    static_assert(N <= kMaxParams, "more parameters than Args has slots: raise kMaxParams");
  }

  const char* callable;  // as shown in messages: "find_peaks()", "Rect.__new__()"
  std::span<const Param> params;
};

// "(signal, fs, rate_hint=None, min_rate=40.0)": the parameter list of a
// text signature, with each default as the table gives it.
std::string parameter_list(std::span<const Param> params);

// "name(...)\n--\n\n": a docstring that is only the text signature of the
// callable `signature.callable` names ("find_peaks()" gives "find_peaks").
std::string text_signature(const Signature& signature);

// Replaces a pending TypeError by "argument '{name}': {message}" caused by
// it; leaves any other exception alone.
void name_type_error(const char* name);

// Converts one value for the parameter or attribute `name`.
template <typename T>
bool convert_named(const char* name, PyObject* value, T& out) {
  if (Conv<T>::from(value, out)) return true;
  name_type_error(name);
  return false;
}

class Args {
 public:
  explicit Args(const Signature& signature) : signature_(signature) {}

  // False with TypeError set when the arguments do not fit the signature.
  bool bind(PyObject* args, PyObject* kwargs);

  // The value given for parameter i (borrowed), or nullptr when omitted.
  PyObject* supplied(std::size_t i) const { return slots_[i]; }

  // Converts parameter i into `out`; an omitted parameter leaves `out` at its
  // default.
  template <typename T>
  bool get(std::size_t i, T& out) const {
    ORVANE_ASSERT(i < signature_.params.size());
    return !slots_[i] || convert_named(signature_.params[i].name, slots_[i], out);
  }

 private:
  const Signature& signature_;
  std::array<PyObject*, kMaxParams> slots_{};
};

// An interpreter entry point: binds, then runs `body(args)` behind the C++
// exception barrier.
template <typename Body>
PyObject* call_bound(const Signature& signature, PyObject* args, PyObject* kwargs, Body&& body) {
  return guarded([&]() -> PyObject* {
    Args bound(signature);
    if (!bound.bind(args, kwargs)) return nullptr;
    return body(bound);
  });
}

}  // namespace orvane::py

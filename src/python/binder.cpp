// SPDX-License-Identifier: Apache-2.0
#include "python/binder.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane::py {
namespace {

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
std::string quoted_list(std::span<const char* const> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Between names: ' and ' when there are exactly two, ', and ' before the last of three or
    // more, and ', ' elsewhere.
    if (i > 0) text += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return text;
}

bool too_many_positional(const Signature& s, Py_ssize_t given) {
  // Counts the parameters without a default. If all are required, the message gives one number,
  // else a range: 2 required of 4 with 5 given reads 'takes from 2 to 4 positional arguments but 5
  // were given'.
  std::size_t required = 0;
  for (const Param& p : s.params) required += p.required() ? 1 : 0;
  const char* verb = given == 1 ? "was" : "were";
  if (required == s.params.size()) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given", s.callable,
                 s.params.size(), given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zd %s given",
                 s.callable, required, s.params.size(), given, verb);
  }
  // Always false, so bind can return this call's result directly.
  return false;
}

// The shortest fixed-point decimal that reads back as `value` in single
// precision, with ".0" on whole numbers, as Python shows a float.
std::string float_text(float value) {
  char text[64];
  // Tries 0 to 12 decimals and keeps the first text that strtof reads back as the same float:
  // 40.0f stops at '40' and gets '.0', and 0.1f stops at '0.1'. A value needing more decimals
  // falls to 9 significant digits, which are enough to round-trip any float.
  for (int decimals = 0; decimals <= 12; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) {
      return decimals == 0 ? std::string(text) + ".0" : std::string(text);
    }
  }
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

}  // namespace

std::string parameter_list(std::span<const Param> params) {
  std::string text = "(";
  for (const Param& p : params) {
    // While the text is only the opening parenthesis, this is the first parameter, which takes no
    // separator.
    if (text.size() > 1) text += ", ";
    text += p.name;
    switch (p.fallback.kind) {
      case Default::Kind::Required:
        break;
      case Default::Kind::Text:
        text += '=';
        text += p.fallback.text;
        break;
      case Default::Kind::Number:
        text += '=';
        text += float_text(p.fallback.number);
        break;
    }
  }
  return text + ")";
}

std::string text_signature(const Signature& signature) {
  std::string name = signature.callable;
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "()") == 0) name.resize(name.size() - 2);
  return name + parameter_list(signature.params) + "\n--\n\n";
}

void name_type_error(const char* name) {
  // Only a TypeError is renamed; ValueError, OverflowError and any other pending error pass
  // through untouched.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalising makes value an exception instance, so it can be turned to text and set as the
  // cause.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (!value) {  // normalisation failed: report what there is
    PyErr_Restore(type, value, traceback);
    return;
  }
  if (traceback) PyException_SetTraceback(value, traceback);
  PyObject* outer = nullptr;
  if (PyObject* message = PyObject_Str(value)) {
    if (PyObject* text = PyUnicode_FromFormat("argument '%s': %U", name, message)) {
      outer = PyObject_CallFunctionObjArgs(PyExc_TypeError, text, nullptr);
      Py_DECREF(text);
    }
    Py_DECREF(message);
  }
  // type and traceback are no longer needed here; value's reference either goes to SetCause below
  // or is dropped on failure.
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  if (!outer) {  // building the message failed; that failure is what is reported
    Py_XDECREF(value);
    return;
  }
  PyException_SetCause(outer, value);  // steals value
  PyErr_SetObject(PyExc_TypeError, outer);
  Py_DECREF(outer);
}

bool Args::bind(PyObject* args, PyObject* kwargs) {
  const Signature& s = signature_;
  const Py_ssize_t positional = PyTuple_Size(args);
  // PyTuple_Size gives -1 with an error set when args is not a tuple.
  if (positional < 0) return false;
  // Checked before filling slots_, so every positional index stays within params and the slot
  // array.
  if (static_cast<std::size_t>(positional) > s.params.size()) {
    return too_many_positional(s, positional);
  }
  for (Py_ssize_t i = 0; i < positional; ++i) {
    // Borrowed references: the slots hold them only while the call's tuple and dict are alive.
    slots_[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
  }

  if (kwargs) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s keywords must be strings", s.callable);
        return false;
      }
      std::size_t index = 0;
      while (index < s.params.size() &&
             PyUnicode_CompareWithASCIIString(key, s.params[index].name) != 0) {
        ++index;
      }
      if (index == s.params.size()) {
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", s.callable,
                     key);
        return false;
      }
      // Dictionary keys are unique, so a filled slot here means the same parameter was also given
      // positionally.
      if (slots_[index]) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", s.callable,
                     s.params[index].name);
        return false;
      }
      slots_[index] = value;
    }
  }

  std::array<const char*, kMaxParams> missing{};
  std::size_t n_missing = 0;
  for (std::size_t i = 0; i < s.params.size(); ++i) {
    // slots_ starts all null and bind never clears it, so an Args binds only once; call_bound
    // builds a fresh one per call.
    if (s.params[i].required() && !slots_[i]) missing[n_missing++] = s.params[i].name;
  }
  if (n_missing > 0) {
    const std::string names = quoted_list(std::span(missing.data(), n_missing));
    PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", s.callable,
                 n_missing, n_missing == 1 ? "argument" : "arguments", names.c_str());
    return false;
  }
  return true;
}

}  // namespace orvane::py

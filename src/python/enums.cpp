// SPDX-License-Identifier: Apache-2.0
// The enumeration classes InferenceMode and BufferActionType.
//
// One member per variant of the schema, named as the variant, created when
// the class is built and stored on the class; results carry new instances
// with the same value. Members convert to
// their variant number with int(), compare equal to that integer and to
// instances of the same value, define no ordering, and (having equality but
// no hash) are unhashable.
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "python/class_builder.hpp"
#include "python/classes.hpp"
#include "python/guard.hpp"
#include "types/schema.hpp"

namespace orvane::py {
namespace {

// Variant names in variant-number order; string literals, so also C strings.
template <typename E>
constexpr auto variant_names = std::apply(
    [](const auto&... v) { return std::array<std::string_view, sizeof...(v)>{v.name...}; },
    schema::Enumeration<E>::variants);

template <typename E>
long number_of(PyObject* member) {
  return static_cast<long>(value_of<E>(member));
}

template <typename E>
PyObject* enum_repr(PyObject* self) {
  return guarded([&] {
    // "InferenceMode.Stream"
    std::string text(schema::Enumeration<E>::name);
    text += '.';
    text += variant_names<E>[static_cast<std::size_t>(number_of<E>(self))];
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

template <typename E>
PyObject* enum_int(PyObject* self) {
  return PyLong_FromLong(number_of<E>(self));
}

// Equality with ints (and __index__ objects that fit a machine integer) and
// with members of the same class; everything else is left to the interpreter.
template <typename E>
PyObject* enum_compare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  long long theirs = 0;
  if (PyLong_Check(other) || PyIndex_Check(other)) {
    PyObject* integer = PyNumber_Index(other);
    if (!integer) return nullptr;
    int overflow = 0;
    theirs = PyLong_AsLongLongAndOverflow(integer, &overflow);
    Py_DECREF(integer);
    if (theirs == -1 && PyErr_Occurred()) return nullptr;
    if (overflow != 0) Py_RETURN_NOTIMPLEMENTED;
  } else if (Py_TYPE(other) == Py_TYPE(self)) {
    theirs = number_of<E>(other);
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  const bool equal = theirs == number_of<E>(self);
  return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

template <typename E>
PyObject* build() {
  // The class name must outlive the class.
  static const std::string name = "orvane_core." + std::string(schema::Enumeration<E>::name);
  std::vector<PyType_Slot> slots = {
      // Frees the instance and drops its reference to the class.
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<E>)},
      // Members exist only as class attributes and library results.
      {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
      // "InferenceMode.Stream"; also str().
      {Py_tp_repr, reinterpret_cast<void*>(enum_repr<E>)},
      // Equality with ints and same-class members; no ordering.
      {Py_tp_richcompare, reinterpret_cast<void*>(enum_compare<E>)},
      // Equality without a hash: unhashable.
      {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
      // int(member) is the variant number.
      {Py_nb_int, reinterpret_cast<void*>(enum_int<E>)},
  };
  PyObject* cls = build_class(name.c_str(), sizeof(Instance<E>),
                              class_doc(name.c_str(), nullptr, schema::Enumeration<E>::doc),
                              std::move(slots));
  if (!cls) return nullptr;
  for (std::size_t i = 0; i < variant_names<E>.size(); ++i) {
    PyObject* member = new_instance_of<E>(cls, static_cast<E>(i));
    const int status =
        member ? PyObject_SetAttrString(cls, variant_names<E>[i].data(), member) : -1;
    Py_XDECREF(member);
    if (status != 0) {
      Py_DECREF(cls);
      return nullptr;
    }
  }
  return keep_class<E>(cls);
}

}  // namespace

PyObject* build_enum_class_named(std::string_view name) {
  return build_named<schema::Enumeration>(EnumTypes{}, name,
                                          []<typename E>() { return build<E>(); });
}

}  // namespace orvane::py

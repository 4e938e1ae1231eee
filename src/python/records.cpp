// SPDX-License-Identifier: Apache-2.0
// The record classes: one Python class per record of the schema, holding a
// copy of it.
//
// Attributes are the schema's fields in schema order; the constructor takes
// the required fields first and then those that default to None, each group
// in schema order. Which records Python code may construct, which have
// read-only attributes and which have their own representation is decided
// here. Attribute reads convert a copy of the field; writes convert first and
// only then replace the field, so a failed write leaves it unchanged.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "python/binder.hpp"
#include "python/class_builder.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/result_pool.hpp"
#include "types/schema.hpp"

namespace orvane::py {
namespace {

using schema::Omission;

// Records that Python code may construct; the others come only from library
// results.
using Constructible = schema::TypeList<Rect, SignalInput, FaceInput, SessionInput,
                                       SessionConfig, BufferMetadata>;
// Session results, whose attributes are read-only. Planner and registry
// results stay writable so that a caller can adjust, for example, a
// BufferConfig before building a planner.
using ReadOnly = schema::TypeList<SessionResult, WaveformResult, VitalResult, FaceResult>;

template <class R, std::size_t I>
constexpr const auto& field_at = std::get<I>(schema::Record<R>::fields);

template <class R, std::size_t I>
using FieldType = typename std::remove_cvref_t<decltype(field_at<R, I>)>::Type;

template <class R, std::size_t I>
PyObject* read_field(PyObject* self, void*) {
  return guarded(
      [&] { return Conv<FieldType<R, I>>::to(value_of<R>(self).*(field_at<R, I>.member)); });
}

template <class R, std::size_t I>
int write_field(PyObject* self, PyObject* value, void*) {
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
  }
  return guarded([&] {
    FieldType<R, I> converted{};
    if (!convert_named(field_at<R, I>.name.data(), value, converted)) return -1;
    value_of<R>(self).*(field_at<R, I>.member) = std::move(converted);
    return 0;
  });
}

// A constructor argument for field I, converted straight into the record.
template <class R, std::size_t I>
bool assign_field(R& record, PyObject* value) {
  return convert_named(field_at<R, I>.name.data(), value, record.*(field_at<R, I>.member));
}

// Field indices in constructor order: required fields, then the others.
template <class R>
constexpr auto constructor_order = [] {
  constexpr std::size_t n = schema::field_count<R>;
  std::array<Omission, n> omissions{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((omissions[I] = field_at<R, I>.omission), ...);
  }(std::make_index_sequence<n>{});
  std::array<std::size_t, n> order{};
  std::size_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (omissions[i] == Omission::Required) order[next++] = i;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (omissions[i] != Omission::Required) order[next++] = i;
  }
  return order;
}();

// Constructor parameters, named as the fields, in constructor order.
template <class R>
constexpr auto constructor_params = [] {
  constexpr std::size_t n = schema::field_count<R>;
  std::array<Param, n> fields{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((fields[I] = Param{field_at<R, I>.name.data(),
                        field_at<R, I>.omission == Omission::Required ? kRequired : kNoneDefault}),
     ...);
  }(std::make_index_sequence<n>{});
  std::array<Param, n> params{};
  for (std::size_t k = 0; k < n; ++k) params[k] = fields[constructor_order<R>[k]];
  return params;
}();

// "(model_name, ..., return_waveforms=None, estimate_rolling_vitals=None)"
template <class R>
std::string constructor_signature() {
  return parameter_list(constructor_params<R>);
}

template <class R>
const std::string& qualified_name() {
  static const std::string name = "orvane_core." + std::string(schema::Record<R>::name);
  return name;
}

template <class R>
PyObject* construct(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
  static const std::string callable = std::string(schema::Record<R>::name) + ".__new__()";
  const Signature signature{callable.c_str(), constructor_params<R>};
  return call_bound(signature, args, kwargs, [&](const Args& bound) -> PyObject* {
    R record{};
    bool ok = true;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      // Parameter K fills field constructor_order<R>[K]; an omitted optional
      // stays at its default.
      ((ok = ok && (!bound.supplied(K) ||
                    assign_field<R, constructor_order<R>[K]>(record, bound.supplied(K)))),
       ...);
    }(std::make_index_sequence<schema::field_count<R>>{});
    if (!ok) return nullptr;
    return new_instance_of<R>(reinterpret_cast<PyObject*>(cls), std::move(record));
  });
}

// ---- Representations --------------------------------------------------------

void append_fixed2(std::string& text, float v) {
  if (std::isnan(v)) {
    text += "NaN";
    return;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(v));  // inf, -inf as such
  text += buffer;
}

PyObject* rect_repr(PyObject* self) {
  return guarded([&] {
    const Rect& r = value_of<Rect>(self);
    std::string text = "Rect(x=";
    append_fixed2(text, r.x);
    text += ", y=";
    append_fixed2(text, r.y);
    text += ", w=";
    append_fixed2(text, r.width);
    text += ", h=";
    append_fixed2(text, r.height);
    text += ')';
    return Conv<std::string>::to(text);
  });
}

PyObject* vital_info_repr(PyObject* self) {
  return guarded([&] {
    const VitalInfo& v = value_of<VitalInfo>(self);
    return Conv<std::string>::to("VitalInfo(id='" + v.id + "', name='" + v.display_name + "')");
  });
}

template <class R>
constexpr reprfunc repr_of = nullptr;
template <>
constexpr reprfunc repr_of<Rect> = rect_repr;
template <>
constexpr reprfunc repr_of<VitalInfo> = vital_info_repr;

// Freed session results leave their storage to the next process call.
template <class R>
constexpr destructor dealloc_of = dealloc_instance<R>;
template <>
constexpr destructor dealloc_of<SessionResult> = dealloc_session_result;

template <class R>
void* new_function() {
  if constexpr (Constructible::contains<R>) {
    return reinterpret_cast<void*>(construct<R>);
  } else {
    return reinterpret_cast<void*>(no_constructor);
  }
}

template <class R>
PyObject* build() {
  constexpr bool writable = !ReadOnly::contains<R>;
  // The attribute table must outlive the class: one per record type.
  static PyGetSetDef attributes[schema::field_count<R> + 1] = {};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((attributes[I] = {field_at<R, I>.name.data(), read_field<R, I>,
                       writable ? write_field<R, I> : nullptr, nullptr, nullptr}),
     ...);
  }(std::make_index_sequence<schema::field_count<R>>{});
  std::vector<PyType_Slot> slots = {
      // Frees the record (a session result's storage may be kept for the next
      // call), the memory and the instance's reference to its class.
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_of<R>)},
      // Converts the constructor arguments, or refuses construction.
      {Py_tp_new, new_function<R>()},
      // Copy-out reads and converting writes of the fields.
      {Py_tp_getset, attributes},
  };
  if constexpr (repr_of<R> != nullptr) {
    slots.push_back({Py_tp_repr, reinterpret_cast<void*>(repr_of<R>)});  // also str()
  }
  const std::string signature = constructor_signature<R>();
  const char* name = qualified_name<R>().c_str();
  PyObject* cls = build_class(
      name, sizeof(Instance<R>),
      class_doc(name, Constructible::contains<R> ? signature.c_str() : nullptr,
                schema::Record<R>::doc),
      std::move(slots));
  return keep_class<R>(cls);
}

}  // namespace

PyObject* build_record_class_named(std::string_view name) {
  return build_named<schema::Record>(RecordTypes{}, name, []<typename R>() { return build<R>(); });
}

}  // namespace orvane::py

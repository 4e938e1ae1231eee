// SPDX-License-Identifier: Apache-2.0
// How every type that crosses the C boundary is handled. Records and
// enumerations come from their schema (types/schema.hpp), objects are named
// here; the codec derives lifting and lowering from these lists and the
// interface description derives its blobs from them, so a field added or
// renamed in the schema changes the byte format, the blobs and their
// checksums together.
//
// Fields and variants are serialised in schema order, and variant numbers
// count from 1 in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "types/schema.hpp"
#include "types/types.hpp"

namespace orvane {
class Session;
class BufferPlanner;
}  // namespace orvane

namespace orvane::ffi {

// Records and enumerations are described by their schema; objects here.
using schema::Enumeration;
using schema::Omission;
using schema::Record;

// Specialised below: name and doc.
template <class T>
struct Object;

template <class T>
concept IsRecord = requires { Record<T>::fields; };
template <class T>
concept IsEnumeration = requires { Enumeration<T>::variants; };

// A counted reference to an object, as a constructor's result.
template <class T>
struct Handle {};

template <class T>
constexpr std::size_t variant_count() {
  return schema::variant_count<T>;
}

// Index (from 0) of the variant a value holds, and a value of variant i with
// a zero payload.
template <IsEnumeration T>
constexpr std::size_t variant_index(const T& value) {
  if constexpr (std::is_enum_v<T>) {
    return static_cast<std::size_t>(value);
  } else {
    return static_cast<std::size_t>(value.kind);
  }
}

template <IsEnumeration T>
constexpr T with_variant(std::size_t index) {
  if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(index);
  } else {
    T value{};
    value.kind = static_cast<decltype(value.kind)>(index);
    return value;
  }
}

// ---- Objects ------------------------------------------------------------------

template <>
struct Object<Session> {
  static constexpr std::string_view name = "Session";
  static constexpr std::string_view doc = descriptions::Session;
};

template <>
struct Object<BufferPlanner> {
  static constexpr std::string_view name = "BufferPlanner";
  static constexpr std::string_view doc = descriptions::BufferPlanner;
};

// ---- Shapes ----------------------------------------------------------------
// Every type that crosses the boundary falls into exactly one shape; the
// codec and the interface description both dispatch on it.

enum class Shape {
  U32, U64, F32, F64, Bool, String,
  Optional, List, Map, Record, Enumeration, Object, Nothing,
};

template <class T>
struct ShapeOf;
template <> struct ShapeOf<std::uint32_t> { static constexpr Shape value = Shape::U32; };
template <> struct ShapeOf<std::uint64_t> { static constexpr Shape value = Shape::U64; };
template <> struct ShapeOf<float> { static constexpr Shape value = Shape::F32; };
template <> struct ShapeOf<double> { static constexpr Shape value = Shape::F64; };
template <> struct ShapeOf<bool> { static constexpr Shape value = Shape::Bool; };
template <> struct ShapeOf<std::string> { static constexpr Shape value = Shape::String; };
template <> struct ShapeOf<void> { static constexpr Shape value = Shape::Nothing; };
template <class T>
struct ShapeOf<std::optional<T>> {
  static constexpr Shape value = Shape::Optional;
  using Inner = T;
};
template <class T>
struct ShapeOf<std::vector<T>> {
  static constexpr Shape value = Shape::List;
  using Inner = T;
};
template <class T>
struct ShapeOf<std::map<std::string, T>> {
  static constexpr Shape value = Shape::Map;
  using Inner = T;
};
template <class T>
struct ShapeOf<Handle<T>> {
  static constexpr Shape value = Shape::Object;
  using Inner = T;
};
template <IsRecord T> struct ShapeOf<T> { static constexpr Shape value = Shape::Record; };
template <IsEnumeration T> struct ShapeOf<T> { static constexpr Shape value = Shape::Enumeration; };

template <class T>
inline constexpr Shape shape_of = ShapeOf<T>::value;

// The element type of an optional, list or map (map keys are always strings).
template <class T>
using inner_t = typename ShapeOf<T>::Inner;

}  // namespace orvane::ffi

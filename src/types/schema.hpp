// SPDX-License-Identifier: Apache-2.0
// The published shape of every record and enumeration, written down once.
//
// For each record: its name, its one-line description and its fields in
// declaration order, each with the name both faces publish, a pointer to the
// member and what a constructor may do when the field is left out. For each
// enumeration: its name, description and variants in declaration order, with
// the payload fields that a variant carries.
//
// Both faces are derived from these lists. The C ABI serialises fields and
// numbers variants in list order and describes them in its interface blobs;
// the Python module builds its attribute tables, constructor signatures and
// enumeration members from them. A field renamed or added here therefore
// changes the byte format, the blobs and their checksums, the Python classes
// and (through the stub check) the type stub together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "types/types.hpp"

namespace orvane::schema {

template <typename... Ts>
struct TypeList {
  template <typename T>
  static constexpr bool contains = (std::is_same_v<T, Ts> || ...);
};

// What a constructor does with a field its caller leaves out.
enum class Omission : std::uint8_t {
  Required,    // nothing: every constructor takes the field
  NoneInPython,  // Python's constructor defaults it to None; C hosts always pass it
  Absent,      // every face defaults it to absent, and the C interface publishes that default
};

// One field of a record or of an enumeration variant's payload.
template <class Owner, class T>
struct Field {
  using Type = T;
  std::string_view name;  // a string literal, so also a C string
  T Owner::*member;
  Omission omission = Omission::Required;
};

template <class Owner, class T>
constexpr Field<Owner, T> field(std::string_view name, T Owner::*member,
                                Omission omission = Omission::Required) {
  return {name, member, omission};
}

template <class... Fields>
struct Variant {
  std::string_view name;  // a string literal
  std::string_view doc;
  std::tuple<Fields...> fields;
};

template <class... Fields>
constexpr Variant<Fields...> variant(std::string_view name, std::string_view doc = {},
                                     Fields... fields) {
  return {name, doc, {fields...}};
}

// Specialised below: `name`, `doc` and `fields` (records), `name`, `doc` and
// `variants` (enumerations).
template <class T>
struct Record;
template <class T>
struct Enumeration;

// Every record that crosses the boundary.
using RecordTypes =
    TypeList<Rect, FaceInput, SignalInput, SessionInput, SessionConfig, VitalResult,
             WaveformResult, FaceResult, SessionResult, VitalInfo, BufferConfig, BufferMetadata,
             BufferAction, InferenceCommand, ExecutionPlan>;

template <class T>
constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

template <class T>
constexpr std::size_t variant_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Enumeration<T>::variants)>>;

// ---- Records ----------------------------------------------------------------

template <>
struct Record<Rect> {
  static constexpr std::string_view name = "Rect";
  static constexpr std::string_view doc = "A simple bounding box definition.";
  static constexpr auto fields = std::tuple{
      field("x", &Rect::x), field("y", &Rect::y), field("width", &Rect::width),
      field("height", &Rect::height)};
};

template <>
struct Record<FaceInput> {
  static constexpr std::string_view name = "FaceInput";
  static constexpr std::string_view doc =
      "Input payload representing tracked face bounding boxes over a sequence of frames.";
  static constexpr auto fields = std::tuple{field("coordinates", &FaceInput::coordinates),
                                            field("confidence", &FaceInput::confidence)};
};

template <>
struct Record<SignalInput> {
  static constexpr std::string_view name = "SignalInput";
  static constexpr std::string_view doc =
      "A generic wrapper for a single physical signal and its corresponding confidence array.";
  static constexpr auto fields =
      std::tuple{field("data", &SignalInput::data), field("confidence", &SignalInput::confidence)};
};

template <>
struct Record<SessionInput> {
  static constexpr std::string_view name = "SessionInput";
  static constexpr std::string_view doc =
      "The core batch input object submitted to the session engine for processing.";
  static constexpr auto fields =
      std::tuple{field("face", &SessionInput::face), field("signals", &SessionInput::signals),
                 field("timestamp", &SessionInput::timestamp)};
};

// Python's constructor takes the required fields first, then the two that it
// may default to None; C hosts pass every field, and only the last has a
// published default.
template <>
struct Record<SessionConfig> {
  static constexpr std::string_view name = "SessionConfig";
  static constexpr std::string_view doc = "Configuration for initializing a Orvane session.";
  static constexpr auto fields = std::tuple{
      field("model_name", &SessionConfig::model_name),
      field("supported_vitals", &SessionConfig::supported_vitals),
      field("return_waveforms", &SessionConfig::return_waveforms, Omission::NoneInPython),
      field("fps_target", &SessionConfig::fps_target),
      field("input_size", &SessionConfig::input_size),
      field("n_inputs", &SessionConfig::n_inputs),
      field("roi_method", &SessionConfig::roi_method),
      field("estimate_rolling_vitals", &SessionConfig::estimate_rolling_vitals,
            Omission::Absent)};
};

template <>
struct Record<VitalResult> {
  static constexpr std::string_view name = "VitalResult";
  static constexpr std::string_view doc = "Derived scalar physiological value.";
  static constexpr auto fields =
      std::tuple{field("value", &VitalResult::value), field("confidence", &VitalResult::confidence),
                 field("unit", &VitalResult::unit), field("note", &VitalResult::note)};
};

template <>
struct Record<WaveformResult> {
  static constexpr std::string_view name = "WaveformResult";
  static constexpr std::string_view doc =
      "Derived continuous waveform data alongside unit metadata.";
  static constexpr auto fields = std::tuple{
      field("data", &WaveformResult::data), field("confidence", &WaveformResult::confidence),
      field("unit", &WaveformResult::unit), field("note", &WaveformResult::note)};
};

template <>
struct Record<FaceResult> {
  static constexpr std::string_view name = "FaceResult";
  static constexpr std::string_view doc = "Filtered/smoothed output face coordinates.";
  static constexpr auto fields = std::tuple{field("coordinates", &FaceResult::coordinates),
                                            field("confidence", &FaceResult::confidence),
                                            field("note", &FaceResult::note)};
};

template <>
struct Record<SessionResult> {
  static constexpr std::string_view name = "SessionResult";
  static constexpr std::string_view doc =
      "The final payload aggregated from a session processing tick.";
  static constexpr auto fields = std::tuple{
      field("timestamp", &SessionResult::timestamp), field("face", &SessionResult::face),
      field("waveforms", &SessionResult::waveforms), field("vitals", &SessionResult::vitals),
      field("rolling_vitals", &SessionResult::rolling_vitals), field("fps", &SessionResult::fps),
      field("message", &SessionResult::message)};
};

template <>
struct Record<VitalInfo> {
  static constexpr std::string_view name = "VitalInfo";
  static constexpr std::string_view doc =
      "Extracted UI/display properties for a specific vital sign.";
  static constexpr auto fields = std::tuple{
      field("id", &VitalInfo::id),
      field("display_name", &VitalInfo::display_name),
      field("short_name", &VitalInfo::short_name),
      field("unit", &VitalInfo::unit),
      field("color", &VitalInfo::color),
      field("emoji", &VitalInfo::emoji),
      field("min_value", &VitalInfo::min_value),
      field("max_value", &VitalInfo::max_value),
      field("min_window_seconds", &VitalInfo::min_window_seconds),
      field("preferred_window_seconds", &VitalInfo::preferred_window_seconds)};
};

template <>
struct Record<BufferConfig> {
  static constexpr std::string_view name = "BufferConfig";
  static constexpr std::string_view doc =
      "Capacity constraints and threshold configuration for buffers.";
  static constexpr auto fields = std::tuple{
      field("min_no_state", &BufferConfig::min_no_state),
      field("min_with_state", &BufferConfig::min_with_state),
      field("stream_max", &BufferConfig::stream_max), field("file_max", &BufferConfig::file_max),
      field("overlap", &BufferConfig::overlap)};
};

template <>
struct Record<BufferMetadata> {
  static constexpr std::string_view name = "BufferMetadata";
  static constexpr std::string_view doc =
      "Identifiable state metadata attached to a specific processing buffer.";
  static constexpr auto fields = std::tuple{
      field("id", &BufferMetadata::id), field("roi", &BufferMetadata::roi),
      field("count", &BufferMetadata::count), field("created_at", &BufferMetadata::created_at),
      field("last_seen", &BufferMetadata::last_seen)};
};

template <>
struct Record<BufferAction> {
  static constexpr std::string_view name = "BufferAction";
  static constexpr std::string_view doc =
      "The concrete instruction resulting from evaluating a target.";
  static constexpr auto fields =
      std::tuple{field("action", &BufferAction::action),
                 field("matched_id", &BufferAction::matched_id), field("roi", &BufferAction::roi)};
};

template <>
struct Record<InferenceCommand> {
  static constexpr std::string_view name = "InferenceCommand";
  static constexpr std::string_view doc =
      "Command returned by the BufferPlanner indicating how many frames to extract.";
  static constexpr auto fields = std::tuple{field("buffer_id", &InferenceCommand::buffer_id),
                                            field("take_count", &InferenceCommand::take_count),
                                            field("keep_count", &InferenceCommand::keep_count)};
};

template <>
struct Record<ExecutionPlan> {
  static constexpr std::string_view name = "ExecutionPlan";
  static constexpr std::string_view doc =
      "Aggregated output from the BufferPlanner dictating next steps for all buffers.";
  static constexpr auto fields =
      std::tuple{field("command", &ExecutionPlan::command),
                 field("buffers_to_drop", &ExecutionPlan::buffers_to_drop)};
};

// ---- Enumerations -------------------------------------------------------------
// Variant i (from 0) of the list is the C++ enumerator with value i, or the
// `kind` i of a tagged value.

template <>
struct Enumeration<BufferActionType> {
  static constexpr std::string_view name = "BufferActionType";
  static constexpr std::string_view doc = "Action to be taken on a target ROI after evaluation.";
  static constexpr auto variants =
      std::tuple{variant("Create"), variant("KeepAlive"), variant("Ignore")};
};

template <>
struct Enumeration<InferenceMode> {
  static constexpr std::string_view name = "InferenceMode";
  static constexpr std::string_view doc = "Operational paradigm dictating buffer fill limits.";
  static constexpr auto variants = std::tuple{variant("Stream"), variant("File")};
};

template <>
struct Enumeration<FaceDetector> {
  static constexpr std::string_view name = "FaceDetector";
  static constexpr std::string_view doc =
      "The origin detector format of the incoming bounding box.";
  static constexpr auto variants = std::tuple{variant("Default"), variant("AppleVision")};
};

template <>
struct Enumeration<RoiMethod> {
  static constexpr std::string_view name = "RoiMethod";
  static constexpr std::string_view doc =
      "Pre-defined and custom methods for extracting physical ROIs from a base face bounding box.";
  static constexpr auto variants = std::tuple{
      variant("Face"), variant("Forehead"), variant("UpperBody"), variant("UpperBodyCropped"),
      variant("Custom", "", field("left", &RoiMethod::left), field("top", &RoiMethod::top),
              field("right", &RoiMethod::right), field("bottom", &RoiMethod::bottom))};
};

template <>
struct Enumeration<WaveformMode> {
  static constexpr std::string_view name = "WaveformMode";
  static constexpr std::string_view doc =
      "Dictates how the session should prune state and yield output waveforms.";
  static constexpr auto variants = std::tuple{
      variant("Incremental", "Returns only newly added frames, discarding older history."),
      variant("Windowed", "Returns a fixed trailing window of data (in seconds).",
              field("seconds", &WaveformMode::seconds)),
      variant("Global", "Returns the entire history and disables state pruning.")};
};

// Every record's field list must name each of its members: a member added
// without a row would cross neither face. The member count is the longest
// brace initialiser the aggregate accepts, one convertible-to-anything value
// per member.
namespace detail {

struct AnyMember {
  template <class T>
  operator T() const;  // never defined: only asked about in requires-expressions
};

template <class T, std::size_t... I>
constexpr bool initialisable_from(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), AnyMember{})...}; };
}

template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (initialisable_from<T>(std::make_index_sequence<N + 1>{})) {
    return member_count<T, N + 1>();
  } else {
    return N;
  }
}

template <class T>
struct ListsEveryMember {
  static_assert(std::is_aggregate_v<T>, "a record is a plain aggregate");
  static_assert(member_count<T>() == field_count<T>,
                "this record has a member that its schema field list does not name");
  static constexpr bool value = true;
};

template <class... Ts>
constexpr bool every_record_lists_every_member(TypeList<Ts...>) {
  return (ListsEveryMember<Ts>::value && ...);
}

}  // namespace detail

static_assert(detail::every_record_lists_every_member(RecordTypes{}));

// Every enumerator list above must match its C++ enumeration one to one.
static_assert(variant_count<BufferActionType> ==
              static_cast<std::size_t>(BufferActionType::Ignore) + 1);
static_assert(variant_count<InferenceMode> == static_cast<std::size_t>(InferenceMode::File) + 1);
static_assert(variant_count<FaceDetector> ==
              static_cast<std::size_t>(FaceDetector::AppleVision) + 1);
static_assert(variant_count<RoiMethod> == static_cast<std::size_t>(RoiMethod::Kind::Custom) + 1);
static_assert(variant_count<WaveformMode> ==
              static_cast<std::size_t>(WaveformMode::Kind::Global) + 1);

}  // namespace orvane::schema

// SPDX-License-Identifier: Apache-2.0
// The twelve operations of the C interface, one descriptor each: kind, name,
// argument names and types (in parameter order), result type, published
// documentation, and how to call the core. The entry points, their
// conversion-failure messages and the interface-description blobs all read
// these descriptors, so an argument's name is written exactly once.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "buffers/planner.hpp"
#include "ffi/describe.hpp"
#include "geometry/geometry.hpp"
#include "registry/registry.hpp"
#include "state/session.hpp"
#include "types/types.hpp"

namespace orvane::ffi::ops {

// Describe tells an operation descriptor apart from other items by this member: Function writes
// item code 0 with module and name, while Method writes 1 and Constructor writes 7, both adding
// the Object's name between the module and the operation name.
enum class Kind { Function, Method, Constructor };

// ---- Functions ------------------------------------------------------------------

struct CalculateRoi {
  static constexpr Kind kind = Kind::Function;
  static constexpr std::string_view name = "calculate_roi";
  using Args =
      std::tuple<Rect, RoiMethod, FaceDetector, std::optional<float>, std::optional<float>, bool>;
  // write_signature writes the count byte from arg_names.size() but loops over the Args tuple,
  // pairing arg_names[I] with the I-th type, so both must have the same length and order, or the
  // blob's count disagrees with its entries or the constant evaluation fails.
  static constexpr std::array<std::string_view, 6> arg_names = {
      "face", "method", "detector", "container_width", "container_height", "force_even"};
  using Result = Rect;
  // Written by BlobWriter::doc with a two-byte little-endian length, so text over 65535 bytes
  // fails the constant evaluation; the same string is published to hosts, so editing it changes
  // this item's blob and checksum.
  static constexpr std::string_view doc =
      "Calculates the Region of Interest (ROI) based on a detected face rectangle.\n\n"
      "# Arguments\n"
      "* `face` - The base bounding box of the detected face.\n"
      "* `method` - The extraction method determining the offset values.\n"
      "* `detector` - The type of face detector used.\n"
      "* `container_width` - Optional maximum width boundary to clip the ROI.\n"
      "* `container_height` - Optional maximum height boundary to clip the ROI.\n"
      "* `force_even` - If true, ensures the resulting ROI has even width and height.\n\n"
      "# Returns\n"
      "A `Rect` representing the calculated ROI.";
  // Parameters follow the Args order; class types arrive by const reference and the call forwards
  // them to the core unchanged.
  static Rect call(const Rect& face, const RoiMethod& method, FaceDetector detector,
                   std::optional<float> container_width, std::optional<float> container_height,
                   bool force_even) {
    return calculate_roi(face, method, detector, container_width, container_height, force_even);
  }
};

// Its BufferConfig result is the same type BufferPlannerNew takes, so a host can feed one into the
// other.
struct ComputeBufferConfig {
  static constexpr Kind kind = Kind::Function;
  static constexpr std::string_view name = "compute_buffer_config";
  using Args = std::tuple<SessionConfig>;
  static constexpr std::array<std::string_view, 1> arg_names = {"config"};
  using Result = BufferConfig;
  // An empty doc still writes two zero length bytes, the blob's form for no documentation.
  static constexpr std::string_view doc = "";
  static BufferConfig call(const SessionConfig& config) { return compute_buffer_config(config); }
};

struct ComputeIou {
  static constexpr Kind kind = Kind::Function;
  static constexpr std::string_view name = "compute_iou";
  using Args = std::tuple<Rect, Rect>;
  static constexpr std::array<std::string_view, 2> arg_names = {"a", "b"};
  using Result = float;
  static constexpr std::string_view doc =
      "Computes the Intersection over Union (IoU) of two rectangles.\n\n"
      "# Arguments\n"
      "* `a` - First rectangle.\n"
      "* `b` - Second rectangle.\n\n"
      "# Returns\n"
      "The IoU ratio as a float between 0.0 and 1.0.";
  // The result is a plain float, described in the blob as type code 8.
  static float call(const Rect& a, const Rect& b) { return compute_iou(a, b); }
};

// Result is optional, so its blob type is code 12 followed by the record VitalInfo (code 13,
// module, name).
struct GetVitalInfo {
  static constexpr Kind kind = Kind::Function;
  static constexpr std::string_view name = "get_vital_info";
  using Args = std::tuple<std::string>;
  static constexpr std::array<std::string_view, 1> arg_names = {"vital_id"};
  using Result = std::optional<VitalInfo>;
  static constexpr std::string_view doc = "";
  static std::optional<VitalInfo> call(const std::string& vital_id) {
    return get_vital_info(vital_id);
  }
};

// min_overlap_pct is a fraction, per the published doc, and is passed straight to the core without
// range checks here.
struct IsContained {
  static constexpr Kind kind = Kind::Function;
  static constexpr std::string_view name = "is_contained";
  using Args = std::tuple<Rect, Rect, float>;
  static constexpr std::array<std::string_view, 3> arg_names = {"inner", "outer",
                                                                "min_overlap_pct"};
  using Result = bool;
  static constexpr std::string_view doc =
      "Checks if an inner rectangle is sufficiently contained within an outer rectangle.\n\n"
      "# Arguments\n"
      "* `inner` - The rectangle to check for containment.\n"
      "* `outer` - The boundary rectangle.\n"
      "* `min_overlap_pct` - The minimum required visible fraction of the inner rectangle.\n\n"
      "# Returns\n"
      "`true` if the visible area meets or exceeds `min_overlap_pct`, otherwise `false`.";
  static bool call(const Rect& inner, const Rect& outer, float min_overlap_pct) {
    return is_contained(inner, outer, min_overlap_pct);
  }
};

// ---- Constructors: build Object from the lifted arguments -------------------------

struct SessionNew {
  // Constructors have no call member; the entry point builds Object itself from the lifted
  // arguments and returns a Handle, which the blob describes as an object type.
  static constexpr Kind kind = Kind::Constructor;
  using Object = Session;
  // Constructor items carry "new" as their name, after the object name, in the blob layout of the
  // interface description.
  static constexpr std::string_view name = "new";
  using Args = std::tuple<SessionConfig>;
  static constexpr std::array<std::string_view, 1> arg_names = {"config"};
  using Result = Handle<Session>;
  static constexpr std::string_view doc =
      "Creates a new stateful session using the provided configuration.\n\n"
      "# Arguments\n"
      "* `config` - The configuration parameters dictating target frame rate and model "
      "metadata.\n\n"
      "# Returns\n"
      "A new instance of `Session`.";
};

// Its argument is the BufferConfig that ComputeBufferConfig produces; no documentation is
// published for it.
struct BufferPlannerNew {
  static constexpr Kind kind = Kind::Constructor;
  using Object = BufferPlanner;
  static constexpr std::string_view name = "new";
  using Args = std::tuple<BufferConfig>;
  static constexpr std::array<std::string_view, 1> arg_names = {"config"};
  using Result = Handle<BufferPlanner>;
  static constexpr std::string_view doc = "";
};

// ---- Methods --------------------------------------------------------------------

// What a thread keeps between its Session.process calls: the lifted
// arguments and the result, whose storage the next call fills in place, so
// that a warm live call allocates nothing but the buffer it returns. One set
// per thread serves every session the thread calls, one call at a time (the
// result is lowered before the call returns), as the core's own call storage
// does. After a call that left more than a live stream needs (a long review,
// or a refused batch of absurd size) the storage is let go.
struct SessionProcessStorage {
  // Same tuple type as SessionProcess::Args, so the thread's lifted arguments can be filled in
  // place and reused across calls.
  std::tuple<SessionInput, WaveformMode> args;
  SessionResult result;

  // thread_local gives each thread its own set, built on first use and destroyed at thread exit,
  // so no lock guards it; one thread makes one call at a time.
  static SessionProcessStorage& of_this_thread() {
    thread_local SessionProcessStorage storage;
    return storage;
  }

  // Assigning a fresh default object releases every vector, string and map capacity at once; the
  // next call then allocates from scratch.
  void trim() {
    if (large()) *this = SessionProcessStorage{};
  }

 private:
  // About two minutes at 30 frames per second, in items of any one vector or
  // string, and far more signals than any model outputs.
  static constexpr std::size_t kKeptItems = 4096;
  // A limit on how many signal entries the input map holds, checked against size, unlike the
  // per-item capacity limit.
  static constexpr std::size_t kKeptSignals = 64;

  // Capacity, not size, is checked because capacity is what stays allocated after a call; for
  // example a timestamp vector grown to capacity 4097 makes this true even if the next batch is
  // one frame.
  bool large() const {
    const auto over = [](const auto& v) { return v.capacity() > kKeptItems; };
    const SessionInput& input = std::get<0>(args);
    // More than 64 signal entries counts as large regardless of their lengths, and ends the check
    // before the per-signal scan.
    if (over(input.timestamp) || input.signals.size() > kKeptSignals) return true;
    if (input.face && (over(input.face->coordinates) || over(input.face->confidence))) return true;
    // Each signal's key string and both of its vectors are checked, so one long signal is enough
    // to drop the whole storage.
    for (const auto& [key, signal] : input.signals) {
      if (over(key) || over(signal.data) || over(signal.confidence)) return true;
    }
    // Any rolling_vitals present counts as large, whatever its size, so a result that carried them
    // is always let go.
    if (over(result.timestamp) || over(result.message) || result.rolling_vitals) return true;
    if (result.face && (over(result.face->coordinates) || over(result.face->confidence))) {
      return true;
    }
    // Only waveform data and confidence are checked; the map's own size and ids are not.
    for (const auto& [id, waveform] : result.waveforms) {
      if (over(waveform.data) || over(waveform.confidence)) return true;
    }
    return false;
  }
};

// The only method whose call returns a reference instead of a value, since its result lives in the
// thread's storage.
struct SessionProcess {
  static constexpr Kind kind = Kind::Method;
  using Object = Session;
  static constexpr std::string_view name = "process";
  using Args = std::tuple<SessionInput, WaveformMode>;
  static constexpr std::array<std::string_view, 2> arg_names = {"input", "mode"};
  using Result = SessionResult;
  static constexpr std::string_view doc =
      "Processes a new batch of inputs, updating the session's internal state\n"
      "and returning the calculated vital signs and waveforms.\n\n"
      "# Arguments\n"
      "* `input` - The latest batch of input data (signals, face coordinates, timestamps).\n"
      "* `mode` - The extraction mode dictating the payload size (Incremental, Windowed, or "
      "Global).\n\n"
      "# Returns\n"
      "A `SessionResult` containing the estimated vitals, waveforms, and metadata.";
  using Storage = SessionProcessStorage;
  // Fills the thread's result in place; it is lowered before the next call.
  static const SessionResult& call(Session& session, const SessionInput& input,
                                   const WaveformMode& mode) {
    // The reference returned points into thread storage that the next process call on this thread
    // overwrites, so it must be lowered before that call.
    SessionResult& result = Storage::of_this_thread().result;
    // The core fills result in place, reusing its existing capacity, which is what keeps a warm
    // call from allocating.
    session.process(input, mode, result);
    return result;
  }
};

struct SessionReset {
  static constexpr Kind kind = Kind::Method;
  using Object = Session;
  static constexpr std::string_view name = "reset";
  using Args = std::tuple<>;
  static constexpr std::array<std::string_view, 0> arg_names = {};
  using Result = void;
  static constexpr std::string_view doc =
      "Resets the internal state of the session, clearing all historical buffers.";
  // Takes no arguments beyond the session; its void Result is described as type code 255.
  static void call(Session& session) { session.reset(); }
};

struct BufferPlannerEvaluateTarget {
  static constexpr Kind kind = Kind::Method;
  using Object = BufferPlanner;
  static constexpr std::string_view name = "evaluate_target";
  using Args = std::tuple<Rect, double, std::vector<BufferMetadata>>;
  static constexpr std::array<std::string_view, 3> arg_names = {"target_roi", "timestamp",
                                                                "active_buffers"};
  using Result = BufferAction;
  static constexpr std::string_view doc =
      "Evaluates a target ROI against the list of known active buffers using\n"
      "Intersection over Union (IoU) to maintain spatial consistency.\n\n"
      "# Arguments\n"
      "* `target_roi` - The bounding box of the newly detected subject.\n"
      "* `timestamp` - The current frame's timestamp.\n"
      "* `active_buffers` - Metadata of currently tracked buffers.\n\n"
      "# Returns\n"
      "A `BufferAction` instructing the caller to either append to an existing buffer or "
      "create a new one.";
  // The planner is taken by const reference, so evaluating a target does not change the planner
  // through this call.
  static BufferAction call(const BufferPlanner& planner, const Rect& target_roi, double timestamp,
                           const std::vector<BufferMetadata>& active_buffers) {
    return planner.evaluate_target(target_roi, timestamp, active_buffers);
  }
};

struct BufferPlannerIsReady {
  static constexpr Kind kind = Kind::Method;
  using Object = BufferPlanner;
  static constexpr std::string_view name = "is_ready";
  using Args = std::tuple<std::uint32_t, InferenceMode, bool, bool>;
  // count is a u32, described as type code 2; the two flags are bools, code 10.
  static constexpr std::array<std::string_view, 4> arg_names = {"count", "mode", "has_state",
                                                                "flush"};
  using Result = bool;
  static constexpr std::string_view doc =
      "Determines if a specific buffer is actionable based on volume and configuration "
      "constraints.";
  static bool call(const BufferPlanner& planner, std::uint32_t count, InferenceMode mode,
                   bool has_state, bool flush) {
    // Arguments are forwarded in Args order to the core's is_ready.
    return planner.is_ready(count, mode, has_state, flush);
  }
};

struct BufferPlannerPoll {
  static constexpr Kind kind = Kind::Method;
  using Object = BufferPlanner;
  static constexpr std::string_view name = "poll";
  using Args = std::tuple<std::vector<BufferMetadata>, double, InferenceMode, bool, bool>;
  static constexpr std::array<std::string_view, 5> arg_names = {
      "active_buffers", "current_time", "mode", "has_state", "flush"};
  using Result = ExecutionPlan;
  static constexpr std::string_view doc =
      "Determines which buffer (if any) is ready for inference execution, and identifies\n"
      "stale buffers that should be dropped from memory.\n\n"
      "# Arguments\n"
      "* `active_buffers` - Metadata of currently tracked buffers.\n"
      "* `current_time` - The current execution timestamp.\n"
      "* `mode` - The operational mode (Stream or File).\n"
      "* `has_state` - Whether the engine has warmed up with prior state.\n"
      "* `flush` - If true, forces the consumption of the buffer regardless of capacity "
      "limits.\n\n"
      "# Returns\n"
      "An `ExecutionPlan` containing an optional command to execute inference, and a list of "
      "buffer IDs to drop.";
  static ExecutionPlan call(const BufferPlanner& planner,
                            const std::vector<BufferMetadata>& active_buffers, double current_time,
                            InferenceMode mode, bool has_state, bool flush) {
    // Returns the ExecutionPlan by value; unlike SessionProcess, nothing is kept in thread storage
    // between poll calls.
    return planner.poll(active_buffers, current_time, mode, has_state, flush);
  }
};

}  // namespace orvane::ffi::ops

// SPDX-License-Identifier: Apache-2.0
// The module's functions.
//
// Each reads top to bottom in the same order: bind and convert every
// argument (parameter order, first failure ends the call), take the data of
// array arguments as contiguous blocks, resolve names, call the library, and
// convert the result. Settings that the Python signatures do not offer are
// fixed here, the bands and resolutions being those of the catalogue
// (signal/settings.hpp):
//   heart rate:        periodogram, heart-rate resolution and band
//   respiratory rate:  periodogram, respiratory-rate resolution and band
//   HRV from a signal: no timestamps, beats in the heart-rate band
//   peaks:             the detector's defaults, pre-smoothing on
// Detections are lists of fractional sample positions; position x becomes a
// peak at index floor(x) (saturating, NaN and negatives give 0) with
// amplitude 1.
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buffers/planner.hpp"
#include "geometry/geometry.hpp"
#include "python/binder.hpp"
#include "python/class_builder.hpp"
#include "python/functions.hpp"
#include "python/rolling_by_name.hpp"
#include "registry/registry.hpp"
#include "signal/fft.hpp"
#include "signal/filters.hpp"
#include "signal/hrv.hpp"
#include "signal/peaks.hpp"
#include "signal/rate.hpp"
#include "signal/settings.hpp"
#include "types/numeric.hpp"

namespace orvane::py {
namespace {

using Detections = std::vector<std::vector<float>>;

// Builds one PeakSequence per input list, in the same order and even when a list is empty, so
// sequence counts match what Python passed. Each position keeps its fractional value and gains an
// integer index and unit amplitude; for example 12.7 becomes Peak{12, 12.7, 1.0}.
std::vector<PeakSequence> to_sequences(const Detections& detections) {
  std::vector<PeakSequence> sequences;
  sequences.reserve(detections.size());
  for (const std::vector<float>& positions : detections) {
    PeakSequence& sequence = sequences.emplace_back();
    sequence.reserve(positions.size());
    for (float x : positions) sequence.push_back(Peak{to_u64(std::floor(x)), x, 1.0f});
  }
  return sequences;
}

// Turns an argument that Python left as None into an empty span, so the library sees "not given"
// as zero elements. The span views the vector inside the optional, so the optional must outlive
// the call that reads the span; the callers' lambda locals do.
template <typename T>
std::span<const T> given_or_empty(const std::optional<std::vector<T>>& values) {
  return values ? std::span<const T>(*values) : std::span<const T>();
}

// Sets ValueError and returns nullptr, so a caller can end its call with a single return
// statement. The text is copied into a std::string to hand PyErr_SetString a null-terminated
// string.
PyObject* hrv_metric_error() {
  PyErr_SetString(PyExc_ValueError, std::string(kInvalidHrvMetric).c_str());
  return nullptr;
}

// The tuple (values, confidences), or the refusal of the rolling estimator:
// ValueError for names it cannot use, MemoryError for a frame count that
// cannot be allocated.
PyObject* rolling_result(const RollingOutcome& outcome) {
  // Maps each RollingError to a result. Only None builds the (values, confidences) tuple; every
  // other case sets an exception and returns nullptr.
  switch (outcome.error) {
    case RollingError::None:
      return Conv<std::pair<std::vector<float>, std::vector<float>>>::to(
          {outcome.values, outcome.confidences});
    case RollingError::TooLarge:
      PyErr_SetString(PyExc_MemoryError, outcome.message.c_str());
      return nullptr;
    case RollingError::UnknownName:
    case RollingError::NoDerivations:
    case RollingError::InvalidMetric:
      PyErr_SetString(PyExc_ValueError, outcome.message.c_str());
      return nullptr;
  }
  // Reached only for an error value that none of the cases above handle. It ends the process
  // instead of returning to Python without an exception set.
  fatal("unknown rolling estimator outcome", __FILE__, __LINE__);
}

// ---- Signatures -------------------------------------------------------------

constexpr Param kSignalFsParams[] = {{"signal"}, {"fs"}};
// The signature text doubles as the function's name: module_functions takes everything before the
// first '(' as the name registered with the interpreter.
constexpr Signature kEstimateHeartRate = {"estimate_heart_rate()", kSignalFsParams};
constexpr Signature kEstimateRespiratoryRate = {"estimate_respiratory_rate()", kSignalFsParams};

// Parameters with kNoneDefault are optional. They are read into std::optional variables and reach
// the library as empty spans when absent.
constexpr Param kRateFromDetectionsParams[] = {
    {"sequences"}, {"fs"}, {"timestamps", kNoneDefault}, {"confidence", kNoneDefault}};
constexpr Signature kEstimateRateFromDetections = {"estimate_rate_from_detections()",
                                                   kRateFromDetectionsParams};

// The order here fixes the indices used by a.get in rolling(): 2 is the vital name and 3 the frame
// count.
constexpr Param kRollingRateParams[] = {{"sequences"},
                                        {"fs"},
                                        {"vital_name"},
                                        {"total_frames"},
                                        {"timestamps", kNoneDefault},
                                        {"confidence", kNoneDefault}};
constexpr Signature kEstimateRollingRate = {"estimate_rolling_rate_from_detections()",
                                            kRollingRateParams};

// Unlike the detection functions, confidence is required here and read as an array. Only rate_hint
// may be omitted.
constexpr Param kHrvMetricParams[] = {
    {"signal"}, {"fs"}, {"metric_name"}, {"confidence"}, {"rate_hint", kNoneDefault}};
constexpr Signature kEstimateHrvMetric = {"estimate_hrv_metric()", kHrvMetricParams};

constexpr Param kHrvFromDetectionsParams[] = {{"sequences"},
                                              {"fs"},
                                              {"metric_name"},
                                              {"timestamps", kNoneDefault},
                                              {"confidence", kNoneDefault}};
constexpr Signature kEstimateHrvFromDetections = {"estimate_hrv_metric_from_detections()",
                                                  kHrvFromDetectionsParams};

constexpr Param kRollingHrvParams[] = {{"sequences"},
                                       {"fs"},
                                       {"metric_name"},
                                       {"total_frames"},
                                       {"timestamps", kNoneDefault},
                                       {"confidence", kNoneDefault}};
constexpr Signature kEstimateRollingHrv = {"estimate_rolling_hrv_metric_from_detections()",
                                           kRollingHrvParams};

// find_peaks' defaults are the detector's own.
constexpr PeakOptions kPeakDefaults{};
// The numeric defaults shown in the signature are read from a default-constructed PeakOptions, the
// same type py_find_peaks starts from.
constexpr Param kFindPeaksParams[] = {
    {"signal"},
    {"fs"},
    {"refine"},
    {"rate_hint", kNoneDefault},
    {"min_rate", number_default(kPeakDefaults.min_rate)},
    {"max_rate", number_default(kPeakDefaults.max_rate)},
    {"detection_threshold", number_default(kPeakDefaults.detection_threshold)},
    {"window_cycles", number_default(kPeakDefaults.window_cycles)},
    {"max_rate_change", number_default(kPeakDefaults.max_rate_change)}};
constexpr Signature kFindPeaks = {"find_peaks()", kFindPeaksParams};

// The detector and force_even defaults here are only text for the signature. The matching starting
// values are set on the locals in py_calculate_roi.
constexpr Param kCalculateRoiParams[] = {{"face"},
                                         {"method"},
                                         {"detector", text_default("...")},
                                         {"container", kNoneDefault},
                                         {"force_even", text_default("False")}};
constexpr Signature kCalculateRoi = {"calculate_roi()", kCalculateRoiParams};

constexpr Param kVitalIdParams[] = {{"vital_id"}};
constexpr Signature kGetVitalInfo = {"get_vital_info()", kVitalIdParams};

constexpr Param kConfigParams[] = {{"config"}};
constexpr Signature kComputeBufferConfig = {"compute_buffer_config()", kConfigParams};

constexpr Param kDetrendLambdaParams[] = {{"fs"}, {"cutoff"}};
constexpr Signature kDetrendLambda = {"detrend_lambda_for_cutoff()", kDetrendLambdaParams};

constexpr Param kMovingAverageParams[] = {{"fs"}, {"cutoff_hz"}, {"force_odd"}};
constexpr Signature kMovingAverageWindow = {"moving_average_window_for_cutoff()",
                                            kMovingAverageParams};

// ---- Rates from a signal ----------------------------------------------------

PyObject* spectral_rate(const Signature& signature, PyObject* args, PyObject* kwargs,
                        float resolution_hz, float min_rate, float max_rate) {
  // Arguments are bound in order, and the first failure returns nullptr. The signal must then
  // yield one contiguous block. The rate is estimated with a periodogram at the given resolution
  // inside [min_rate, max_rate], and the result is returned as (value, confidence).
  return call_bound(signature, args, kwargs, [&](const Args& a) -> PyObject* {
    Float32Array signal;
    float fs = 0;
    if (!a.get(0, signal) || !a.get(1, fs)) return nullptr;
    // An empty result ends the call with nullptr, in the same way as a failed argument.
    const auto samples = signal.contiguous_data();
    if (!samples) return nullptr;
    // Only the method and band are chosen by the caller; the last two arguments are passed empty.
    const RateEstimate rate = estimate_rate(*samples, fs, RateMethod::periodogram(resolution_hz),
                                            min_rate, max_rate, std::nullopt, nullptr);
    return Conv<std::pair<float, float>>::to({rate.value, rate.confidence});
  });
}

// Both signal rate functions share spectral_rate and differ only in their signature and the
// catalogue constants passed in.
PyObject* py_estimate_heart_rate(PyObject*, PyObject* args, PyObject* kwargs) {
  return spectral_rate(kEstimateHeartRate, args, kwargs, kHeartRateResolutionHz,
                       kHeartRateBand.min_rate, kHeartRateBand.max_rate);
}

PyObject* py_estimate_respiratory_rate(PyObject*, PyObject* args, PyObject* kwargs) {
  return spectral_rate(kEstimateRespiratoryRate, args, kwargs, kRespiratoryRateResolutionHz,
                       kRespiratoryRateBand.min_rate, kRespiratoryRateBand.max_rate);
}

// ---- Estimates from detections ----------------------------------------------

PyObject* py_estimate_rate_from_detections(PyObject*, PyObject* args, PyObject* kwargs) {
  // timestamps and confidence may be None. In that case they reach the estimator as empty spans,
  // not as errors.
  return call_bound(kEstimateRateFromDetections, args, kwargs, [&](const Args& a) -> PyObject* {
    Detections detections;
    float fs = 0;
    std::optional<std::vector<double>> timestamps;
    std::optional<std::vector<float>> confidence;
    if (!a.get(0, detections) || !a.get(1, fs) || !a.get(2, timestamps) ||
        !a.get(3, confidence)) {
      return nullptr;
    }
    // The vector built by to_sequences is a temporary that lives until the end of this statement,
    // so the span over it stays valid for the whole call.
    const RateEstimate rate = estimate_rate_from_detections(
        to_sequences(detections), given_or_empty(timestamps), given_or_empty(confidence), fs);
    return Conv<std::pair<float, float>>::to({rate.value, rate.confidence});
  });
}

// Both rolling functions take the same arguments; the estimator differs.
using RollingEstimator = RollingOutcome (*)(std::span<const PeakSequence>, float,
                                            std::string_view, std::uint64_t,
                                            std::span<const double>, std::span<const float>);

// Shared body of both rolling functions. The argument at index 2 is a vital name or an HRV metric
// name depending on the signature. The chosen estimator interprets the name, and rolling_result
// turns its refusal into ValueError or MemoryError.
PyObject* rolling(const Signature& signature, RollingEstimator estimator, PyObject* args,
                  PyObject* kwargs) {
  return call_bound(signature, args, kwargs, [&](const Args& a) -> PyObject* {
    Detections detections;
    float fs = 0;
    std::string name;
    std::uint64_t total_frames = 0;
    std::optional<std::vector<double>> timestamps;
    std::optional<std::vector<float>> confidence;
    if (!a.get(0, detections) || !a.get(1, fs) || !a.get(2, name) || !a.get(3, total_frames) ||
        !a.get(4, timestamps) || !a.get(5, confidence)) {
      return nullptr;
    }
    // The temporaries from to_sequences and given_or_empty live until the full expression ends,
    // which covers both the estimator and the conversion of its outcome.
    return rolling_result(estimator(to_sequences(detections), fs, name, total_frames,
                                    given_or_empty(timestamps), given_or_empty(confidence)));
  });
}

// Passes the rate estimator to the shared rolling body.
PyObject* py_estimate_rolling_rate_from_detections(PyObject*, PyObject* args, PyObject* kwargs) {
  return rolling(kEstimateRollingRate, estimate_rolling_rate_from_detections, args, kwargs);
}

// The signal and confidence arrays must both give contiguous blocks before the metric name is
// parsed. As a result, a conversion failure in either array is reported ahead of an unknown metric
// name, which raises ValueError.
PyObject* py_estimate_hrv_metric(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_bound(kEstimateHrvMetric, args, kwargs, [&](const Args& a) -> PyObject* {
    Float32Array signal;
    float fs = 0;
    std::string metric_name;
    Float32Array confidence;
    std::optional<float> rate_hint;
    if (!a.get(0, signal) || !a.get(1, fs) || !a.get(2, metric_name) || !a.get(3, confidence) ||
        !a.get(4, rate_hint)) {
      return nullptr;
    }
    const auto samples = signal.contiguous_data();
    if (!samples) return nullptr;
    const auto confidences = confidence.contiguous_data();
    if (!confidences) return nullptr;
    const std::optional<HrvMetric> metric = parse_hrv_metric(metric_name);
    if (!metric) return hrv_metric_error();
    // The empty braces take the timestamps position, which the signal form never fills. Beats are
    // searched in the heart-rate band, and rate_hint is passed through as given, possibly empty.
    const auto [value, conf] = estimate_hrv_metric(*samples, *metric, {}, *confidences, fs,
                                                   kHeartRateBand.min_rate,
                                                   kHeartRateBand.max_rate, rate_hint);
    return Conv<std::pair<float, float>>::to({value, conf});
  });
}

// The metric name is parsed only after every argument has bound. A bad name therefore raises
// ValueError only when all conversions have succeeded.
PyObject* py_estimate_hrv_metric_from_detections(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_bound(kEstimateHrvFromDetections, args, kwargs, [&](const Args& a) -> PyObject* {
    Detections detections;
    float fs = 0;
    std::string metric_name;
    std::optional<std::vector<double>> timestamps;
    std::optional<std::vector<float>> confidence;
    if (!a.get(0, detections) || !a.get(1, fs) || !a.get(2, metric_name) ||
        !a.get(3, timestamps) || !a.get(4, confidence)) {
      return nullptr;
    }
    const std::optional<HrvMetric> metric = parse_hrv_metric(metric_name);
    if (!metric) return hrv_metric_error();
    const auto [value, conf] = estimate_hrv_metric_from_detections(
        to_sequences(detections), *metric, given_or_empty(timestamps), given_or_empty(confidence),
        fs);
    return Conv<std::pair<float, float>>::to({value, conf});
  });
}

PyObject* py_estimate_rolling_hrv_metric_from_detections(PyObject*, PyObject* args,
                                                         PyObject* kwargs) {
  // Passes the HRV estimator to the shared rolling body.
  return rolling(kEstimateRollingHrv, estimate_rolling_hrv_metric_from_detections, args, kwargs);
}

// ---- Peaks ------------------------------------------------------------------

PyObject* py_find_peaks(PyObject*, PyObject* args, PyObject* kwargs) {
  // Each of the nine arguments writes straight into its PeakOptions field. The detector's
  // sequences are then flattened into one list of positions, dropping indices, amplitudes and
  // sequence boundaries; for example [[3.2, 9.8], [15.1]] becomes [3.2, 9.8, 15.1].
  return call_bound(kFindPeaks, args, kwargs, [&](const Args& a) -> PyObject* {
    Float32Array signal;
    PeakOptions options;  // defaults of the published signature
    // smooth is not a Python parameter, so it is set before binding, and every call from Python
    // pre-smooths.
    options.smooth = true;
    if (!a.get(0, signal) || !a.get(1, options.fs) || !a.get(2, options.refine) ||
        !a.get(3, options.rate_hint) || !a.get(4, options.min_rate) ||
        !a.get(5, options.max_rate) || !a.get(6, options.detection_threshold) ||
        !a.get(7, options.window_cycles) || !a.get(8, options.max_rate_change)) {
      return nullptr;
    }
    const auto samples = signal.contiguous_data();
    if (!samples) return nullptr;
    std::vector<float> positions;
    for (const PeakSequence& sequence : find_peaks(*samples, options)) {
      for (const Peak& peak : sequence) positions.push_back(peak.position);
    }
    return Conv<std::vector<float>>::to(positions);
  });
}

// ---- Geometry, registry, buffers --------------------------------------------

PyObject* py_calculate_roi(PyObject*, PyObject* args, PyObject* kwargs) {
  // container is optional. When it is None, width and height both stay empty and calculate_roi
  // receives no bounds.
  return call_bound(kCalculateRoi, args, kwargs, [&](const Args& a) -> PyObject* {
    Rect face;
    RoiMethod method;
    FaceDetector detector = FaceDetector::Default;
    std::optional<Container> container;
    bool force_even = false;
    if (!a.get(0, face) || !a.get(1, method) || !a.get(2, detector) || !a.get(3, container) ||
        !a.get(4, force_even)) {
      return nullptr;
    }
    std::optional<float> width, height;
    if (container) {
      width = container->width;
      height = container->height;
    }
    return Conv<Rect>::to(calculate_roi(face, method, detector, width, height, force_even));
  });
}

// The lookup result is converted as an optional, so an unknown id is not turned into an exception
// by this function.
PyObject* py_get_vital_info(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_bound(kGetVitalInfo, args, kwargs, [&](const Args& a) -> PyObject* {
    std::string vital_id;
    if (!a.get(0, vital_id)) return nullptr;
    return Conv<std::optional<VitalInfo>>::to(get_vital_info(vital_id));
  });
}

// Binds a SessionConfig record, passes it to the planner's sizing function and converts the
// resulting BufferConfig back to its Python record.
PyObject* py_compute_buffer_config(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_bound(kComputeBufferConfig, args, kwargs, [&](const Args& a) -> PyObject* {
    SessionConfig config;
    if (!a.get(0, config)) return nullptr;
    return Conv<BufferConfig>::to(compute_buffer_config(config));
  });
}

// ---- Filter sizing ----------------------------------------------------------

PyObject* py_detrend_lambda_for_cutoff(PyObject*, PyObject* args, PyObject* kwargs) {
  // Thin wrapper: two floats in, one float out.
  return call_bound(kDetrendLambda, args, kwargs, [&](const Args& a) -> PyObject* {
    float fs = 0, cutoff = 0;
    if (!a.get(0, fs) || !a.get(1, cutoff)) return nullptr;
    return Conv<float>::to(detrend_lambda_for_cutoff(fs, cutoff));
  });
}

PyObject* py_moving_average_window_for_cutoff(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_bound(kMovingAverageWindow, args, kwargs, [&](const Args& a) -> PyObject* {
    float fs = 0, cutoff_hz = 0;
    bool force_odd = false;
    if (!a.get(0, fs) || !a.get(1, cutoff_hz) || !a.get(2, force_odd)) return nullptr;
    // The window length is returned as an unsigned integer. force_odd is passed through unchanged.
    return Conv<std::uint64_t>::to(moving_average_window_for_cutoff(fs, cutoff_hz, force_odd));
  });
}

// Casts a three-argument keyword function to the PyCFunction type that PyMethodDef stores. CPython
// calls it with three arguments because its flags include METH_KEYWORDS. The intermediate
// void(*)() is a common way to keep compilers from warning about a function-type cast.
template <PyObject* (*Fn)(PyObject*, PyObject*, PyObject*)>
constexpr PyCFunction as_method() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Fn));
}

// signature refers to one of the constexpr Signature objects above. These have static storage, so
// the reference outlives every use.
struct Function {
  PyCFunction call;
  const Signature& signature;  // names the function and writes its text signature
};

// Registration order.
const Function kFunctions[] = {
    {as_method<py_estimate_heart_rate>(), kEstimateHeartRate},
    {as_method<py_estimate_respiratory_rate>(), kEstimateRespiratoryRate},
    {as_method<py_estimate_rate_from_detections>(), kEstimateRateFromDetections},
    {as_method<py_estimate_rolling_rate_from_detections>(), kEstimateRollingRate},
    {as_method<py_estimate_hrv_metric>(), kEstimateHrvMetric},
    {as_method<py_estimate_hrv_metric_from_detections>(), kEstimateHrvFromDetections},
    {as_method<py_estimate_rolling_hrv_metric_from_detections>(), kEstimateRollingHrv},
    {as_method<py_find_peaks>(), kFindPeaks},
    {as_method<py_calculate_roi>(), kCalculateRoi},
    {as_method<py_get_vital_info>(), kGetVitalInfo},
    {as_method<py_compute_buffer_config>(), kComputeBufferConfig},
    {as_method<py_detrend_lambda_for_cutoff>(), kDetrendLambda},
    {as_method<py_moving_average_window_for_cutoff>(), kMovingAverageWindow},
};
// Sizes the static arrays in module_functions, so adding an entry to kFunctions grows them with no
// other change.
constexpr std::size_t kFunctionCount = std::size(kFunctions);

}  // namespace

// Builds the method table once, on the first call, through the lambda that initialises defs; later
// calls return the same array. For each entry the docstring is the text signature, and the name is
// its text before the first '('. For example, a text beginning "get_vital_info(" gives the name
// "get_vital_info".
std::span<PyMethodDef> module_functions() {
  // Names and docstrings live as long as the process: the interpreter keeps
  // pointers to them.
  static std::array<std::string, kFunctionCount> names;
  // names and docs are declared before defs, so they are already constructed when the lambda
  // writes into them.
  static std::array<std::string, kFunctionCount> docs;
  static std::array<PyMethodDef, kFunctionCount> defs = [] {
    std::array<PyMethodDef, kFunctionCount> out{};
    for (std::size_t i = 0; i < kFunctionCount; ++i) {
      docs[i] = text_signature(kFunctions[i].signature);
      names[i] = docs[i].substr(0, docs[i].find('('));
      // The flags match the three-argument form that as_method casts. The c_str pointers stay
      // valid because the strings are static and are not modified after this point.
      out[i] = {names[i].c_str(), kFunctions[i].call, METH_VARARGS | METH_KEYWORDS,
                docs[i].c_str()};
    }
    return out;
  }();
  // The span views the static array. module.cpp hands each element's address to PyCFunction_NewEx,
  // so the array must never move or be rebuilt.
  return defs;
}

}  // namespace orvane::py

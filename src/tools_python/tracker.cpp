// SPDX-License-Identifier: Apache-2.0
// orvane_tools._pulse.Tracker(fs, window_seconds=10.0): one PulseTracker
// owned by each instance, built in place.
//
// Calls keep the interpreter lock: a tracker is one window that feed() and
// latest() both change, so two threads sharing one tracker are serialised by
// the lock instead of racing on it.
#include <utility>

#include "pulse/pulse_rate.hpp"
#include "python/binder.hpp"
#include "python/class_builder.hpp"
#include "python/classes.hpp"
#include "tools_python/pulse_result.hpp"
#include "tools_python/tracker.hpp"

namespace orvane::py {
namespace {

// The window a tracker holds unless told otherwise (s): the length the
// analysis is made for.
constexpr float kDefaultWindowSeconds = 10.0f;

// Exposes a PulseTracker stored inside each Python instance. __new__ reads fs and an optional
// window_seconds and builds the tracker in place. feed copies one batch through Samples and
// appends it, latest returns the current analysis as the same tuple pulse_rate() gives, and reset
// forgets the samples. Each method parses its arguments through call_bound against its Signature.
// The getters read fs, size and capacity straight from the tracker, and nothing here releases the
// interpreter lock.
constexpr Param kNewParams[] = {{"fs"}, {"window_seconds", number_default(kDefaultWindowSeconds)}};
constexpr Signature kNew = {"Tracker.__new__()", kNewParams};
constexpr Param kFeedParams[] = {{"samples"}};
constexpr Signature kFeed = {"Tracker.feed()", kFeedParams};
// latest and reset take no arguments, so their parameter lists are empty.
constexpr Signature kLatest = {"Tracker.latest()", {}};
constexpr Signature kReset = {"Tracker.reset()", {}};

// Every method and getter below reaches the instance's PulseTracker through this.
PulseTracker& tracker_of(PyObject* self) { return value_of<PulseTracker>(self); }

PyObject* tracker_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
  return call_bound(kNew, args, kwargs, [&](const Args& a) -> PyObject* {
    float fs = 0;
    float window_seconds = kDefaultWindowSeconds;
    // window_seconds keeps 10 s when the caller leaves it out; if either conversion fails, the
    // call returns nullptr.
    if (!a.get(0, fs) || !a.get(1, window_seconds)) return nullptr;
    return new_instance_of(reinterpret_cast<PyObject*>(cls), PulseTracker(fs, window_seconds));
  });
}

PyObject* tracker_feed(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_bound(kFeed, args, kwargs, [&](const Args& a) -> PyObject* {
    Samples samples;
    if (!a.get(0, samples)) return nullptr;
    // The lock stays held during feed, so no other thread can feed or read this tracker halfway
    // through.
    tracker_of(self).feed(samples.values);
    Py_RETURN_NONE;
  });
}

PyObject* tracker_latest(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_bound(kLatest, args, kwargs, [&](const Args&) -> PyObject* {
    return pulse_rate_tuple(tracker_of(self).latest());
  });
}

PyObject* tracker_reset(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_bound(kReset, args, kwargs, [&](const Args&) -> PyObject* {
    tracker_of(self).reset();
    Py_RETURN_NONE;
  });
}

PyObject* tracker_fs(PyObject* self, void*) {
  return PyFloat_FromDouble(static_cast<double>(tracker_of(self).fs()));
}
PyObject* tracker_size(PyObject* self, void*) { return PyLong_FromSize_t(tracker_of(self).size()); }
PyObject* tracker_capacity(PyObject* self, void*) {
  return PyLong_FromSize_t(tracker_of(self).capacity());
}

// Casting through void(*)() stores a three-argument function in PyMethodDef's PyCFunction slot;
// METH_KEYWORDS makes Python call it with args and kwargs.
template <auto Method>
PyCFunction as_function() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Method));
}

// The all-null row ends the table.
PyMethodDef kMethods[] = {
    {"feed", as_function<tracker_feed>(), METH_VARARGS | METH_KEYWORDS,
     "feed($self, samples)\n--\n\nAppends one batch of pulse samples."},
    {"latest", as_function<tracker_latest>(), METH_VARARGS | METH_KEYWORDS,
     "latest($self)\n--\n\nThe analysis of the current window, as a tuple."},
    {"reset", as_function<tracker_reset>(), METH_VARARGS | METH_KEYWORDS,
     "reset($self)\n--\n\nForgets every sample fed so far."},
    {nullptr, nullptr, 0, nullptr},
};

// No setters are given, so all three attributes are read-only.
PyGetSetDef kGetSet[] = {
    {"fs", tracker_fs, nullptr, "Sampling rate (Hz); 0 when the tracker was given an unusable one.",
     nullptr},
    {"size", tracker_size, nullptr, "Samples held, at most capacity.", nullptr},
    {"capacity", tracker_capacity, nullptr, "Samples the window holds.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Each call makes a new class object; the instance size reserves room for the PulseTracker, which
// dealloc_instance destroys.
PyObject* build_tracker_class() {
  static constexpr const char* kName = "orvane_tools._pulse.Tracker";
  return build_class(kName, sizeof(Instance<PulseTracker>),
                     class_doc(kName, "(fs, window_seconds=10.0)",
                               "The pulse-window analysis of the last window_seconds of a "
                               "stream of samples at fs Hz."),
                     {
                         {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<PulseTracker>)},
                         {Py_tp_new, reinterpret_cast<void*>(tracker_new)},
                         {Py_tp_methods, kMethods},
                         {Py_tp_getset, kGetSet},
                     });
}

}  // namespace orvane::py

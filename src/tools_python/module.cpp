// SPDX-License-Identifier: Apache-2.0
// orvane_tools._pulse: the native module behind orvane_tools' pulse-rate
// functions. Its names are private to the package, which wraps the tuples
// returned here in orvane_tools.PulseRate:
//   pulse_rate(signal, fs)  one analysis of a pulse window
//   Tracker                 the streaming analysis (tracker.cpp)
//   RULES                   the rule names, in the order of their numbers
#include <iterator>
#include <span>
#include <string>

#include "pulse/pulse_rate.hpp"
#include "python/binder.hpp"
#include "python/guard.hpp"
#include "python/python.hpp"
#include "tools_python/pulse_result.hpp"
#include "tools_python/tracker.hpp"

namespace orvane::py {
namespace {

constexpr Param kPulseRateParams[] = {{"signal"}, {"fs"}};
constexpr Signature kPulseRate = {"pulse_rate()", kPulseRateParams};

// Rule numbers the analysis reports, lowest to highest; names come from the
// core so that Python, C and the core spell them alike.
constexpr PulseRule kRules[] = {PulseRule::NoSignal,           PulseRule::SpectralLine,
                                PulseRule::HarmonicAboveBeats, PulseRule::LineBelowBeats,
                                PulseRule::SpectralOnly,       PulseRule::NoRhythm};

PyObject* py_pulse_rate(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_bound(kPulseRate, args, kwargs, [&](const Args& a) -> PyObject* {
    Samples signal;
    float fs = 0;
    if (!a.get(0, signal) || !a.get(1, fs)) return nullptr;
    // One workspace per thread: calls allocate nothing once a thread has
    // analysed a window of the same length, and threads never share one.
    thread_local PulseWorkspace workspace;
    PulseRate result;
    // The samples are this call's own copy, so other threads may run.
    PyThreadState* saved = PyEval_SaveThread();
    result = pulse_rate(std::span<const float>(signal.values), fs, workspace);
    PyEval_RestoreThread(saved);
    return pulse_rate_tuple(result);
  });
}

PyMethodDef kFunctions[] = {
    {"pulse_rate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_pulse_rate)),
     METH_VARARGS | METH_KEYWORDS,
     "pulse_rate(signal, fs)\n--\n\nOne analysis of a pulse window, as a tuple."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "orvane_tools._pulse",  // m_name
    "Native pulse-window analysis of orvane_tools.",
    0,           // m_size: no per-module state
    kFunctions,  // m_methods
    nullptr,     // m_slots
    nullptr,     // m_traverse
    nullptr,     // m_clear
    nullptr,     // m_free
};

PyObject* rule_names() {
  PyObject* names = PyTuple_New(static_cast<Py_ssize_t>(std::size(kRules)));
  if (!names) return nullptr;
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    PyObject* name = Conv<std::string>::to(std::string(pulse_rule_name(kRules[i])));
    if (!name) {
      Py_DECREF(names);
      return nullptr;
    }
    PyTuple_SetItem(names, static_cast<Py_ssize_t>(i), name);  // steals name
  }
  return names;
}

// Binds `member` (a new reference, consumed) as `name`.
bool add(PyObject* module, const char* name, PyObject* member) {
  if (!member) return false;
  if (PyModule_AddObject(module, name, member) != 0) {  // steals only on success
    Py_DECREF(member);
    return false;
  }
  return true;
}

PyObject* initialise() {
  PyObject* module = PyModule_Create(&kModule);
  if (!module) return nullptr;
  if (!add(module, "Tracker", build_tracker_class()) || !add(module, "RULES", rule_names())) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

}  // namespace
}  // namespace orvane::py

PyMODINIT_FUNC PyInit__pulse(void) { return orvane::py::guarded(orvane::py::initialise); }

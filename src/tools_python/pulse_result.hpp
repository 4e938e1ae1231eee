// SPDX-License-Identifier: Apache-2.0
// What crosses between Python and the pulse-window analysis: the samples of
// a signal argument, and an analysis as the tuple orvane_tools.PulseRate is
// built from.
#pragma once

#include <vector>

#include "pulse/pulse_rate.hpp"
#include "python/convert.hpp"
#include "python/python.hpp"

namespace orvane::py {

// The samples of one pulse signal, copied: a list or tuple of numbers, a
// one-dimensional float32 or float64 NumPy array (strided or not), or any
// other sequence of numbers, as orvane_core's SignalInput takes them. An
// array of two or more dimensions is refused by name rather than read row
// by row. A copy, so that the analysis may run without the interpreter lock
// while other threads change the argument.
struct Samples {
  std::vector<float> values;
};

template <>
struct Conv<Samples> {
  static bool from(PyObject* o, Samples& out);
};

// (rate, quality, spectral_rate, spectral_confidence, relation, rule,
// regularity, coverage, beats): the field order of orvane_tools.PulseRate.
// relation is numerator / denominator in double precision, so that 1/3
// compares equal to Python's 1 / 3; rule is the rule's stable name.
PyObject* pulse_rate_tuple(const PulseRate& result);

}  // namespace orvane::py

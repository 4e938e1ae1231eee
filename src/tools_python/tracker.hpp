// SPDX-License-Identifier: Apache-2.0
// orvane_tools._pulse.Tracker: the streaming pulse-window analysis.
#pragma once

#include "python/python.hpp"

namespace orvane::py {

// A new class object for orvane_tools._pulse.Tracker, or nullptr with an
// exception set.
PyObject* build_tracker_class();

}  // namespace orvane::py

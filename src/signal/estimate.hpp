// SPDX-License-Identifier: Apache-2.0
// What every estimator of one number returns.
#pragma once

namespace orvane {

// A value in the estimated quantity's unit and how far to trust it, 0..1.
// (0, 0) means no estimate; a value of 0 with a confidence can be a real
// value (pNN50 of a steady rhythm).
struct Estimate {
  float value = 0;
  float confidence = 0;

  friend bool operator==(const Estimate&, const Estimate&) = default;
};

}  // namespace orvane

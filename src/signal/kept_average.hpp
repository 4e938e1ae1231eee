// SPDX-License-Identifier: Apache-2.0
// Moving averages carried from one call to the next.
//
// A live history changes little between calls: its oldest samples leave, a
// second of new ones arrives, and re-sent frames change a few of the newest.
// The average of a full window (2 * half + 1 samples) depends on that
// window's samples alone when its sum is formed directly
// (full_window_sums_are_local), so the averages of every full window whose
// samples are bit for bit those averaged last time carry over, moved by the
// samples that left. Only the first `half` windows (clipped at the start),
// the windows that reach the new or changed samples, and the last `half`
// (clipped at the end) are averaged again. The kept copy of the samples is
// what decides which windows are unchanged, so a caller's numbering of its
// samples only says where to look: a wrong one costs time, never a value.
// Every result is moving_average's, bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Hands out moving averages that a caller may already hold, so that a
// detector that smooths its signal first (find_peaks with smoothing, HRV and
// I:E from a signal) need not average it again. average(x, window) is
// moving_average(x, window) bit for bit and stays valid until the source's
// next average() or the end of the caller's call, whichever comes first.
class MovingAverageSource {
 public:
  virtual std::span<const float> average(std::span<const float> x, std::uint64_t window) = 0;

 protected:
  ~MovingAverageSource() = default;
};

struct KeptMovingAverage {
  std::uint64_t window = 0;   // samples; 0: nothing kept
  std::uint64_t first = 0;    // the caller's number of input[0]
  std::vector<float> input;   // the samples last averaged
  std::vector<float> output;  // moving_average(input, window)
};

// Makes kept.output moving_average(x, window), where x[0] is the caller's
// sample number `first` (numbers that stay with their samples as older ones
// are dropped), reusing what kept holds wherever it can. Vectors keep their
// capacity: a warm call of the same length allocates nothing.
void update_moving_average(KeptMovingAverage& kept, std::span<const float> x, std::uint64_t first,
                           std::uint64_t window);

// moving_average(x.last(length), window) into `out`, given `average` =
// moving_average(x, window): the newest windows are those of the whole
// series, except the first `half` (clipped at the suffix's start).
void moving_average_of_newest(std::span<const float> x, std::span<const float> average,
                              std::size_t length, std::uint64_t window, std::vector<float>& out);

}  // namespace orvane

// SPDX-License-Identifier: Apache-2.0
// Forward discrete Fourier transforms of power-of-two lengths, single
// precision, unnormalised:
//   Z_k = sum_j z_j e^(-2 pi i jk / N),  k < N.
//
// Algorithm: a four-step split N = L x P. The sequence is read as P rows of
// L samples (z_(bL + a)); a P-point transform down every column a, a twiddle
// W_N^(ar) and a transposition give L rows of P columns, and an L-point
// transform down every column r leaves Z_(qP + r) at row q, column r: the
// natural order. Both column transforms are Stockham autosort passes
// (radix 4, one radix-2 pass when log2 of the row count is odd) whose inner
// loop runs along a whole row, so every butterfly works on contiguous
// memory with one twiddle and the compiler vectorises it on any target.
//
// Zero padding is pruned: when only the first m samples are non-zero, only
// the first one or two of the P rows are live. With one (m <= L) the first
// step copies row 0 into every column; with two (m <= 2L) it is
// z_a + z_(a+L) W_P^r. Either way it costs at most a complex multiply-add
// per point and is folded, with the twiddle, into the first pass of the second step, so
// nothing is written out between the steps. L is bit_ceil(m) while that
// leaves P >= 8 columns, else half of it (two live rows, P = 8), and the
// cost is N log2(L) point-passes instead of N log2(N). Unpruned transforms
// use P = 8 columns and cost N log2(N).
//
// A real sequence of M = 2N samples is transformed as the complex sequence
// z_j = y_2j + i y_(2j+1) of N points followed by the split step
//   X_k = E_k + W_M^k O_k,  E_k = (Z_k + conj Z_(N-k)) / 2,
//                            O_k = (Z_k - conj Z_(N-k)) / 2i,
// evaluated only for the bins the caller asks for. A whole one-sided
// spectrum evaluates bins k and N - k together: X_(N-k) = conj(E_k - W_M^k O_k)
// shares every product with X_k.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "signal/slot_cache.hpp"

namespace orvane {

// Twiddle factors for complex transforms of N points (and real transforms of
// 2N points): W_2N^t = e^(-i pi t / N) for t < N, rounded from double
// precision. Fixed once built; one plan may serve any number of workspaces
// and threads at once.
class FftPlan {
 public:
  // complex_length: a power of two >= 1.
  explicit FftPlan(std::size_t complex_length);

  std::size_t complex_length() const { return n_; }

  // W_2N^t for t < 2N (the second half by symmetry, W_2N^(t+N) = -W_2N^t).
  float cos_at(std::size_t t) const { return t < n_ ? cos_[t] : -cos_[t - n_]; }
  float sin_at(std::size_t t) const { return t < n_ ? sin_[t] : -sin_[t - n_]; }
  // The first half, t < N, as arrays.
  const float* cos_table() const { return cos_.data(); }
  const float* sin_table() const { return sin_.data(); }

 private:
  std::size_t n_;
  std::vector<float> cos_;  // cos(pi t / N)
  std::vector<float> sin_;  // -sin(pi t / N)
};

// Plans by complex length. The lengths of the library's own spectra (heart
// rate, respiration and LF/HF at common frame rates) come from plans built
// once per process and never changed; other lengths are built on first use
// and kept by their owner.
class FftPlans {
 public:
  const FftPlan& get(std::size_t complex_length);

 private:
  std::map<std::size_t, std::unique_ptr<const FftPlan>> own_;
};

// Scratch for one transform at a time; grows to the largest length seen and
// keeps its capacity.
struct FftScratch {
  std::vector<float> in_re, in_im;  // caller-filled input (complex transforms)
  std::vector<float> a_re, a_im, b_re, b_im;

  // Twiddles W_n^(jr) (row j, column r) that a pruned transform of n points
  // with `rows` rows multiplies its samples by, by (n, rows).
  struct RowTwiddles {
    std::vector<float> re, im;
  };
  SlotCache<std::pair<std::size_t, std::size_t>, RowTwiddles, 4> row_twiddles;
};

// Where a transform left its N outputs (inside the scratch or the input).
struct ComplexView {
  const float* re = nullptr;
  const float* im = nullptr;
};

// Rows of the second step for N points of which the first `nonzero` may be
// non-zero, and the work of the transform in complex point-passes (radix-2
// equivalents), for choosing between transforms.
std::size_t transform_rows(std::size_t n, std::size_t nonzero);
double transform_cost(std::size_t n, std::size_t nonzero);

// Forward transform of the N = plan.complex_length() points held in
// scratch.in_re / scratch.in_im (each of size >= N; entries at or beyond
// `nonzero` must be zero and are not read).
ComplexView complex_transform(const FftPlan& plan, std::size_t nonzero, FftScratch& scratch);

// |X_k|^2 of the real sequence y zero-padded to M = 2 * plan.complex_length()
// points, for k = first .. first + powers.size() - 1 (all < M / 2). y.size()
// must not exceed M.
void real_powers(const FftPlan& plan, std::span<const float> y, std::size_t first,
                 std::span<float> powers, FftScratch& scratch);

}  // namespace orvane

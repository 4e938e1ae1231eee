// SPDX-License-Identifier: Apache-2.0
// Four-step power-of-two transforms; see fft_transform.hpp for the algorithm
// and its cost.
#include "signal/fft_transform.hpp"
#include "signal/vector_clones.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace orvane {

FftPlan::FftPlan(std::size_t complex_length)
    : n_(complex_length), cos_(complex_length), sin_(complex_length) {
  // The second half mirrors the first exactly (cos(pi - x) = -cos x), so a
  // real spectrum's bins k and N - k, evaluated together, are bit for bit
  // what each gives alone.
  for (std::size_t t = 0; t <= n_ / 2; ++t) {
    const double angle = std::numbers::pi * static_cast<double>(t) / static_cast<double>(n_);
    cos_[t] = static_cast<float>(std::cos(angle));
    sin_[t] = static_cast<float>(-std::sin(angle));
    if (t > 0 && 2 * t < n_) {
      cos_[n_ - t] = -cos_[t];
      sin_[n_ - t] = sin_[t];
    }
  }
}

namespace {

// Building a plan costs a sine and a cosine per point, more than a transform;
// callers without a workspace of their own would pay it on every call.
template <std::size_t kLength>
const FftPlan* process_plan() {
  static const FftPlan plan(kLength);
  return &plan;
}

const FftPlan* shared_plan(std::size_t complex_length) {
  switch (complex_length) {
    case 1024:
      return process_plan<1024>();
    case 2048:
      return process_plan<2048>();
    case 4096:
      return process_plan<4096>();
    case 8192:
      return process_plan<8192>();
    default:
      return nullptr;
  }
}

}  // namespace

const FftPlan& FftPlans::get(std::size_t complex_length) {
  if (const FftPlan* shared = shared_plan(complex_length)) return *shared;
  auto it = own_.find(complex_length);
  if (it == own_.end()) {
    it = own_.emplace(complex_length, std::make_unique<const FftPlan>(complex_length)).first;
  }
  return *it->second;
}

namespace {

// The butterfly loops are kernel parts (vector_clones.hpp): a pruned
// 8192-point transform runs about 1,300 short loops, and selecting a version
// for each of them cost more than their arithmetic.

// Twiddle factor (re, im).
struct Twiddle {
  float re, im;
};

// Twiddles of the three odd outputs of a radix-4 butterfly group.
struct Twiddles4 {
  Twiddle w1, w2, w3;
};

// W^(cp) for c = 1, 2, 3, with W = W_2N^step (N the plan's length).
ORVANE_KERNEL_PART Twiddles4 radix4_twiddles(const FftPlan& plan, std::size_t p,
                                             std::size_t step) {
  return {{plan.cos_at(p * step), plan.sin_at(p * step)},
          {plan.cos_at(2 * p * step), plan.sin_at(2 * p * step)},
          {plan.cos_at(3 * p * step), plan.sin_at(3 * p * step)}};
}

// One radix-4 butterfly: inputs a, b, c, d; outputs y0..y3, y_c twiddled
// by w_c.
ORVANE_KERNEL_PART void butterfly4(float ar, float ai, float br, float bi, float cr, float ci,
                                   float dr, float di, const Twiddles4& w, float& y0r,
                                   float& y0i, float& y1r, float& y1i, float& y2r, float& y2i,
                                   float& y3r, float& y3i) {
  const float apcr = ar + cr, apci = ai + ci;
  const float amcr = ar - cr, amci = ai - ci;
  const float bpdr = br + dr, bpdi = bi + di;
  const float bmdr = br - dr, bmdi = bi - di;
  // (a - c) -+ i (b - d) and (a + c) - (b + d), the odd outputs of a
  // 4-point transform before their twiddles.
  const float t1r = amcr + bmdi, t1i = amci - bmdr;
  const float t2r = apcr - bpdr, t2i = apci - bpdi;
  const float t3r = amcr - bmdi, t3i = amci + bmdr;
  y0r = apcr + bpdr;
  y0i = apci + bpdi;
  y1r = w.w1.re * t1r - w.w1.im * t1i;
  y1i = w.w1.re * t1i + w.w1.im * t1r;
  y2r = w.w2.re * t2r - w.w2.im * t2i;
  y2i = w.w2.re * t2i + w.w2.im * t2r;
  y3r = w.w3.re * t3r - w.w3.im * t3i;
  y3i = w.w3.re * t3i + w.w3.im * t3r;
}

// Radix-4 butterflies of `span` independent lanes: inputs a, b, c, d and
// outputs y0..y3 (each re and im, no two overlapping).
ORVANE_KERNEL_PART void butterflies4(std::size_t span, const float* __restrict ar,
                                     const float* __restrict ai, const float* __restrict br,
                                     const float* __restrict bi, const float* __restrict cr,
                                     const float* __restrict ci, const float* __restrict dr,
                                     const float* __restrict di, const Twiddles4& w,
                                     float* __restrict y0r, float* __restrict y0i,
                                     float* __restrict y1r, float* __restrict y1i,
                                     float* __restrict y2r, float* __restrict y2i,
                                     float* __restrict y3r, float* __restrict y3i) {
  for (std::size_t t = 0; t < span; ++t) {
    butterfly4(ar[t], ai[t], br[t], bi[t], cr[t], ci[t], dr[t], di[t], w, y0r[t], y0i[t], y1r[t],
               y1i[t], y2r[t], y2i[t], y3r[t], y3i[t]);
  }
}

// One Stockham radix-4 pass over a column transform: `n` rows still to
// combine, `s` interleaved sub-transforms, rows of `width` floats. Row group
// (p + c n/4) of every sub-transform is read; row 4p + c written, twiddled by
// W_n^(cp).
ORVANE_KERNEL_PART void radix4_pass(const FftPlan& plan, std::size_t n, std::size_t s, std::size_t width,
                 const float* xr, const float* xi, float* yr, float* yi) {
  const std::size_t quarter = n / 4;
  const std::size_t span = s * width;  // floats of one row group
  const std::size_t step = 2 * plan.complex_length() / n;
  const std::size_t q = quarter * span;
  for (std::size_t p = 0; p < quarter; ++p) {
    const Twiddles4 w = radix4_twiddles(plan, p, step);
    const std::size_t in = p * span;
    const std::size_t out = 4 * p * span;
    butterflies4(span, xr + in, xi + in, xr + in + q, xi + in + q, xr + in + 2 * q,
                 xi + in + 2 * q, xr + in + 3 * q, xi + in + 3 * q, w, yr + out,
                 yi + out, yr + out + span, yi + out + span, yr + out + 2 * span,
                 yi + out + 2 * span, yr + out + 3 * span, yi + out + 3 * span);
  }
}

// The last pass when log2 of the row count is odd: 2-point transforms, no
// twiddles.
ORVANE_KERNEL_PART void radix2_pass(std::size_t span, const float* __restrict xr, const float* __restrict xi,
                 float* __restrict yr, float* __restrict yi) {
  for (std::size_t t = 0; t < span; ++t) {
    yr[t] = xr[t] + xr[t + span];
    yi[t] = xi[t] + xi[t + span];
    yr[t + span] = xr[t] - xr[t + span];
    yi[t + span] = xi[t] - xi[t + span];
  }
}

struct Buffers {
  float* re;
  float* im;
};

// Kernels call none of the standard library's functions (vector_clones.hpp
// says why), so these two replace std::swap and std::fill there.
ORVANE_KERNEL_PART void swap_buffers(Buffers& x, Buffers& y) {
  const Buffers t = x;
  x = y;
  y = t;
}

ORVANE_KERNEL_PART void zero(float* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) p[i] = 0.0f;
}

// Stockham passes down every column of a matrix with rows of `width` floats,
// from the state with `n` rows still to combine in each of `s` interleaved
// sub-transforms, ping-ponging between x and y; returns the buffer holding
// the result in natural row order.
ORVANE_KERNEL_PART Buffers column_passes(const FftPlan& plan, std::size_t n, std::size_t s,
                                         std::size_t width, Buffers x, Buffers y) {
  while (n >= 4) {
    radix4_pass(plan, n, s, width, x.re, x.im, y.re, y.im);
    swap_buffers(x, y);
    n /= 4;
    s *= 4;
  }
  if (n == 2) {
    radix2_pass(s * width, x.re, x.im, y.re, y.im);
    swap_buffers(x, y);
  }
  return x;
}

// Transform of length `rows` down every column of a rows x width matrix
// (row-major).
ORVANE_KERNEL_PART Buffers column_transform(const FftPlan& plan, std::size_t rows,
                                            std::size_t width, Buffers x, Buffers y) {
  return column_passes(plan, rows, 1, width, x, y);
}

// Radix-4 butterflies whose input row c is u_c(r) W_n^(j_c r), r < span,
// formed as it is read: u_c = z0_c, or z0_c + z1_c W_P^r when the first
// step had two live rows (v holds W_P^r).
template <bool kTwoLive>
ORVANE_KERNEL_PART void twiddled_butterflies4(
    std::size_t span, const float (&z0r)[4], const float (&z0i)[4], const float (&z1r)[4],
    const float (&z1i)[4], const float* __restrict vr, const float* __restrict vi,
    const float* const (&wr)[4], const float* const (&wi)[4], const Twiddles4& w,
    float* __restrict y0r, float* __restrict y0i, float* __restrict y1r, float* __restrict y1i,
    float* __restrict y2r, float* __restrict y2i, float* __restrict y3r,
    float* __restrict y3i) {
  const float* __restrict w0r = wr[0];
  const float* __restrict w0i = wi[0];
  const float* __restrict w1r = wr[1];
  const float* __restrict w1i = wi[1];
  const float* __restrict w2r = wr[2];
  const float* __restrict w2i = wi[2];
  const float* __restrict w3r = wr[3];
  const float* __restrict w3i = wi[3];
  for (std::size_t t = 0; t < span; ++t) {
    float ur[4], ui[4];
    for (int c = 0; c < 4; ++c) {
      ur[c] = z0r[c];
      ui[c] = z0i[c];
      if constexpr (kTwoLive) {
        ur[c] += z1r[c] * vr[t] - z1i[c] * vi[t];
        ui[c] += z1r[c] * vi[t] + z1i[c] * vr[t];
      }
    }
    butterfly4(ur[0] * w0r[t] - ui[0] * w0i[t], ur[0] * w0i[t] + ui[0] * w0r[t],
               ur[1] * w1r[t] - ui[1] * w1i[t], ur[1] * w1i[t] + ui[1] * w1r[t],
               ur[2] * w2r[t] - ui[2] * w2i[t], ur[2] * w2i[t] + ui[2] * w2r[t],
               ur[3] * w3r[t] - ui[3] * w3i[t], ur[3] * w3i[t] + ui[3] * w3r[t], w, y0r[t],
               y0i[t], y1r[t], y1i[t], y2r[t], y2i[t], y3r[t], y3i[t]);
  }
}

// The first radix-4 pass of the second step when at most the first two
// rows of the first step are live (non-zero). The first step's P-point
// transform then reduces to z_j (one row) or z_j + z_(j+L) W_P^r (two), and
// with the twiddle its row j is that times W_n^(jr), r < cols: formed as
// this pass reads it rather than written out and read back. `w` holds
// W_n^(jr) for j <= rows (row `rows` is W_P^r).
template <bool kTwoLive>
ORVANE_KERNEL_PART void twiddled_first_pass(const FftPlan& plan, std::size_t rows,
                                            std::size_t cols, Buffers z, std::size_t nonzero,
                                            const float* w_re, const float* w_im, Buffers y) {
  const std::size_t quarter = rows / 4;
  const std::size_t step = 2 * plan.complex_length() / rows;
  const float* vr = w_re + rows * cols;
  const float* vi = w_im + rows * cols;
  for (std::size_t p = 0; p < quarter; ++p) {
    const Twiddles4 w = radix4_twiddles(plan, p, step);
    float z0r[4], z0i[4], z1r[4], z1i[4];
    const float* wr[4];
    const float* wi[4];
    for (std::size_t c = 0; c < 4; ++c) {
      const std::size_t j = p + c * quarter;
      z0r[c] = j < nonzero ? z.re[j] : 0.0f;
      z0i[c] = j < nonzero ? z.im[j] : 0.0f;
      z1r[c] = j + rows < nonzero ? z.re[j + rows] : 0.0f;
      z1i[c] = j + rows < nonzero ? z.im[j + rows] : 0.0f;
      wr[c] = w_re + j * cols;
      wi[c] = w_im + j * cols;
    }
    const std::size_t out = 4 * p * cols;
    twiddled_butterflies4<kTwoLive>(
        cols, z0r, z0i, z1r, z1i, vr, vi, wr, wi, w, y.re + out, y.im + out,
        y.re + out + cols, y.im + out + cols, y.re + out + 2 * cols, y.im + out + 2 * cols,
        y.re + out + 3 * cols, y.im + out + 3 * cols);
  }
}

// The second step's rows are 8 columns wide where possible (rows of 8 floats
// fill whole vector registers on every target); only a pruned transform of
// at most 4 non-zero points narrows them to 4 columns.
constexpr std::size_t kColumns = 8;
constexpr std::size_t kPrunedColumns = 4;

// W_n^(jr) for j <= rows, r < n / rows, row-major (row `rows` is
// W_(n/rows)^r).
const FftScratch::RowTwiddles& row_twiddles(const FftPlan& plan, std::size_t rows,
                                            FftScratch& scratch) {
  const std::size_t n = plan.complex_length();
  return scratch.row_twiddles.get({n, rows}, [&](FftScratch::RowTwiddles& slot) {
    const std::size_t cols = n / rows;
    slot.re.resize(n + cols);
    slot.im.resize(n + cols);
    const float* cs = plan.cos_table();
    const float* sn = plan.sin_table();
    for (std::size_t j = 0; j <= rows; ++j) {
      // W_n^(jr) = W_2n^(2jr): the first half of the circle while 2jr < n,
      // then its negation.
      float* re = slot.re.data() + j * cols;
      float* im = slot.im.data() + j * cols;
      std::size_t r = 0;
      std::size_t e = 0;
      for (; r < cols && e < n; ++r, e += 2 * j) {
        re[r] = cs[e];
        im[r] = sn[e];
      }
      for (; r < cols; ++r, e += 2 * j) {
        re[r] = -cs[e - n];
        im[r] = -sn[e - n];
      }
    }
  });
}

// out = (vr + i vi) * w for `count` twiddles.
ORVANE_KERNEL_PART void twiddled_copy(std::size_t count, float vr, float vi, const float* __restrict wr,
                   const float* __restrict wi, float* __restrict out_re,
                   float* __restrict out_im) {
  for (std::size_t r = 0; r < count; ++r) {
    out_re[r] = vr * wr[r] - vi * wi[r];
    out_im[r] = vr * wi[r] + vi * wr[r];
  }
}

}  // namespace

std::size_t transform_rows(std::size_t n, std::size_t nonzero) {
  const std::size_t pruned = std::bit_ceil(std::max<std::size_t>(std::min(nonzero, n), 1));
  // One live row of the first step, and rows at least kColumns wide.
  if (pruned * kColumns <= n) return pruned;
  // Half as many rows, twice as wide: two live rows, whose first step costs
  // a complex multiply-add per point, beat rows of 4 floats that fill only
  // half a 256-bit register.
  if (pruned * kPrunedColumns <= n) return pruned >= 8 ? pruned / 2 : pruned;
  return n >= kColumns ? n / kColumns : 1;
}

namespace {

// Rows of the first step that hold non-zero samples, when the first step is
// folded into the second (1, or 2 when the second step has a radix-4 pass
// to fold them into); 0 when it runs in full.
std::size_t live_rows(std::size_t nonzero, std::size_t rows) {
  if (nonzero <= rows) return 1;
  return rows >= 4 && nonzero <= 2 * rows ? 2 : 0;
}

}  // namespace

double transform_cost(std::size_t n, std::size_t nonzero) {
  const std::size_t rows = transform_rows(n, nonzero);
  const auto rows_bits = static_cast<double>(std::bit_width(rows) - 1);
  double passes = rows_bits + 1;  // step 3 and the folded first step
  switch (live_rows(nonzero, rows)) {
    case 1:
      break;
    case 2:
      passes += 1;  // the second live row's multiply-add
      break;
    default:
      passes += static_cast<double>(std::bit_width(n / rows) - 1) + 1;
  }
  return static_cast<double>(n) * passes;
}

namespace {

// Steps 1 to 3 on buffers of n floats each; `w` holds the row twiddles when
// the first step is pruned away (nonzero <= rows).
ORVANE_VECTOR_CLONES
ComplexView transform_kernel(const FftPlan& plan, std::size_t nonzero, std::size_t rows, Buffers in,
                             Buffers a, Buffers b, const float* w_re, const float* w_im) {
  const std::size_t n = plan.complex_length();
  const std::size_t cols = n / rows;
  if (live_rows(nonzero, rows) == 0) {
    // Step 1: cols-point transforms down the columns of z as cols rows of
    // `rows` samples; then twiddle and transpose into b.
    zero(in.re + nonzero, n - nonzero);
    zero(in.im + nonzero, n - nonzero);
    const Buffers t = column_transform(plan, cols, rows, in, a);
    const float* cs = plan.cos_table();
    const float* sn = plan.sin_table();
    for (std::size_t r = 0; r < cols; ++r) {
      // W_n^(jr) = W_2n^(2jr): the first half of the circle while 2jr < n,
      // then its negation.
      const std::size_t stride = 2 * r;
      const float* tr = t.re + r * rows;
      const float* ti = t.im + r * rows;
      std::size_t j = 0;
      std::size_t e = 0;
      for (; j < rows && e < n; ++j, e += stride) {
        const float wr = cs[e], wi = sn[e];
        b.re[j * cols + r] = tr[j] * wr - ti[j] * wi;
        b.im[j * cols + r] = tr[j] * wi + ti[j] * wr;
      }
      for (; j < rows; ++j, e += stride) {
        const float wr = -cs[e - n], wi = -sn[e - n];
        b.re[j * cols + r] = tr[j] * wr - ti[j] * wi;
        b.im[j * cols + r] = tr[j] * wi + ti[j] * wr;
      }
    }
  } else if (rows >= 4) {
    // The first step folded into the first pass of step 3.
    if (nonzero <= rows) {
      twiddled_first_pass<false>(plan, rows, cols, in, nonzero, w_re, w_im, b);
    } else {
      twiddled_first_pass<true>(plan, rows, cols, in, nonzero, w_re, w_im, b);
    }
    const Buffers out = column_passes(plan, rows / 4, 4, cols, b, a);
    return {out.re, out.im};
  } else {
    // Fewer than 4 rows (at most 3 non-zero points): one live row,
    // z_j W_n^(jr) written out.
    for (std::size_t j = 0; j < rows; ++j) {
      float* ore = b.re + j * cols;
      float* oim = b.im + j * cols;
      if (j >= nonzero) {
        zero(ore, cols);
        zero(oim, cols);
        continue;
      }
      twiddled_copy(cols, in.re[j], in.im[j], w_re + j * cols, w_im + j * cols, ore, oim);
    }
  }
  // Step 3: rows-point transforms down the columns; row q, column r is
  // Z_(q cols + r).
  const Buffers out = column_transform(plan, rows, cols, b, a);
  return {out.re, out.im};
}

}  // namespace

ComplexView complex_transform(const FftPlan& plan, std::size_t nonzero, FftScratch& scratch) {
  const std::size_t n = plan.complex_length();
  nonzero = std::min(nonzero, n);
  if (n == 1) return {scratch.in_re.data(), scratch.in_im.data()};
  for (std::vector<float>* v : {&scratch.a_re, &scratch.a_im, &scratch.b_re, &scratch.b_im}) {
    if (v->size() < n) v->resize(n);
  }
  // Rows of the second step: enough that the non-zero samples fill at most
  // two rows of the first step, which is then folded into the second.
  const std::size_t rows = transform_rows(n, nonzero);
  const float* w_re = nullptr;
  const float* w_im = nullptr;
  if (live_rows(nonzero, rows) != 0) {
    const FftScratch::RowTwiddles& w = row_twiddles(plan, rows, scratch);
    w_re = w.re.data();
    w_im = w.im.data();
  }
  return transform_kernel(plan, nonzero, rows, {scratch.in_re.data(), scratch.in_im.data()},
                          {scratch.a_re.data(), scratch.a_im.data()},
                          {scratch.b_re.data(), scratch.b_im.data()}, w_re, w_im);
}

namespace {

// z_j = y_2j + i y_(2j+1); an odd last sample pairs with zero.
ORVANE_VECTOR_CLONES
void pack_pairs(const float* __restrict y, std::size_t count, float* __restrict re,
                float* __restrict im) {
  const std::size_t whole = count / 2;
  for (std::size_t j = 0; j < whole; ++j) {
    re[j] = y[2 * j];
    im[j] = y[2 * j + 1];
  }
  if (count % 2 != 0) {
    re[whole] = y[count - 1];
    im[whole] = 0.0f;
  }
}

// |X_k|^2 for k = first .. first + count - 1, all in 1 .. n - 1:
// X_k = E_k + W_2n^k O_k.
ORVANE_VECTOR_CLONES
void split_powers(std::size_t n, const float* __restrict zre, const float* __restrict zim,
                  const float* __restrict cs, const float* __restrict sn, std::size_t first,
                  std::size_t count, float* __restrict powers) {
  // Z_(n-k) for k = first + i is read backwards from the mirrored end.
  const float* mre = zre + (n - first);
  const float* mim = zim + (n - first);
  const float* wre = cs + first;
  const float* wim = sn + first;
  for (std::size_t i = 0; i < count; ++i) {
    const float zr = zre[first + i], zi = zim[first + i];
    const float cr = *(mre - i), ci = *(mim - i);
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi - ci);
    const float orr = 0.5f * (zi + ci), oi = 0.5f * (cr - zr);
    const float xr = er + (wre[i] * orr - wim[i] * oi);
    const float xi = ei + (wre[i] * oi + wim[i] * orr);
    powers[i] = xr * xr + xi * xi;
  }
}

// |X_k|^2 for every k in 1 .. n - 1, into powers[k]. Bins k and n - k share
// E_k and W_2n^k O_k: E_(n-k) = conj E_k, O_(n-k) = conj O_k and
// W_2n^(n-k) = -conj W_2n^k, so X_(n-k) = conj(E_k - W_2n^k O_k), and one
// evaluation serves both.
ORVANE_VECTOR_CLONES
void split_powers_all(std::size_t n, const float* __restrict zre, const float* __restrict zim,
                      const float* __restrict cs, const float* __restrict sn,
                      float* __restrict powers) {
  const std::size_t half = n / 2;
  for (std::size_t k = 1; k < half; ++k) {
    const float zr = zre[k], zi = zim[k];
    const float cr = zre[n - k], ci = zim[n - k];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi - ci);
    const float orr = 0.5f * (zi + ci), oi = 0.5f * (cr - zr);
    const float tr = cs[k] * orr - sn[k] * oi;
    const float ti = cs[k] * oi + sn[k] * orr;
    const float ar = er + tr, ai = ei + ti;
    const float br = er - tr, bi = ei - ti;
    powers[k] = ar * ar + ai * ai;
    powers[n - k] = br * br + bi * bi;
  }
}

}  // namespace

void real_powers(const FftPlan& plan, std::span<const float> y, std::size_t first,
                 std::span<float> powers, FftScratch& scratch) {
  const std::size_t n = plan.complex_length();
  const std::size_t pairs = (y.size() + 1) / 2;
  if (scratch.in_re.size() < n) scratch.in_re.resize(n);
  if (scratch.in_im.size() < n) scratch.in_im.resize(n);
  pack_pairs(y.data(), y.size(), scratch.in_re.data(), scratch.in_im.data());
  const ComplexView z = complex_transform(plan, pairs, scratch);

  std::size_t i = 0;
  if (first == 0 && !powers.empty()) {
    const float x0 = z.re[0] + z.im[0];
    powers[i++] = x0 * x0;
  }
  if (first == 0 && powers.size() == n && n >= 2) {
    // The whole one-sided spectrum: bins 1 .. n/2 - 1 and their mirrors
    // together, then bin n/2 on its own.
    split_powers_all(n, z.re, z.im, plan.cos_table(), plan.sin_table(), powers.data());
    split_powers(n, z.re, z.im, plan.cos_table(), plan.sin_table(), n / 2, 1,
                 powers.data() + n / 2);
    return;
  }
  split_powers(n, z.re, z.im, plan.cos_table(), plan.sin_table(), first + i, powers.size() - i,
               powers.data() + i);
}

}  // namespace orvane

// SPDX-License-Identifier: Apache-2.0
// Four-step power-of-two transforms; see fft_transform.hpp for the algorithm
// and its cost.
#include "signal/fft_transform.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace orvane {

FftPlan::FftPlan(std::size_t complex_length)
    : n_(complex_length), cos_(complex_length), sin_(complex_length) {
  for (std::size_t t = 0; t < n_; ++t) {
    const double angle = std::numbers::pi * static_cast<double>(t) / static_cast<double>(n_);
    cos_[t] = static_cast<float>(std::cos(angle));
    sin_[t] = static_cast<float>(-std::sin(angle));
  }
}

namespace {

// Building a plan costs a sine and a cosine per point, more than a transform;
// callers without a workspace of their own would pay it on every call.
const FftPlan* shared_plan(std::size_t complex_length) {
  switch (complex_length) {
    case 1024: {
      static const FftPlan plan(1024);
      return &plan;
    }
    case 2048: {
      static const FftPlan plan(2048);
      return &plan;
    }
    case 4096: {
      static const FftPlan plan(4096);
      return &plan;
    }
    case 8192: {
      static const FftPlan plan(8192);
      return &plan;
    }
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

// On x86-64 the butterfly loops are also compiled for AVX2 (8 floats per
// register) and picked at load time; the arithmetic is the same, without
// fused multiply-adds, so both versions give the same bits. Other targets
// (aarch64 NEON, SSE2) and C libraries without load-time function selection
// (musl, macOS, Windows) vectorise the one portable version.
//
// Sanitizer builds keep the portable version only: the load-time selector
// would run instrumented before the sanitizer's runtime is set up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && defined(__GLIBC__) && !defined(ORVANE_SANITIZED)
#define ORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_VECTOR_CLONES
#endif

// Twiddle factor (re, im).
struct Twiddle {
  float re, im;
};

// Radix-4 butterflies of `span` independent lanes: inputs a, b, c, d and
// outputs y0..y3 (each re and im, no two overlapping), y_c twiddled by w_c.
ORVANE_VECTOR_CLONES
void butterflies4(std::size_t span, const float* __restrict ar, const float* __restrict ai,
                  const float* __restrict br, const float* __restrict bi,
                  const float* __restrict cr, const float* __restrict ci,
                  const float* __restrict dr, const float* __restrict di, Twiddle w1, Twiddle w2,
                  Twiddle w3, float* __restrict y0r, float* __restrict y0i,
                  float* __restrict y1r, float* __restrict y1i, float* __restrict y2r,
                  float* __restrict y2i, float* __restrict y3r, float* __restrict y3i) {
  for (std::size_t t = 0; t < span; ++t) {
    const float apcr = ar[t] + cr[t], apci = ai[t] + ci[t];
    const float amcr = ar[t] - cr[t], amci = ai[t] - ci[t];
    const float bpdr = br[t] + dr[t], bpdi = bi[t] + di[t];
    const float bmdr = br[t] - dr[t], bmdi = bi[t] - di[t];
    // (a - c) -+ i (b - d) and (a + c) - (b + d), the odd outputs of a
    // 4-point transform before their twiddles.
    const float t1r = amcr + bmdi, t1i = amci - bmdr;
    const float t2r = apcr - bpdr, t2i = apci - bpdi;
    const float t3r = amcr - bmdi, t3i = amci + bmdr;
    y0r[t] = apcr + bpdr;
    y0i[t] = apci + bpdi;
    y1r[t] = w1.re * t1r - w1.im * t1i;
    y1i[t] = w1.re * t1i + w1.im * t1r;
    y2r[t] = w2.re * t2r - w2.im * t2i;
    y2i[t] = w2.re * t2i + w2.im * t2r;
    y3r[t] = w3.re * t3r - w3.im * t3i;
    y3i[t] = w3.re * t3i + w3.im * t3r;
  }
}

// One Stockham radix-4 pass over a column transform: `n` rows still to
// combine, `s` interleaved sub-transforms, rows of `width` floats. Row group
// (p + c n/4) of every sub-transform is read; row 4p + c written, twiddled by
// W_n^(cp).
void radix4_pass(const FftPlan& plan, std::size_t n, std::size_t s, std::size_t width,
                 const float* xr, const float* xi, float* yr, float* yi) {
  const std::size_t quarter = n / 4;
  const std::size_t span = s * width;  // floats of one row group
  const std::size_t step = 2 * plan.complex_length() / n;
  const std::size_t q = quarter * span;
  for (std::size_t p = 0; p < quarter; ++p) {
    const Twiddle w1{plan.cos_at(p * step), plan.sin_at(p * step)};
    const Twiddle w2{plan.cos_at(2 * p * step), plan.sin_at(2 * p * step)};
    const Twiddle w3{plan.cos_at(3 * p * step), plan.sin_at(3 * p * step)};
    const std::size_t in = p * span;
    const std::size_t out = 4 * p * span;
    butterflies4(span, xr + in, xi + in, xr + in + q, xi + in + q, xr + in + 2 * q,
                 xi + in + 2 * q, xr + in + 3 * q, xi + in + 3 * q, w1, w2, w3, yr + out,
                 yi + out, yr + out + span, yi + out + span, yr + out + 2 * span,
                 yi + out + 2 * span, yr + out + 3 * span, yi + out + 3 * span);
  }
}

// The last pass when log2 of the row count is odd: 2-point transforms, no
// twiddles.
ORVANE_VECTOR_CLONES
void radix2_pass(std::size_t span, const float* __restrict xr, const float* __restrict xi,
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

// Transform of length `rows` down every column of a rows x width matrix
// (row-major), ping-ponging between x and y; returns the buffer holding the
// result in natural row order.
Buffers column_transform(const FftPlan& plan, std::size_t rows, std::size_t width, Buffers x,
                         Buffers y) {
  std::size_t n = rows;
  std::size_t s = 1;
  while (n >= 4) {
    radix4_pass(plan, n, s, width, x.re, x.im, y.re, y.im);
    std::swap(x, y);
    n /= 4;
    s *= 4;
  }
  if (n == 2) {
    radix2_pass(s * width, x.re, x.im, y.re, y.im);
    std::swap(x, y);
  }
  return x;
}

// Unpruned transforms use 8 columns in the second step (rows of 8 floats fill
// whole vector registers on every target); a pruned one may narrow its rows
// to 4 columns, which still fill a 128-bit register.
constexpr std::size_t kColumns = 8;
constexpr std::size_t kPrunedColumns = 4;

constexpr std::size_t kRowTwiddleSlots = 4;

// W_n^(jr) for j < rows, r < n / rows, row-major.
const FftScratch::RowTwiddles& row_twiddles(const FftPlan& plan, std::size_t rows,
                                            FftScratch& scratch) {
  const std::size_t n = plan.complex_length();
  for (const FftScratch::RowTwiddles& t : scratch.row_twiddles) {
    if (t.n == n && t.rows == rows) return t;
  }
  FftScratch::RowTwiddles* slot;
  if (scratch.row_twiddles.size() < kRowTwiddleSlots) {
    slot = &scratch.row_twiddles.emplace_back();
  } else {
    slot = &scratch.row_twiddles[scratch.next_row_twiddles];
    scratch.next_row_twiddles = (scratch.next_row_twiddles + 1) % kRowTwiddleSlots;
  }
  slot->n = n;
  slot->rows = rows;
  slot->re.resize(n);
  slot->im.resize(n);
  const std::size_t cols = n / rows;
  const float* cs = plan.cos_table();
  const float* sn = plan.sin_table();
  for (std::size_t j = 0; j < rows; ++j) {
    // W_n^(jr) = W_2n^(2jr): the first half of the circle while 2jr < n,
    // then its negation.
    float* re = slot->re.data() + j * cols;
    float* im = slot->im.data() + j * cols;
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
  return *slot;
}

// out = (vr + i vi) * w for `count` twiddles.
ORVANE_VECTOR_CLONES
void twiddled_copy(std::size_t count, float vr, float vi, const float* __restrict wr,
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
  if (pruned * kPrunedColumns <= n) return pruned;
  return n >= kColumns ? n / kColumns : 1;
}

double transform_cost(std::size_t n, std::size_t nonzero) {
  const std::size_t rows = transform_rows(n, nonzero);
  const auto rows_bits = static_cast<double>(std::bit_width(rows) - 1);
  double passes = rows_bits + 1;  // step 3 and the twiddled copy
  if (nonzero > rows) passes += static_cast<double>(std::bit_width(n / rows) - 1) + 1;
  return static_cast<double>(n) * passes;
}

ComplexView complex_transform(const FftPlan& plan, std::size_t nonzero, FftScratch& scratch) {
  const std::size_t n = plan.complex_length();
  nonzero = std::min(nonzero, n);
  if (n == 1) return {scratch.in_re.data(), scratch.in_im.data()};
  for (std::vector<float>* v : {&scratch.a_re, &scratch.a_im, &scratch.b_re, &scratch.b_im}) {
    if (v->size() < n) v->resize(n);
  }

  // Rows of the second step: enough to hold every non-zero sample (then the
  // first step is the identity), at most n / 16 so that rows stay wide.
  const std::size_t rows = transform_rows(n, nonzero);
  const std::size_t cols = n / rows;
  Buffers in{scratch.in_re.data(), scratch.in_im.data()};
  Buffers a{scratch.a_re.data(), scratch.a_im.data()};
  Buffers b{scratch.b_re.data(), scratch.b_im.data()};

  if (nonzero > rows) {
    // Step 1: cols-point transforms down the columns of z as cols rows of
    // `rows` samples; then twiddle and transpose into b.
    std::fill(in.re + nonzero, in.re + n, 0.0f);
    std::fill(in.im + nonzero, in.im + n, 0.0f);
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
  } else {
    // Every row of the first step but row 0 is zero, so its transform copies
    // z_j into each column: row j of b is z_j W_n^(jr), r < cols.
    const FftScratch::RowTwiddles& w = row_twiddles(plan, rows, scratch);
    for (std::size_t j = 0; j < rows; ++j) {
      float* ore = b.re + j * cols;
      float* oim = b.im + j * cols;
      if (j >= nonzero) {
        std::fill(ore, ore + cols, 0.0f);
        std::fill(oim, oim + cols, 0.0f);
        continue;
      }
      twiddled_copy(cols, in.re[j], in.im[j], w.re.data() + j * cols, w.im.data() + j * cols,
                    ore, oim);
    }
  }
  // Step 3: rows-point transforms down the columns; row q, column r is
  // Z_(q cols + r).
  const Buffers out = column_transform(plan, rows, cols, b, a);
  return {out.re, out.im};
}

void real_powers(const FftPlan& plan, std::span<const float> y, std::size_t first,
                 std::span<float> powers, FftScratch& scratch) {
  const std::size_t n = plan.complex_length();
  const std::size_t pairs = (y.size() + 1) / 2;
  if (scratch.in_re.size() < n) scratch.in_re.resize(n);
  if (scratch.in_im.size() < n) scratch.in_im.resize(n);
  for (std::size_t j = 0; j < pairs; ++j) {
    scratch.in_re[j] = y[2 * j];
    scratch.in_im[j] = 2 * j + 1 < y.size() ? y[2 * j + 1] : 0.0f;
  }
  const ComplexView z = complex_transform(plan, pairs, scratch);

  // Split step for the requested bins only: X_k = E_k + W_2n^k O_k, with
  // Z_n read as Z_0.
  const float* cs = plan.cos_table();
  const float* sn = plan.sin_table();
  std::size_t i = 0;
  if (first == 0 && !powers.empty()) {
    const float x0 = z.re[0] + z.im[0];
    powers[i++] = x0 * x0;
  }
  for (; i < powers.size(); ++i) {
    const std::size_t k = first + i;
    const float zr = z.re[k], zi = z.im[k];
    const float cr = z.re[n - k], ci = z.im[n - k];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi - ci);
    const float orr = 0.5f * (zi + ci), oi = 0.5f * (cr - zr);
    const float wr = cs[k], wi = sn[k];
    const float xr = er + (wr * orr - wi * oi);
    const float xi = ei + (wr * oi + wi * orr);
    powers[i] = xr * xr + xi * xi;
  }
}

}  // namespace orvane

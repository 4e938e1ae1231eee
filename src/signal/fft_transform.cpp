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

// One Stockham radix-4 pass over a column transform: `n` rows still to
// combine, `s` interleaved sub-transforms, rows of `width` floats. Row group
// (p + c n/4) of every sub-transform is read; row 4p + c written, twiddled by
// W_n^(cp).
void radix4_pass(const FftPlan& plan, std::size_t n, std::size_t s, std::size_t width,
                 const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
                 float* __restrict yi) {
  const std::size_t quarter = n / 4;
  const std::size_t span = s * width;  // floats of one row group
  const std::size_t step = 2 * plan.complex_length() / n;
  for (std::size_t p = 0; p < quarter; ++p) {
    const float w1r = plan.cos_at(p * step), w1i = plan.sin_at(p * step);
    const float w2r = plan.cos_at(2 * p * step), w2i = plan.sin_at(2 * p * step);
    const float w3r = plan.cos_at(3 * p * step), w3i = plan.sin_at(3 * p * step);
    const float* ar = xr + p * span;
    const float* ai = xi + p * span;
    const float* br = ar + quarter * span;
    const float* bi = ai + quarter * span;
    const float* cr = br + quarter * span;
    const float* ci = bi + quarter * span;
    const float* dr = cr + quarter * span;
    const float* di = ci + quarter * span;
    float* y0r = yr + 4 * p * span;
    float* y0i = yi + 4 * p * span;
    float* y1r = y0r + span;
    float* y1i = y0i + span;
    float* y2r = y1r + span;
    float* y2i = y1i + span;
    float* y3r = y2r + span;
    float* y3i = y2i + span;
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
      y1r[t] = w1r * t1r - w1i * t1i;
      y1i[t] = w1r * t1i + w1i * t1r;
      y2r[t] = w2r * t2r - w2i * t2i;
      y2i[t] = w2r * t2i + w2i * t2r;
      y3r[t] = w3r * t3r - w3i * t3i;
      y3i[t] = w3r * t3i + w3i * t3r;
    }
  }
}

// The last pass when log2 of the row count is odd: 2-point transforms, no
// twiddles.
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

// Unpruned transforms use this many columns in the second step: rows of 16
// floats fill whole vector registers on every target.
constexpr std::size_t kColumns = 16;

}  // namespace

ComplexView complex_transform(const FftPlan& plan, std::size_t nonzero, FftScratch& scratch) {
  const std::size_t n = plan.complex_length();
  nonzero = std::min(nonzero, n);
  if (n == 1) return {scratch.in_re.data(), scratch.in_im.data()};
  for (std::vector<float>* v : {&scratch.a_re, &scratch.a_im, &scratch.b_re, &scratch.b_im}) {
    if (v->size() < n) v->resize(n);
  }

  // Rows of the second step: enough to hold every non-zero sample (then the
  // first step is the identity), at most n / 16 so that rows stay wide.
  const std::size_t cap = n >= kColumns ? n / kColumns : 1;
  const std::size_t rows = std::min(std::bit_ceil(std::max<std::size_t>(nonzero, 1)), cap);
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
    for (std::size_t r = 0; r < cols; ++r) {
      for (std::size_t j = 0; j < rows; ++j) {
        const std::size_t e = 2 * j * r;  // W_n^(jr) = W_2n^(2jr), 2jr < 2n
        const float wr = plan.cos_at(e), wi = plan.sin_at(e);
        const float vr = t.re[r * rows + j], vi = t.im[r * rows + j];
        b.re[j * cols + r] = vr * wr - vi * wi;
        b.im[j * cols + r] = vr * wi + vi * wr;
      }
    }
  } else {
    // Every row of the first step but row 0 is zero, so its transform copies
    // z_j into each column: row j of b is z_j W_n^(jr), r < cols.
    for (std::size_t j = 0; j < rows; ++j) {
      float* ore = b.re + j * cols;
      float* oim = b.im + j * cols;
      if (j >= nonzero) {
        std::fill(ore, ore + cols, 0.0f);
        std::fill(oim, oim + cols, 0.0f);
        continue;
      }
      const float vr = in.re[j], vi = in.im[j];
      for (std::size_t r = 0, e = 0; r < cols; ++r, e += 2 * j) {
        const float wr = plan.cos_at(e), wi = plan.sin_at(e);
        ore[r] = vr * wr - vi * wi;
        oim[r] = vr * wi + vi * wr;
      }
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

  // Split step for the requested bins only: X_k = E_k + W_2n^k O_k.
  const std::size_t mask = n - 1;
  for (std::size_t i = 0; i < powers.size(); ++i) {
    const std::size_t k = first + i;
    const std::size_t c = (n - k) & mask;
    const float zr = z.re[k], zi = z.im[k];
    const float cr = z.re[c], ci = z.im[c];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi - ci);
    const float orr = 0.5f * (zi + ci), oi = 0.5f * (cr - zr);
    const float wr = plan.cos_at(k), wi = plan.sin_at(k);
    const float xr = er + (wr * orr - wi * oi);
    const float xi = ei + (wr * oi + wi * orr);
    powers[i] = xr * xr + xi * xi;
  }
}

}  // namespace orvane

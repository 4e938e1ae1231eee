// SPDX-License-Identifier: Apache-2.0
// Prints a digest of every output of the vectorised kernels (transforms of
// every shape, band powers, the chirp path, window sums, filters, peaks and
// rates) for fixed inputs, one line per case. Built twice, once as usual and
// once with the vector clones disabled (ORVANE_NO_VECTOR_CLONES); on a
// machine with AVX2 the first runs the AVX2 versions, the second the
// baseline ones, and the two listings must be identical: both versions are
// meant to round alike, bit for bit.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "signal/fft.hpp"
#include "signal/fft_chirp.hpp"
#include "signal/fft_transform.hpp"
#include "signal/filters.hpp"
#include "signal/peaks.hpp"
#include "signal/window_sums.hpp"

using namespace orvane;

namespace {

// Inputs from a fixed linear congruential sequence: no library
// distribution, so both builds draw the same samples.
std::vector<float> samples(std::size_t n, std::uint64_t seed) {
  std::vector<float> x(n);
  std::uint64_t s = seed * 6364136223846793005u + 1442695040888963407u;
  for (float& v : x) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    v = static_cast<float>(static_cast<std::int32_t>(s >> 32)) / 2147483648.0f;
  }
  return x;
}

// FNV-1a over the bytes of the values.
template <typename T>
std::uint64_t digest(std::span<const T> values) {
  std::uint64_t h = 0xcbf29ce484222325u;
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  for (std::size_t i = 0; i < values.size_bytes(); ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
  return h;
}

template <typename T>
void print(const std::string& name, std::span<const T> values) {
  std::printf("%s %zu %016llx\n", name.c_str(), values.size(),
              static_cast<unsigned long long>(digest(values)));
}

template <typename T>
void print(const std::string& name, const std::vector<T>& values) {
  print(name, std::span<const T>(values));
}

void transforms() {
  FftPlans plans;
  FftScratch scratch;
  for (std::size_t n = 1; n <= (std::size_t{1} << 14); n *= 2) {
    // One live block, two, and the whole sequence (step 1 in full).
    for (const std::size_t nonzero : {std::size_t{1}, std::size_t{3}, n / 16 + 1, n / 5 + 2, n}) {
      if (nonzero > n) continue;
      const std::vector<float> re = samples(n, n + nonzero);
      const std::vector<float> im = samples(n, 3 * n + nonzero);
      scratch.in_re = re;
      scratch.in_im = im;
      const ComplexView z = complex_transform(plans.get(n), nonzero, scratch);
      const std::string name = "complex " + std::to_string(n) + "/" + std::to_string(nonzero);
      print(name + " re", std::span<const float>(z.re, n));
      print(name + " im", std::span<const float>(z.im, n));
    }
  }
  for (const std::size_t n : {std::size_t{300}, std::size_t{301}, std::size_t{4096}}) {
    const std::vector<float> y = samples(n, n);
    for (const std::size_t m : {std::size_t{8192}, std::size_t{1} << 16}) {
      std::vector<float> all(m / 2);
      real_powers(plans.get(m / 2), y, 0, all, scratch);
      print("real " + std::to_string(n) + "/" + std::to_string(m), all);
      std::vector<float> band(700);
      real_powers(plans.get(m / 2), y, 100, band, scratch);
      print("real band " + std::to_string(n) + "/" + std::to_string(m), band);
    }
    ChirpCache cache;
    std::vector<float> chirp(600);
    chirp_powers(y, std::size_t{1} << 30, 12345, chirp, plans, cache, scratch);
    print("chirp " + std::to_string(n), chirp);
  }
}

void spectra() {
  SpectralWorkspace ws;
  for (const float fs : {30.0f, 1800.0f, 1e7f}) {
    const std::vector<float> x = samples(900, static_cast<std::uint64_t>(fs));
    periodogram(x, fs, 0.005f, true, ws);
    print("periodogram " + std::to_string(fs), ws.powers());
    for (const RateMethod& method :
         {RateMethod::periodogram(0.005f), RateMethod::periodogram(0.01f),
          RateMethod::peak_detection(true, 0.25f)}) {
      const RateEstimate r = estimate_rate(x, fs, method, 40, 220, std::nullopt, &ws);
      const float out[] = {r.value, r.confidence};
      print("rate " + std::to_string(fs) + " " + std::string(r.method),
            std::span<const float>(out));
    }
  }
}

void windows_filters_peaks() {
  for (const std::size_t n : {std::size_t{17}, std::size_t{300}, std::size_t{4000}}) {
    const std::vector<float> x = samples(n, 7 * n);
    for (const std::uint64_t half :
         {std::uint64_t{1}, std::uint64_t{8}, std::uint64_t{40}, std::uint64_t{5000}}) {
      const std::string name = std::to_string(n) + "/" + std::to_string(half);
      print("window sums " + name, centred_window_sums(x, half));
      const WindowMoments m = centred_window_moments(x, half);
      print("window sums of x " + name, m.sums);
      print("window sums of x^2 " + name, m.squares);
      print("moving average " + name, moving_average(x, 2 * half + 1));
    }
    print("standardize " + std::to_string(n), standardize(x));
    print("detrend " + std::to_string(n), detrend(x, 30, 0.5f));
    PeakOptions options;
    options.fs = 30;
    options.refine = true;
    options.smooth = true;
    std::vector<float> positions;
    for (const PeakSequence& sequence : find_peaks(x, options)) {
      for (const Peak& peak : sequence) positions.push_back(peak.position);
    }
    print("peaks " + std::to_string(n), positions);
  }
}

}  // namespace

int main() {
  transforms();
  spectra();
  windows_filters_peaks();
  return 0;
}

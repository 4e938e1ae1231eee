// SPDX-License-Identifier: Apache-2.0
// The catalogue of known vitals, as constant data.
//
// Per derivation: min window H (s), preferred window R (s), rolling update
// interval I (s), plausible range [min, max] in the vital's unit (also the
// per-minute search band of Rate), and the evaluation stage. Fractional
// constants are the float32 nearest the decimals written.
#include <array>
#include <cstddef>

#include "registry/table.hpp"

namespace orvane::registry_detail {
namespace {

using Kind = DerivationMethod::Kind;

// Builds the vital catalogue as one constexpr array of rows. Each row holds an id, its aliases,
// display strings, a colour, an emoji, its derivations and an optional waveform spec. Small
// constexpr helpers fill a DerivationMethod's kind and the one member that kind reads, so the rows
// stay readable. Derivation inputs name other rows by their id strings. A static_assert rejects
// empty or repeated ids and aliases at compile time, and vital_rows exposes the array, in
// catalogue order, as a span over static storage.
constexpr DerivationMethod rate_periodogram(float resolution_hz) {
  DerivationMethod m;
  m.kind = Kind::Rate;
  m.rate = RateMethod::periodogram(resolution_hz);
  return m;
}

// Only kind and hrv are set; rate keeps whatever a default-constructed DerivationMethod holds.
constexpr DerivationMethod hrv(HrvMetric metric) {
  DerivationMethod m;
  m.kind = Kind::Hrv;
  m.hrv = metric;
  return m;
}

// For kinds with no parameter beyond the kind itself, such as Mean or the pressure formulas;
// neither rate nor hrv is set.
constexpr DerivationMethod plain(Kind kind) {
  DerivationMethod m;
  m.kind = kind;
  return m;
}

// A positional wrapper, so each table entry reads as one call in the header's order: inputs,
// method, H, R, I, min, max, stage. Giving more than two inputs makes SmallList throw, which
// during constant evaluation is a compile error.
constexpr DerivationRow derivation(SmallList<std::string_view, 2> inputs, DerivationMethod method,
                                   float min_window, float preferred_window,
                                   float update_interval, float min_value, float max_value,
                                   std::uint8_t stage) {
  // Aggregate initialisation, so the argument order must follow DerivationRow's field order;
  // swapping two float fields in the struct would silently swap these values.
  return DerivationRow{inputs,    method,    min_window, preferred_window, update_interval,
                       min_value, max_value, stage};
}

// Display symbols, UTF-8.
constexpr std::string_view kRedHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";  // U+2764 U+FE0F
constexpr std::string_view kLungs = "\xF0\x9F\xAB\x81";             // U+1FAC1
constexpr std::string_view kZap = "\xE2\x9A\xA1\xEF\xB8\x8F";       // U+26A1 U+FE0F
constexpr std::string_view kBlood = "\xF0\x9F\xA9\xB8";             // U+1FA78
constexpr std::string_view kBeatingHeart = "\xF0\x9F\x92\x93";      // U+1F493
constexpr std::string_view kBubbles = "\xF0\x9F\xAB\xA7";           // U+1FAE7

// These colour strings are shared by groups of rows: every blood-pressure row uses kViolet and
// every HRV row uses kMagenta.
constexpr std::string_view kRed = "#E62100";
constexpr std::string_view kBlue = "#00A3FC";
constexpr std::string_view kOrange = "#FF8A00";
constexpr std::string_view kViolet = "#7B61FF";
constexpr std::string_view kMagenta = "#D81BA7";
constexpr std::string_view kTeal = "#00C7BE";

// One spec object is copied into the optional waveform field of each raw waveform row that needs
// it.
constexpr WaveformSpec kPpgSpec{0.67f, 3.67f, 5.0f, WaveformProcessing::MovingAverageStandardize};
constexpr WaveformSpec kRespSpec{0.05f, 1.0f, 10.0f,
                                 WaveformProcessing::MovingAverageStandardize};
// Unlike the PPG and respiratory specs, this one leaves its first two fields empty and selects no
// processing.
constexpr WaveformSpec kAbpSpec{std::nullopt, std::nullopt, 5.0f, WaveformProcessing::None};

// Every HRV row derives from ppg_waveform with a 5 s update interval at stage 1; only the metric,
// windows and range differ. For example, SDNN passes H=20, R=120 and a range of 1..200 ms.
constexpr DerivationRow hrv_from_ppg(HrvMetric metric, float min_window, float preferred_window,
                                     float min_value, float max_value) {
  return derivation({"ppg_waveform"}, hrv(metric), min_window, preferred_window, 5, min_value,
                    max_value, 1);
}

// The size must match the number of rows. Too many initialisers fail to compile. Too few leave
// trailing rows with empty ids, which names_are_unique_and_nonempty then rejects. Rows with two
// derivations list the waveform-based one first at a lower stage, for example pulse pressure at
// stage 1 from abp_waveform and stage 2 from sbp and dbp. Several Mean derivations (sbp, dbp, ptt,
// pwv, spo2) take their own row's id as input.
constexpr std::array<VitalRow, 21> kRows{{
    {.id = "heart_rate",
     .aliases = {"hr", "pulse", "hr_ppg"},
     .display_name = "Heart Rate",
     .short_name = "HR",
     .unit = "bpm",
     .color = kRed,
     .emoji = kRedHeart,
     .derivations = {derivation({"ppg_waveform"}, rate_periodogram(kHeartRateResolutionHz), 5,
                                10, 1, kHeartRateBand.min_rate, kHeartRateBand.max_rate, 0)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "respiratory_rate",
     .aliases = {"rr", "resp_rate"},
     .display_name = "Respiratory Rate",
     .short_name = "RR",
     .unit = "bpm",
     .color = kBlue,
     .emoji = kLungs,
     .derivations = {derivation({"respiratory_waveform"},
                                rate_periodogram(kRespiratoryRateResolutionHz), 10, 30, 1,
                                kRespiratoryRateBand.min_rate, kRespiratoryRateBand.max_rate, 0)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "stress_index",
     .aliases = {"si"},
     .display_name = "Stress Index",
     .short_name = "SI",
     .unit = "SI",
     .color = kOrange,
     .emoji = kZap,
     .derivations = {hrv_from_ppg(HrvMetric::StressIndex, 55, 120, 0, 1000)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "pulse_pressure",
     .aliases = {"pp"},
     .display_name = "Pulse Pressure",
     .short_name = "PP",
     .unit = "mmHg",
     .color = kViolet,
     .emoji = kBlood,
     .derivations = {derivation({"abp_waveform"}, plain(Kind::WaveformPulsePressure), 5, 10, 1,
                                10, 100, 1),
                     derivation({"sbp", "dbp"}, plain(Kind::PulsePressureFromPressures), 5, 10,
                                1, 10, 100, 2)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "ppg_waveform",
     .aliases = {"ppg", "ppg_ir"},
     .display_name = "PPG Waveform",
     .short_name = "PPG",
     .unit = "unitless",
     .color = kRed,
     .emoji = kRedHeart,
     .derivations = {},
     .waveform = kPpgSpec,
     .derived = false},
    {.id = "abp_waveform",
     .aliases = {"abp"},
     .display_name = "ABP Waveform",
     .short_name = "ABP",
     .unit = "mmHg",
     .color = kViolet,
     .emoji = kBlood,
     .derivations = {},
     .waveform = kAbpSpec,
     .derived = false},
    {.id = "sbp",
     .aliases = {"bp_sys", "systolic"},
     .display_name = "Systolic Blood Pressure",
     .short_name = "SBP",
     .unit = "mmHg",
     .color = kViolet,
     .emoji = kBlood,
     .derivations = {derivation({"abp_waveform"}, plain(Kind::WaveformSystolic), 5, 10, 1, 60,
                                280, 1),
                     derivation({"sbp"}, plain(Kind::Mean), 5, 10, 1, 60, 280, 1)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "dbp",
     .aliases = {"bp_dia", "diastolic"},
     .display_name = "Diastolic Blood Pressure",
     .short_name = "DBP",
     .unit = "mmHg",
     .color = kViolet,
     .emoji = kBlood,
     .derivations = {derivation({"abp_waveform"}, plain(Kind::WaveformDiastolic), 5, 10, 1, 40,
                                140, 1),
                     derivation({"dbp"}, plain(Kind::Mean), 5, 10, 1, 40, 140, 1)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "map",
     .aliases = {"mean_arterial_pressure"},
     .display_name = "Mean Arterial Pressure",
     .short_name = "MAP",
     .unit = "mmHg",
     .color = kViolet,
     .emoji = kBlood,
     .derivations = {derivation({"abp_waveform"}, plain(Kind::Mean), 5, 10, 1, 40, 200, 1),
                     derivation({"sbp", "dbp"}, plain(Kind::MeanArterialFromPressures), 5, 10, 1,
                                40, 200, 2)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "pwa",
     .aliases = {},
     .display_name = "Pulse Wave Arrival",
     .short_name = "PWA",
     .unit = "unitless",
     .color = kRed,
     .emoji = kRedHeart,
     .derivations = {},
     .waveform = std::nullopt,
     .derived = false},
    {.id = "pwp",
     .aliases = {},
     .display_name = "Pulse Wave Peak",
     .short_name = "PWP",
     .unit = "unitless",
     .color = kRed,
     .emoji = kRedHeart,
     .derivations = {},
     .waveform = std::nullopt,
     .derived = false},
    {.id = "ptt",
     .aliases = {},
     .display_name = "Pulse Transit Time",
     .short_name = "PTT",
     .unit = "ms",
     .color = kRed,
     .emoji = kRedHeart,
     .derivations = {derivation({"ptt"}, plain(Kind::Mean), 1, 5, 1, 100, 400, 0)},
     .waveform = std::nullopt,
     .derived = false},
    {.id = "pwv",
     .aliases = {},
     .display_name = "Pulse Wave Velocity",
     .short_name = "PWV",
     .unit = "cm/ms",
     .color = kRed,
     .emoji = kRedHeart,
     .derivations = {derivation({"pwv"}, plain(Kind::Mean), 1, 5, 1, 0.2f, 0.6f, 0)},
     .waveform = std::nullopt,
     .derived = false},
    {.id = "respiratory_waveform",
     .aliases = {"resp", "resp_waveform"},
     .display_name = "Resp Waveform",
     .short_name = "RESP",
     .unit = "unitless",
     .color = kBlue,
     .emoji = kLungs,
     .derivations = {},
     .waveform = kRespSpec,
     .derived = false},
    {.id = "hrv_sdnn",
     .aliases = {"sdnn"},
     .display_name = "Heart Rate Variability (SDNN)",
     .short_name = "SDNN",
     .unit = "ms",
     .color = kMagenta,
     .emoji = kBeatingHeart,
     .derivations = {hrv_from_ppg(HrvMetric::Sdnn, 20, 120, 1, 200)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "hrv_rmssd",
     .aliases = {"rmssd"},
     .display_name = "Heart Rate Variability (RMSSD)",
     .short_name = "RMSSD",
     .unit = "ms",
     .color = kMagenta,
     .emoji = kBeatingHeart,
     .derivations = {hrv_from_ppg(HrvMetric::Rmssd, 20, 60, 1, 200)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "hrv_lfhf",
     .aliases = {"lfhf"},
     .display_name = "Heart Rate Variability (LF/HF)",
     .short_name = "LF/HF",
     .unit = "ratio",
     .color = kMagenta,
     .emoji = kBeatingHeart,
     .derivations = {hrv_from_ppg(HrvMetric::LfHf, 55, 120, 0, 10)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "hrv_pnn50",
     .aliases = {"pnn50"},
     .display_name = "Heart Rate Variability (pNN50)",
     .short_name = "pNN50",
     .unit = "%",
     .color = kMagenta,
     .emoji = kBeatingHeart,
     .derivations = {hrv_from_ppg(HrvMetric::Pnn50, 30, 60, 0, 100)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "hrv_sd1sd2",
     .aliases = {"sd1sd2"},
     .display_name = "Heart Rate Variability (SD1/SD2)",
     .short_name = "SD1/SD2",
     .unit = "ratio",
     .color = kMagenta,
     .emoji = kBeatingHeart,
     .derivations = {hrv_from_ppg(HrvMetric::Sd1Sd2, 55, 120, 0, 1)},
     .waveform = std::nullopt,
     .derived = true},
    {.id = "spo2",
     .aliases = {},
     .display_name = "SpO2",
     .short_name = "SpO2",
     .unit = "%",
     .color = kTeal,
     .emoji = kBubbles,
     .derivations = {derivation({"spo2"}, plain(Kind::Mean), 1, 5, 1, 70, 100, 0)},
     .waveform = std::nullopt,
     .derived = false},
    {.id = "ie_ratio",
     .aliases = {"resp_ie"},
     .display_name = "I:E Ratio",
     .short_name = "I:E",
     .unit = "ratio",
     .color = kBlue,
     .emoji = kLungs,
     .derivations = {derivation({"respiratory_waveform"}, plain(Kind::IeRatio), 15, 30, 1, 0.2f,
                                5, 1)},
     .waveform = std::nullopt,
     .derived = true},
}};

// Every id and alias must be non-empty and name exactly one entry, otherwise
// a lookup would depend on row order.
constexpr bool names_are_unique_and_nonempty() {
  // There is room for 21 rows times one id plus at most three aliases, which is SmallList's
  // capacity. A heart_rate row fills all four slots, so 84 is enough, but both 21s must change
  // together with kRows.
  std::array<std::string_view, 21 * 4> names{};
  std::size_t n = 0;
  // Only ids and aliases are gathered. Display names, short names and units may repeat, and do:
  // "SI" is both a short name and a unit.
  for (const VitalRow& row : kRows) {
    names[n++] = row.id;
    // n cannot pass 84, because each row adds at most four names.
    for (std::string_view alias : row.aliases.view()) names[n++] = alias;
  }
  // A plain pairwise comparison of at most 84 names costs about 3,500 checks, which is cheap at
  // compile time. Names are compared byte for byte, so "hr" and "HR" would count as distinct.
  for (std::size_t i = 0; i < n; ++i) {
    // This one check covers ids and aliases alike. Rows without aliases add only their id.
    if (names[i].empty()) return false;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}
// Evaluated during compilation, so a duplicate or empty name stops the build rather than surfacing
// at lookup.
static_assert(names_are_unique_and_nonempty(), "duplicate or empty vital id or alias");

}  // namespace

// The span refers to the static, constant-initialised array, so it stays valid for the whole run,
// and no row is copied.
std::span<const VitalRow> vital_rows() { return kRows; }

}  // namespace orvane::registry_detail

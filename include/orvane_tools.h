/* SPDX-License-Identifier: Apache-2.0 */
/*
 * orvane_tools.h - pulse-window analysis for C hosts, in liborvane_core.
 *
 * Beside the generated interface of orvane_core.h: plain C types, no byte
 * buffers, no interface-description blobs. A heart rate that a dominant
 * harmonic does not double, with a 0-1 quality that ranks how far to trust
 * it, from one pulse window (orvane_pulse_rate) or from a stream of samples
 * (orvane_pulse_tracker_*).
 *
 * ===========================================================================
 * Ownership
 * ===========================================================================
 *
 *   - Sample arrays are the host's, read during the call only; the library
 *     keeps no pointer to them.
 *   - Result structs are the host's, written by the call.
 *   - A tracker returned by orvane_pulse_tracker_new belongs to the host,
 *     which releases it exactly once with orvane_pulse_tracker_free
 *     (free(NULL) does nothing).
 *   - Strings returned by orvane_pulse_rule_name are static; never free them.
 *
 * ===========================================================================
 * Errors
 * ===========================================================================
 *
 * Every value of a sample array is valid input: NaN and infinite samples
 * count as missing, an empty or too short window, a constant signal or
 * fs <= 0 give a result with rate 0, quality 0 and rule
 * ORVANE_PULSE_NO_SIGNAL, returned with ORVANE_PULSE_OK.
 *
 * Calls that cannot be carried out return a negative code and leave the
 * result untouched:
 *   ORVANE_PULSE_NULL_ARGUMENT  a null result or tracker pointer, or a null
 *                               sample pointer with a non-zero count;
 *   ORVANE_PULSE_TOO_LONG       more than ORVANE_PULSE_MAX_SAMPLES samples.
 * orvane_pulse_tracker_new returns NULL for an fs that is not in
 * (0, 10000] Hz or a window that is not in (0, 60] s.
 *
 * Host errors stop the process with a message on standard error: a tracker
 * used after orvane_pulse_tracker_free, freed twice, or a pointer that is
 * not a tracker, where the library can tell (each tracker carries a tag
 * that is checked on every use and cleared when it is freed).
 *
 * ===========================================================================
 * Threads
 * ===========================================================================
 *
 * orvane_pulse_rate and orvane_pulse_rule_name may be called from any thread,
 * several at once. A tracker takes no lock: use each tracker from one thread
 * at a time (different trackers run in parallel). The library starts no
 * threads and shares no mutable state between threads (orvane_pulse_rate's
 * scratch memory is per thread).
 */
#ifndef ORVANE_TOOLS_H
#define ORVANE_TOOLS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
#define ORVANE_PULSE_OK 0
#define ORVANE_PULSE_NULL_ARGUMENT (-1)
#define ORVANE_PULSE_TOO_LONG (-2)

/* Longest window one call accepts (samples): ten minutes at 1 kHz. */
#define ORVANE_PULSE_MAX_SAMPLES ((size_t)600000)

/* Which rule decided the rate (orvane_pulse_result.rule); values are stable.
 * orvane_pulse_rule_name gives each one's stable name. */
/* "no signal": nothing to analyse */
#define ORVANE_PULSE_NO_SIGNAL 0
/* "spectral line": beats confirm the strongest line */
#define ORVANE_PULSE_SPECTRAL_LINE 1
/* "harmonic above beats": line at 2x or 3x the beats */
#define ORVANE_PULSE_HARMONIC_ABOVE_BEATS 2
/* "line below beats": beats at 2x or 3x the line */
#define ORVANE_PULSE_LINE_BELOW_BEATS 3
/* "spectral only": line unconfirmed, low quality */
#define ORVANE_PULSE_SPECTRAL_ONLY 4
/* "no rhythm": no usable pulse (a line above the band, or a slow line
   outrun by the window's clear beats), nothing credible */
#define ORVANE_PULSE_NO_RHYTHM 5

/* What one analysis found. Rates are per minute. */
typedef struct orvane_pulse_result {
  float rate;                   /* heart rate, 40..220; 0 = none */
  float quality;                /* 0..1; 0 whenever rate is 0 */
  float spectral_rate;          /* strongest line of the window; 0 = none */
  float spectral_confidence;    /* 0..1, share of the band's power near that line */
  int32_t relation_numerator;   /* spectral_rate / rate = numerator / denominator: */
  int32_t relation_denominator; /* 1/1, 2/1, 3/1, 1/2 or 1/3 */
  int32_t rule;                 /* ORVANE_PULSE_* rule above */
  float regularity;             /* 0..1, 1 - CV/0.3 of the counted beat intervals */
  float coverage;               /* 0..1, share of the window those intervals span */
  uint32_t beats;               /* beats the rate was counted from */
} orvane_pulse_result;

/* Analysis of one pulse window: `count` samples at `samples`, sampled at
 * `fs` Hz (a 10 s window is the intended size). Writes *out; returns
 * ORVANE_PULSE_OK, or a negative code (see Errors). Each calling thread
 * keeps its own scratch memory, sized for the longest window it analysed and
 * released when the thread exits, so that calls on windows of a steady size
 * allocate nothing after the first. */
int32_t orvane_pulse_rate(const float* samples, size_t count, float fs, orvane_pulse_result* out);

/* Stable name of a rule ("spectral line", ...); "unknown" for any other
 * value. Static storage. */
const char* orvane_pulse_rule_name(int32_t rule);

/* A streaming analyser holding the last `window_seconds` (10 is the intended
 * value) of a signal sampled at `fs` Hz. NULL for arguments out of range
 * (see Errors) or when memory runs out. The host frees it. */
typedef struct orvane_pulse_tracker orvane_pulse_tracker;
orvane_pulse_tracker* orvane_pulse_tracker_new(float fs, float window_seconds);

/* Appends `count` samples (a batch as it arrives). Returns ORVANE_PULSE_OK or
 * ORVANE_PULSE_NULL_ARGUMENT. */
int32_t orvane_pulse_tracker_feed(orvane_pulse_tracker* tracker, const float* samples,
                                  size_t count);

/* Analysis of the tracker's current window into *out (rule
 * ORVANE_PULSE_NO_SIGNAL until 4 s have been fed); recomputed only when
 * samples arrived since the last call. Returns ORVANE_PULSE_OK or
 * ORVANE_PULSE_NULL_ARGUMENT. */
int32_t orvane_pulse_tracker_latest(orvane_pulse_tracker* tracker, orvane_pulse_result* out);

/* Forgets every sample fed so far (a new subject, a lost connection).
 * Returns ORVANE_PULSE_OK or ORVANE_PULSE_NULL_ARGUMENT. */
int32_t orvane_pulse_tracker_reset(orvane_pulse_tracker* tracker);

/* Releases a tracker; NULL does nothing. */
void orvane_pulse_tracker_free(orvane_pulse_tracker* tracker);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_TOOLS_H */

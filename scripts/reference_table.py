# SPDX-License-Identifier: Apache-2.0
"""What the type stub cannot say about the public callables of orvane_core:
the unit, accepted range and meaning of every parameter, what each call
returns, its "no estimate" value, its exceptions with their messages, the
method with its citation, and a short example.

scripts/docs_generate.py joins this table with the stub (names, types,
defaults, one-line descriptions) into docs/reference.md, and fails when a
parameter of the stub has no entry here or an entry names no parameter.

Parameter entries are (unit, accepted range, meaning); "" where a unit does
not apply.
"""
from __future__ import annotations

from typing import Dict, List, Tuple

Param = Tuple[str, str, str]

# Citations, by key, as the reference lists them.
CITATIONS: Dict[str, str] = {
    "task-force": "Task Force of the European Society of Cardiology and the North American "
                  "Society of Pacing and Electrophysiology. *Heart rate variability: standards "
                  "of measurement, physiological interpretation and clinical use.* Circulation "
                  "93(5):1043–1065, 1996.",
    "baevsky": "Baevsky, R.M., Chernikova, A.G. *Heart rate variability analysis: "
               "physiological foundations and main methods.* Cardiometry 10:66–76, 2017.",
    "brennan": "Brennan, M., Palaniswami, M., Kamen, P. *Do existing measures of Poincaré "
               "plot geometry reflect nonlinear features of heart rate variability?* IEEE "
               "Transactions on Biomedical Engineering 48(11):1342–1347, 2001.",
    "tarvainen": "Tarvainen, M.P., Ranta-aho, P.O., Karjalainen, P.A. *An advanced "
                 "detrending method with application to HRV analysis.* IEEE Transactions on "
                 "Biomedical Engineering 49(2):172–175, 2002.",
    "stoica": "Stoica, P., Moses, R. *Spectral Analysis of Signals.* Prentice Hall, 2005 "
              "(chapter 2: the periodogram).",
    "smith": "Smith, S.W. *The Scientist and Engineer's Guide to Digital Signal "
             "Processing.* California Technical Publishing, 1997 (chapter 15: moving "
             "average filters).",
}

# Messages shared by several callables.
HRV_NAME = ("ValueError", "Invalid HRV metric")
NOT_CONTIGUOUS = ("TypeError", "The given array is not contiguous")

FS: Param = ("Hz", "> 0", "sampling rate of the signal or of the sample positions")
SIGNAL: Param = ("signal units", "1-D, contiguous float32; any length (shorter than a few "
                 "periods gives no estimate)", "the sampled waveform, oldest sample first")
SEQUENCES: Param = ("samples", "one row per run of detections, positions ascending; may be "
                    "empty", "detected beat (or breath) positions as fractional sample "
                    "indices; intervals are formed only inside a row")
TIMESTAMPS: Param = ("s", "one capture time per sample, ascending; None or empty: positions "
                     "/ fs", "capture times that turn positions into times (interpolated "
                     "between samples)")
CONFIDENCE: Param = ("", "0 … 1, one per sample; None or empty: every sample counts as 1",
                     "per-sample confidence of the model output the positions come from")
TOTAL_FRAMES: Param = ("frames", "0 … 2⁶⁴ − 1", "length of the per-frame series to return")

EXAMPLE_SETUP = """\
import numpy as np
import orvane_core as oc

fs = 30.0                                            # frames per second
t = np.arange(600) / fs                              # 20 s of capture times
pulse = np.sin(2 * np.pi * 1.2 * t).astype(np.float32)          # 72 per minute
breathing = np.sin(2 * np.pi * 0.25 * t).astype(np.float32)     # 15 per minute
beats = [list(np.arange(0.0, 600.0, 25.0))]          # a beat every 25 samples (0.83 s)
config = oc.SessionConfig("my-model", ["heart_rate", "hrv_rmssd"], fs, 40, 4, "face",
                          return_waveforms=["ppg_waveform"])
"""

FUNCTIONS: Dict[str, dict] = {
    "estimate_heart_rate": dict(
        params={"signal": SIGNAL, "fs": FS},
        returns="(rate, confidence): beats per minute, and 0 … 1 — the share of the band's "
                "power that lies near the chosen peak",
        no_estimate="(0.0, 0.0): fewer than two spectral bins, a flat signal, or the "
                    "strongest line at the band's edge",
        raises=[NOT_CONTIGUOUS],
        method="Strongest line of the periodogram (Hann window, mean removed, zero-padded "
               "to 0.005 Hz bins) between 40 and 220 per minute, refined by parabolic "
               "interpolation.",
        cite=["stoica"],
        example='rate, confidence = oc.estimate_heart_rate(pulse, fs)\n'
                'print(f"{rate:.1f} per minute, confidence {confidence:.2f}")\n'),
    "estimate_respiratory_rate": dict(
        params={"signal": SIGNAL, "fs": FS},
        returns="(rate, confidence): breaths per minute and 0 … 1, as for "
                "`estimate_heart_rate`",
        no_estimate="(0.0, 0.0), as for `estimate_heart_rate`",
        raises=[NOT_CONTIGUOUS],
        method="As `estimate_heart_rate`, with 0.01 Hz bins and the band 3 … 60 per minute.",
        cite=["stoica"],
        example='rate, confidence = oc.estimate_respiratory_rate(breathing, fs)\n'
                'print(f"{rate:.1f} per minute")\n'),
    "estimate_rate_from_detections": dict(
        params={"sequences": SEQUENCES, "fs": FS, "timestamps": TIMESTAMPS,
                "confidence": CONFIDENCE},
        returns="(rate, confidence): per minute from the mean interval between neighbouring "
                "detections, and 0 … 1 from the intervals' regularity and the detections' "
                "confidence",
        no_estimate="(0.0, 0.0): no row with two detections",
        raises=[],
        method="60 / mean inter-detection interval; confidence falls linearly to 0 as the "
               "intervals' coefficient of variation reaches 0.3.",
        cite=["task-force"],
        example='rate, confidence = oc.estimate_rate_from_detections(beats, fs)\n'
                'print(f"{rate:.1f} per minute, confidence {confidence:.2f}")\n'),
    "estimate_rolling_rate_from_detections": dict(
        params={"sequences": SEQUENCES, "fs": FS,
                "vital_name": ("", "a catalogue id or alias with a derivation, exact case "
                               "(see the vital catalogue)", "the vital whose window and "
                               "plausible range apply"),
                "total_frames": TOTAL_FRAMES, "timestamps": TIMESTAMPS,
                "confidence": CONFIDENCE},
        returns="(values, confidences): two lists of `total_frames` floats, the rate per "
                "minute at each frame over the vital's preferred window, and its confidence",
        no_estimate="NaN in `values` and 0 in `confidences` at frames without an estimate "
                    "(before the vital's minimum window, or outside its plausible range)",
        raises=[("ValueError", "Unknown vital rate: {name}"),
                ("ValueError", "No derivations found for vital")],
        method="`estimate_rate_from_detections` over a window that slides with each "
               "frame; the last estimate is held between updates.",
        cite=["task-force"],
        example='values, confidences = oc.estimate_rolling_rate_from_detections(\n'
                '    beats, fs, "heart_rate", 600)\n'
                'print(f"{values[-1]:.1f} per minute at the last frame")\n'),
    "estimate_hrv_metric": dict(
        params={"signal": SIGNAL, "fs": FS,
                "metric_name": ("", "sdnn, rmssd, lfhf, si, pnn50, sd1sd2 or their hrv_ "
                                "forms (stress_index for si); any letter case",
                                "the HRV metric to compute"),
                "confidence": ("", "1-D, contiguous float32, 0 … 1, one per sample; empty: "
                               "confidence 0", "per-sample confidence of the signal; beats "
                               "whose sample is below 0.5 are left out"),
                "rate_hint": ("per minute", "40 … 220, or None", "expected heart rate: "
                              "caps how close two beats may be")},
        returns="(value, confidence): SDNN and RMSSD in ms, LF/HF and SD1/SD2 as ratios, "
                "the stress index as an index, pNN50 in percent; confidence 0 … 1",
        no_estimate="(0.0, 0.0): no accepted beat interval (intervals outside 300 … 2000 ms "
                    "or more than 25 % from their neighbour are rejected); too few "
                    "intervals for the metric give a value of 0",
        raises=[NOT_CONTIGUOUS, HRV_NAME],
        method="Beats from `find_peaks` (refined, 40 … 220 per minute), their intervals "
               "after an artefact filter, then the metric: SDNN (sample standard deviation), "
               "RMSSD, pNN50 (share of successive differences above 50 ms), LF/HF (power "
               "in 0.04–0.15 Hz over 0.15–0.4 Hz of the interval series resampled at 4 Hz "
               "and detrended with smoothness priors, λ 750), Baevsky's stress index "
               "(AMo / (2 · Mo · MxDMn), 50 ms histogram bins), Poincaré SD1/SD2.",
        cite=["task-force", "baevsky", "brennan", "tarvainen"],
        example='value, confidence = oc.estimate_hrv_metric(\n'
                '    pulse, fs, "rmssd", np.ones(len(pulse), dtype=np.float32))\n'
                'print(f"RMSSD {value:.1f} ms, confidence {confidence:.2f}")\n'),
    "estimate_hrv_metric_from_detections": dict(
        params={"sequences": SEQUENCES, "fs": FS,
                "metric_name": ("", "as for `estimate_hrv_metric`; any letter case",
                                "the HRV metric to compute"),
                "timestamps": TIMESTAMPS, "confidence": CONFIDENCE},
        returns="(value, confidence), units as for `estimate_hrv_metric`",
        no_estimate="(0.0, 0.0), as for `estimate_hrv_metric`",
        raises=[HRV_NAME],
        method="As `estimate_hrv_metric`, on the given detections instead of detected "
               "peaks.",
        cite=["task-force", "baevsky", "brennan", "tarvainen"],
        example='value, _ = oc.estimate_hrv_metric_from_detections(beats, fs, "sdnn")\n'
                'print(f"SDNN {value:.1f} ms")        # a perfectly regular rhythm\n'),
    "estimate_rolling_hrv_metric_from_detections": dict(
        params={"sequences": SEQUENCES, "fs": FS,
                "metric_name": ("", "a catalogue HRV id or alias, exact case: hrv_sdnn, "
                                "sdnn, hrv_rmssd, rmssd, hrv_lfhf, lfhf, hrv_pnn50, pnn50, "
                                "hrv_sd1sd2, sd1sd2, stress_index, si",
                                "the HRV vital whose window applies"),
                "total_frames": TOTAL_FRAMES, "timestamps": TIMESTAMPS,
                "confidence": CONFIDENCE},
        returns="(values, confidences): two lists of `total_frames` floats, units as for "
                "`estimate_hrv_metric`",
        no_estimate="NaN in `values` and 0 in `confidences` where there is no estimate",
        raises=[("ValueError", "Unknown HRV metric: {name}"),
                ("ValueError", "No derivations found for metric"), HRV_NAME],
        method="`estimate_hrv_metric_from_detections` over a window that slides with each "
               "frame.",
        cite=["task-force", "baevsky", "brennan", "tarvainen"],
        example='values, confidences = oc.estimate_rolling_hrv_metric_from_detections(\n'
                '    beats, fs, "hrv_rmssd", 600)\n'
                'print(len(values), "frames")\n'),
    "find_peaks": dict(
        params={"signal": SIGNAL, "fs": FS,
                "refine": ("", "True or False", "refine each peak to a fractional position "
                           "by parabolic interpolation"),
                "rate_hint": ("per minute", "> 0, or None", "expected rate: lowers the "
                              "highest rate searched for to about the hint"),
                "min_rate": ("per minute", "> 0, below max_rate", "lowest rate: gaps longer "
                             "than 2.5 of its periods split the sequences"),
                "max_rate": ("per minute", "> min_rate", "highest rate: sets the smallest "
                             "distance between peaks and the pre-smoothing"),
                "detection_threshold": ("", "about 0 … 2 (standard deviations)", "how far "
                                        "above the local mean a peak must rise, in local "
                                        "standard deviations"),
                "window_cycles": ("cycles", "> 0", "length of the local statistics window, "
                                  "in periods of min_rate"),
                "max_rate_change": ("per minute per second", "≥ 0", "how far the rate may "
                                    "drift from rate_hint over the signal")},
        returns="list of float: the positions (fractional samples) of the peaks of every "
                "detected sequence, in order",
        no_estimate="[]: fewer than three samples, a flat signal, or no peak",
        raises=[NOT_CONTIGUOUS],
        method="Local-threshold peak detection after a moving average sized for max_rate; "
               "peaks closer than the smallest beat distance give way to the higher one.",
        cite=["smith"],
        example='peaks = oc.find_peaks(pulse, fs, True)\n'
                'print(len(peaks), "peaks, first at sample", round(peaks[0], 1))\n'),
    "calculate_roi": dict(
        params={"face": ("px", "any box; width and height ≥ 0", "the detected face box"),
                "method": ("", "face, forehead, upper_body, upper_body_cropped, or "
                           "(left, top, right, bottom) fractions of the face box",
                           "which region to cut around the face; a positive offset grows "
                           "that side outward"),
                "detector": ("", "default, apple_vision (also applevision, vision); any "
                             "letter case; omitted: default", "the face detector's box "
                             "convention (Apple Vision boxes are converted first)"),
                "container": ("px", "(width, height), or None", "frame size to clip the "
                              "region to"),
                "force_even": ("", "True or False", "round the region to even width and "
                               "height, as video encoders need")},
        returns="`Rect`: the region of interest, in the face box's pixel coordinates",
        no_estimate="none: every input gives a region (clipping may give width or height 0)",
        raises=[("ValueError", "Invalid RoiMethod string"),
                ("ValueError", "RoiMethod must be a string or tuple(l,t,r,b)"),
                ("ValueError", "Invalid FaceDetector string"),
                ("ValueError", "FaceDetector must be a string")],
        method="Fixed offsets per method, applied to the face box (this library's own "
               "geometry).",
        cite=[],
        example='roi = oc.calculate_roi(oc.Rect(100, 100, 200, 200), "forehead")\n'
                'print(roi.x, roi.y, roi.width, roi.height)\n'),
    "get_vital_info": dict(
        params={"vital_id": ("", "any string; ids and aliases match exactly, case-sensitive",
                             "a vital id or alias of the catalogue")},
        returns="`VitalInfo` of the canonical id, or None for an unknown name",
        no_estimate="None for an unknown name (the way to validate names at run time)",
        raises=[],
        method="Lookup in the vital catalogue.",
        cite=[],
        example='info = oc.get_vital_info("hr")\n'
                'print(info.id, info.unit, info.min_value, info.max_value)\n'),
    "compute_buffer_config": dict(
        params={"config": ("", "a SessionConfig; only input_size and n_inputs are read",
                           "the model description")},
        returns="`BufferConfig`: frame counts for the buffer planner",
        no_estimate="none: every configuration gives thresholds",
        raises=[],
        method="min_no_state = max(n_inputs, 16), min_with_state = n_inputs, overlap = "
               "n_inputs − 1; file_max = frames of input_size² × 3 values that fit into "
               "4320108 values; stream_max = min(file_max, 150).",
        cite=[],
        example='limits = oc.compute_buffer_config(config)\n'
                'print(limits.min_no_state, limits.stream_max, limits.file_max, '
                'limits.overlap)\n'),
    "detrend_lambda_for_cutoff": dict(
        params={"fs": FS, "cutoff": ("Hz", "> 1e-5 (smaller gives 0)", "cutoff frequency "
                                     "of the trend to remove")},
        returns="float: the smoothing parameter λ = 0.075 · (fs / cutoff)²",
        no_estimate="0.0 for a cutoff of at most 1e-5 Hz",
        raises=[],
        method="Smoothness-priors detrending; λ chosen so that the trend's cutoff lies at "
               "the given frequency.",
        cite=["tarvainen"],
        example='print(oc.detrend_lambda_for_cutoff(4.0, 0.04))\n'),
    "moving_average_window_for_cutoff": dict(
        params={"fs": FS, "cutoff_hz": ("Hz", "> 0 (0 or less gives 1)", "frequency where "
                                        "the average's response is down 3 dB"),
                "force_odd": ("", "True or False", "round an even length down to odd, so "
                              "that the window is centred")},
        returns="int: the window length in samples, ≥ 1",
        no_estimate="1 for a non-positive fs or cutoff; 18446744073709551615 when cutoff / "
                    "fs is below 1e-6",
        raises=[],
        method="N = √(g² + 0.196202) / g with g = cutoff / fs, truncated.",
        cite=["smith"],
        example='print(oc.moving_average_window_for_cutoff(30.0, 3.0, True))\n'),
}

# Classes: constructor parameters (stub order), attributes, methods' parameters.
CLASSES: Dict[str, dict] = {
    "Session": dict(
        params={"config": ("", "a SessionConfig", "the model and what to return; copied")},
        methods={
            "process": {
                "input": ("", "a SessionInput whose lists all hold one value per "
                          "timestamp", "one batch of frames"),
                "mode": ("s for Windowed", "\"Incremental\", \"Global\" or (\"Windowed\", "
                         "seconds > 0)", "how much history the answer covers: the new frames, "
                         "the whole history, or the newest seconds")},
            "reset": {},
        },
        raises=[("ValueError", "Invalid WaveformMode string"),
                ("ValueError", "WaveformMode must be a string or ('Windowed', seconds)"),
                ("ValueError", "Invalid WaveformMode tuple")],
        notes="A batch whose lists differ in length is not stored: `process` returns an "
              "empty result whose `message` names the mismatch, for example \"Length "
              "mismatch: signals[{}].data has length {}, expected {}\". Otherwise `message` is "
              "the disclaimer \"The provided values are estimates and should be interpreted "
              "according to the provided confidence scores. The Orvane API is not a medical "
              "device and its estimates are not intended for any medical purposes.\"",
        example='session = oc.Session(config)\n'
                'batch = oc.SessionInput(None, {"ppg": oc.SignalInput(pulse, np.ones(600))}, t)\n'
                'result = session.process(batch, "Incremental")\n'
                'hr = result.vitals["heart_rate"]\n'
                'print(f"{hr.value:.1f} {hr.unit}")\n'),
    "SessionConfig": dict(
        params={"model_name": ("", "any string", "quoted in the notes of results"),
                "supported_vitals": ("", "catalogue ids or aliases; unknown names are ignored",
                                     "the vitals to estimate"),
                "fps_target": ("frames per second", "> 0", "nominal frame rate: history limit "
                               "(60 s of frames) and the windows of every vital"),
                "input_size": ("px", "0 … 37837 (larger values are accepted up to 2⁶⁴ − 1 "
                               "but give unspecified buffer sizes)", "edge of the model's "
                               "square input (read by compute_buffer_config only)"),
                "n_inputs": ("frames", "0 … 4294967295 (larger values are accepted up to "
                             "2⁶⁴ − 1; their low 32 bits are read)", "frames per inference "
                             "(read by compute_buffer_config only)"),
                "roi_method": ("", "face, forehead, upper_body, upper_body_cropped",
                               "the region the model was trained on (not read by the "
                               "session)"),
                "return_waveforms": ("", "waveform ids or aliases, or None (no waveforms)",
                                     "the waveforms that results include"),
                "estimate_rolling_vitals": ("", "True, False or None (False)",
                                            "whether results carry per-frame series")},
        example='print(config.fps_target, config.supported_vitals, config.return_waveforms)\n'),
    "SessionInput": dict(
        params={"face": ("", "a FaceInput, or None", "face boxes of the batch's frames"),
                "signals": ("", "signal names or aliases (see the catalogue); other keys "
                            "are stored but never used", "the model's per-frame outputs"),
                "timestamp": ("s", "one per frame, ascending", "capture times of the batch's "
                              "frames")},
        example='batch = oc.SessionInput(None, {"ppg": oc.SignalInput(pulse, np.ones(600))}, t)\nprint(len(batch.timestamp), list(batch.signals))\n'),
    "SignalInput": dict(
        params={"data": ("signal units", "one value per frame", "the signal"),
                "confidence": ("", "0 … 1, one per frame", "the model's confidence per "
                               "frame")},
        example='signal = oc.SignalInput(pulse, np.ones(600))\nprint(len(signal.data), signal.confidence[0])\n'),
    "FaceInput": dict(
        params={"coordinates": ("px", "one [x, y, width, height] per frame", "face boxes"),
                "confidence": ("", "0 … 1, one per frame", "detector confidence per frame")},
        example='face = oc.FaceInput([[100.0, 80.0, 120.0, 150.0]] * 600, np.ones(600))\n'
                'print(len(face.coordinates))\n'),
    "SessionResult": dict(params={}, example='print(len(result.timestamp), result.fps, sorted(result.vitals), sorted(result.waveforms))\n'),
    "WaveformResult": dict(params={}, example='wave = result.waveforms["ppg_waveform"]\nprint(len(wave.data), wave.unit)\n'),
    "VitalResult": dict(params={}, example='print(round(hr.value), hr.unit, hr.confidence)\nprint(hr.note)\n'),
    "FaceResult": dict(params={}, example='print(len(result.face.coordinates) if result.face else 0, "face boxes")\n'),
    "Rect": dict(
        params={"x": ("px", "any", "left edge"), "y": ("px", "any", "top edge"),
                "width": ("px", "≥ 0", "width"), "height": ("px", "≥ 0", "height")},
        example='box = oc.Rect(10, 20, 100, 120)\nprint(box.width * box.height)\n'),
    "InferenceMode": dict(params={}, example='print(int(oc.InferenceMode.File), oc.InferenceMode.Stream == 0)\n'),
    "BufferConfig": dict(params={}, example='print(oc.compute_buffer_config(config).file_max)\n'),
    "BufferActionType": dict(params={}, example='print(int(oc.BufferActionType.KeepAlive), oc.BufferActionType.Create == 0)\n'),
    "BufferAction": dict(params={}, example='planner = oc.BufferPlanner(oc.compute_buffer_config(config))\naction = planner.evaluate_target(oc.Rect(0, 0, 10, 10), 0.0, [])\nprint(action.action == oc.BufferActionType.Create, action.matched_id, action.roi is not None)\n'),
    "BufferMetadata": dict(
        params={"id": ("", "any string", "the host's name for the buffer"),
                "roi": ("px", "a Rect", "the region the buffer tracks"),
                "count": ("frames", "0 … 4294967295", "frames the buffer holds"),
                "created_at": ("s", "any, same clock as the planner's times",
                               "when the buffer was opened"),
                "last_seen": ("s", "any, same clock", "when its subject was last seen")},
        example='held = [oc.BufferMetadata("a", oc.Rect(0, 0, 10, 10), 200, 0.0, 1.0)]\nprint(held[0].id, held[0].count)\n'),
    "InferenceCommand": dict(params={}, example='plan = planner.poll(held, 1.5, oc.InferenceMode.Stream, True, False)\nif plan.command is not None:\n    print(plan.command.buffer_id, plan.command.take_count, plan.command.keep_count)\n'),
    "ExecutionPlan": dict(params={}, example='print(plan.buffers_to_drop)\n'),
    "VitalInfo": dict(params={}, example='rr_info = oc.get_vital_info("rr")\nprint(rr_info.id, rr_info.display_name, rr_info.min_window_seconds)\n'),
    "BufferPlanner": dict(
        params={"config": ("", "a BufferConfig, from compute_buffer_config",
                           "the frame-count thresholds")},
        methods={
            "evaluate_target": {
                "target_roi": ("px", "a Rect", "the region of a newly detected subject"),
                "timestamp": ("s", "any, same clock as the buffers", "now"),
                "active_buffers": ("", "BufferMetadata, in the host's order",
                                   "the buffers the host holds")},
            "poll": {
                "active_buffers": ("", "BufferMetadata, in the host's order",
                                   "the buffers the host holds"),
                "current_time": ("s", "any, same clock", "now; buffers unseen for more than "
                                 "5 s are dropped"),
                "mode": ("", "InferenceMode.Stream or InferenceMode.File", "live or file "
                         "processing: sets the batch cap"),
                "has_state": ("", "True or False", "the model carries state from an earlier "
                              "inference"),
                "flush": ("", "True or False", "run whatever is buffered (end of a file)")},
        },
        notes="A target overlapping a live buffer by an IoU of at least 0.6 keeps it alive; "
              "otherwise the planner asks for a new buffer.",
        example='# At the end of a file: "old" was last seen more than 5 s ago.\n'
                'stale = oc.BufferMetadata("old", oc.Rect(50, 50, 10, 10), 20, 0.0, 0.0)\n'
                'plan = planner.poll([stale, *held], 5.5, oc.InferenceMode.File, True, True)\n'
                'print(plan.command.take_count if plan.command else None, '
                'plan.buffers_to_drop)\n'),
}

# The stub's named types, as the reference explains them.
TYPES: List[Tuple[str, str]] = [
    ("_Float32Array", "a one-dimensional, contiguous NumPy array of float32 in this machine's "
     "byte order, read in place (`np.ascontiguousarray(x, dtype=np.float32)`); lists and "
     "other dtypes raise TypeError"),
    ("_Reals", "a list or tuple of numbers, or a one-dimensional NumPy array of any real "
     "dtype (copied)"),
    ("_RealRows", "a list of `_Reals`, or a two-dimensional NumPy array (copied)"),
    ("_VitalName", "a vital id or alias of the [catalogue](catalogue.md) (`_VitalId` for "
     "ids only)"),
    ("_WaveformName", "a vital that a session can return as a waveform, or its alias"),
    ("_SignalName", "a signal name that feeds an estimate: the waveform names and sbp, dbp "
     "with their aliases"),
    ("_RollingVitalName", "a vital with a derivation, or its alias, exact case"),
    ("_RollingHrvMetricName", "an HRV vital of the catalogue, or its alias, exact case"),
    ("_HrvMetricName", "an HRV metric name; the module lower-cases it first"),
    ("_WaveformModeArg", "\"Incremental\", \"Global\" or (\"Windowed\", seconds)"),
    ("_RoiMethodName", "face, forehead, upper_body or upper_body_cropped"),
    ("_RoiMethodArg", "a `_RoiMethodName` or (left, top, right, bottom) fractions of the "
     "face box"),
    ("_FaceDetectorName", "default, apple_vision, applevision or vision"),
]

# Attributes that are not constructor parameters (those share their
# parameter's entry): (unit, meaning).
ATTRIBUTES: Dict[str, Dict[str, Tuple[str, str]]] = {
    "SessionResult": {
        "timestamp": ("s", "capture times of the frames the returned waveforms and face "
                      "boxes cover (empty when the batch was refused)"),
        "face": ("", "the stored face boxes of those frames, when the session holds any"),
        "waveforms": ("", "returned waveforms by canonical id (those of return_waveforms)"),
        "vitals": ("", "current estimates by canonical id; a vital without an estimate is "
                   "absent"),
        "rolling_vitals": ("", "per-frame series by id, only under Global with "
                           "estimate_rolling_vitals"),
        "fps": ("frames per second", "frame rate measured over the returned timestamps, or "
                "fps_target when it cannot be measured"),
        "message": ("", "the disclaimer, or why the batch was not processed"),
    },
    "WaveformResult": {
        "data": ("the unit below", "one value per returned frame (NaN where a rolling "
                 "series has no estimate)"),
        "confidence": ("", "0 … 1, one per returned frame"),
        "unit": ("", "unit of data"),
        "note": ("", "how the values were obtained"),
    },
    "VitalResult": {
        "value": ("the unit below", "the estimate, inside the vital's plausible range"),
        "confidence": ("", "0 … 1"),
        "unit": ("", "unit of value, as in the vital catalogue"),
        "note": ("", "how the value was obtained"),
    },
    "FaceResult": {
        "coordinates": ("px", "one [x, y, width, height] per returned frame, as stored"),
        "confidence": ("", "one detector confidence per returned frame"),
        "note": ("", "always None from a session"),
    },
    "BufferConfig": {
        "min_no_state": ("frames", "frames a buffer needs before a subject's first "
                         "inference: max(n_inputs, 16)"),
        "min_with_state": ("frames", "frames a buffer needs once the model carries state: "
                           "n_inputs"),
        "stream_max": ("frames", "most frames one inference takes in Stream mode: "
                       "min(file_max, 150)"),
        "file_max": ("frames", "most frames one inference takes in File mode or when "
                     "flushing"),
        "overlap": ("frames", "frames of a taken batch that stay for the next inference: "
                    "n_inputs − 1"),
    },
    "BufferAction": {
        "action": ("", "Create or KeepAlive (Ignore is never produced)"),
        "matched_id": ("", "the matched buffer's id, for KeepAlive"),
        "roi": ("px", "the region for the new buffer, for Create"),
    },
    "InferenceCommand": {
        "buffer_id": ("", "the buffer to run now"),
        "take_count": ("frames", "frames to pass to the model"),
        "keep_count": ("frames", "frames of those that stay in the buffer as overlap"),
    },
    "ExecutionPlan": {
        "command": ("", "the inference to run now, or None"),
        "buffers_to_drop": ("", "ids of stale buffers, then of buffers older than the "
                            "chosen one"),
    },
    "VitalInfo": {
        "id": ("", "the canonical id"),
        "display_name": ("", "full name for display"),
        "short_name": ("", "abbreviation for display"),
        "unit": ("", "unit of the vital's values"),
        "color": ("", "display colour"),
        "emoji": ("", "display symbol"),
        "min_value": ("the vital's unit", "lowest plausible value; None for a vital "
                      "without an estimate"),
        "max_value": ("the vital's unit", "highest plausible value; None likewise"),
        "min_window_seconds": ("s", "history needed before the first estimate"),
        "preferred_window_seconds": ("s", "history an estimate is computed over"),
    },
}

# SPDX-License-Identifier: Apache-2.0
"""Vital signs from the outputs of a camera-based neural model."""

from typing import Any, ClassVar, Dict, List, Literal, Optional, Sequence, Tuple, Union, final, overload

import numpy as np
import numpy.typing as npt

__all__ = [
    "Session",
    "SessionConfig",
    "SessionInput",
    "SignalInput",
    "FaceInput",
    "SessionResult",
    "WaveformResult",
    "VitalResult",
    "FaceResult",
    "Rect",
    "InferenceMode",
    "BufferConfig",
    "BufferActionType",
    "BufferAction",
    "BufferMetadata",
    "InferenceCommand",
    "ExecutionPlan",
    "VitalInfo",
    "BufferPlanner",
    "estimate_heart_rate",
    "estimate_respiratory_rate",
    "estimate_rate_from_detections",
    "estimate_rolling_rate_from_detections",
    "estimate_hrv_metric",
    "estimate_hrv_metric_from_detections",
    "estimate_rolling_hrv_metric_from_detections",
    "find_peaks",
    "calculate_roi",
    "get_vital_info",
    "compute_buffer_config",
    "detrend_lambda_for_cutoff",
    "moving_average_window_for_cutoff",
]

# Signals handed to the spectral estimators and the peak finder are read in
# place, without a copy, so only a one-dimensional, contiguous float32 array
# in this machine's byte order is taken (convert with
# `np.ascontiguousarray(x, dtype=np.float32)`); a list or a float64 array is
# refused with a TypeError.
_Float32Array = npt.NDArray[np.float32]
# Everything else is copied, so any run of real numbers works: a list or
# tuple of floats or ints, or a one-dimensional NumPy array of any real dtype
# (float32 and float64 are read in one pass, other dtypes item by item).
_Reals = Union[Sequence[float], npt.NDArray[np.floating[Any]], npt.NDArray[np.integer[Any]]]
# Rows of such runs (beat positions of several sequences, face boxes): a list
# of lists or of arrays, or a two-dimensional array.
_RealRows = Union[Sequence[_Reals], npt.NDArray[np.floating[Any]], npt.NDArray[np.integer[Any]]]

# The closed sets of names the module accepts. They exist only for type
# checkers (the module has no such attributes, hence the underscore); import
# them under `if TYPE_CHECKING:` to annotate your own variables.

# Canonical vital ids, then the aliases that resolve to them (matched exactly,
# case-sensitively). Results always report the canonical id.
_VitalId = Literal[
    "heart_rate", "respiratory_rate", "stress_index", "pulse_pressure",
    "ppg_waveform", "abp_waveform", "sbp", "dbp", "map", "pwa", "pwp", "ptt", "pwv",
    "respiratory_waveform", "hrv_sdnn", "hrv_rmssd", "hrv_lfhf", "hrv_pnn50",
    "hrv_sd1sd2", "spo2", "ie_ratio",
]
_VitalAlias = Literal[
    "hr", "pulse", "hr_ppg", "rr", "resp_rate", "si", "pp", "ppg", "ppg_ir", "abp",
    "bp_sys", "systolic", "bp_dia", "diastolic", "mean_arterial_pressure",
    "resp", "resp_waveform", "sdnn", "rmssd", "lfhf", "pnn50", "sd1sd2", "resp_ie",
]
_VitalName = Union[_VitalId, _VitalAlias]
# Vitals a session can return as waveforms: the ones the model may deliver
# as a per-frame signal under their own name (and their aliases).
_WaveformName = Literal[
    "ppg_waveform", "ppg", "ppg_ir", "abp_waveform", "abp",
    "respiratory_waveform", "resp", "resp_waveform",
    "pwa", "pwp", "ptt", "pwv", "spo2",
]
# Signal names that feed an estimate or a returned waveform: the waveform
# names above plus the pressure signals read by the sbp/dbp/map/pulse_pressure
# fallbacks. The session stores a signal under any other key too, but never
# uses it, so a misspelt key would be silently ignored.
_SignalName = Union[
    _WaveformName,
    Literal["sbp", "bp_sys", "systolic", "dbp", "bp_dia", "diastolic"],
]
# Vitals with at least one derivation (and their aliases): the names the
# rolling rate estimator accepts.
_RollingVitalName = Literal[
    "heart_rate", "hr", "pulse", "hr_ppg", "respiratory_rate", "rr", "resp_rate",
    "stress_index", "si", "pulse_pressure", "pp", "sbp", "bp_sys", "systolic",
    "dbp", "bp_dia", "diastolic", "map", "mean_arterial_pressure", "ptt", "pwv",
    "hrv_sdnn", "sdnn", "hrv_rmssd", "rmssd", "hrv_lfhf", "lfhf", "hrv_pnn50",
    "pnn50", "hrv_sd1sd2", "sd1sd2", "spo2", "ie_ratio", "resp_ie",
]
# Names the rolling HRV estimator accepts: registry names (exact case) that
# are also HRV metrics.
_RollingHrvMetricName = Literal[
    "hrv_sdnn", "sdnn", "hrv_rmssd", "rmssd", "hrv_lfhf", "lfhf", "hrv_pnn50", "pnn50",
    "hrv_sd1sd2", "sd1sd2", "stress_index", "si",
]
# HRV metric names for estimate_hrv_metric(_from_detections). The module
# lower-cases the name first, so any letter case works at run time; the
# lower- and upper-case spellings are the ones typed here.
_HrvMetricName = Literal[
    "sdnn", "hrv_sdnn", "rmssd", "hrv_rmssd", "lfhf", "hrv_lfhf",
    "si", "stress_index", "pnn50", "hrv_pnn50", "sd1sd2", "hrv_sd1sd2",
    "SDNN", "HRV_SDNN", "RMSSD", "HRV_RMSSD", "LFHF", "HRV_LFHF",
    "SI", "STRESS_INDEX", "PNN50", "HRV_PNN50", "SD1SD2", "HRV_SD1SD2",
]
# Session.process modes: "Incremental", "Global" or ("Windowed", seconds).
_WaveformModeArg = Union[Literal["Incremental", "Global"], Tuple[Literal["Windowed"], float]]
_RoiMethodName = Literal["face", "forehead", "upper_body", "upper_body_cropped"]
# calculate_roi methods: a name or the offsets (left, top, right, bottom) as
# fractions of the face box (positive grows the side outward).
_RoiMethodArg = Union[_RoiMethodName, Tuple[float, float, float, float]]
# Face detector conventions; the module lower-cases the name first.
_FaceDetectorName = Literal["default", "apple_vision", "applevision", "vision"]

@final
class Session:
    """A stateful session that turns batches of model output into vitals, waveforms and face boxes."""

    def __new__(cls, config: SessionConfig) -> Session: ...
    def process(self, input: SessionInput, mode: _WaveformModeArg) -> SessionResult:
        """Merges one batch into the session's history and returns the estimates it supports."""
    def reset(self) -> None:
        """Forgets every stored frame; the configuration stays."""

@final
class SessionConfig:
    """Configuration for initializing a Orvane session."""

    model_name: str
    supported_vitals: List[_VitalName]
    return_waveforms: Optional[List[_WaveformName]]
    fps_target: float
    input_size: int
    n_inputs: int
    roi_method: _RoiMethodName
    estimate_rolling_vitals: Optional[bool]
    def __new__(
        cls,
        model_name: str,
        supported_vitals: Sequence[_VitalName],
        fps_target: float,
        input_size: int,
        n_inputs: int,
        roi_method: _RoiMethodName,
        return_waveforms: Optional[Sequence[_WaveformName]] = None,
        estimate_rolling_vitals: Optional[bool] = None,
    ) -> SessionConfig: ...

@final
class SessionInput:
    """The core batch input object submitted to the session engine for processing."""

    face: Optional[FaceInput]
    signals: Dict[_SignalName, SignalInput]
    timestamp: List[float]
    def __new__(
        cls,
        face: Optional[FaceInput],
        signals: Dict[_SignalName, SignalInput],
        timestamp: _Reals,
    ) -> SessionInput: ...

@final
class SignalInput:
    """A generic wrapper for a single physical signal and its corresponding confidence array."""

    data: List[float]
    confidence: List[float]
    def __new__(cls, data: _Reals, confidence: _Reals) -> SignalInput: ...

@final
class FaceInput:
    """Input payload representing tracked face bounding boxes over a sequence of frames."""

    coordinates: List[List[float]]
    confidence: List[float]
    def __new__(
        cls, coordinates: _RealRows, confidence: _Reals
    ) -> FaceInput: ...

@final
class SessionResult:
    """The final payload aggregated from a session processing tick."""

    @property
    def timestamp(self) -> List[float]: ...
    @property
    def face(self) -> Optional[FaceResult]: ...
    @property
    def waveforms(self) -> Dict[_VitalId, WaveformResult]: ...
    @property
    def vitals(self) -> Dict[_VitalId, VitalResult]: ...
    @property
    def rolling_vitals(self) -> Optional[Dict[_VitalId, WaveformResult]]: ...
    @property
    def fps(self) -> float: ...
    @property
    def message(self) -> str: ...

@final
class WaveformResult:
    """Derived continuous waveform data alongside unit metadata."""

    @property
    def data(self) -> List[float]: ...
    @property
    def confidence(self) -> List[float]: ...
    @property
    def unit(self) -> str: ...
    @property
    def note(self) -> str: ...

@final
class VitalResult:
    """Derived scalar physiological value."""

    @property
    def value(self) -> float: ...
    @property
    def confidence(self) -> float: ...
    @property
    def unit(self) -> str: ...
    @property
    def note(self) -> str: ...

@final
class FaceResult:
    """Filtered/smoothed output face coordinates."""

    @property
    def coordinates(self) -> List[List[float]]: ...
    @property
    def confidence(self) -> List[float]: ...
    @property
    def note(self) -> Optional[str]: ...

@final
class Rect:
    """A simple bounding box definition."""

    x: float
    y: float
    width: float
    height: float
    def __new__(cls, x: float, y: float, width: float, height: float) -> Rect: ...

@final
class InferenceMode:
    """Operational paradigm dictating buffer fill limits."""

    Stream: ClassVar[InferenceMode]
    File: ClassVar[InferenceMode]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant number: Stream 0, File 1."""
    def __eq__(self, other: object, /) -> bool:
        """Equal to the same variant or to its number."""
    def __ne__(self, other: object, /) -> bool:
        """Negation of ==."""

@final
class BufferConfig:
    """Capacity constraints and threshold configuration for buffers."""

    min_no_state: int
    min_with_state: int
    stream_max: int
    file_max: int
    overlap: int

@final
class BufferActionType:
    """Action to be taken on a target ROI after evaluation."""

    Create: ClassVar[BufferActionType]
    KeepAlive: ClassVar[BufferActionType]
    Ignore: ClassVar[BufferActionType]
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __int__(self) -> int:
        """The variant number: Create 0, KeepAlive 1, Ignore 2."""
    def __eq__(self, other: object, /) -> bool:
        """Equal to the same variant or to its number."""
    def __ne__(self, other: object, /) -> bool:
        """Negation of ==."""

@final
class BufferAction:
    """The concrete instruction resulting from evaluating a target."""

    action: BufferActionType
    matched_id: Optional[str]
    roi: Optional[Rect]

@final
class BufferMetadata:
    """Identifiable state metadata attached to a specific processing buffer."""

    id: str
    roi: Rect
    count: int
    created_at: float
    last_seen: float
    def __new__(
        cls, id: str, roi: Rect, count: int, created_at: float, last_seen: float
    ) -> BufferMetadata: ...

@final
class InferenceCommand:
    """Command returned by the BufferPlanner indicating how many frames to extract."""

    buffer_id: str
    take_count: int
    keep_count: int

@final
class ExecutionPlan:
    """Aggregated output from the BufferPlanner dictating next steps for all buffers."""

    command: Optional[InferenceCommand]
    buffers_to_drop: List[str]

@final
class VitalInfo:
    """Extracted UI/display properties for a specific vital sign."""

    id: _VitalId
    display_name: str
    short_name: str
    unit: str
    color: str
    emoji: str
    min_value: Optional[float]
    max_value: Optional[float]
    min_window_seconds: Optional[float]
    preferred_window_seconds: Optional[float]

@final
class BufferPlanner:
    """Manages the tracking, matching, and lifecycle of video frame buffers across a session."""

    def __new__(cls, config: BufferConfig) -> BufferPlanner: ...
    def evaluate_target(
        self, target_roi: Rect, timestamp: float, active_buffers: Sequence[BufferMetadata]
    ) -> BufferAction:
        """Matches a target ROI to the best overlapping live buffer, or asks for a new one."""
    def poll(
        self,
        active_buffers: Sequence[BufferMetadata],
        current_time: float,
        mode: InferenceMode,
        has_state: bool,
        flush: bool,
    ) -> ExecutionPlan:
        """Picks the buffer to run now and lists the buffers to drop."""

def estimate_heart_rate(signal: _Float32Array, fs: float) -> Tuple[float, float]:
    """Heart rate (per minute) and confidence from the spectrum of a pulse signal."""

def estimate_respiratory_rate(signal: _Float32Array, fs: float) -> Tuple[float, float]:
    """Respiratory rate (per minute) and confidence from the spectrum of a breathing signal."""

def estimate_rate_from_detections(
    sequences: _RealRows,
    fs: float,
    timestamps: Optional[_Reals] = None,
    confidence: Optional[_Reals] = None,
) -> Tuple[float, float]:
    """Rate (per minute) and confidence from detected beat positions (samples)."""

def estimate_rolling_rate_from_detections(
    sequences: _RealRows,
    fs: float,
    vital_name: _RollingVitalName,
    total_frames: int,
    timestamps: Optional[_Reals] = None,
    confidence: Optional[_Reals] = None,
) -> Tuple[List[float], List[float]]:
    """Per-frame rate of a registry vital and its confidences from detections."""

def estimate_hrv_metric(
    signal: _Float32Array,
    fs: float,
    metric_name: _HrvMetricName,
    confidence: _Float32Array,
    rate_hint: Optional[float] = None,
) -> Tuple[float, float]:
    """An HRV metric (SDNN, RMSSD, LF/HF, stress index, pNN50, SD1/SD2) of a pulse signal."""

def estimate_hrv_metric_from_detections(
    sequences: _RealRows,
    fs: float,
    metric_name: _HrvMetricName,
    timestamps: Optional[_Reals] = None,
    confidence: Optional[_Reals] = None,
) -> Tuple[float, float]:
    """An HRV metric and its confidence from detected beat positions (samples)."""

def estimate_rolling_hrv_metric_from_detections(
    sequences: _RealRows,
    fs: float,
    metric_name: _RollingHrvMetricName,
    total_frames: int,
    timestamps: Optional[_Reals] = None,
    confidence: Optional[_Reals] = None,
) -> Tuple[List[float], List[float]]:
    """Per-frame HRV metric of a registry vital and its confidences from detections."""

def find_peaks(
    signal: _Float32Array,
    fs: float,
    refine: bool,
    rate_hint: Optional[float] = None,
    min_rate: float = 40.0,
    max_rate: float = 220.0,
    detection_threshold: float = 0.45,
    window_cycles: float = 2.5,
    max_rate_change: float = 1.0,
) -> List[float]:
    """Positions (samples) of the detected peaks of a quasi-periodic signal."""

def calculate_roi(
    face: Rect,
    method: _RoiMethodArg,
    detector: _FaceDetectorName = ...,
    container: Optional[Tuple[float, float]] = None,
    force_even: bool = False,
) -> Rect:
    """The region of interest of a face box for an ROI method, optionally clipped and evened."""

@overload
def get_vital_info(vital_id: _VitalName) -> VitalInfo: ...
@overload
def get_vital_info(vital_id: str) -> Optional[VitalInfo]:
    """Display properties of a known vital id or alias, or None.

    A name typed as one of the known ids or aliases gives a VitalInfo; any
    other string may give None, which is how to validate names at run time.
    """

def compute_buffer_config(config: SessionConfig) -> BufferConfig:
    """Buffer capacity thresholds for the model of a session configuration."""

def detrend_lambda_for_cutoff(fs: float, cutoff: float) -> float:
    """Smoothing parameter of the detrender for a cutoff (Hz) at a sampling rate (Hz)."""

def moving_average_window_for_cutoff(fs: float, cutoff_hz: float, force_odd: bool) -> int:
    """Length (samples) of a moving average whose -3 dB point is the cutoff (Hz)."""

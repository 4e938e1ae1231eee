// SPDX-License-Identifier: Apache-2.0
// Types of the JavaScript host (orvane_core.js). The host itself builds its
// calls from the interface description the module carries; these
// declarations name what it builds for this release of the library.

/** Numbers as the codec accepts them: any array of numbers, or a typed array. */
export type Floats = ArrayLike<number>;
/** A map as the codec accepts it; a list of pairs may repeat a key (the later one wins). */
export type MapArg<T> = Record<string, T> | Map<string, T> | Array<[string, T]>;
/** A map as the codec returns it: an object without a prototype. */
export type MapResult<T> = Record<string, T>;

export interface Rect { x: number; y: number; width: number; height: number }
export interface FaceInput { coordinates: Floats[]; confidence: Floats }
export interface FaceResult { coordinates: Float32Array[]; confidence: Float32Array; note: string | null }
export interface SignalInput { data: Floats; confidence: Floats }
export interface SessionInput {
  face?: FaceInput | null;
  signals: MapArg<SignalInput>;
  /** Capture times in seconds, oldest first. */
  timestamp: Floats;
}
export interface VitalResult { value: number; confidence: number; unit: string; note: string }
export interface WaveformResult { data: Float32Array; confidence: Float32Array; unit: string; note: string }
export interface SessionResult {
  timestamp: Float64Array;
  face: FaceResult | null;
  waveforms: MapResult<WaveformResult>;
  vitals: MapResult<VitalResult>;
  rolling_vitals: MapResult<WaveformResult> | null;
  fps: number;
  message: string;
}
export interface SessionConfig {
  model_name: string;
  supported_vitals: string[];
  return_waveforms?: string[] | null;
  fps_target: number;
  input_size: bigint | number;
  n_inputs: bigint | number;
  roi_method: string;
  estimate_rolling_vitals?: boolean | null;
}
export interface VitalInfo {
  id: string; display_name: string; short_name: string; unit: string; color: string; emoji: string;
  min_value: number | null; max_value: number | null;
  min_window_seconds: number | null; preferred_window_seconds: number | null;
}
export interface BufferConfig {
  min_no_state: number; min_with_state: number; stream_max: number; file_max: number; overlap: number;
}
export interface BufferMetadata { id: string; roi: Rect; count: number; created_at: number; last_seen: number }
export type BufferActionType = 'Create' | 'KeepAlive' | 'Ignore';
export interface BufferAction { action: BufferActionType; matched_id: string | null; roi: Rect | null }
export interface InferenceCommand { buffer_id: string; take_count: number; keep_count: number }
export interface ExecutionPlan { command: InferenceCommand | null; buffers_to_drop: string[] }
export type InferenceMode = 'Stream' | 'File';
export type FaceDetector = 'Default' | 'AppleVision';
export type RoiMethod = 'Face' | 'Forehead' | 'UpperBody' | 'UpperBodyCropped'
  | { kind: 'Custom'; left: number; top: number; right: number; bottom: number };
export type WaveformMode = 'Incremental' | 'Global' | { kind: 'Windowed'; seconds: number };

/** Every object of the library: one counted reference, dropped by free(). */
export interface LibraryObject {
  readonly handle: number;
  /** Another object holding its own reference to the same library object. */
  clone(): this;
  /** Drops this reference; the last one destroys the library's object. */
  free(): void;
  /** A raw reference for OrvaneCore.invoke, which consumes it. */
  reference(): number;
}

export interface Session extends LibraryObject {
  process(input: SessionInput, mode: WaveformMode): SessionResult;
  reset(): void;
}

export interface BufferPlanner extends LibraryObject {
  evaluate_target(target_roi: Rect, timestamp: number, active_buffers: BufferMetadata[]): BufferAction;
  is_ready(count: number, mode: InferenceMode, has_state: boolean, flush: boolean): boolean;
  poll(active_buffers: BufferMetadata[], current_time: number, mode: InferenceMode,
    has_state: boolean, flush: boolean): ExecutionPlan;
}

export interface Functions {
  calculate_roi(face: Rect, method: RoiMethod, detector: FaceDetector, container_width: number | null,
    container_height: number | null, force_even: boolean): Rect;
  compute_buffer_config(config: SessionConfig): BufferConfig;
  compute_iou(a: Rect, b: Rect): number;
  get_vital_info(vital_id: string): VitalInfo | null;
  is_contained(inner: Rect, outer: Rect, min_overlap_pct: number): boolean;
}

/** A type as the interface description names it. */
export type TypeDescriptor =
  | { kind: 'u32' | 'u64' | 'f32' | 'f64' | 'bool' | 'string' | 'nothing' }
  | { kind: 'optional' | 'list'; inner: TypeDescriptor }
  | { kind: 'map'; key: TypeDescriptor; value: TypeDescriptor }
  | { kind: 'record' | 'enumeration' | 'object'; module?: string; name: string };

export interface Field { name: string; type: TypeDescriptor; absentByDefault: boolean; doc?: string }
export interface Operation {
  kind: 'function' | 'method' | 'constructor';
  module: string; name: string; object?: string;
  args: Field[]; result: TypeDescriptor; doc: string; blob: Uint8Array;
}
export interface InterfaceDescription {
  namespace: { library: string; name: string; blob: Uint8Array };
  records: Record<string, { name: string; fields: Field[]; doc: string; blob: Uint8Array }>;
  enumerations: Record<string, {
    name: string; variants: Array<{ name: string; fields: Field[]; doc: string }>; doc: string; blob: Uint8Array;
  }>;
  interfaces: Record<string, { name: string; doc: string; blob: Uint8Array }>;
  /** Keyed by entry-point suffix: "func_compute_iou", "method_session_process", ... */
  operations: Record<string, Operation>;
}

export class Codec {
  constructor(description: InterfaceDescription);
  encode(type: TypeDescriptor, value: unknown, path?: string): Uint8Array;
  decode(type: TypeDescriptor, bytes: Uint8Array): unknown;
}

export const CONTRACT_VERSION: 26;

/** Arguments the library refused: code 2 and its message. */
export class CallError extends Error {
  readonly code: number;
}

/** The module stopped (a broken invariant or host misuse); the instance refuses every later call. */
export class OrvaneAbort extends Error {}

export interface RawResult { code: number; message: string | null; value: number | Uint8Array }

export class OrvaneCore {
  readonly version: string;
  readonly contractVersion: number;
  readonly interface: InterfaceDescription;
  readonly codec: Codec;
  readonly functions: Functions;
  readonly Session: new (config: SessionConfig) => Session;
  readonly BufferPlanner: new (config: BufferConfig) => BufferPlanner;
  /** What the module wrote to standard output (1) and standard error (2). */
  readonly output: { 1: string; 2: string };
  /** Null, or the message with which the module stopped. */
  readonly aborted: string | null;
  /**
   * One entry point with arguments in their C form (Uint8Array for buffer
   * arguments, numbers otherwise); for methods, `handle` is a reference the
   * call consumes.
   */
  invoke(suffix: string, handle: number | null, rawArgs: Array<Uint8Array | number>,
    options?: { nullStatus?: boolean }): RawResult;
}

export function loadOrvaneCore(source: BufferSource | WebAssembly.Module | string | URL): Promise<OrvaneCore>;
export function describe(exports: WebAssembly.Exports, memory: WebAssembly.Memory): InterfaceDescription;
/** The library's 16-bit checksum of a blob (FNV-1a-64, folded). */
export function checksum(bytes: Uint8Array): number;

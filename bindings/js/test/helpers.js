// SPDX-License-Identifier: Apache-2.0
// What the JavaScript tests share: the module, loaded once per test file,
// the bundled recording and the run the native dump (native_results.py)
// recorded, repeated here from the same CSV.
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

import { loadOrvaneCore } from '../orvane_core.js';
import { parseRecording } from '../../../examples/web/recording.js';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export const WASM = process.env.ORVANE_CORE_WASM ?? path.join(ROOT, 'build/wasm/orvane_core.wasm');

export function loadCore() {
  return loadOrvaneCore(readFileSync(WASM));
}

export const FPS = 30;
const VITALS = ['heart_rate', 'respiratory_rate', 'hrv_sdnn', 'hrv_rmssd', 'hrv_pnn50',
  'hrv_lfhf', 'hrv_sd1sd2', 'ppg_waveform', 'respiratory_waveform'];
const WAVEFORMS = ['ppg_waveform', 'respiratory_waveform'];

export function sessionConfig(rolling) {
  return {
    model_name: 'bidmc-reference', supported_vitals: VITALS, return_waveforms: WAVEFORMS,
    fps_target: FPS, input_size: 72n, n_inputs: 4n, roi_method: 'face',
    estimate_rolling_vitals: rolling,
  };
}

/** { t: Float64Array, ppg: Float32Array, resp: Float32Array } at 30 Hz. */
export function loadRecording() {
  return parseRecording(gunzipSync(readFileSync(path.join(ROOT, 'examples/data/bidmc_18_30hz.csv.gz'))).toString('utf8'));
}

/** The SessionInput of frames lo..hi-1; every sample has confidence 1. */
export function batch(rec, lo, hi) {
  const signal = (xs) => ({ data: xs.subarray(lo, hi), confidence: new Float32Array(hi - lo).fill(1) });
  return {
    face: null,
    signals: [['ppg_waveform', signal(rec.ppg)], ['respiratory_waveform', signal(rec.resp)]],
    timestamp: rec.t.subarray(lo, hi),
  };
}

export function streamMode(call) {
  return call % 60 === 59 ? { kind: 'Windowed', seconds: 10 } : 'Incremental';
}

/** The native dump as [tag, bytes] entries. */
export function readDump(file) {
  const data = readFileSync(file);
  const out = [];
  for (let pos = 0; pos < data.length;) {
    const tag = data.subarray(pos + 1, pos + 1 + data[pos]).toString('ascii');
    pos += 1 + data[pos];
    const n = data.readUInt32LE(pos);
    out.push([tag, new Uint8Array(data.subarray(pos + 4, pos + 4 + n))]);
    pos += 4 + n;
  }
  return out;
}

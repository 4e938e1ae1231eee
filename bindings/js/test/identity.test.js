// SPDX-License-Identifier: Apache-2.0
// The WebAssembly module against the native library on the bundled
// recording: the same calls give the same bytes, bit for bit. The native
// side's arguments and results come from native_results.py (path in
// ORVANE_NATIVE_RESULTS, default build/js/native_results.bin).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { FPS, ROOT, batch, loadCore, loadRecording, readDump, sessionConfig, streamMode } from './helpers.js';

const core = await loadCore();
const rec = loadRecording();
const dump = readDump(process.env.ORVANE_NATIVE_RESULTS ?? path.join(ROOT, 'build/js/native_results.bin'));
const ops = core.interface.operations;
const types = {
  config: ops.constructor_session_new.args[0].type,
  input: ops.method_session_process.args[0].type,
  mode: ops.method_session_process.args[1].type,
  result: ops.method_session_process.result,
};

// The JavaScript run of the recording, as the dump's tags: config, then
// input, mode and result per call.
function* run() {
  yield ['config', sessionConfig(null)];
  let call = 0;
  for (let lo = 0; lo < rec.t.length; lo += FPS, call++) {
    yield ['input', batch(rec, lo, Math.min(lo + FPS, rec.t.length))];
    yield ['mode', streamMode(call)];
    yield ['result'];
  }
  yield ['config', sessionConfig(true)];
  yield ['input', batch(rec, 0, rec.t.length)];
  yield ['mode', 'Global'];
  yield ['result'];
}

test('every process result of the recording is bit-identical to the native one', () => {
  let session = null;
  let input = null;
  let mode = null;
  let results = 0;
  let index = 0;
  for (const [tag, value] of run()) {
    const [nativeTag, native] = dump[index++];
    assert.equal(nativeTag, tag, `entry ${index}`);
    if (tag !== 'result') {
      // The codec, driven by the interface description, writes the bytes an
      // independent encoder wrote.
      const bytes = core.codec.encode(types[tag], value);
      assert.deepEqual(bytes, native, `${tag} of entry ${index} encodes differently`);
      if (tag === 'config') {
        session?.free();
        session = new core.Session(value);
      } else if (tag === 'input') input = bytes;
      else mode = bytes;
      continue;
    }
    const { code, value: result } = core.invoke('method_session_process', session.reference(), [input, mode]);
    assert.equal(code, 0);
    assert.equal(Buffer.compare(Buffer.from(result), Buffer.from(native)), 0,
      `result of call ${results} differs from native (${result.length} vs ${native.length} bytes)`);
    // Decoding and encoding again gives the same bytes back.
    assert.deepEqual(core.codec.encode(types.result, core.codec.decode(types.result, result)), result);
    results++;
  }
  session.free();
  assert.equal(index, dump.length, 'the native dump holds more calls than were run');
  assert.equal(results, Math.ceil(rec.t.length / FPS) + 1);
});

test('the typed call reports the vitals of the recording', () => {
  const session = new core.Session(sessionConfig(null));
  let result;
  for (let lo = 0; lo < 120 * FPS; lo += FPS) result = session.process(batch(rec, lo, lo + FPS), 'Incremental');
  session.free();
  // The bedside monitor reads about 90 beats and 18 breaths per minute
  // over the first two minutes of this record.
  const hr = result.vitals.heart_rate;
  const rr = result.vitals.respiratory_rate;
  assert.ok(Math.abs(hr.value - 90) < 6 && hr.confidence > 0.5, JSON.stringify(hr));
  assert.ok(Math.abs(rr.value - 18) < 4 && rr.confidence > 0, JSON.stringify(rr));
  assert.equal(hr.unit, 'bpm');
  assert.ok(result.waveforms.ppg_waveform.data instanceof Float32Array);
  assert.equal(result.timestamp.length, FPS);
});

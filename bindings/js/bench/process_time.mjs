// SPDX-License-Identifier: Apache-2.0
// Time of Session.process in the WebAssembly module under Node, on the calls
// of the native dump (native_results.py): the one-second stream of the
// bundled recording and the Global call over all of it. Prints the median
// and mean of the C entry point alone (what native_results.py --time
// measures natively) and of the typed call (encode, call, decode).
//
//   node bindings/js/bench/process_time.mjs DUMP
import { performance } from 'node:perf_hooks';

import { FPS, batch, loadCore, loadRecording, readDump, sessionConfig, streamMode } from '../test/helpers.js';

const dump = readDump(process.argv[2]);
const core = await loadCore();
const entry = 'hbind_orvane_core_fn_method_session_process';
const times = [];
const exports = { ...core.exports };
const process_ = exports[entry];
exports[entry] = (...args) => {
  const t0 = performance.now();
  const r = process_(...args);
  times.push(performance.now() - t0);
  return r;
};
core.exports = exports;

let session = null;
let input = null;
let mode = null;
for (const [tag, bytes] of dump) {
  if (tag === 'config') {
    session?.free();
    session = new core.Session(core.codec.decode(core.interface.operations.constructor_session_new.args[0].type, bytes));
  } else if (tag === 'input') input = bytes;
  else if (tag === 'mode') mode = bytes;
  else {
    const { code } = core.invoke('method_session_process', session.reference(), [input, mode]);
    if (code !== 0) throw new Error(`process refused the dumped call (status ${code})`);
  }
}
session.free();

const stream = times.slice(0, -1);
const global = times.at(-1);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

// The typed call on the same stream, from the recording.
const rec = loadRecording();
const typed = [];
session = new core.Session(sessionConfig(null));
for (let lo = 0, call = 0; lo < rec.t.length; lo += FPS, call++) {
  const b = batch(rec, lo, Math.min(lo + FPS, rec.t.length));
  const t0 = performance.now();
  session.process(b, streamMode(call));
  typed.push(performance.now() - t0);
}
session.free();

console.log(`wasm: ${stream.length} stream calls, mean ${mean(stream).toFixed(4)} ms, median ` +
  `${median(stream).toFixed(4)} ms; global call ${global.toFixed(1)} ms; typed call ` +
  `(encode + call + decode) median ${median(typed).toFixed(4)} ms`);

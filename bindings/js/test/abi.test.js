// SPDX-License-Identifier: Apache-2.0
// The call protocol as seen from JavaScript, under the rules the native C
// ABI keeps: a refused argument is status 2 with the library's message and a
// zero result, the first failure wins, a method consumes the reference it is
// given, and host misuse stops the module (here: an OrvaneAbort, after which
// the instance refuses every call). Also the published byte examples, and
// the checksums the host compares on loading.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { OrvaneAbort, OrvaneCore, checksum } from '../orvane_core.js';
import { ROOT, loadCore } from './helpers.js';

// Raw bytes, written here without the library's codec.
const cat = (...parts) => Uint8Array.from(parts.flatMap((p) => [...p]));
const be = (bytes, set) => { const b = new Uint8Array(bytes); set(new DataView(b.buffer)); return b; };
const i32 = (v) => be(4, (d) => d.setInt32(0, v));
const u32 = (v) => be(4, (d) => d.setUint32(0, v));
const u64 = (v) => be(8, (d) => d.setBigUint64(0, BigInt(v)));
const f32 = (v) => be(4, (d) => d.setFloat32(0, v));
const str = (s) => { const b = new TextEncoder().encode(s); return cat(i32(b.length), b); };
const hex = (b) => Buffer.from(b).toString('hex');
const NONE = Uint8Array.of(0);
const RECT = cat(f32(0), f32(0), f32(10), f32(10));
const CONFIG = cat(str('m'), i32(1), str('heart_rate'), NONE, f32(30), u64(40), u64(4), str('face'), NONE);
const EMPTY_INPUT = cat(NONE, i32(0), i32(0));
const roi = (over = {}) => Object.values({ face: RECT, method: i32(1), detector: i32(1),
  width: NONE, height: NONE, force_even: 0, ...over });

const core = await loadCore();
const session = new core.Session({ model_name: 'm', supported_vitals: ['heart_rate'],
  return_waveforms: ['ppg_waveform'], fps_target: 30, input_size: 40n, n_inputs: 4n, roi_method: 'face' });
const planner = new core.BufferPlanner({ min_no_state: 16, min_with_state: 4, stream_max: 150,
  file_max: 900, overlap: 3 });

// [operation, object, arguments, message]
const FAILURES = [
  ['func_compute_iou', null, [RECT.subarray(0, 15), RECT], "Failed to convert arg 'a': not enough bytes remaining in buffer (3 < 4)"],
  ['func_compute_iou', null, [cat(RECT, NONE), RECT], "Failed to convert arg 'a': junk data left in buffer after lifting (count: 1)"],
  ['func_compute_iou', null, [RECT, new Uint8Array(0)], "Failed to convert arg 'b': not enough bytes remaining in buffer (0 < 4)"],
  ['func_is_contained', null, [new Uint8Array(0), new Uint8Array(0), 0.5], "Failed to convert arg 'inner': not enough bytes remaining in buffer (0 < 4)"],
  ['method_session_process', session, [EMPTY_INPUT, i32(4)], "Failed to convert arg 'mode': Invalid WaveformMode enum value: 4"],
  ['method_session_process', session, [EMPTY_INPUT, i32(-1)], "Failed to convert arg 'mode': Invalid WaveformMode enum value: -1"],
  ['method_session_process', session, [EMPTY_INPUT, i32(2)], "Failed to convert arg 'mode': not enough bytes remaining in buffer (0 < 4)"],
  ['method_session_process', session, [cat(NONE, i32(0), i32(-2)), i32(3)], "Failed to convert arg 'input': out of range integral type conversion attempted"],
  ['method_session_process', session, [cat(NONE, i32(0), i32(0x7fffffff), new Uint8Array(8)), i32(3)], "Failed to convert arg 'input': not enough bytes remaining in buffer (0 < 8)"],
  ['func_calculate_roi', null, roi({ method: i32(6) }), "Failed to convert arg 'method': Invalid RoiMethod enum value: 6"],
  ['func_calculate_roi', null, roi({ detector: i32(0) }), "Failed to convert arg 'detector': Invalid FaceDetector enum value: 0"],
  ['func_calculate_roi', null, roi({ width: cat([2], f32(1)) }), "Failed to convert arg 'container_width': unexpected tag byte for Option"],
  ['func_calculate_roi', null, roi({ force_even: 2 }), "Failed to convert arg 'force_even': unexpected byte for Boolean"],
  ['method_bufferplanner_is_ready', planner, [4, i32(3), 0, 0], "Failed to convert arg 'mode': Invalid InferenceMode enum value: 3"],
  ['method_bufferplanner_poll', planner, [i32(0), 0, i32(2), 0, -1], "Failed to convert arg 'flush': unexpected byte for Boolean"],
  ['func_compute_buffer_config', null, [cat([0xff, 0xff, 0xff, 0xff], CONFIG.subarray(5))], "Failed to convert arg 'config': out of range integral type conversion attempted"],
  ['func_compute_buffer_config', null, [cat(CONFIG.subarray(0, -1), [1, 2])], "Failed to convert arg 'config': unexpected byte for Boolean"],
  ['func_compute_buffer_config', null, [cat(i32(1), [0xc3], CONFIG.subarray(5))], "Failed to convert arg 'config': incomplete utf-8 byte sequence from index 0"],
  ['constructor_session_new', null, [cat(i32(1), [0xff], CONFIG.subarray(5))], "Failed to convert arg 'config': invalid utf-8 sequence of 1 bytes from index 0"],
];

test('a refused argument is status 2 with the message and a zero result', () => {
  for (const [op, object, args, message] of FAILURES) {
    const { code, message: said, value } = core.invoke(op, object?.reference() ?? null, args);
    assert.equal(code, 2, op);
    assert.equal(said, message);
    assert.ok(value === 0 || (value instanceof Uint8Array && value.length === 0), `${op}: ${value}`);
  }
  // The typed calls refuse what the codec cannot write before any call.
  assert.throws(() => session.process({ face: null, signals: {}, timestamp: [] }, { kind: 'Windowed' }),
    TypeError);
  assert.throws(() => core.functions.get_vital_info(7), TypeError);
});

test('published encodings, through the codec the interface description drives', () => {
  const type = (name) => ({ kind: name in core.interface.records ? 'record' : 'enumeration', name });
  const cases = [
    [type('Rect'), { x: 1, y: 2, width: 3, height: 4 }, '3f800000400000004040000040800000'],
    [type('WaveformMode'), { kind: 'Windowed', seconds: 5 }, '0000000240a00000'],
    [type('WaveformMode'), 'Global', '00000003'],
    [{ kind: 'string' }, 'hr', '000000026872'],
    [{ kind: 'optional', inner: { kind: 'f32' } }, null, '00'],
    [type('RoiMethod'), { kind: 'Custom', left: 1, top: 0, right: 0, bottom: 0 }, '000000053f800000000000000000000000000000'],
  ];
  for (const [t, value, bytes] of cases) {
    assert.equal(hex(core.codec.encode(t, value)), bytes);
    assert.deepEqual(core.codec.decode(t, Buffer.from(bytes, 'hex')), value);
  }
  assert.throws(() => core.codec.encode(type('WaveformMode'), 'Sometimes'), /not a WaveformMode/);
  assert.throws(() => core.codec.encode(type('BufferConfig'), { min_no_state: 1 }), /needs the field 'min_with_state'/);
  assert.throws(() => core.codec.encode(type('BufferConfig'), { min_no_state: -1 }), /0 to 4294967295/);
});

test('results decode to their records and a repeated map key keeps the later entry', () => {
  assert.equal(core.functions.compute_iou({ x: 0, y: 0, width: 10, height: 10 }, { x: 5, y: 0, width: 10, height: 10 }),
    Math.fround(1 / 3));
  assert.equal(core.functions.is_contained({ x: 1, y: 1, width: 2, height: 2 }, { x: 0, y: 0, width: 10, height: 10 }, 0.9), true);
  assert.equal(core.functions.get_vital_info('no_such_vital'), null);
  assert.deepEqual(planner.poll([], 0, 'Stream', false, false), { command: null, buffers_to_drop: [] });
  // Short series come back unprocessed: the waveform shows which entry was kept.
  const signal = (xs) => ({ data: xs, confidence: [1, 1, 1] });
  const result = session.process({ face: null, timestamp: [0, 0.1, 0.2],
    signals: [['ppg', signal([1, 1, 1])], ['ppg', signal([2, 3, 4])]] }, 'Incremental');
  assert.deepEqual([...result.waveforms.ppg_waveform.data], [2, 3, 4]);
  assert.equal(Object.getPrototypeOf(result.waveforms), null);
});

test('a method consumes the reference it is given, also when its arguments fail', async () => {
  const own = await loadCore();
  const s = new own.Session({ model_name: 'm', supported_vitals: [], return_waveforms: null,
    fps_target: 30, input_size: 40n, n_inputs: 4n, roi_method: 'face' });
  const handle = s.reference();  // two references: s's and this one
  assert.equal(own.invoke('method_session_reset', handle, []).code, 0);
  assert.equal(own.invoke('method_session_process', s.reference(), [EMPTY_INPUT, i32(9)]).code, 2);
  // A typed call refused before it reaches the library drops its clone too.
  assert.throws(() => s.process({}, 'Global'), TypeError);
  // So does a raw call with the wrong number of arguments.
  assert.throws(() => own.invoke('method_session_reset', s.reference(), [1]), TypeError);
  s.free();  // the last reference: the session is gone
  assert.throws(() => own.invoke('method_session_reset', handle, []),
    (e) => e instanceof OrvaneAbort && /Session handle used after its last reference was freed/.test(e.message));
});

test('host misuse stops the module with the library\'s message', async () => {
  const newSession = (c) => c.invoke('constructor_session_new', null, [CONFIG]).value;
  const newPlanner = (c) => c.invoke('constructor_bufferplanner_new', null, [cat(u32(16), u32(4), u32(150), u32(900), u32(3))]).value;
  const MISUSE = [
    ['freed twice', (c) => { const h = newSession(c); c.exports.hbind_orvane_core_fn_free_session(h, 0); c.exports.hbind_orvane_core_fn_free_session(h, 0); },
      /Session handle used after its last reference was freed/],
    ['clone after the last free', (c) => { const h = newSession(c); c.exports.hbind_orvane_core_fn_free_session(h, 0); c.exports.hbind_orvane_core_fn_clone_session(h, 0); },
      /Session handle used after its last reference was freed/],
    ['handle of the other type', (c) => c.invoke('method_session_reset', newPlanner(c), []),
      /Session handle expected, but a BufferPlanner handle was given/],
    ['null handle', (c) => c.exports.hbind_orvane_core_fn_free_session(0, 0), /assertion failed: !ptr.is_null\(\)/],
    ['failure without a status', (c) => c.invoke('func_compute_iou', null, [new Uint8Array(0), new Uint8Array(0)], { nullStatus: true }),
      /no CallStatus to report a failed call to: Failed to convert arg 'a'/],
    ['buffer longer than its capacity', (c) => { c.writeBuffer(c.tmp, { capacity: 8n, len: 16n, data: 64 }); c.exports.ffi_orvane_core_bytebuffer_free(c.tmp, 0); },
      /byte buffer len 16 exceeds its capacity 8/],
    ['future entry point', (c) => c.exports.ffi_orvane_core_lib_future_poll_u8(1n, 0, 0n),
      /has no asynchronous operations/],
  ];
  for (const [what, misuse, message] of MISUSE) {
    const own = await loadCore();
    assert.throws(() => own.guard(() => misuse(own)), (e) => e instanceof OrvaneAbort && message.test(e.message), what);
    const rect = { x: 0, y: 0, width: 1, height: 1 };
    assert.throws(() => own.functions.compute_iou(rect, rect), /the module stopped earlier/, what);
  }
});

test('the host refuses a module whose description does not match its checksums', async () => {
  const op = core.interface.operations.func_compute_iou;
  assert.equal(checksum(op.blob), core.exports.hbind_orvane_core_checksum_func_compute_iou());
  const own = await loadCore();
  const blob = own.exports.HBIND_META_ORVANE_CORE_FUNC_COMPUTE_IOU.value;
  const bytes = new Uint8Array(own.exports.memory.buffer, blob, op.blob.length);
  const doc = bytes.lastIndexOf('I'.charCodeAt(0));  // a letter of "Intersection over Union"
  bytes[doc] = 'i'.charCodeAt(0);
  assert.notEqual(checksum(bytes), checksum(op.blob));
  assert.throws(() => new OrvaneCore({ exports: own.exports }, own.output), /func_compute_iou: .*does not match its checksum/);
});

test('the module exports what the shared library exports, and its own four', () => {
  // The native list: nm -D --defined-only --format=just-symbols of
  // liborvane_core.so, which scripts/test_wasm.sh writes.
  const file = process.env.ORVANE_NATIVE_SYMBOLS ?? path.join(ROOT, 'build/js/native_symbols.txt');
  const native = readFileSync(file, 'utf8').split('\n').filter(Boolean).sort();
  const own = ['_initialize', 'free', 'malloc', 'memory'];
  const exported = Object.keys(core.exports).filter((name) => !own.includes(name)).sort();
  assert.ok(native.length > 100, `only ${native.length} native symbols read from ${file}`);
  assert.deepEqual(exported, native);
  for (const name of own) assert.ok(name in core.exports, name);
});

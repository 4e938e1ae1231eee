// SPDX-License-Identifier: Apache-2.0
// Streams the bundled recording through the WebAssembly core, one second per
// Session.process call, and draws the post-processed waveforms and the heart
// and respiratory rates as they evolve.
//
// Served from the repository root (scripts/web_screenshot.sh does), so that
// the host, the module and the recording are found at their own paths.
// Query parameters: speed (seconds of recording per second, default 1) and
// until (stop after so many seconds of recording; default the whole 480 s).
// The element #status tells an automated reader how it went: data-state is
// "running", "done" or "error", and data-hr / data-rr hold the last rates.
import { loadOrvaneCore } from '../../bindings/js/orvane_core.js';
import { parseRecording } from './recording.js';

const WASM = '../../build/wasm/orvane_core.wasm';
const RECORDING = '../data/bidmc_18_30hz.csv.gz';
const FPS = 30;
const RATES = ['heart_rate', 'respiratory_rate'];
const SHOWN = [...RATES, 'hrv_sdnn', 'hrv_rmssd'];
const WAVEFORMS = ['ppg_waveform', 'respiratory_waveform'];
const WAVE_SECONDS = { ppg_waveform: 10, respiratory_waveform: 40 };
const COLORS = { heart_rate: '#e62100', respiratory_rate: '#1a73e8' };

const params = new URLSearchParams(location.search);
const statusEl = document.getElementById('status');
const speedEl = document.getElementById('speed');
if (params.has('speed')) {
  speedEl.add(new Option(`${params.get('speed')}\u00d7`, params.get('speed')));
  speedEl.value = params.get('speed');
}

function setStatus(state, text, extra = {}) {
  statusEl.dataset.state = state;
  for (const [k, v] of Object.entries(extra)) statusEl.dataset[k] = v;
  statusEl.textContent = text;
}

window.addEventListener('error', (e) => setStatus('error', `error: ${e.message}`));
window.addEventListener('unhandledrejection', (e) => setStatus('error', `error: ${e.reason?.message ?? e.reason}`));

async function loadRecording() {
  const response = await fetch(RECORDING);
  if (!response.ok) throw new Error(`cannot load ${RECORDING}: HTTP ${response.status}`);
  return parseRecording(await new Response(response.body.pipeThrough(new DecompressionStream('gzip'))).text());
}

// ---- Drawing ------------------------------------------------------------

function clear(canvas) {
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.font = '12px system-ui, sans-serif';
  return g;
}

// One trace scaled to its own range in a band of the canvas; NaN leaves a gap.
function trace(g, xs, ys, x0, x1, top, height, color) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const y of ys) if (Number.isFinite(y)) { lo = Math.min(lo, y); hi = Math.max(hi, y); }
  if (!(hi > lo)) return;
  g.strokeStyle = color;
  g.lineWidth = 1.5;
  g.beginPath();
  let pen = false;
  for (let i = 0; i < xs.length; i++) {
    if (!Number.isFinite(ys[i])) { pen = false; continue; }
    const x = 50 + ((xs[i] - x0) / (x1 - x0)) * (g.canvas.width - 70);
    const y = top + height - 6 - ((ys[i] - lo) / (hi - lo)) * (height - 12);
    if (pen) g.lineTo(x, y); else g.moveTo(x, y);
    pen = true;
  }
  g.stroke();
}

function drawWaves(canvas, waves, now) {
  const g = clear(canvas);
  const band = canvas.height / 2;
  WAVEFORMS.forEach((name, k) => {
    const span = WAVE_SECONDS[name];
    const w = waves[name];
    const from = w.t.findIndex((t) => t > now - span);
    const xs = from < 0 ? [] : w.t.slice(from);
    const ys = from < 0 ? [] : w.y.slice(from);
    g.fillStyle = '#4a5563';
    g.fillText(`${name} (post-processed, last ${span} s)`, 52, k * band + 14);
    trace(g, xs, ys, now - span, now, k * band + 16, band - 20, k === 0 ? COLORS.heart_rate : COLORS.respiratory_rate);
  });
}

function drawRates(canvas, series, now, total) {
  const g = clear(canvas);
  const left = 50;
  const right = canvas.width - 50;
  const top = 20;
  const bottom = canvas.height - 26;
  // Separate scales, so that the two traces do not sit on each other.
  const axes = { heart_rate: [40, 160], respiratory_rate: [0, 60] };
  g.strokeStyle = '#dde2e8';
  g.fillStyle = '#6b7684';
  for (let s = 0; s <= total; s += 60) {
    const x = left + (s / total) * (right - left);
    g.beginPath(); g.moveTo(x, top); g.lineTo(x, bottom); g.stroke();
    g.fillText(`${s} s`, x - 10, bottom + 16);
  }
  for (let k = 0; k <= 4; k++) {
    const y = bottom - (k / 4) * (bottom - top);
    g.strokeStyle = '#eef1f4';
    g.beginPath(); g.moveTo(left, y); g.lineTo(right, y); g.stroke();
    g.fillStyle = COLORS.heart_rate;
    g.fillText(String(40 + 30 * k), left - 28, y + 4);
    g.fillStyle = COLORS.respiratory_rate;
    g.fillText(String(15 * k), right + 8, y + 4);
  }
  for (const [name, [lo, hi]] of Object.entries(axes)) {
    const y = (v) => bottom - ((v - lo) / (hi - lo)) * (bottom - top);
    g.fillStyle = COLORS[name];
    g.fillText(name === 'heart_rate' ? `heart rate, bpm (${lo}\u2013${hi})` : `respiratory rate, /min (${lo}\u2013${hi})`,
      name === 'heart_rate' ? left : right - 170, top - 6);
    g.strokeStyle = COLORS[name];
    g.lineWidth = 2;
    g.beginPath();
    let pen = false;
    for (const [t, v] of series[name]) {
      const x = left + (t / total) * (right - left);
      if (v > 0) { if (pen) g.lineTo(x, y(v)); else g.moveTo(x, y(v)); pen = true; } else pen = false;
    }
    g.stroke();
  }
  g.strokeStyle = '#9aa4af';
  g.beginPath();
  const x = left + (now / total) * (right - left);
  g.moveTo(x, top); g.lineTo(x, bottom); g.stroke();
}

function drawTiles(el, vitals, infos) {
  el.replaceChildren(...SHOWN.map((id) => {
    const v = vitals[id];
    const tile = document.createElement('div');
    tile.className = 'tile';
    const shown = v && v.confidence > 0 ? v.value.toFixed(id.startsWith('hrv') ? 1 : 0) : '\u2013';
    tile.innerHTML = '<div class="name"></div><div class="value"></div><div class="conf"></div>';
    tile.children[0].textContent = `${infos[id].display_name}`;
    tile.children[1].textContent = `${shown} ${infos[id].unit}`;
    tile.children[2].textContent = v ? `confidence ${v.confidence.toFixed(2)}` : 'no estimate yet';
    return tile;
  }));
}

// ---- Streaming ----------------------------------------------------------

async function main() {
  const [core, rec] = await Promise.all([loadOrvaneCore(new URL(WASM, import.meta.url)), loadRecording()]);
  const infos = Object.fromEntries(SHOWN.map((id) => [id, core.functions.get_vital_info(id)]));
  const total = rec.t.length / FPS;
  const until = Math.min(Number(params.get('until') ?? total), total);
  let run = 0;

  function start() {
    const id = ++run;
    const session = new core.Session({
      model_name: 'bidmc-reference', supported_vitals: [...SHOWN, 'hrv_pnn50', ...WAVEFORMS],
      return_waveforms: WAVEFORMS, fps_target: FPS, input_size: 72n, n_inputs: 4n, roi_method: 'face',
    });
    const waves = Object.fromEntries(WAVEFORMS.map((n) => [n, { t: [], y: [] }]));
    const series = { heart_rate: [], respiratory_rate: [] };
    let lo = 0;
    let spent = 0;
    let calls = 0;

    function tick() {
      if (id !== run) { session.free(); return; }
      const hi = Math.min(lo + FPS, rec.t.length);
      const confidence = new Float32Array(hi - lo).fill(1);
      const t0 = performance.now();
      const result = session.process({
        face: null,
        signals: { ppg_waveform: { data: rec.ppg.subarray(lo, hi), confidence },
          respiratory_waveform: { data: rec.resp.subarray(lo, hi), confidence } },
        timestamp: rec.t.subarray(lo, hi),
      }, 'Incremental');
      spent += performance.now() - t0;
      calls++;
      if (!result.message.startsWith('The provided values are estimates')) throw new Error(result.message);
      for (const name of WAVEFORMS) {
        const w = result.waveforms[name];
        if (!w) continue;
        result.timestamp.forEach((t, i) => { waves[name].t.push(t); waves[name].y.push(w.data[i]); });
      }
      const now = hi / FPS;
      for (const name of RATES) {
        const v = result.vitals[name];
        series[name].push([now, v && v.confidence > 0 ? v.value : 0]);
      }
      drawWaves(document.getElementById('waves'), waves, now);
      drawRates(document.getElementById('rates'), series, now, total);
      drawTiles(document.getElementById('tiles'), result.vitals, infos);
      lo = hi;
      const hr = result.vitals.heart_rate;
      const rr = result.vitals.respiratory_rate;
      // Under a virtual clock (the headless run) no time passes: no figure.
      const speed = spent > 0 ? `; ${(spent / calls).toFixed(2)} ms per process call` : '';
      const text = `${now.toFixed(0)} s of ${until.toFixed(0)} s streamed; HR ${hr?.value.toFixed(1) ?? '-'} bpm, ` +
        `RR ${rr?.value.toFixed(1) ?? '-'} /min${speed} (orvane_core ${core.version}, WebAssembly)`;
      const rates = { hr: hr?.value ?? 0, rr: rr?.value ?? 0, hrConfidence: hr?.confidence ?? 0, rrConfidence: rr?.confidence ?? 0 };
      if (now >= until) {
        session.free();
        setStatus('done', `done: ${text}`, rates);
        return;
      }
      setStatus('running', text, rates);
      setTimeout(tick, 1000 / Number(speedEl.value));
    }
    tick();
  }

  document.getElementById('restart').addEventListener('click', start);
  start();
}

main().catch((error) => setStatus('error', `error: ${error.message}`));

// SPDX-License-Identifier: Apache-2.0
// The bundled recording's CSV (time_s, ppg, resp at 30 Hz, one header line)
// as typed arrays: times in seconds as f64, samples as the f32 the library
// takes. Shared by the web page and the Node tests, which must read it alike.
export function parseRecording(text) {
  const rows = text.trim().split('\n').slice(1);
  const rec = { t: new Float64Array(rows.length), ppg: new Float32Array(rows.length), resp: new Float32Array(rows.length) };
  rows.forEach((row, i) => {
    const [t, ppg, resp] = row.split(',');
    rec.t[i] = Number(t);
    rec.ppg[i] = Number(ppg);
    rec.resp[i] = Number(resp);
  });
  return rec;
}

// SPDX-License-Identifier: Apache-2.0
// Compiled (not run) by scripts/test_wasm.sh with tsc --strict: the
// declarations in orvane_core.d.ts describe how a program uses the host.
import { CallError, OrvaneAbort, loadOrvaneCore } from '../orvane_core.js';
import type { SessionResult, WaveformMode } from '../orvane_core.js';

export async function run(bytes: Uint8Array): Promise<number> {
  const core = await loadOrvaneCore(bytes);
  const session = new core.Session({
    model_name: 'm', supported_vitals: ['heart_rate'], fps_target: 30, input_size: 72n,
    n_inputs: 4, roi_method: 'face',
  });
  const modes: WaveformMode[] = ['Incremental', 'Global', { kind: 'Windowed', seconds: 5 }];
  let result: SessionResult | null = null;
  for (const mode of modes) {
    result = session.process({ signals: { ppg: { data: new Float32Array(3), confidence: [1, 1, 1] } },
      timestamp: [0, 0.1, 0.2] }, mode);
  }
  session.free();
  const planner = new core.BufferPlanner({ min_no_state: 16, min_with_state: 4, stream_max: 150,
    file_max: 900, overlap: 3 });
  const plan = planner.poll([], 0, 'Stream', false, false);
  const ready: boolean = planner.is_ready(4, 'File', true, false);
  planner.free();
  const info = core.functions.get_vital_info('heart_rate');
  const roi = core.functions.calculate_roi({ x: 0, y: 0, width: 10, height: 10 },
    { kind: 'Custom', left: 0.1, top: 0.1, right: 0.1, bottom: 0.1 }, 'Default', null, 480, true);
  try {
    core.invoke('func_compute_iou', null, [new Uint8Array(3), new Uint8Array(16)]);
  } catch (error) {
    if (error instanceof OrvaneAbort || error instanceof CallError) return -1;
  }
  const hr = result?.vitals['heart_rate']?.value ?? 0;
  return hr + (info?.min_value ?? 0) + roi.width + plan.buffers_to_drop.length + Number(ready);
}

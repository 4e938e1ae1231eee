// SPDX-License-Identifier: Apache-2.0
// The few WASI (preview 1) imports the module uses, written here so that the
// same host runs in Node and in a browser. The library opens no files and
// reads no clock; the C runtime only writes to standard error (the message
// of a broken invariant, just before the module traps) and closes or seeks
// its standard streams. Everything written to 1 and 2 is kept as text for the
// host to report; any other call answers ENOSYS.

const ERRNO_BADF = 8;
const ERRNO_NOSYS = 52;
const ERRNO_SPIPE = 70;

/** Thrown by proc_exit, which the library never calls. */
export class WasiExit extends Error {
  constructor(code) {
    super(`the module called proc_exit(${code})`);
    this.code = code;
  }
}

/**
 * Imports for "wasi_snapshot_preview1". `memory()` returns the instance's
 * memory once it exists; `output` collects what fds 1 and 2 received.
 */
export function wasiImports(memory, output) {
  const decoder = new TextDecoder();
  const calls = {
    fd_write(fd, iovs, iovsLen, nwritten) {
      if (fd !== 1 && fd !== 2) return ERRNO_BADF;
      const view = new DataView(memory().buffer);
      let total = 0;
      for (let i = 0; i < iovsLen; i++) {
        const ptr = view.getUint32(iovs + 8 * i, true);
        const len = view.getUint32(iovs + 8 * i + 4, true);
        output[fd] += decoder.decode(new Uint8Array(memory().buffer, ptr, len));
        total += len;
      }
      view.setUint32(nwritten, total, true);
      return 0;
    },
    fd_close: () => 0,
    fd_seek: () => ERRNO_SPIPE,
    fd_fdstat_get: () => ERRNO_BADF,
    proc_exit(code) {
      throw new WasiExit(code);
    },
  };
  return new Proxy(calls, {
    get: (target, name) => (name in target ? target[name] : () => ERRNO_NOSYS),
  });
}

// SPDX-License-Identifier: Apache-2.0
// A JavaScript host of the library's WebAssembly module (build/wasm/
// orvane_core.wasm, made by scripts/wasm.sh), for Node and browsers.
//
//   const core = await loadOrvaneCore(bytesOrUrlOrModule);
//   const session = new core.Session(config);
//   const result = session.process(input, 'Incremental');
//   session.free();
//
// Everything the host offers is built from the interface description the
// module carries: the records and enumerations the codec knows, the
// functions, the objects and their methods, and the checksums compared on
// loading. How values cross the C ABI on wasm32:
//   f32, f64             the number
//   u32                  i32 (read back unsigned)
//   bool                 int8 0 or 1
//   string (argument)    a ByteBuffer of its UTF-8 bytes, no length prefix
//   anything else        a ByteBuffer holding one serialised value
//   object               its handle, a counted reference (i32 address)
// A ByteBuffer argument is passed as the address of its 24-byte struct
// (capacity u64, len u64, data address), a ByteBuffer result is written to
// an address passed first, and the CallStatus address comes last.
//
// Failures: a conversion failure is status 2 and becomes a CallError with
// the library's message. Host misuse (a handle used after its last free, a
// handle of the other type) stops a native process; here the module traps,
// the call throws an OrvaneAbort with the library's message, and the
// instance refuses every later call, since its memory may be inconsistent.

import { checksum, describe, operationSuffix } from './describe.js';
import { Codec } from './codec.js';
import { wasiImports } from './wasi.js';

export { Codec } from './codec.js';
export { checksum, describe } from './describe.js';

/** The calling convention this host was written for. */
export const CONTRACT_VERSION = 26;

/** A call whose arguments the library refused (status 2). */
export class CallError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'CallError';
    this.code = code;
  }
}

/** The module stopped: a broken invariant or host misuse. */
export class OrvaneAbort extends Error {
  constructor(message) {
    super(message);
    this.name = 'OrvaneAbort';
  }
}

const STATUS_SIZE = 32;       // int8 code, 7 bytes padding, ByteBuffer error_message
const BUFFER_SIZE = 24;       // u64 capacity, u64 len, u32 data, 4 bytes padding
const MAX_BUFFER_ARGS = 8;

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (typeof source === 'string' || source instanceof URL) {
    const response = await fetch(source);
    if (!response.ok) throw new Error(`cannot load ${source}: HTTP ${response.status}`);
    return WebAssembly.compile(await response.arrayBuffer());
  }
  return WebAssembly.compile(source);
}

/** Loads the module from its bytes, a URL or a compiled module. */
export async function loadOrvaneCore(source) {
  const module = await compile(source);
  const output = { 1: '', 2: '' };
  let memory = null;
  const instance = await WebAssembly.instantiate(module, {
    wasi_snapshot_preview1: wasiImports(() => memory, output),
  });
  memory = instance.exports.memory;
  instance.exports._initialize();
  return new OrvaneCore(instance, output);
}

export class OrvaneCore {
  constructor(instance, output) {
    this.exports = instance.exports;
    this.output = output;
    this.aborted = null;
    this.interface = describe(this.exports, this.exports.memory);
    this.codec = new Codec(this.interface);
    const ns = this.interface.namespace.name;
    this.prefix = { fn: `hbind_${ns}_fn_`, checksum: `hbind_${ns}_checksum_`, ffi: `ffi_${ns}_` };

    this.contractVersion = this.exports[`${this.prefix.ffi}hbind_contract_version`]();
    if (this.contractVersion !== CONTRACT_VERSION) {
      throw new Error(`module speaks contract ${this.contractVersion}, this host ${CONTRACT_VERSION}`);
    }
    for (const [suffix, op] of Object.entries(this.interface.operations)) {
      const published = this.exports[`${this.prefix.checksum}${suffix}`]();
      if (checksum(op.blob) !== published) {
        throw new Error(`${suffix}: the interface description does not match its checksum`);
      }
    }
    this.version = this.cString(this.exports[`${ns}_version`]());

    // One scratch block for the structs of a call: status, result, arguments.
    // Layout: CallStatus, the result buffer, a buffer for the byte-buffer
    // calls of the host itself, then the argument buffers.
    this.scratch = this.exports.malloc(STATUS_SIZE + BUFFER_SIZE * (2 + MAX_BUFFER_ARGS));
    this.tmp = this.scratch + STATUS_SIZE + BUFFER_SIZE;
    this.functions = {};
    for (const [suffix, op] of Object.entries(this.interface.operations)) {
      if (op.kind === 'function') this.functions[op.name] = (...args) => this.call(suffix, null, args);
    }
    for (const name of Object.keys(this.interface.interfaces)) this[name] = this.objectClass(name);
  }

  // ---- Memory -----------------------------------------------------------

  // Views are made afresh: a call may grow the memory and detach old ones.
  view() { return new DataView(this.exports.memory.buffer); }

  cString(address) {
    const bytes = new Uint8Array(this.exports.memory.buffer, address);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  }

  readBuffer(address) {
    const v = this.view();
    return {
      capacity: v.getBigUint64(address, true),
      len: v.getBigUint64(address + 8, true),
      data: v.getUint32(address + 16, true),
    };
  }

  writeBuffer(address, buf) {
    const v = this.view();
    v.setBigUint64(address, buf.capacity, true);
    v.setBigUint64(address + 8, buf.len, true);
    v.setUint32(address + 16, buf.data, true);
    v.setUint32(address + 20, 0, true);
  }

  /** A library-owned buffer holding `bytes`, as the library wants arguments. */
  allocBuffer(bytes) {
    this.guard(() => this.exports[`${this.prefix.ffi}bytebuffer_alloc`](this.tmp, BigInt(bytes.length), 0));
    const buf = this.readBuffer(this.tmp);
    if (bytes.length > 0) new Uint8Array(this.exports.memory.buffer, buf.data, bytes.length).set(bytes);
    return buf;
  }

  /** Copies a library buffer's bytes out and releases the buffer. */
  takeBuffer(buf) {
    const n = Number(buf.len);
    const bytes = n > 0 ? new Uint8Array(this.exports.memory.buffer, buf.data, n).slice() : new Uint8Array(0);
    this.writeBuffer(this.tmp, buf);
    this.guard(() => this.exports[`${this.prefix.ffi}bytebuffer_free`](this.tmp, 0));
    return bytes;
  }

  // ---- Calls ------------------------------------------------------------

  // Runs an export; a trap becomes an OrvaneAbort carrying what the library
  // wrote to standard error, and the instance is not used again.
  guard(run) {
    if (this.aborted !== null) throw new OrvaneAbort(`the module stopped earlier: ${this.aborted}`);
    const before = this.output[2].length;
    try {
      return run();
    } catch (error) {
      if (!(error instanceof WebAssembly.RuntimeError)) throw error;
      const said = this.output[2].slice(before).trim();
      this.aborted = said || error.message;
      throw new OrvaneAbort(this.aborted);
    }
  }

  /**
   * One entry point with arguments in their C form: a Uint8Array for every
   * buffer argument (sent as its bytes), a number for numbers, bools (0 or
   * 1, or any int8 to probe the library) and handles. Returns { code,
   * message, value }: value is the raw result (a Uint8Array for a buffer),
   * message the error text when code is not 0. With { nullStatus: true } no
   * CallStatus is passed.
   */
  invoke(suffix, handle, rawArgs, { nullStatus = false } = {}) {
    const op = this.interface.operations[suffix];
    if (op === undefined) throw new Error(`no operation ${suffix}`);
    const refuse = (error) => {
      // The call consumes a method's reference also when it never starts.
      if (op.kind === 'method') this.guard(() => this.exports[`${this.prefix.fn}free_${op.object.toLowerCase()}`](handle, 0));
      throw error;
    };
    if (rawArgs.length !== op.args.length) {
      refuse(new TypeError(`${suffix} takes ${op.args.length} arguments, got ${rawArgs.length}`));
    }
    const buffers = rawArgs.filter((a) => a instanceof Uint8Array).length;
    if (buffers > MAX_BUFFER_ARGS) refuse(new Error(`${suffix}: too many buffer arguments`));
    const status = this.scratch;
    const ret = status + STATUS_SIZE;
    let slot = this.tmp + BUFFER_SIZE;
    const params = [];
    const resultIsBuffer = isBufferType(op.result);
    if (resultIsBuffer) params.push(ret);
    if (op.kind === 'method') params.push(handle);
    // Once the first buffer exists the call owns them all, so every argument
    // is allocated before the call and none after a failure.
    for (const arg of rawArgs) {
      if (arg instanceof Uint8Array) {
        this.writeBuffer(slot, this.allocBuffer(arg));
        params.push(slot);
        slot += BUFFER_SIZE;
      } else {
        params.push(arg);
      }
    }
    params.push(nullStatus ? 0 : status);
    new Uint8Array(this.exports.memory.buffer, status, STATUS_SIZE).fill(0);

    let value = this.guard(() => this.exports[`${this.prefix.fn}${suffix}`](...params));
    const code = this.view().getInt8(status);
    const result = resultIsBuffer ? this.readBuffer(ret) : null;
    const error = code !== 0 ? this.readBuffer(status + 8) : null;
    const message = error && new TextDecoder().decode(this.takeBuffer(error));
    if (resultIsBuffer) value = this.takeBuffer(result);
    else if (op.result.kind === 'u32') value >>>= 0;
    return { code, message, value };
  }

  /** A typed call: encodes the arguments, decodes the result. */
  call(suffix, handle, args) {
    const op = this.interface.operations[suffix];
    if (args.length !== op.args.length) {
      throw new TypeError(`${op.name} takes ${op.args.length} arguments (${op.args.map((a) => a.name).join(', ')}), got ${args.length}`);
    }
    const raw = op.args.map((arg, i) => this.toC(arg, args[i], `${op.name}(${arg.name})`));
    const { code, message, value } = this.invoke(suffix, handle, raw);
    if (code !== 0) throw new CallError(code, message);
    return this.fromC(op.result, value);
  }

  toC(arg, value, path) {
    const { type } = arg;
    switch (type.kind) {
      case 'f32':
      case 'f64':
        if (typeof value !== 'number') throw new TypeError(`${path}: expected a number`);
        return value;
      case 'u32':
        if (!Number.isInteger(value) || value < 0 || value > 0xffffffff) {
          throw new TypeError(`${path}: expected an integer from 0 to 4294967295`);
        }
        return value;
      case 'bool':
        if (typeof value !== 'boolean') throw new TypeError(`${path}: expected a boolean`);
        return value ? 1 : 0;
      case 'string':
        if (typeof value !== 'string') throw new TypeError(`${path}: expected a string`);
        return new TextEncoder().encode(value);
      case 'object':
        throw new TypeError(`${path}: objects are not passed as arguments here`);
      default:
        return this.codec.encode(type, value, path);
    }
  }

  fromC(type, value) {
    switch (type.kind) {
      case 'nothing': return undefined;
      case 'bool': return value !== 0;
      case 'f32': case 'f64': case 'u32': case 'object': return value;
      default: return this.codec.decode(type, value);
    }
  }

  // ---- Objects ----------------------------------------------------------

  // A class per object of the interface: the constructor calls the
  // library's "new", each method the library's method. The JavaScript object
  // holds one reference; every method call passes a clone of it (a method
  // consumes the reference it is given), and free() drops it.
  objectClass(name) {
    const core = this;
    const lower = name.toLowerCase();
    const clone = `${this.prefix.fn}clone_${lower}`;
    const release = `${this.prefix.fn}free_${lower}`;
    // An object the program forgot to free is freed when collected; never
    // after the module stopped, and never throwing into the event loop.
    const finalizer = new FinalizationRegistry((handle) => {
      if (core.aborted !== null) return;
      try {
        core.guard(() => core.exports[release](handle, 0));
      } catch {
        // core.aborted now holds the message for the next call.
      }
    });
    const ops = Object.entries(this.interface.operations).filter(([, op]) => op.object === name);
    const ctor = ops.find(([, op]) => op.kind === 'constructor');

    class LibraryObject {
      constructor(...args) {
        if (ctor === undefined) throw new TypeError(`${name} has no constructor`);
        this.handle = core.call(ctor[0], null, args);
        finalizer.register(this, this.handle, this);
      }

      /** Another JavaScript object holding its own reference to the same object. */
      clone() {
        const other = Object.create(LibraryObject.prototype);
        other.handle = core.guard(() => core.exports[clone](this.liveHandle(), 0));
        finalizer.register(other, other.handle, other);
        return other;
      }

      /**
       * A new raw reference for invoke(), which consumes it; owned by no
       * JavaScript object.
       */
      reference() {
        return core.guard(() => core.exports[clone](this.liveHandle(), 0));
      }

      /** Drops this reference; the last one destroys the library's object. */
      free() {
        const handle = this.liveHandle();
        this.handle = 0;
        finalizer.unregister(this);
        core.guard(() => core.exports[release](handle, 0));
      }

      liveHandle() {
        if (!this.handle) throw new TypeError(`${name} used after free()`);
        return this.handle;
      }
    }
    Object.defineProperty(LibraryObject, 'name', { value: name });
    for (const [suffix, op] of ops) {
      if (op.kind !== 'method') continue;
      LibraryObject.prototype[op.name] = function method(...args) {
        const self = this.reference();
        let raw;
        try {
          if (args.length !== op.args.length) {
            throw new TypeError(`${name}.${op.name} takes ${op.args.length} arguments, got ${args.length}`);
          }
          raw = op.args.map((arg, i) => core.toC(arg, args[i], `${name}.${op.name}(${arg.name})`));
        } catch (error) {
          core.guard(() => core.exports[release](self, 0));
          throw error;
        }
        const { code, message, value } = core.invoke(suffix, self, raw);
        if (code !== 0) throw new CallError(code, message);
        return core.fromC(op.result, value);
      };
    }
    return LibraryObject;
  }
}

function isBufferType(type) {
  return !['nothing', 'bool', 'f32', 'f64', 'u32', 'object'].includes(type.kind);
}

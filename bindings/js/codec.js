// SPDX-License-Identifier: Apache-2.0
// The serialised value format, encoded and decoded from the type
// descriptors of the interface description (describe.js):
//
//   u32, u64, f32, f64   big-endian, 4 or 8 bytes (floats as their IEEE bits)
//   bool                 1 byte, 0 or 1
//   string               i32 byte length, then UTF-8
//   optional T           tag byte 0 (absent) or 1, then T
//   list of T            i32 count, then the items
//   map string -> T      i32 count, then key, value pairs
//   record               its fields in declaration order
//   enumeration          i32 variant number from 1, then the variant's fields
//
// JavaScript values: numbers for u32, f32 and f64; BigInt for u64 (a number
// is accepted when encoding); booleans; strings; null for absent; a
// Float32Array or Float64Array for a list of f32 or f64 (any array of numbers
// is accepted when encoding); plain objects for records; for maps, objects
// without a prototype (a Map or a list of [key, value] pairs is accepted when
// encoding, and a repeated key is sent as given); for enumerations, the
// variant's name, or { kind: name, ...payload } for a variant with fields.

const MAX_LENGTH = 0x7fffffff;
const utf8Encoder = new TextEncoder();
const utf8Decoder = new TextDecoder('utf-8', { fatal: true });

class Writer {
  constructor() {
    this.bytes = new Uint8Array(256);
    this.view = new DataView(this.bytes.buffer);
    this.len = 0;
  }

  room(n) {
    if (this.len + n <= this.bytes.length) return this.len;
    let size = this.bytes.length * 2;
    while (size < this.len + n) size *= 2;
    const bigger = new Uint8Array(size);
    bigger.set(this.bytes.subarray(0, this.len));
    this.bytes = bigger;
    this.view = new DataView(bigger.buffer);
    return this.len;
  }

  // room() first: growing replaces this.view.
  u8(v) { const at = this.room(1); this.bytes[at] = v; this.len += 1; }
  u32(v) { const at = this.room(4); this.view.setUint32(at, v, false); this.len += 4; }
  i32(v) { const at = this.room(4); this.view.setInt32(at, v, false); this.len += 4; }
  u64(v) { const at = this.room(8); this.view.setBigUint64(at, v, false); this.len += 8; }
  f32(v) { const at = this.room(4); this.view.setFloat32(at, v, false); this.len += 4; }
  f64(v) { const at = this.room(8); this.view.setFloat64(at, v, false); this.len += 8; }
  raw(b) { const at = this.room(b.length); this.bytes.set(b, at); this.len += b.length; }
  finish() { return this.bytes.slice(0, this.len); }
}

export class Reader {
  constructor(bytes) {
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.pos = 0;
  }

  take(n) {
    if (this.bytes.length - this.pos < n) {
      throw new RangeError(`value runs past its buffer (${this.bytes.length - this.pos} < ${n})`);
    }
    const at = this.pos;
    this.pos += n;
    return at;
  }

  u8() { return this.bytes[this.take(1)]; }
  u32() { return this.view.getUint32(this.take(4), false); }
  i32() { return this.view.getInt32(this.take(4), false); }
  u64() { return this.view.getBigUint64(this.take(8), false); }
  f32() { return this.view.getFloat32(this.take(4), false); }
  f64() { return this.view.getFloat64(this.take(8), false); }

  length() {
    const n = this.i32();
    if (n < 0) throw new RangeError(`negative length ${n}`);
    return n;
  }
}

function fail(path, what) {
  return new TypeError(`${path}: ${what}`);
}

function checkLength(path, n) {
  if (n > MAX_LENGTH) throw new RangeError(`${path}: ${n} items or bytes cannot cross the boundary`);
}

// The [key, value] pairs of a map argument, in order.
function entriesOf(path, value) {
  if (value instanceof Map || Array.isArray(value)) return [...value];
  if (value !== null && typeof value === 'object') return Object.entries(value);
  throw fail(path, 'expected a Map, a list of [key, value] pairs or an object');
}

/** Encodes and decodes values of the types an interface description names. */
export class Codec {
  constructor(description) {
    this.records = description.records;
    this.enumerations = description.enumerations;
  }

  /** The bytes of `value` as a `type`; throws TypeError or RangeError. */
  encode(type, value, path = 'value') {
    const w = new Writer();
    this.write(w, type, value, path);
    return w.finish();
  }

  /** The value a whole buffer holds; throws when bytes are short or left over. */
  decode(type, bytes) {
    const r = new Reader(bytes);
    const value = this.read(r, type);
    if (r.pos !== bytes.length) throw new RangeError(`${bytes.length - r.pos} bytes left after the value`);
    return value;
  }

  write(w, type, value, path) {
    switch (type.kind) {
      case 'u32':
        if (!Number.isInteger(value) || value < 0 || value > 0xffffffff) {
          throw fail(path, `expected an integer from 0 to 4294967295, got ${String(value)}`);
        }
        return w.u32(value);
      case 'u64': {
        let big;
        if (typeof value === 'bigint') big = value;
        else if (Number.isSafeInteger(value)) big = BigInt(value);
        else throw fail(path, `expected a BigInt or a safe integer, got ${String(value)}`);
        if (big < 0n || big >= 1n << 64n) throw fail(path, `${big} is outside 0 to 2**64 - 1`);
        return w.u64(big);
      }
      case 'f32':
      case 'f64':
        if (typeof value !== 'number') throw fail(path, `expected a number, got ${typeof value}`);
        return type.kind === 'f32' ? w.f32(value) : w.f64(value);
      case 'bool':
        if (typeof value !== 'boolean') throw fail(path, `expected a boolean, got ${typeof value}`);
        return w.u8(value ? 1 : 0);
      case 'string': {
        if (typeof value !== 'string') throw fail(path, `expected a string, got ${typeof value}`);
        const bytes = utf8Encoder.encode(value);
        checkLength(path, bytes.length);
        w.i32(bytes.length);
        return w.raw(bytes);
      }
      case 'optional':
        if (value === null || value === undefined) return w.u8(0);
        w.u8(1);
        return this.write(w, type.inner, value, path);
      case 'list': {
        if (value === null || typeof value !== 'object' || typeof value.length !== 'number') {
          throw fail(path, 'expected an array or a typed array');
        }
        checkLength(path, value.length);
        w.i32(value.length);
        for (let i = 0; i < value.length; i++) this.write(w, type.inner, value[i], `${path}[${i}]`);
        return undefined;
      }
      case 'map': {
        const entries = entriesOf(path, value);
        checkLength(path, entries.length);
        w.i32(entries.length);
        for (const entry of entries) {
          if (!Array.isArray(entry) || entry.length !== 2) throw fail(path, 'expected [key, value] pairs');
          const [key, item] = entry;
          this.write(w, type.key, key, `${path} key`);
          this.write(w, type.value, item, `${path}[${JSON.stringify(key)}]`);
        }
        return undefined;
      }
      case 'record': {
        const record = this.records[type.name];
        if (value === null || typeof value !== 'object') throw fail(path, `expected a ${type.name} object`);
        for (const field of record.fields) {
          const item = value[field.name];
          if (item === undefined && !field.absentByDefault && field.type.kind !== 'optional') {
            throw fail(path, `${type.name} needs the field '${field.name}'`);
          }
          this.write(w, field.type, item, `${path}.${field.name}`);
        }
        return undefined;
      }
      case 'enumeration': {
        const enumeration = this.enumerations[type.name];
        const name = typeof value === 'string' ? value : value?.kind;
        const index = enumeration.variants.findIndex((v) => v.name === name);
        if (index < 0) {
          const names = enumeration.variants.map((v) => v.name).join(', ');
          throw fail(path, `${String(name ?? value)} is not a ${type.name} (one of ${names})`);
        }
        const variant = enumeration.variants[index];
        if (variant.fields.length > 0 && typeof value !== 'object') {
          throw fail(path, `${type.name}.${name} needs { kind: '${name}', ${variant.fields.map((f) => f.name).join(', ')} }`);
        }
        w.i32(index + 1);
        for (const field of variant.fields) {
          this.write(w, field.type, value[field.name], `${path}.${field.name}`);
        }
        return undefined;
      }
      default:
        throw fail(path, `a ${type.kind} cannot be serialised`);
    }
  }

  read(r, type) {
    switch (type.kind) {
      case 'u32': return r.u32();
      case 'u64': return r.u64();
      case 'f32': return r.f32();
      case 'f64': return r.f64();
      case 'bool': {
        const b = r.u8();
        if (b > 1) throw new RangeError(`boolean byte ${b}`);
        return b === 1;
      }
      case 'string': {
        const n = r.length();
        const at = r.take(n);
        return utf8Decoder.decode(r.bytes.subarray(at, at + n));
      }
      case 'optional': {
        const tag = r.u8();
        if (tag > 1) throw new RangeError(`optional tag byte ${tag}`);
        return tag === 1 ? this.read(r, type.inner) : null;
      }
      case 'list': {
        const n = r.length();
        if (type.inner.kind === 'f32' || type.inner.kind === 'f64') {
          const wide = type.inner.kind === 'f64';
          const at = r.take(n * (wide ? 8 : 4));
          const out = wide ? new Float64Array(n) : new Float32Array(n);
          for (let i = 0; i < n; i++) {
            out[i] = wide ? r.view.getFloat64(at + 8 * i, false) : r.view.getFloat32(at + 4 * i, false);
          }
          return out;
        }
        const out = [];
        for (let i = 0; i < n; i++) out.push(this.read(r, type.inner));
        return out;
      }
      case 'map': {
        // No prototype: a key such as "__proto__" is an ordinary entry.
        const out = Object.create(null);
        for (let n = r.length(); n > 0; n--) {
          const key = this.read(r, type.key);
          out[key] = this.read(r, type.value);
        }
        return out;
      }
      case 'record': {
        const out = {};
        for (const field of this.records[type.name].fields) out[field.name] = this.read(r, field.type);
        return out;
      }
      case 'enumeration': {
        const enumeration = this.enumerations[type.name];
        const number = r.i32();
        const variant = enumeration.variants[number - 1];
        if (number < 1 || variant === undefined) throw new RangeError(`${type.name} variant ${number}`);
        if (variant.fields.length === 0) return variant.name;
        const out = { kind: variant.name };
        for (const field of variant.fields) out[field.name] = this.read(r, field.type);
        return out;
      }
      default:
        throw new TypeError(`a ${type.kind} cannot be read from bytes`);
    }
  }
}

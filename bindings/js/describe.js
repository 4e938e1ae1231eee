// SPDX-License-Identifier: Apache-2.0
// Reads the interface-description blobs the module carries: one per record,
// enumeration, object, constructor, function and method. The host's codec
// and its entry points are built from what these say, so a field or an
// argument added to the library reaches JavaScript without a line here.
//
// Blob elements: name (1-byte length + UTF-8), doc (2-byte little-endian
// length + UTF-8), flag and count (1 byte each), type (a code, then the parts
// of a compound type), default (a flag, then a literal; only 4, absent, is
// known). Every blob is self-delimiting, which is how its end is found in
// the module's memory: a data export gives only the blob's address.

const utf8 = new TextDecoder('utf-8', { fatal: true });

const SCALARS = { 2: 'u32', 3: 'u64', 8: 'f32', 9: 'f64', 10: 'bool', 11: 'string', 255: 'nothing' };

export const ITEM_KINDS = {
  0: 'function', 1: 'method', 2: 'record', 3: 'enumeration', 4: 'interface', 6: 'namespace',
  7: 'constructor',
};

class BlobReader {
  constructor(bytes, start) {
    this.bytes = bytes;
    this.pos = start;
  }

  byte() {
    if (this.pos >= this.bytes.length) throw new Error('interface description runs past memory');
    return this.bytes[this.pos++];
  }

  text(n) {
    const end = this.pos + n;
    if (end > this.bytes.length) throw new Error('interface description runs past memory');
    const s = utf8.decode(this.bytes.subarray(this.pos, end));
    this.pos = end;
    return s;
  }

  name() {
    return this.text(this.byte());
  }

  doc() {
    const lo = this.byte();
    return this.text(lo | (this.byte() << 8));
  }

  flag() {
    const b = this.byte();
    if (b > 1) throw new Error(`interface description: flag byte ${b}`);
    return b === 1;
  }

  type() {
    const code = this.byte();
    if (code in SCALARS) return { kind: SCALARS[code] };
    switch (code) {
      case 12: return { kind: 'optional', inner: this.type() };
      case 13: return { kind: 'record', module: this.name(), name: this.name() };
      case 14: return { kind: 'enumeration', module: this.name(), name: this.name() };
      case 16: return { kind: 'object', module: this.name(), name: this.name() };
      case 17: return { kind: 'list', inner: this.type() };
      case 18: return { kind: 'map', key: this.type(), value: this.type() };
      default: throw new Error(`interface description: unknown type code ${code}`);
    }
  }

  // true when the field or argument is absent unless given.
  default() {
    if (!this.flag()) return false;
    const literal = this.byte();
    if (literal !== 4) throw new Error(`interface description: unknown default literal ${literal}`);
    return true;
  }

  fields(withDoc) {
    const out = [];
    for (let n = this.byte(); n > 0; n--) {
      const field = { name: this.name(), type: this.type(), absentByDefault: this.default() };
      if (withDoc) field.doc = this.doc();
      out.push(field);
    }
    return out;
  }

  signature(item) {
    if (this.flag()) throw new Error(`${item.name}: asynchronous operations are not supported`);
    item.args = this.fields(false);
    item.result = this.type();
    item.doc = this.doc();
    return item;
  }
}

/** Parses the blob at `start` of `bytes`; returns the item and its bytes. */
export function readItem(bytes, start) {
  const r = new BlobReader(bytes, start);
  const code = r.byte();
  const kind = ITEM_KINDS[code];
  let item;
  switch (kind) {
    case 'namespace':
      item = { kind, library: r.name(), name: r.name() };
      break;
    case 'record':
      item = { kind, module: r.name(), name: r.name(), fields: r.fields(true), doc: r.doc() };
      break;
    case 'enumeration': {
      item = { kind, module: r.name(), name: r.name() };
      r.byte();  // shape
      if (r.flag()) throw new Error(`${item.name}: explicit discriminant types are not supported`);
      item.variants = [];
      for (let n = r.byte(); n > 0; n--) {
        const name = r.name();
        if (r.flag()) throw new Error(`${item.name}.${name}: explicit discriminants are not supported`);
        item.variants.push({ name, fields: r.fields(true), doc: r.doc() });
      }
      item.open = r.flag();
      item.doc = r.doc();
      break;
    }
    case 'interface':
      item = { kind, module: r.name(), name: r.name(), doc: r.doc() };
      break;
    case 'function':
      item = r.signature({ kind, module: r.name(), name: r.name() });
      break;
    case 'method':
    case 'constructor':
      item = r.signature({ kind, module: r.name(), object: r.name(), name: r.name() });
      break;
    default:
      throw new Error(`interface description: unknown item code ${code}`);
  }
  return { item, bytes: bytes.slice(start, r.pos) };
}

/** The 16-bit checksum the library publishes for a blob: FNV-1a-64, folded. */
export function checksum(bytes) {
  const mask = (1n << 64n) - 1n;
  let h = 0xcbf29ce484222325n;
  for (const b of bytes) h = ((h ^ BigInt(b)) * 0x100000001b3n) & mask;
  return Number((h ^ (h >> 16n) ^ (h >> 32n) ^ (h >> 48n)) & 0xffffn);
}

/**
 * The whole interface of an instance: every export named HBIND_META_* read
 * as a blob. Returns { namespace, records, enumerations, interfaces,
 * operations }, each keyed by name (operations by their entry-point suffix).
 */
export function describe(exports, memory) {
  const bytes = new Uint8Array(memory.buffer);
  const out = { namespace: null, records: {}, enumerations: {}, interfaces: {}, operations: {} };
  for (const [symbol, value] of Object.entries(exports)) {
    if (!symbol.startsWith('HBIND_META_')) continue;
    const { item, bytes: blob } = readItem(bytes, value.value);
    item.blob = blob;
    switch (item.kind) {
      case 'namespace': out.namespace = item; break;
      case 'record': out.records[item.name] = item; break;
      case 'enumeration': out.enumerations[item.name] = item; break;
      case 'interface': out.interfaces[item.name] = item; break;
      default: out.operations[operationSuffix(item)] = item;
    }
  }
  if (out.namespace === null) throw new Error('the module carries no interface description');
  return out;
}

/** "func_compute_iou", "method_session_process", "constructor_session_new". */
export function operationSuffix(op) {
  if (op.kind === 'function') return `func_${op.name}`;
  return `${op.kind}_${op.object.toLowerCase()}_${op.name}`;
}

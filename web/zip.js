// A zip archive of whole files, stored as they are (no compression: the
// texts are small, and a stored entry is byte for byte the download).
var zipArchive = (function () {
  'use strict';

  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  // The CRC of the bytes of `parts` (Uint8Arrays) one after another.
  function crc32(parts) {
    let crc = 0xffffffff;
    for (const bytes of parts)
      for (let i = 0; i < bytes.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  // The date and time fields of an entry, as MS-DOS kept them.
  function dosTime(date) {
    const year = Math.min(Math.max(date.getFullYear(), 1980), 2107);
    return {
      time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
      day: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
    };
  }

  function header(size) {
    const bytes = new Uint8Array(size);
    return { bytes, view: new DataView(bytes.buffer) };
  }

  // entries: [{name, parts}], each file's bytes as Uint8Arrays one after
  // another; the archive as a Blob. A name past ASCII is flagged as UTF-8.
  function zip(entries, date) {
    const when = dosTime(date || new Date());
    const encoder = new TextEncoder();
    const parts = [];
    const central = [];
    let offset = 0;
    for (const entry of entries) {
      const name = encoder.encode(entry.name);
      const flags = /^[\x20-\x7e]*$/.test(entry.name) ? 0 : 0x800;
      const crc = crc32(entry.parts);
      const size = entry.parts.reduce((sum, part) => sum + part.length, 0);
      if (offset + size + 30 + name.length > 0xffffffff || entries.length > 0xffff)
        throw new Error('a zip archive holds at most 65,535 files and 4 GB');
      const local = header(30 + name.length);
      local.view.setUint32(0, 0x04034b50, true);
      local.view.setUint16(4, 10, true);  // version needed: 1.0, stored
      local.view.setUint16(6, flags, true);
      local.view.setUint16(10, when.time, true);
      local.view.setUint16(12, when.day, true);
      local.view.setUint32(14, crc, true);
      local.view.setUint32(18, size, true);
      local.view.setUint32(22, size, true);
      local.view.setUint16(26, name.length, true);
      local.bytes.set(name, 30);
      parts.push(local.bytes, ...entry.parts);

      const record = header(46 + name.length);
      record.view.setUint32(0, 0x02014b50, true);
      record.view.setUint16(4, 20, true);  // made by: MS-DOS, 2.0
      record.view.setUint16(6, 10, true);
      record.view.setUint16(8, flags, true);
      record.view.setUint16(12, when.time, true);
      record.view.setUint16(14, when.day, true);
      record.view.setUint32(16, crc, true);
      record.view.setUint32(20, size, true);
      record.view.setUint32(24, size, true);
      record.view.setUint16(28, name.length, true);
      record.view.setUint32(42, offset, true);
      record.bytes.set(name, 46);
      central.push(record.bytes);
      offset += local.bytes.length + size;
    }
    const centralBytes = central.reduce((sum, record) => sum + record.length, 0);
    const end = header(22);
    end.view.setUint32(0, 0x06054b50, true);
    end.view.setUint16(8, entries.length, true);
    end.view.setUint16(10, entries.length, true);
    end.view.setUint32(12, centralBytes, true);
    end.view.setUint32(16, offset, true);
    return new Blob([...parts, ...central, end.bytes], { type: 'application/zip' });
  }

  return { zip, crc32 };
})();

if (typeof module === 'object' && module.exports) module.exports = zipArchive;

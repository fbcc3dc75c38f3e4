// encryptCore: the programs' shared core for a page (or Node.js). Bytes go
// in and come out as Uint8Array; a text the core refuses throws an Error
// whose message is the batch tool's reason ("line 2, column 3: a character
// the cipher cannot shift"). Every call waits for `ready`.
var encryptCore = (function () {
  'use strict';
  let core = null;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // Where this script was loaded from: its module lies beside it.
  const scriptUrl = typeof document === 'object' && document.currentScript ? document.currentScript.src : '';

  function needCore() {
    if (!core) throw new Error('the core is not loaded yet (wait for encryptCore.ready)');
    return core;
  }

  // A string as the old machine's bytes: one byte a character (a character
  // past 255 has no byte there and stands as '?'), NUL-terminated.
  function oneBytePerCharacter(text) {
    const bytes = new Uint8Array(text.length + 1);
    for (let i = 0; i < text.length; ++i) {
      const code = text.charCodeAt(i);
      bytes[i] = code < 256 ? code : 63;
    }
    return bytes;
  }

  // Runs `call` with `parts` (Uint8Arrays) copied into the core's memory.
  function withBytes(parts, call) {
    const m = needCore();
    const pointers = parts.map((bytes) => {
      const pointer = m._malloc(Math.max(bytes.length, 1));
      m.HEAPU8.set(bytes, pointer);
      return pointer;
    });
    try {
      return call(m, ...pointers);
    } finally {
      pointers.forEach((pointer) => m._free(pointer));
    }
  }

  function cString(m, pointer) {
    let end = pointer;
    while (m.HEAPU8[end] !== 0) ++end;
    return decoder.decode(m.HEAPU8.subarray(pointer, end));
  }

  function checkKeySum(keySum) {
    if (!Number.isInteger(keySum) || keySum < 0 || keySum > 36)
      throw new RangeError('a key sum is a whole number from 0 to 36, not ' + keySum);
  }

  function transform(bytes, keySum, direction, options) {
    checkKeySum(keySum);
    const utf8 = options && options.utf8 ? 1 : 0;
    return withBytes([bytes], (m, input) => {
      if (m._encrypt_core_transform(input, bytes.length, direction, keySum, utf8) !== 0)
        throw new Error(cString(m, m._encrypt_core_result_reason()));
      const start = m._encrypt_core_result_bytes();
      return m.HEAPU8.slice(start, start + m._encrypt_core_result_size());
    });
  }

  const api = {
    // The decrypted text, exactly as encrypt-batch -d writes NAME.ZDC;
    // with {utf8: true} in its modern form, as -d --utf8 writes it.
    decrypt: (bytes, keySum, options) => transform(bytes, keySum, 0, options),
    // The encrypted text, exactly as encrypt-batch -e writes NAME.ZEC; with
    // {utf8: true} from a UTF-8 note, as -e --utf8 reads it.
    encrypt: (bytes, keySum, options) => transform(bytes, keySum, 1, options),

    // The key finder: {keySum, sure, runnerUp}, keySum null when no key sum
    // decrypts the text (it is not this cipher's), runnerUp null when no
    // other one does.
    findKey(bytes) {
      return withBytes([bytes, new Uint8Array(12)], (m, input, found) => {
        if (m._encrypt_core_find_key(input, bytes.length, found) !== 0)
          throw new Error(cString(m, m._encrypt_core_result_reason()));
        const values = new Int32Array(m.HEAPU8.buffer, found, 3);
        const orNull = (value) => (value < 0 ? null : value);
        return { keySum: orNull(values[0]), sure: values[2] === 1, runnerUp: orNull(values[1]) };
      });
    },

    // The key sum the programs take from `MODE NAME PASSWORD` (mode 'E' or
    // 'C'), null where they refuse that command.
    keySum(modeLetter, fileName, password) {
      return withBytes([oneBytePerCharacter(fileName), oneBytePerCharacter(password)], (m, name, secret) => {
        const sum = m._encrypt_core_key_sum(modeLetter.charCodeAt(0), name, secret);
        return sum < 0 ? null : sum;
      });
    },

    // The name of a file's result with `extension` ("ZDC", "TXT", "ZEC"),
    // as encrypt-batch names it.
    resultName(fileName, extension) {
      const bytes = (text) => encoder.encode(text + '\0');
      return withBytes([bytes(fileName), bytes(extension)], (m, name, ending) =>
        cString(m, m._encrypt_core_result_name(name, ending)));
    },

    // The 256 glyphs the program draws for the codes of code page 437.
    glyphs() {
      return Array.from(cString(needCore(), needCore()._encrypt_core_glyphs()));
    },
  };

  // The module's bytes: from encrypt-core-wasm.js where the page loaded it
  // (a page opened from file:// may fetch nothing, not even a file beside
  // it), else from encrypt-core.wasm beside this script, read in Node.js
  // and fetched in a page.
  function moduleBytes() {
    if (typeof encryptCoreModuleGzip === 'string') {
      const packed = Uint8Array.from(atob(encryptCoreModuleGzip), (c) => c.charCodeAt(0));
      return new Response(new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
    }
    if (typeof process === 'object' && process.versions && process.versions.node)
      return Promise.resolve(require('fs').readFileSync(require('path').join(__dirname, 'encrypt-core.wasm')));
    return fetch(new URL('encrypt-core.wasm', scriptUrl)).then((response) => {
      if (!response.ok) throw new Error('encrypt-core.wasm: ' + response.status + ' ' + response.statusText);
      return response.arrayBuffer();
    });
  }

  api.ready = moduleBytes()
    .then((bytes) => createEncryptCoreModule({ wasmBinary: new Uint8Array(bytes) }))
    .then((loaded) => {
      core = loaded;
      return api;
    });
  return api;
})();

if (typeof module === 'object' && module.exports) module.exports = encryptCore;

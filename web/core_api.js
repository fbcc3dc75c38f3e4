// encryptCore: the programs' shared core for a page (or Node.js). Bytes go
// in and come out as Uint8Array; a text the core refuses throws an Error
// whose message is the batch tool's reason ("line 2, column 3: a character
// this key cannot encrypt"). Every call waits for `ready`. A file (a Blob)
// goes through the core as it is read, in a worker where the browser has
// one, while the page reads the next slices.
// scripts/web.sh puts this after encryptCoreGlue, which gives the module's
// loader (emscripten's).
var encryptCore = (function () {
  'use strict';

  // A file is read in slices this large, by the page and by readers of its
  // own (threads beside it) at once, each with this many slices on their
  // way: a browser hands a file over fastest so, and the first slice comes
  // soon. A reader for each spare processor, up to two.
  const fileSliceBytes = 4 << 20;
  const slicesInFlight = 2;
  const readerCount = typeof navigator === 'object' ? Math.min(2, Math.max(0, (navigator.hardwareConcurrency || 1) - 2)) : 0;

  // What the page and the worker both run around a module, returned as a
  // promise of the jobs it does: a text handed in slice by slice, its
  // output gathered in parts. `suspending`: the module waits for slices
  // still on their way (JavaScript promise integration), as in the worker.
  // Self-contained, since the worker is given its source.
  function coreJobs(encryptCoreGlue, wasmModule, suspending) {
    const partBytes = 4 << 20;

    // The output in parts: into spare room where there is some (the slices
    // of a file already read into the core), else into new buffers.
    class Parts {
      constructor(expectedBytes) {
        this.parts = [];
        this.spares = [];
        this.current = null;
        this.used = 0;
        this.firstBytes = Math.ceil(Math.max(16, Math.min(partBytes, expectedBytes)));
      }

      // Room to reuse, if it is worth a part of its own.
      spare(bytes) {
        if (bytes.length >= partBytes / 4) this.spares.push(bytes);
      }

      take(bytes) {
        for (let offset = 0; offset < bytes.length;) {
          if (!this.current || this.used === this.current.length) {
            if (this.current) this.parts.push(this.current);
            this.current = this.spares.pop() || new Uint8Array(this.parts.length === 0 ? this.firstBytes : partBytes);
            this.used = 0;
          }
          const count = Math.min(bytes.length - offset, this.current.length - this.used);
          this.current.set(bytes.subarray(offset, offset + count), this.used);
          this.used += count;
          offset += count;
        }
      }

      finish() {
        if (this.current && this.used > 0) this.parts.push(this.current.subarray(0, this.used));
        return this.parts;
      }
    }

    // The text in slices, in order, as they come. A slice the core has read
    // is spare room for `parts` when the slices are the job's own.
    class Slices {
      constructor(parts) {
        this.queue = [];
        this.current = null;
        this.offset = 0;
        this.ended = false;
        this.arrival = null;
        this.parts = parts;
      }

      push(slice) {
        this.queue.push(slice);
        this.wake();
      }

      end() {
        this.ended = true;
        this.wake();
      }

      wake() {
        if (!this.arrival) return;
        const resolve = this.arrival;
        this.arrival = null;
        resolve();
      }

      // Up to `roomBytes` of the next bytes into the module's memory at
      // `room`: their count, 0 at the end; a promise of it while the next
      // slice is on its way.
      into(room, roomBytes) {
        while (!this.current || this.offset === this.current.length) {
          if (this.current && this.parts) this.parts.spare(this.current);
          this.current = null;
          if (this.queue.length > 0) {
            this.current = this.queue.shift();
            this.offset = 0;
          } else if (this.ended) {
            return 0;
          } else {
            if (!suspending) throw new Error('a slice was awaited where the core cannot wait');
            return new Promise((resolve) => { this.arrival = resolve; }).then(() => this.into(room, roomBytes));
          }
        }
        const count = Math.min(roomBytes, this.current.length - this.offset);
        m.HEAPU8.set(this.current.subarray(this.offset, this.offset + count), room);
        this.offset += count;
        return count;
      }
    }

    let m = null;
    let input = null;
    let output = null;

    // An entry point with `slices` as its input and `parts` as its output;
    // `then` makes the result of its status.
    function call(entry, slices, parts, then, ...values) {
      input = slices;
      output = parts;
      const done = (status) => {
        input = output = null;
        return then(status);
      };
      const failed = (error) => {
        input = output = null;
        throw error;
      };
      if (suspending) return entry(...values).then(done, failed);
      let status;
      try {
        status = entry(...values);
      } catch (error) {
        failed(error);
      }
      return done(status);
    }

    function text(start) {
      return new TextDecoder().decode(m.HEAPU8.subarray(start, m.HEAPU8.indexOf(0, start)));
    }

    // The Error of a refused text; `notText` when a decryption does not
    // read as text with its key sum.
    function refusal(status) {
      const error = new Error(text(m._encrypt_core_reason()));
      if (status === 2) error.notText = true;
      return error;
    }

    return encryptCoreGlue()({
      instantiateWasm(imports, receive) {
        if (suspending)
          imports.env.encrypt_core_next_slice = new WebAssembly.Suspending(imports.env.encrypt_core_next_slice);
        WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
        return {};
      },
    }).then((loaded) => {
      m = loaded;
      m.nextSlice = (room, roomBytes) => input.into(room, roomBytes);
      m.takeOutput = (pointer, count) => output.take(m.HEAPU8.subarray(pointer, pointer + count));
      const entry = (name) => (suspending ? WebAssembly.promising(m.asm[name]) : m.asm[name]);
      const transformEntry = entry('encrypt_core_transform');
      const findKeyEntry = entry('encrypt_core_find_key');
      return {
        module: m,
        Parts,
        Slices,
        // The text of `slices` through the cipher into `parts` (direction 0
        // decrypts, 1 encrypts; `checkText` checks that a decryption reads
        // as text): the parts, or an Error with the reason.
        transform(slices, parts, direction, keySum, utf8, checkText) {
          return call(transformEntry, slices, parts, (status) => {
            if (status !== 0) throw refusal(status);
            return parts.finish();
          }, direction, keySum, utf8 ? 1 : 0, checkText ? 1 : 0);
        },
        // The key finder over the text of `slices`: {keySum, sure, runnerUp,
        // words}, words saying why it is not sure (empty when it is).
        findKey(slices) {
          const found = m._malloc(12);
          return call(findKeyEntry, slices, null, (status) => {
            const values = m.HEAP32.slice(found >> 2, (found >> 2) + 3);
            m._free(found);
            if (status !== 0) throw refusal(status);
            const orNull = (value) => (value < 0 ? null : value);
            return { keySum: orNull(values[0]), sure: values[2] === 1, runnerUp: orNull(values[1]),
                     words: text(m._encrypt_core_finding_words()) };
          }, found);
        },
      };
    });
  }

  // The worker: a module of its own, whose jobs wait for the file's slices
  // as the page posts them. Self-contained, since it is started from its source.
  function coreWorker(encryptCoreGlue, coreJobs) {
    let jobs = null;
    let slices = null;
    // A few megabytes of lines decrypted before the first file: the browser
    // then has the module's hot code compiled at its best by the time one comes.
    const warmUp = () => {
      const line = new TextEncoder().encode('The quick brown fox jumps over the lazy dog, 0123456789.\r\n');
      const text = new Uint8Array(line.length << 16);
      for (let at = 0; at < text.length; at += line.length) text.set(line, at);
      const parts = new jobs.Parts(text.length);
      const input = new jobs.Slices(parts);
      input.push(text);
      input.end();
      return jobs.transform(input, parts, 0, 0, false, false).catch(() => {});
    };
    self.onmessage = (event) => {
      const message = event.data;
      if (message.module) {
        coreJobs(encryptCoreGlue, message.module, true).then((loaded) => {
          jobs = loaded;
          return warmUp();
        }).then(() => self.postMessage({ ready: true }), (error) => self.postMessage({ error: String(error) }));
      } else if (message.slice) {
        slices.push(new Uint8Array(message.slice));
      } else if (message.end) {
        slices.end();
      } else {
        const parts = message.job === 'findKey' ? null : new jobs.Parts(message.size + message.size / 8);
        slices = new jobs.Slices(parts);
        const running = message.job === 'findKey' ? jobs.findKey(slices)
          : jobs.transform(slices, parts, message.direction, message.keySum, message.utf8, message.checkText);
        running.then((result) => {
          if (message.job === 'findKey') self.postMessage({ found: result });
          else self.postMessage({ parts: result }, result.map((part) => part.buffer));
        }, (error) => self.postMessage({ error: error.message, notText: error.notText === true }));
      }
    };
  }

  // A reader: the slices of a file it is given, read a few at once and
  // each posted as it comes, until told to stop. Self-contained, since it
  // is started from its source.
  function sliceReader(slicesInFlight) {
    let reading = null;  // the job being read
    self.onmessage = async (event) => {
      const { job, stop, file, sliceBytes, indices } = event.data;
      if (stop) {
        if (reading === job) reading = null;
        return;
      }
      reading = job;
      const reads = [];
      let next = 0;
      const readAhead = () => {
        if (next >= indices.length) return;
        const index = indices[next++];
        const read = file.slice(index * sliceBytes, (index + 1) * sliceBytes).arrayBuffer();
        read.catch(() => {});  // a read left when told to stop fails unheard
        reads.push([index, read]);
      };
      for (let i = 0; i < slicesInFlight; ++i) readAhead();
      while (reads.length > 0 && reading === job) {
        const [index, read] = reads.shift();
        let slice;
        try {
          slice = await read;
        } catch (error) {
          self.postMessage({ job, index, error: error.message });
          return;
        }
        readAhead();
        self.postMessage({ job, index, slice }, [slice]);
      }
    };
  }

  let jobs = null;
  let worker = null;
  let readers = [];
  let readJobs = 0;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // Where this script was loaded from: its module lies beside it.
  const scriptUrl = typeof document === 'object' && document.currentScript ? document.currentScript.src : '';

  function needCore() {
    if (!jobs) throw new Error('the core is not loaded yet (wait for encryptCore.ready)');
    return jobs.module;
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

  // The parts as one Uint8Array.
  function joined(parts) {
    if (parts.length === 1) return parts[0];
    const bytes = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
    parts.reduce((offset, part) => (bytes.set(part, offset), offset + part.length), 0);
    return bytes;
  }

  function bytesAsSlices(bytes) {
    needCore();
    const slices = new jobs.Slices(null);
    slices.push(bytes);
    slices.end();
    return slices;
  }

  // Whether a decryption is checked to read as text: unless {noCheck: true}.
  const checksText = (direction, options) => direction === 0 && !(options && options.noCheck);

  function transform(bytes, keySum, direction, options) {
    checkKeySum(keySum);
    const parts = new jobs.Parts(bytes.length + bytes.length / 8);
    return joined(jobs.transform(bytesAsSlices(bytes), parts, direction, keySum, Boolean(options && options.utf8),
                                 checksText(direction, options)));
  }

  // One file job at a time, in the order asked.
  let queue = Promise.resolve();
  function enqueue(task) {
    const done = queue.then(task);
    queue = done.catch(() => {});
    return done;
  }

  // Reads `file` slice by slice, the page and its readers a share each,
  // handing the slices to `take` in order until `stop()` says enough.
  async function readSlices(file, sliceBytes, take, stop) {
    const count = Math.ceil(file.size / sliceBytes);
    const helping = count >= 4 * (readers.length + 1) ? readers : [];
    const threads = helping.length + 1;
    const job = ++readJobs;
    const shareOf = (thread) => Array.from({ length: count }, (_, index) => index).filter((index) => index % threads === thread);
    const arrived = new Map();
    let failure = null;
    let finished = false;
    let wake = null;
    const awaken = () => {
      if (wake) wake();
      wake = null;
    };
    const arrive = (index, slice) => {
      arrived.set(index, slice);
      awaken();
    };
    const fail = (error) => {
      failure = failure || error;
      awaken();
    };
    helping.forEach((reader, number) => {
      reader.onmessage = (event) => {
        const { job: readJob, index, slice, error } = event.data;
        if (readJob !== job) return;
        if (error !== undefined) fail(new Error(error));
        else arrive(index, slice);
      };
      // A reader that stopped (out of memory) fails this file, and reads no other.
      reader.onerror = (event) => {
        event.preventDefault();
        readers = readers.filter((other) => other !== reader);
        fail(new Error('the file could not be read whole: ' + (event.message || 'a reader stopped')));
      };
      reader.postMessage({ job, file, sliceBytes, indices: shareOf(number + 1) });
    });
    (async () => {
      const own = shareOf(0);
      const reads = [];
      const readAhead = () => {
        if (own.length === 0) return;
        const index = own.shift();
        const read = file.slice(index * sliceBytes, (index + 1) * sliceBytes).arrayBuffer().then((slice) => [index, slice]);
        read.catch(() => {});  // a read left once enough is read fails unheard
        reads.push(read);
      };
      for (let i = 0; i < (helping.length > 0 ? slicesInFlight : 2 * slicesInFlight); ++i) readAhead();
      while (reads.length > 0 && !finished) {
        const [index, slice] = await reads.shift();
        readAhead();
        arrive(index, slice);
      }
    })().catch(fail);
    try {
      for (let wanted = 0; wanted < count && !stop();) {
        if (arrived.has(wanted)) {
          const slice = arrived.get(wanted);
          arrived.delete(wanted++);
          take(slice);
        } else if (failure) {
          throw failure;
        } else {
          await new Promise((resolve) => { wake = resolve; });
        }
      }
    } finally {
      finished = true;
      helping.forEach((reader) => reader.postMessage({ job, stop: true }));
    }
  }

  // A job on a file's text: in the worker as the file is read, each slice
  // posted as it comes; else here, once the file is read.
  function fileJob(message, file, options) {
    const sliceBytes = (options && options.sliceBytes) || fileSliceBytes;
    return enqueue(async () => {
      needCore();
      if (!worker) {
        const parts = message.job === 'findKey' ? null : new jobs.Parts(file.size + file.size / 8);
        const slices = new jobs.Slices(parts);
        await readSlices(file, sliceBytes, (slice) => slices.push(new Uint8Array(slice)), () => false);
        slices.end();
        return message.job === 'findKey' ? jobs.findKey(slices)
          : jobs.transform(slices, parts, message.direction, message.keySum, message.utf8, message.checkText);
      }
      let answer = null;
      const answered = new Promise((resolve) => {
        worker.onmessage = (event) => {
          answer = event.data;
          resolve();
        };
        // A worker that stopped (out of memory) is not asked again: the jobs after run here.
        worker.onerror = (event) => {
          event.preventDefault();
          answer = { error: 'the core stopped: ' + (event.message || 'out of memory?') };
          worker.terminate();
          worker = null;
          resolve();
        };
      });
      worker.postMessage(Object.assign({ size: file.size }, message));
      let readFailure = null;
      try {
        // A text that ends early (byte 26) is answered before the file is read whole.
        const posting = worker;
        await readSlices(file, sliceBytes, (slice) => posting.postMessage({ slice }, [slice]), () => answer !== null);
      } catch (error) {
        readFailure = error;
      }
      if (worker) worker.postMessage({ end: true });
      await answered;
      if (readFailure) throw readFailure;
      if (answer.error !== undefined) throw Object.assign(new Error(answer.error), answer.notText ? { notText: true } : {});
      return answer.found || answer.parts;
    });
  }

  function fileTransform(file, keySum, direction, options) {
    checkKeySum(keySum);
    return fileJob({ job: 'transform', direction, keySum, utf8: Boolean(options && options.utf8),
                     checkText: checksText(direction, options) }, file, options);
  }

  const api = {
    // The decrypted text, exactly as encrypt-batch -d writes NAME.ZDC;
    // with {utf8: true} in its modern form, as -d --utf8 writes it. A
    // text that does not read as text with the key sum is refused (its
    // Error has notText set) unless {noCheck: true}, as -d --no-check.
    decrypt: (bytes, keySum, options) => transform(bytes, keySum, 0, options),
    // The encrypted text, exactly as encrypt-batch -e writes NAME.ZEC; with
    // {utf8: true} from a UTF-8 note, as -e --utf8 reads it.
    encrypt: (bytes, keySum, options) => transform(bytes, keySum, 1, options),

    // The same for a file (a Blob), read as it goes through the core: a
    // promise of the result as Uint8Arrays, in order. {sliceBytes: N} reads
    // it N bytes at a time.
    decryptFile: (file, keySum, options) => fileTransform(file, keySum, 0, options),
    encryptFile: (file, keySum, options) => fileTransform(file, keySum, 1, options),

    // The key finder: {keySum, sure, runnerUp, words}, keySum null when no
    // key sum decrypts the text to text (it is not this cipher's), runnerUp
    // null when no other one decrypts it; words are encrypt-batch's for a
    // file it is not sure of ("reads as plain text: not encrypted"), empty
    // when it is.
    findKey(bytes) {
      return jobs.findKey(bytesAsSlices(bytes));
    },
    // The same for a file: a promise of it.
    findKeyInFile: (file, options) => fileJob({ job: 'findKey' }, file, options),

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

  // The worker, where the browser can start one from a blob and its module
  // can wait for slices; null elsewhere (Node.js, a policy that forbids it).
  function startWorker(wasmModule) {
    if (typeof Worker !== 'function' || typeof WebAssembly.Suspending !== 'function') return Promise.resolve(null);
    const source = '(' + coreWorker + ')(' + encryptCoreGlue + ', ' + coreJobs + ');';
    const address = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    return new Promise((resolve) => {
      let started;
      try {
        started = new Worker(address);
      } catch (error) {
        resolve(null);
        return;
      }
      const settle = (usable) => {
        URL.revokeObjectURL(address);
        if (!usable) started.terminate();
        resolve(usable ? started : null);
      };
      started.onmessage = (event) => settle(event.data.ready === true);
      started.onerror = () => settle(false);
      started.postMessage({ module: wasmModule });
    });
  }

  // The readers, where the core has its worker (they share its policy).
  function startReaders() {
    if (!worker) return;
    const address = URL.createObjectURL(new Blob(['(' + sliceReader + ')(' + slicesInFlight + ');'],
                                                 { type: 'text/javascript' }));
    readers = Array.from({ length: readerCount }, () => new Worker(address));
    URL.revokeObjectURL(address);
  }

  api.ready = moduleBytes()
    .then((bytes) => WebAssembly.compile(bytes))
    .then((wasmModule) => Promise.all([coreJobs(encryptCoreGlue, wasmModule, false), startWorker(wasmModule)]))
    .then(([loaded, started]) => {
      jobs = loaded;
      worker = started;
      startReaders();
      return api;
    });
  return api;
})();

if (typeof module === 'object' && module.exports) module.exports = encryptCore;

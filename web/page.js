// The page: files dropped or picked, each decrypted (or encrypted) by the
// shared core as the settings say, its outcome shown with the first lines
// as the program draws them, and the results downloaded one by one or all
// in one zip.
(function () {
  'use strict';

  const previewLines = 25;
  const previewBytes = 16 * 1024;  // enough for the first lines of any text
  const entries = [];  // {file, bytes, outcome, element}
  let glyphs = null;

  const $ = (id) => document.getElementById(id);
  const checked = (name) => document.querySelector('input[name="' + name + '"]:checked').value;

  function settings() {
    return {
      direction: checked('direction'),
      key: checked('key'),
      password: $('password').value,
      keySum: Number($('key-sum').value),
      utf8: checked('form') === 'utf8',
    };
  }

  // The key sum the settings give for a file; throws the reason there is none.
  function keySumFor(name, chosen, modeLetter) {
    if (chosen.key === 'sum') {
      if (!Number.isInteger(chosen.keySum) || chosen.keySum < 0 || chosen.keySum > 36)
        throw new Error('a key sum is a whole number from 0 to 36');
      return chosen.keySum;
    }
    const sum = encryptCore.keySum(modeLetter, name, chosen.password);
    if (sum === null) throw new Error('no key sum from this name and password');
    return sum;
  }

  // What happens to one file under the settings.
  function outcomeOf(entry, chosen) {
    const name = entry.file.name;
    try {
      if (chosen.direction === 'encrypt') {
        if (chosen.key === 'find') throw new Error('give a password or a key sum to encrypt with');
        const keySum = keySumFor(name, chosen, 'E');
        const bytes = encryptCore.encrypt(entry.bytes, keySum, { utf8: chosen.utf8 });
        return { state: 'encrypted', keySum, bytes, resultName: encryptCore.resultName(name, 'ZEC') };
      }
      if (chosen.key !== 'find') return decrypted(entry, keySumFor(name, chosen, 'C'));
      const found = encryptCore.findKey(entry.bytes);
      if (found.keySum === null) return { state: 'foreign' };
      if (found.sure) return decrypted(entry, found.keySum);
      const candidates = [found.keySum, found.runnerUp].filter((sum) => sum !== null);
      return { state: 'unsure', candidates };
    } catch (error) {
      return { state: 'refused', reason: error.message };
    }
  }

  function decrypted(entry, keySum) {
    return { state: 'decrypted', keySum, bytes: encryptCore.decrypt(entry.bytes, keySum) };
  }

  // The result as it is downloaded: its name and bytes in the chosen form.
  function download(entry) {
    const outcome = entry.outcome;
    if (outcome.state === 'encrypted') return { name: outcome.resultName, bytes: outcome.bytes };
    if (!settings().utf8) return { name: encryptCore.resultName(entry.file.name, 'ZDC'), bytes: outcome.bytes };
    return {
      name: encryptCore.resultName(entry.file.name, 'TXT'),
      bytes: encryptCore.decrypt(entry.bytes, outcome.keySum, { utf8: true }),
    };
  }

  function save(name, blob) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60 * 1000);
  }

  // The first lines of a text as the program draws code page 437: a glyph
  // for every byte, a new row at each CR LF.
  function screen(bytes, label) {
    const rows = [];
    let row = '';
    const end = Math.min(bytes.length, previewBytes);
    for (let i = 0; i < end && rows.length < previewLines; ++i) {
      if (bytes[i] === 13 && bytes[i + 1] === 10) {
        rows.push(row);
        row = '';
        ++i;
      } else {
        row += glyphs[bytes[i]];
      }
    }
    if (row && rows.length < previewLines) rows.push(row);
    const figure = document.createElement('figure');
    const caption = document.createElement('figcaption');
    caption.textContent = label;
    const text = document.createElement('pre');
    text.className = 'screen';
    text.tabIndex = 0;
    text.setAttribute('aria-label', label);
    text.textContent = rows.join('\n');
    figure.append(caption, text);
    return figure;
  }

  function button(text, onClick) {
    const element = document.createElement('button');
    element.type = 'button';
    element.textContent = text;
    element.addEventListener('click', onClick);
    return element;
  }

  // A text's first bytes decrypted, for a preview: a few lines, not the file.
  function firstBytes(bytes) {
    return bytes.subarray(0, Math.min(bytes.length, previewBytes));
  }

  function render(entry) {
    const item = entry.element;
    const outcome = entry.outcome;
    item.replaceChildren();
    item.dataset.state = outcome.state;
    item.dataset.elapsedMs = entry.elapsedMs.toFixed(1);  // from the file picked to its result
    const title = document.createElement('h3');
    title.textContent = entry.file.name;
    const status = document.createElement('p');
    status.className = 'status';
    item.append(title, status);
    switch (outcome.state) {
      case 'decrypted':
      case 'encrypted': {
        const seconds = (entry.elapsedMs / 1000).toFixed(2);
        status.textContent = (outcome.state === 'decrypted' ? 'Decrypted' : 'Encrypted') + ' with key sum ' +
          outcome.keySum + ' (' + entry.bytes.length.toLocaleString('en') + ' bytes in ' + seconds + ' s).';
        item.append(button('Download ' + download(entry).name, () => {
          const result = download(entry);
          save(result.name, new Blob([result.bytes]));
        }));
        item.append(screen(outcome.bytes, 'The first lines of ' + entry.file.name + ' with key sum ' + outcome.keySum));
        break;
      }
      case 'unsure':
        status.textContent = 'Unsure: it reads best with key sum ' + outcome.candidates.join(' or key sum ') +
          '. Choose the one that reads right.';
        for (const keySum of outcome.candidates) {
          const preview = encryptCore.decrypt(firstBytes(entry.bytes), keySum);
          item.append(screen(preview, 'With key sum ' + keySum));
          item.append(button('Use key sum ' + keySum, () => {
            entry.outcome = decrypted(entry, keySum);
            render(entry);
            item.querySelector('button').focus();
            summarise();
          }));
        }
        break;
      case 'foreign':
        status.textContent = "Not this cipher's: no key sum decrypts it.";
        break;
      case 'refused':
        status.textContent = 'Refused: ' + outcome.reason + '.';
        break;
    }
  }

  function summarise() {
    const counts = {};
    for (const entry of entries) counts[entry.outcome.state] = (counts[entry.outcome.state] || 0) + 1;
    const words = { decrypted: 'decrypted', encrypted: 'encrypted', unsure: 'unsure', foreign: "not this cipher's",
                    refused: 'refused' };
    const parts = Object.keys(words).filter((state) => counts[state]).map((state) => counts[state] + ' ' + words[state]);
    $('summary').textContent = entries.length === 0 ? 'No file yet.'
      : entries.length + (entries.length === 1 ? ' file: ' : ' files: ') + parts.join(', ') + '.';
    $('download-all').disabled = !entries.some(isDone);
  }

  const isDone = (entry) => entry.outcome.state === 'decrypted' || entry.outcome.state === 'encrypted';

  function run(entry) {
    const started = performance.now();
    const chosen = settings();
    const outcome = outcomeOf(entry, chosen);
    entry.elapsedMs = entry.readMs + performance.now() - started;
    // What the result shows; when that stays the same, so does the result,
    // and the keyboard stays where it is in it.
    const shown = JSON.stringify([outcome.state, outcome.keySum, outcome.reason, outcome.candidates,
                                  outcome.state === 'encrypted' && chosen.utf8]);
    entry.outcome = outcome;
    if (shown === entry.shown) return;
    entry.shown = shown;
    const hadFocus = entry.element.contains(document.activeElement);
    render(entry);
    if (hadFocus) (entry.element.querySelector('button') || entry.element).focus();
  }

  // The file's bytes, read in a few parts at once: the browser hands a large
  // file over about twice as fast so as in one piece.
  async function readWhole(file) {
    const bytes = new Uint8Array(file.size);
    const parts = file.size < (1 << 22) ? 1 : 4;
    const step = Math.ceil(file.size / parts);
    await Promise.all(Array.from({ length: parts }, (_, part) =>
      file.slice(part * step, Math.min(file.size, (part + 1) * step)).arrayBuffer()
        .then((buffer) => bytes.set(new Uint8Array(buffer), part * step))));
    return bytes;
  }

  async function add(files) {
    await encryptCore.ready;
    for (const file of files) {
      const started = performance.now();
      const entry = { file, bytes: await readWhole(file), element: document.createElement('li') };
      entry.element.tabIndex = -1;
      entry.readMs = performance.now() - started;
      entries.push(entry);
      $('results').append(entry.element);
      run(entry);
    }
    summarise();
  }

  function runAll() {
    for (const entry of entries) run(entry);
    summarise();
  }

  function zipAll() {
    const done = entries.filter(isDone).map(download);
    const name = entries.some((entry) => entry.outcome.state === 'encrypted') ? 'encrypted.zip' : 'decrypted.zip';
    try {
      save(name, zipArchive.zip(done.map((result) => ({ name: result.name, bytes: result.bytes }))));
    } catch (error) {
      $('summary').textContent = error.message + '.';
    }
  }

  document.addEventListener('DOMContentLoaded', () => {
    const drop = $('drop');
    drop.addEventListener('dragover', (event) => {
      event.preventDefault();
      drop.classList.add('over');
    });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (event) => {
      event.preventDefault();
      drop.classList.remove('over');
      add(Array.from(event.dataTransfer.files));
    });
    drop.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      $('pick').click();
    });
    $('pick').addEventListener('change', () => {
      add(Array.from($('pick').files));
      $('pick').value = '';
    });
    let typing = null;
    for (const control of document.querySelectorAll('fieldset input')) {
      control.addEventListener('change', runAll);
      if (control.type === 'password' || control.type === 'number')
        control.addEventListener('input', () => {
          clearTimeout(typing);
          typing = setTimeout(runAll, 250);
        });
    }
    // Typing a password or a key sum picks that way of giving the key.
    $('password').addEventListener('focus', () => { document.querySelector('input[value="password"]').checked = true; });
    $('key-sum').addEventListener('focus', () => { document.querySelector('input[value="sum"]').checked = true; });
    $('download-all').addEventListener('click', zipAll);
    encryptCore.ready.then(() => {
      glyphs = encryptCore.glyphs();
      document.body.dataset.ready = 'true';
    });
  });
})();

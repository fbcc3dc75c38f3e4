// The page: files dropped or picked, each decrypted (or encrypted) by the
// shared core as the settings say while it is read, its outcome shown with
// the first lines as the program draws them, and the results downloaded one
// by one or all in one zip.
(function () {
  'use strict';

  const previewLines = 25;
  const previewBytes = 16 * 1024;  // enough for the first lines of any text
  const entries = [];  // {file, head, outcome, element, runs}
  let glyphs = null;
  let running = 0;  // runs not yet done
  let settingsRun = null;  // the settings the files last ran with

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

  // What happens to one file under the settings: a promise of its outcome.
  async function outcomeOf(entry, chosen) {
    const name = entry.file.name;
    try {
      if (chosen.direction === 'encrypt') {
        if (chosen.key === 'find') throw new Error('give a password or a key sum to encrypt with');
        const keySum = keySumFor(name, chosen, 'E');
        const parts = await encryptCore.encryptFile(entry.file, keySum, { utf8: chosen.utf8 });
        return { state: 'encrypted', keySum, parts, resultName: encryptCore.resultName(name, 'ZEC') };
      }
      if (chosen.key !== 'find') {
        const keySum = keySumFor(name, chosen, 'C');
        try {
          return await decrypted(entry, keySum, chosen.utf8, false);
        } catch (error) {
          if (!error.notText) throw error;
          return { state: 'refused', reason: error.message, keySum, notText: true };
        }
      }
      const found = await encryptCore.findKeyInFile(entry.file);
      if (found.keySum === null) return { state: 'foreign', reason: found.words };
      // The finder has just read the text: the key sum it is sure of needs no check.
      if (found.sure) return await decrypted(entry, found.keySum, chosen.utf8, true);
      const candidates = [found.keySum, found.runnerUp].filter((sum) => sum !== null);
      return { state: 'unsure', candidates };
    } catch (error) {
      return { state: 'refused', reason: error.message };
    }
  }

  // The file decrypted, in the modern form or as the exact bytes; unless
  // `noCheck`, refused where it does not read as text with the key sum.
  async function decrypted(entry, keySum, utf8, noCheck) {
    const parts = await encryptCore.decryptFile(entry.file, keySum, { utf8, noCheck });
    const resultName = encryptCore.resultName(entry.file.name, utf8 ? 'TXT' : 'ZDC');
    return { state: 'decrypted', keySum, parts, resultName };
  }

  // The result as it is downloaded: its name and its bytes in parts.
  function download(entry) {
    return { name: entry.outcome.resultName, parts: entry.outcome.parts };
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

  // Words ended with a full stop, where they have none (the browser's own have one).
  const sentence = (words) => (words.endsWith('.') ? words : words + '.');

  function render(entry) {
    const item = entry.element;
    const outcome = entry.outcome;
    item.replaceChildren();
    item.dataset.state = outcome.state;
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
          outcome.keySum + ' (' + entry.file.size.toLocaleString('en') + ' bytes in ' + seconds + ' s).';
        item.append(button('Download ' + download(entry).name, () => {
          const result = download(entry);
          save(result.name, new Blob(result.parts));
        }));
        // The first lines as the old machine keeps them, whatever the form of the download.
        const first = outcome.state === 'decrypted' ? encryptCore.decrypt(entry.head, outcome.keySum, { noCheck: true })
          : outcome.parts[0] || new Uint8Array(0);
        item.append(screen(first, 'The first lines of ' + entry.file.name + ' with key sum ' + outcome.keySum));
        break;
      }
      case 'unsure':
        status.textContent = 'Unsure: it reads best with key sum ' + outcome.candidates.join(' or key sum ') +
          '. Choose the one that reads right.';
        for (const keySum of outcome.candidates) {
          item.append(screen(encryptCore.decrypt(entry.head, keySum, { noCheck: true }), 'With key sum ' + keySum));
          item.append(button('Use key sum ' + keySum, () => decryptAnyway(entry, keySum)));
        }
        break;
      case 'foreign':
        status.textContent = sentence("Not this cipher's: " + outcome.reason);
        break;
      case 'refused':
        status.textContent = sentence('Refused: ' + outcome.reason);
        // The key sum given, taken all the same where the person says so.
        if (outcome.notText) item.append(button('Decrypt with key sum ' + outcome.keySum + ' anyway',
                                                () => decryptAnyway(entry, outcome.keySum)));
        break;
    }
  }

  function summarise() {
    const counts = {};
    for (const entry of entries) if (entry.outcome) counts[entry.outcome.state] = (counts[entry.outcome.state] || 0) + 1;
    const words = { decrypted: 'decrypted', encrypted: 'encrypted', unsure: 'unsure', foreign: "not this cipher's",
                    refused: 'refused' };
    const parts = Object.keys(words).filter((state) => counts[state]).map((state) => counts[state] + ' ' + words[state]);
    const working = running > 0 ? ' Working on ' + running + (running === 1 ? ' file…' : ' files…') : '';
    $('summary').textContent = (entries.length === 0 ? 'No file yet.'
      : entries.length + (entries.length === 1 ? ' file: ' : ' files: ') + parts.join(', ') + '.') + working;
    // Everything in one zip once every result is the settings' own.
    $('download-all').disabled = running > 0 || !entries.some(isDone);
    document.body.dataset.busy = running > 0;
  }

  // Decrypts with the key sum a person chose, whether it reads as text or not.
  function decryptAnyway(entry, keySum) {
    run(entry, async (chosen) => {
      try {
        return await decrypted(entry, keySum, chosen.utf8, true);
      } catch (error) {
        return { state: 'refused', reason: error.message };
      }
    }, performance.now(), true);
  }

  const isDone = (entry) => entry.outcome && (entry.outcome.state === 'decrypted' || entry.outcome.state === 'encrypted');

  // Runs `outcome` (by default the settings' own) for the file and shows it,
  // unless a later run has taken its place by then. `startedMs`: when the
  // file was picked, or the run asked for.
  async function run(entry, outcome, startedMs, focusResult) {
    const ticket = ++entry.runs;
    ++running;
    summarise();
    const chosen = settings();
    if (!outcome) settingsRun = JSON.stringify(chosen);
    const result = await (outcome || ((settingsNow) => outcomeOf(entry, settingsNow)))(chosen);
    await entry.headRead;
    --running;
    if (ticket === entry.runs) show(entry, result, chosen, performance.now() - startedMs, focusResult);
    summarise();
  }

  function show(entry, outcome, chosen, elapsedMs, focusResult) {
    entry.elapsedMs = elapsedMs;
    // What the result shows; when that stays the same, so does the result,
    // and the keyboard stays where it is in it.
    const shown = JSON.stringify([outcome.state, outcome.keySum, outcome.reason, outcome.candidates,
                                  outcome.resultName, outcome.state === 'encrypted' && chosen.utf8]);
    entry.outcome = outcome;
    entry.element.dataset.elapsedMs = elapsedMs.toFixed(1);  // from the file picked to its result
    if (shown === entry.shown) return;
    entry.shown = shown;
    const hadFocus = entry.element.contains(document.activeElement);
    render(entry);
    if (hadFocus || focusResult) (entry.element.querySelector('button') || entry.element).focus();
  }

  async function add(files) {
    await encryptCore.ready;
    for (const file of files) {
      const started = performance.now();
      const entry = { file, element: document.createElement('li'), runs: 0 };
      entry.element.tabIndex = -1;
      const title = document.createElement('h3');
      title.textContent = file.name;
      entry.element.append(title);
      entries.push(entry);
      $('results').append(entry.element);
      // The first bytes, for the first lines shown (none where they cannot be read: nor can the file).
      entry.head = new Uint8Array(0);
      entry.headRead = file.slice(0, previewBytes).arrayBuffer().then((bytes) => { entry.head = new Uint8Array(bytes); },
                                                                     () => {});
      await run(entry, null, started);
    }
    summarise();
  }

  // Every file again, when the settings have changed since the files last
  // ran with them (typing is followed by a change event when the field is
  // left, and a file decrypted anyway stays so).
  function runAll() {
    if (JSON.stringify(settings()) === settingsRun) return;
    for (const entry of entries) run(entry, null, performance.now());
  }

  function zipAll() {
    const done = entries.filter(isDone).map(download);
    const name = entries.some((entry) => entry.outcome.state === 'encrypted') ? 'encrypted.zip' : 'decrypted.zip';
    try {
      save(name, zipArchive.zip(done));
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

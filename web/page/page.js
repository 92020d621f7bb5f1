// The page: each chosen or dropped file is rewritten in one of a few Workers, with a row for
// it that fills in as its result arrives, a total below, and downloads of each file and of
// all as one zip archive. Everything stays in the browser.
'use strict';

const workerCount = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, 4));
const workers = [];   // {worker, busy}
const queue = [];     // rows waiting for a Worker
const rows = [];      // every row, in the order the files came

// A Worker is started from the text of its script, which a page opened from a local
// folder may do where it may not load a script file into a Worker.
function startWorker() {
  const url = URL.createObjectURL(new Blob([plorvexWorkerSource], {type: 'text/javascript'}));
  const entry = {worker: new Worker(url), busy: null};
  entry.worker.onmessage = (event) => {
    const row = entry.busy;
    entry.busy = null;
    finish(row, event.data);
    next();
  };
  entry.worker.onerror = (event) => {
    event.preventDefault();
    const row = entry.busy;
    entry.busy = null;
    if (row) finish(row, {error: {name: 'Error', message: event.message || 'the rewrite stopped'}});
    next();
  };
  workers.push(entry);
  return entry;
}

function next() {
  while (queue.length > 0) {
    const free = workers.find((entry) => entry.busy === null) ||
                 (workers.length < workerCount ? startWorker() : null);
    if (!free) return;
    const row = queue.shift();
    free.busy = row;
    row.setStatus('rewriting…', '');
    row.file.arrayBuffer().then(
        (data) => free.worker.postMessage({id: row.id, data, options: row.options}, [data]),
        (error) => {
          free.busy = null;
          finish(row, {error: {name: 'Error', message: `could not read the file: ${error.message}`}});
          next();
        });
  }
}

function currentOptions() {
  return {
    copy: document.getElementById('keep-metadata').checked ? 'all' : 'none',
    autorotate: document.getElementById('autorotate').checked,
    best: document.getElementById('best').checked,
  };
}

function formatBytes(count) {
  return count.toLocaleString('en-US');
}

function formatSaving(before, after) {
  if (before === 0) return '';
  return `${((1 - after / before) * 100).toFixed(1)}%`;
}

function cell(tr, className) {
  const td = tr.insertCell();
  if (className) td.className = className;
  return td;
}

function addFile(file) {
  const tr = document.getElementById('rows').insertRow();
  const row = {
    id: rows.length, file, options: currentOptions(), output: null, failed: false, tr,
    name: cell(tr, 'name'), before: cell(tr, 'number'), after: cell(tr, 'number'), saving: cell(tr, 'number'),
    status: cell(tr, 'status'), download: cell(tr, ''),
    setStatus(text, state) {
      this.status.textContent = text;
      this.status.className = `status ${state}`;
    },
  };
  row.name.textContent = file.name;
  row.before.textContent = formatBytes(file.size);
  row.setStatus('waiting', '');
  rows.push(row);
  queue.push(row);
  document.getElementById('results').hidden = false;
  updateTotal();
  next();
}

function finish(row, answer) {
  if (answer.error) {
    row.failed = true;
    const code = answer.error.code ? ` (code ${answer.error.code})` : '';
    row.setStatus(`failed: ${answer.error.message}${code}`, 'failed');
  } else if (answer.result.warningCount > 0) {
    // A damaged file's rewrite holds only what could be read: it is not offered.
    row.failed = true;
    const warnings = answer.result.warningCount === 1 ? '1 warning' : `${answer.result.warningCount} warnings`;
    row.setStatus(`damaged data (${warnings}: ${answer.result.messages[0]}): left as it is`, 'failed');
  } else {
    row.output = answer.result.output;
    row.after.textContent = formatBytes(row.output.length);
    row.saving.textContent = formatSaving(row.file.size, row.output.length);
    row.setStatus(answer.result.inputKept ? 'kept: already as small as it gets' : 'rewritten', 'done');
    const link = document.createElement('a');
    link.textContent = 'Download';
    link.download = row.file.name;
    link.href = URL.createObjectURL(new Blob([row.output], {type: 'image/jpeg'}));
    row.download.append(link);
  }
  updateTotal();
}

function updateTotal() {
  const done = rows.filter((row) => row.output !== null);
  const failed = rows.filter((row) => row.failed).length;
  const before = done.reduce((sum, row) => sum + row.file.size, 0);
  const after = done.reduce((sum, row) => sum + row.output.length, 0);
  document.getElementById('total-before').textContent = formatBytes(before);
  document.getElementById('total-after').textContent = formatBytes(after);
  document.getElementById('total-saving').textContent = formatSaving(before, after);
  const waiting = rows.length - done.length - failed;
  document.getElementById('total-status').textContent =
      `${done.length} done` + (failed ? `, ${failed} failed` : '') + (waiting ? `, ${waiting} to go` : '');
  document.getElementById('download-all').disabled = done.length === 0;
}

// --- The zip archive of all rewritten files (stored, not compressed: JPEG data does not
// shrink further) ----------------------------------------------------------------------

const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// Names made unique, as two chosen files may carry the same name.
function uniqueNames(names) {
  const seen = new Set();
  return names.map((name) => {
    let unique = name;
    for (let n = 2; seen.has(unique); n++) unique = name.replace(/(\.[^.]*)?$/, (ext) => ` (${n})${ext}`);
    seen.add(unique);
    return unique;
  });
}

// The format's numbers are little-endian.
function zipArchive(entries) {
  const encoder = new TextEncoder();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const {name, data} of entries) {
    const nameBytes = encoder.encode(name);
    const crc = crc32(data);
    const header = new DataView(new ArrayBuffer(30));
    header.setUint32(0, 0x04034b50, true);  // local file header
    header.setUint16(4, 20, true);          // version needed: 2.0
    header.setUint16(6, 0x0800, true);      // the name is UTF-8
    header.setUint16(8, 0, true);           // stored
    header.setUint16(12, 0x21, true);       // 1 January 1980
    header.setUint32(14, crc, true);
    header.setUint32(18, data.length, true);
    header.setUint32(22, data.length, true);
    header.setUint16(26, nameBytes.length, true);
    parts.push(header, nameBytes, data);
    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014b50, true);   // central directory header
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 20, true);
    entry.setUint16(8, 0x0800, true);
    entry.setUint16(14, 0x21, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, data.length, true);
    entry.setUint32(24, data.length, true);
    entry.setUint16(28, nameBytes.length, true);
    entry.setUint32(42, offset, true);
    central.push(entry, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const centralSize = central.reduce((sum, part) => sum + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);        // end of central directory
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end], {type: 'application/zip'});
}

function downloadAll() {
  const done = rows.filter((row) => row.output !== null);
  const names = uniqueNames(done.map((row) => row.file.name));
  const archive = zipArchive(done.map((row, i) => ({name: names[i], data: row.output})));
  const link = document.createElement('a');
  link.download = 'smaller-jpeg-files.zip';
  link.href = URL.createObjectURL(archive);
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// --- Choosing and dropping files -------------------------------------------------------

const drop = document.getElementById('drop');
const input = document.getElementById('files');
input.addEventListener('change', () => {
  for (const file of input.files) addFile(file);
  input.value = '';
});
for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  for (const file of event.dataTransfer.files) addFile(file);
});
// A file dropped beside the zone is not opened by the browser in place of the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());
document.getElementById('download-all').addEventListener('click', downloadAll);

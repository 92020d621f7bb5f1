// The page in headless Chromium, opened from its folder: files chosen, their rows awaited,
// each download and the zip of all compared with the native tool's output, failures shown
// per file, no request beyond the page's own files; then the browser entry of the package,
// served over HTTP, in a page and in a module Worker. A screenshot goes to
// PLORVEX_SCREENSHOT. Run by scripts/test_web_page.sh, which sets the paths.
import assert from 'node:assert/strict';
import {existsSync, mkdtempSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {pathToFileURL} from 'node:url';

import puppeteer from 'puppeteer-core';

import {jpegFiles, repo, runNative, testData} from './native.mjs';

const wasmBuild = process.env.PLORVEX_WASM_BUILD;
const photoFolder = process.env.PLORVEX_PAGE_PHOTOS || '';
const profile = mkdtempSync(path.join(tmpdir(), 'plorvex-chromium-'));
const downloads = path.join(profile, 'downloads');
let browser;
let page;

before(async () => {
  assert.ok(wasmBuild, 'PLORVEX_WASM_BUILD must name the wasm build folder');
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({executablePath: process.env.PLORVEX_CHROMIUM || '/usr/bin/chromium',
                                    headless: true, args});
  page = await browser.newPage();
  await page.setViewport({width: 1100, height: 800});
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
});

after(async () => {
  await browser?.close();
  rmSync(profile, {recursive: true, force: true});
});

// Waits until the download folder holds name, complete.
async function downloaded(name) {
  const file = path.join(downloads, name);
  for (let waited = 0; waited < 30000; waited += 100) {
    if (existsSync(file) && !readdirSync(downloads).some((entry) => entry.endsWith('.crdownload'))) {
      return readFileSync(file);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no download ${name}`);
}

// The rows once none is waiting or being rewritten.
async function settledRows(count) {
  await page.waitForFunction(
      (count) => {
        const statuses = [...document.querySelectorAll('#rows td.status')].map((td) => td.textContent);
        return statuses.length === count && statuses.every((text) => text !== 'waiting' && text !== 'rewriting…');
      },
      {timeout: 180000, polling: 200}, count);
  return page.$$eval('#rows tr', (trs) => trs.map((tr) => ({
    name: tr.cells[0].textContent,
    after: tr.cells[2].textContent,
    status: tr.cells[4].textContent,
  })));
}

// The entries of a zip archive of stored files, by their local headers (little-endian).
function zipEntries(archive) {
  const entries = new Map();
  for (let at = 0; archive.readUInt32LE(at) === 0x04034b50;) {
    const size = archive.readUInt32LE(at + 18);
    const nameLength = archive.readUInt16LE(at + 26);
    const name = archive.toString('utf8', at + 30, at + 30 + nameLength);
    const start = at + 30 + nameLength + archive.readUInt16LE(at + 28);
    entries.set(name, archive.subarray(start, start + size));
    at = start + size;
  }
  return entries;
}

test('the page rewrites files from a local folder as the tool does', async () => {
  const outside = [];
  page.on('request', (request) => {
    if (!/^(file|blob|data):/.test(request.url())) outside.push(request.url());
  });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(pathToFileURL(path.join(wasmBuild, 'page/index.html')).href);

  const good = [
    path.join(testData, 'samples/rocket-640x427-baseline-444-icc.jpg'),
    path.join(testData, 'orientation/o6_ii_thumb.jpg'),
    ...(photoFolder ? jpegFiles(photoFolder) : []),
  ];
  const damaged = path.join(testData, 'corrupt/missing_eoi.jpg');
  const notJpeg = path.join(repo, 'README.md');
  const input = await page.$('#files');
  await input.uploadFile(...good, damaged, notJpeg);
  const rows = await settledRows(good.length + 2);

  for (const [i, file] of good.entries()) {
    assert.match(rows[i].status, /^(rewritten|kept)/, `${file}: ${rows[i].status}`);
  }
  assert.match(rows[good.length].status, /^damaged data \(\d+ warnings?: .+\): left as it is$/);
  assert.equal(rows[good.length + 1].status, 'failed: Not a JPEG file: starts with 0x23 0x20 (code 53)');
  assert.deepEqual(pageErrors, []);

  // Each file's download, and the zip of them all, as -copy all writes it.
  const links = await page.$$('#rows a[download]');
  assert.equal(links.length, good.length);
  for (const [i, file] of good.entries()) {
    await links[i].click();
    const expected = runNative(['-copy', 'all'], file).output;
    assert.deepEqual(await downloaded(path.basename(file)), expected, file);
    assert.equal(rows[i].after, expected.length.toLocaleString('en-US'));
  }
  await page.click('#download-all');
  const archive = zipEntries(await downloaded('smaller-jpeg-files.zip'));
  assert.deepEqual([...archive.keys()], good.map((file) => path.basename(file)));
  for (const file of good) assert.deepEqual(archive.get(path.basename(file)), runNative(['-copy', 'all'], file).output);

  // Switches apply to the files added after them.
  await page.click('#autorotate');
  await page.click('#keep-metadata');
  await page.click('#best');
  const turned = path.join(testData, 'orientation/o8_mm_thumb.jpg');
  await input.uploadFile(turned);
  const more = await settledRows(good.length + 3);
  assert.match(more.at(-1).status, /^rewritten/);
  const turnedLinks = await page.$$('#rows a[download]');
  await turnedLinks.at(-1).click();
  assert.deepEqual(await downloaded(path.basename(turned)), runNative(['-copy', 'none', '-autorotate', '-best'], turned).output);

  if (process.env.PLORVEX_SCREENSHOT) await page.screenshot({path: process.env.PLORVEX_SCREENSHOT, fullPage: true});
  assert.deepEqual(outside, [], 'requests beyond the page');
});

test('the browser entry runs in a page and in a module Worker', async (t) => {
  // The package's folder and this one over HTTP on the loopback address, as a bundler or a
  // static server would serve them.
  const folders = {'/npm/': path.join(wasmBuild, 'npm'), '/test/': path.join(repo, 'web/test')};
  const server = createServer((request, response) => {
    const prefix = Object.keys(folders).find((name) => request.url.startsWith(name));
    const file = prefix && path.join(folders[prefix], path.normalize(request.url.slice(prefix.length)));
    if (!file || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const type = file.endsWith('.html') ? 'text/html' : 'text/javascript';
    response.writeHead(200, {'content-type': type}).end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const origin = `http://127.0.0.1:${server.address().port}`;
  const rocketPath = path.join(testData, 'samples/rocket-640x427-baseline-444-icc.jpg');
  const rocket = [...readFileSync(rocketPath)];
  await page.goto(`${origin}/test/browser_entry.html`);
  const [inPage, inWorker] = await page.evaluate(async (bytes) => {
    const input = new Uint8Array(bytes);
    const {rewrite} = await import('/npm/browser.mjs');
    const fromPage = await rewrite(input, {transform: 'rotate_90'});
    const worker = new Worker('/test/browser_entry_worker.mjs', {type: 'module'});
    const fromWorker = await new Promise((resolve, reject) => {
      worker.onmessage = (event) => resolve(event.data);
      worker.onerror = (event) => reject(new Error(event.message));
      worker.postMessage(input);
    });
    return [[...fromPage], fromWorker.error || [...fromWorker.output]];
  }, rocket);
  const expected = [...runNative(['-rotate', '90'], rocketPath).output];
  assert.deepEqual(inPage, expected);
  assert.deepEqual(inWorker, expected);
});

// The package as an installed dependency: both entries, its errors and its options.
import assert from 'node:assert/strict';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {test} from 'node:test';

import {PlorvexError, rewrite, rewriteDetailed} from 'plorvex';

import {runNative, testData} from './native.mjs';

const require = createRequire(import.meta.url);
const rocketPath = path.join(testData, 'samples/rocket-640x427-baseline-444-icc.jpg');
const rocket = readFileSync(rocketPath);

test('the CommonJS and ES module entries share one module and error class', async () => {
  const commonjs = require('plorvex');
  assert.equal(commonjs.PlorvexError, PlorvexError);
  const [fromImport, fromRequire] = await Promise.all([rewrite(rocket), commonjs.rewrite(rocket)]);
  assert.deepEqual(fromImport, fromRequire);
  assert.ok(fromImport instanceof Uint8Array);
  assert.ok(fromImport.length < rocket.length);
});

test('an ArrayBuffer is read like its bytes, and the input is left as it was', async () => {
  const copy = Uint8Array.from(rocket);
  const fromBuffer = await rewrite(copy.buffer);
  assert.deepEqual(fromBuffer, await rewrite(copy));
  assert.deepEqual(copy, new Uint8Array(rocket));
});

// The ICC profile held by a file's APP2 segments, in order.
function iccProfileOf(jpeg) {
  const chunks = [];
  for (let at = 2; at + 4 <= jpeg.length && jpeg[at] === 0xff && jpeg[at + 1] !== 0xda;) {
    const length = jpeg.readUInt16BE(at + 2);
    if (jpeg[at + 1] === 0xe2 && jpeg.toString('latin1', at + 4, at + 16) === 'ICC_PROFILE\0') {
      chunks.push(jpeg.subarray(at + 18, at + 2 + length));
    }
    at += 2 + length;
  }
  return Buffer.concat(chunks);
}

test('the ICC profile option embeds a profile as -icc does', async (t) => {
  const profile = iccProfileOf(rocket);
  assert.ok(profile.length > 128);
  const folder = mkdtempSync(path.join(tmpdir(), 'plorvex-icc-'));
  t.after(() => rmSync(folder, {recursive: true}));
  const profilePath = path.join(folder, 'profile.icc');
  writeFileSync(profilePath, profile);
  const target = path.join(testData, 'conformance/baseline/32x32x8_ycbcr.jpg');
  const embedded = await rewrite(readFileSync(target), {copy: 'all', iccProfile: new Uint8Array(profile)});
  assert.deepEqual(Buffer.from(embedded), runNative(['-copy', 'all', '-icc', profilePath], target).output);
  assert.deepEqual(iccProfileOf(Buffer.from(embedded)), profile);
  const notAProfile = await rewrite(rocket, {iccProfile: new Uint8Array(200)}).catch((thrown) => thrown);
  assert.ok(notAProfile instanceof PlorvexError);
  assert.equal(notAProfile.code, 0);
});

test('a file that cannot be rewritten rejects with the codec\'s code and message', async () => {
  const cases = [
    [new TextEncoder().encode('hello'), 'Not a JPEG file: starts with 0x68 0x65'],
    [new Uint8Array(0), 'Empty input file'],
    [rocket.subarray(0, 200), null],
  ];
  for (const [data, message] of cases) {
    const error = await rewrite(data).then(() => null, (thrown) => thrown);
    if (message === null && error === null) continue;  // a prefix may also give warnings only
    assert.ok(error instanceof PlorvexError, `${error}`);
    assert.ok(error instanceof Error);
    assert.equal(error.name, 'PlorvexError');
    assert.ok(error.code > 0);
    if (message !== null) assert.equal(error.message, message);
  }
  const refused = await rewrite(rocket, {crop: 'abc'}).catch((thrown) => thrown);
  assert.ok(refused instanceof PlorvexError);
  assert.equal(refused.code, 0);
  assert.equal(refused.message, "bogus crop argument 'abc'");
});

test('options that are not understood reject with TypeError or RangeError', async () => {
  const cases = [
    [{colour: 'all'}, TypeError, "unknown option 'colour'"],
    [{copy: 'everything'}, RangeError, "option copy must be one of 'none', 'comments', 'all', not 'everything'"],
    [{trim: 'yes'}, TypeError, 'option trim must be true or false, not a string'],
    [{copy: 1}, TypeError, 'option copy must be a string, not a number'],
    [{maxMemory: -1}, RangeError, 'option maxMemory must be a whole number of at least 0, not -1'],
    [{maxMemory: 'lots'}, RangeError,
     "option maxMemory must be a number (thousands of bytes, or millions with M), not 'lots'"],
    [{maxMemory: true}, TypeError, 'option maxMemory must be a number, not a boolean'],
    [{restart: 1.5}, RangeError, 'option restart must be a whole number of at least 0, not 1.5'],
    [{restart: 2 ** 32}, RangeError, 'option restart must be a whole number from 0 to 4294967295, not 4294967296'],
    [{transform: ['rotate_90']}, TypeError, 'option transform must be a boolean, a number or a string, not object'],
    [{iccProfile: 'profile'}, TypeError, 'option iccProfile must be a Uint8Array or an ArrayBuffer'],
    ['all', TypeError, 'options must be an object'],
  ];
  for (const [options, type, message] of cases) {
    await assert.rejects(rewrite(rocket, options), (error) => error instanceof type && error.message === message,
                         JSON.stringify(options));
  }
  await assert.rejects(rewrite('not bytes'), TypeError);
  // A memory limit in the tool's form counts thousands, or millions with M.
  const limited = (maxMemory) => rewrite(rocket, {maxMemory}).catch((error) => error.message);
  assert.match(await limited('300'), /the limit is 300 thousand$/);
  assert.equal(await limited('300'), await limited(300000));
  assert.deepEqual(await rewrite(rocket, {maxMemory: '2M'}), await rewrite(rocket, {maxMemory: 2000000}));
  // null and undefined leave an option at its default.
  assert.deepEqual(await rewrite(rocket, {transform: null, crop: undefined}), await rewrite(rocket));
});

test('rewriteDetailed reports a kept input and the warnings of a damaged file', async () => {
  // This tiny file is already as small as its rewrite would be.
  const tinyPath = path.join(testData, 'conformance/baseline/8x8x8_grayscale.jpg');
  const tiny = readFileSync(tinyPath);
  const kept = await rewriteDetailed(tiny);
  assert.equal(kept.inputKept, true);
  assert.deepEqual(Buffer.from(kept.output), tiny);
  assert.equal((await rewriteDetailed(rocket)).inputKept, false);
  const damagedPath = path.join(testData, 'corrupt/missing_eoi.jpg');
  const damaged = await rewriteDetailed(readFileSync(damagedPath));
  assert.ok(damaged.warningCount > 0);
  assert.equal(damaged.messages.length, damaged.warningCount);
  assert.deepEqual(Buffer.from(damaged.output), runNative([], damagedPath).output);
});

test('a picture that grows the memory past 2 GB gives the tool\'s bytes, and so do the rewrites after it', async () => {
  // 30000 x 30000 blocks of one component: rotated, source and result take more than 2 GB,
  // so the result lies above 2 GB in the module's memory, which then stays that large.
  const hugePath = path.join(testData, 'costly/rotate_huffman.jpg');
  const rotated = await rewriteDetailed(readFileSync(hugePath), {transform: 'rotate_90', trim: true});
  assert.deepEqual(Buffer.from(rotated.output), runNative(['-rotate', '90', '-trim'], hugePath).output);
  assert.deepEqual(Buffer.from(await rewrite(rocket)), runNative([], rocketPath).output);
});

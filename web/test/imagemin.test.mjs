// The plugin under the real imagemin: JPEG files rewritten with their metadata, anything
// else and damaged files unchanged.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import imagemin from 'imagemin';
import plorvex from 'plorvex/imagemin';

import {repo, runNative, testData} from './native.mjs';

const rocketPath = path.join(testData, 'samples/rocket-640x427-baseline-444-icc.jpg');

test('a JPEG file is rewritten as -copy all does, or as the options say', async () => {
  const rocket = readFileSync(rocketPath);
  const kept = await imagemin.buffer(rocket, {plugins: [plorvex()]});
  assert.ok(Buffer.isBuffer(kept) || kept instanceof Uint8Array);
  assert.deepEqual(Buffer.from(kept), runNative(['-copy', 'all'], rocketPath).output);
  const stripped = await imagemin.buffer(rocket, {plugins: [plorvex({copy: 'none', transform: 'rotate_90'})]});
  assert.deepEqual(Buffer.from(stripped), runNative(['-copy', 'none', '-rotate', '90'], rocketPath).output);
});

test('files that are not JPEG, and damaged JPEG files, come back unchanged', async () => {
  for (const file of [path.join(repo, 'README.md'), path.join(testData, 'corrupt/missing_eoi.jpg')]) {
    const input = readFileSync(file);
    assert.deepEqual(Buffer.from(await plorvex()(input)), input, file);
  }
  assert.deepEqual(Buffer.from(await plorvex()(new Uint8Array(0))), Buffer.alloc(0));
});

test('a JPEG file that cannot be rewritten rejects, through imagemin too', async () => {
  const unsupported = readFileSync(path.join(testData, 'corrupt/twelve_bit.jpg'));
  await assert.rejects(imagemin.buffer(unsupported, {plugins: [plorvex()]}), {name: 'PlorvexError'});
  await assert.rejects(plorvex()('not bytes'), TypeError);
});

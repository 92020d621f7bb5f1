#!/usr/bin/env node
// Rewrites one file with the npm package, as the tool would with its defaults, for
// npm_benchmark.py. The package is the built folder (scripts/build_npm.sh), loaded as a
// dependency would load it.
//   npm_rewrite.mjs -outfile OUT --package DIR FILE   writes the rewrite to OUT
//   npm_rewrite.mjs --times N --package DIR FILE      prints the median seconds of N
//                                                     rewrites in this process, after one
import {readFileSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

const args = process.argv.slice(2);
const value = (name) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : null;
};
const {rewrite} = createRequire(import.meta.url)(path.resolve(value('--package')));
const input = readFileSync(args.at(-1));
if (value('--times') !== null) {
  const times = [];
  await rewrite(input);
  for (let i = 0; i < Number(value('--times')); i++) {
    const start = performance.now();
    await rewrite(input);
    times.push((performance.now() - start) / 1000);
  }
  times.sort((a, b) => a - b);
  console.log(times[Math.floor(times.length / 2)]);
} else {
  writeFileSync(value('-outfile'), await rewrite(input));
}

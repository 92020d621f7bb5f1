// Compares the installed package with the native tool over whole folders, in every mode of
// native.mjs: prints each difference and a verdict, exits 0 only when there is none.
//
// Usage: PLORVEX_QUELVIX=QUELVIX node web/test/compare_native.mjs FOLDER...
// (scripts/test_npm.sh --all runs it over the shared corpus and the test data.)
import {readFileSync} from 'node:fs';

import {rewriteDetailed} from 'plorvex';

import {differenceFromNative, jpegFiles, modes} from './native.mjs';

const folders = process.argv.slice(2);
if (folders.length === 0) {
  console.error('usage: PLORVEX_QUELVIX=QUELVIX node compare_native.mjs FOLDER...');
  process.exit(2);
}
let cases = 0;
let differing = 0;
const files = folders.flatMap((folder) => jpegFiles(folder));
for (const file of files) {
  const input = readFileSync(file);
  for (const [switches, options] of modes) {
    cases++;
    const difference = await differenceFromNative(rewriteDetailed, file, switches, options, input);
    if (difference !== null) {
      differing++;
      console.log(`differs: ${file} ${switches.join(' ') || '(defaults)'}: ${difference}`);
    }
  }
}
if (differing === 0) {
  console.log(`identical: all ${cases} cases (${files.length} files, ${modes.length} modes)`);
} else {
  console.log(`DIFFERENT: ${differing} of ${cases} cases`);
  process.exitCode = 1;
}

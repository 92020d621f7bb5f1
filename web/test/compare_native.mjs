// Compares the installed package with the native tool over whole folders, in every mode of
// native.mjs: prints each difference and a verdict, exits 0 only when there is none. The
// cases that need more than the package's memory (WebAssembly's 4 GB: the 46000 x 46000
// pictures of the test data) are listed and counted apart.
//
// Usage: PLORVEX_QUELVIX=QUELVIX node web/test/compare_native.mjs FOLDER...
// (scripts/test_npm.sh --all runs it over the shared corpus and the test data.)
import {readFileSync} from 'node:fs';

import {rewriteDetailed} from 'plorvex';

import {differenceFromNative, jpegFiles, limitPrefix, modes} from './native.mjs';

const folders = process.argv.slice(2);
if (folders.length === 0) {
  console.error('usage: PLORVEX_QUELVIX=QUELVIX node compare_native.mjs FOLDER...');
  process.exit(2);
}
let cases = 0;
let differing = 0;
let limited = 0;
const files = folders.flatMap((folder) => jpegFiles(folder));
for (const file of files) {
  const input = readFileSync(file);
  for (const [switches, options] of modes) {
    cases++;
    const difference = await differenceFromNative(rewriteDetailed, file, switches, options, input, true);
    if (difference?.startsWith(limitPrefix)) {
      limited++;
      console.log(`limit: ${file} ${switches.join(' ') || '(defaults)'}: ${difference}`);
    } else if (difference !== null) {
      differing++;
      console.log(`differs: ${file} ${switches.join(' ') || '(defaults)'}: ${difference}`);
    }
  }
}
const apart = limited > 0 ? `, ${limited} beyond the package's memory` : '';
if (differing === 0) {
  console.log(`identical: all ${cases - limited} cases that fit (${files.length} files, ${modes.length} modes${apart})`);
} else {
  console.log(`DIFFERENT: ${differing} of ${cases} cases${apart}`);
  process.exitCode = 1;
}

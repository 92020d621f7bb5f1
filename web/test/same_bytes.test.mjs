// The package writes the same bytes as the native tool for the same request, over a sample
// of the test data in the main modes (compare_native.mjs runs the whole corpus).
import {readFileSync} from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {rewriteDetailed} from 'plorvex';

import {differenceFromNative, jpegFiles, modes, testData} from './native.mjs';

// Every kind of coding and sampling, the sample photo, damaged files and Exif orientations.
const files = [
  ...jpegFiles(path.join(testData, 'conformance')).filter((file) => /32x32x8_ycbcr|3x3x8|unsupported/.test(file)),
  ...jpegFiles(path.join(testData, 'generated')),
  ...jpegFiles(path.join(testData, 'samples')),
  // (not the 16000 x 16000 frame, whose half a gigabyte of coefficients takes a while to clear)
  ...jpegFiles(path.join(testData, 'corrupt')).filter((file) => !file.includes('frame_huge')),
  ...jpegFiles(path.join(testData, 'orientation')).filter((file) => /o[68]_(ii|mm)_thumb/.test(file)),
];

for (const file of files) {
  test(path.relative(testData, file), async () => {
    const input = readFileSync(file);
    const differences = [];
    for (const [switches, options] of modes) {
      const difference = await differenceFromNative(rewriteDetailed, file, switches, options, input);
      if (difference !== null) differences.push(`${switches.join(' ') || '(defaults)'}: ${difference}`);
    }
    if (differences.length > 0) throw new Error(differences.join('\n'));
  });
}

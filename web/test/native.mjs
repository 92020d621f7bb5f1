// What the tests compare the package with: the native tool (its path in PLORVEX_QUELVIX,
// which scripts/test_npm.sh sets), the repository's test files, and the requests written
// both as the tool's switches and as the package's options.
import {execFileSync} from 'node:child_process';
import {readdirSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const testData = path.join(repo, 'tests/data');

export function quelvixPath() {
  const quelvix = process.env.PLORVEX_QUELVIX;
  if (!quelvix) throw new Error('PLORVEX_QUELVIX must name the native quelvix to compare with');
  return quelvix;
}

// The tool's run on file: its exit status, output bytes and messages. A tool ended by a
// signal (the system's out-of-memory killer, on the largest pictures) has status null.
export function runNative(switches, file) {
  try {
    const output = execFileSync(quelvixPath(), [...switches, file], {maxBuffer: 1 << 30, stdio: 'pipe'});
    return {status: 0, output, messages: ''};
  } catch (error) {
    if (typeof error.status !== 'number' && error.signal === null) throw error;
    const messages = error.signal ? `ended by ${error.signal}` : error.stderr.toString();
    return {status: error.status, output: error.stdout, messages};
  }
}

export const limitPrefix = "beyond the package's memory";

// The codec's message code for memory it could not get.
const insufficientMemory = 54;

// The package's memory is WebAssembly's, at most 4 GB: a picture whose coefficients need
// more fails there with insufficient memory (or, in the glue, 'out of memory'), where the
// tool may go on.
function outOfPackageMemory(error) {
  return error.code === insufficientMemory || (error.code === 0 && error.message === 'out of memory');
}

// The main modes of scripts/compare_builds.sh that the options can express, as switches
// and as options.
export const modes = [
  [[], {}],
  [['-fastcrush'], {fastcrush: true}],
  [['-revert'], {revert: true}],
  [['-revert', '-optimize'], {revert: true, optimize: true}],
  [['-progressive'], {progressive: true}],
  [['-restart', '1'], {restart: 1}],
  [['-restart', '2B'], {restart: '2B'}],
  [['-arithmetic'], {arithmetic: true}],
  [['-revert', '-arithmetic'], {revert: true, arithmetic: true}],
  [['-best'], {best: true}],
  [['-rotate', '90', '-trim'], {transform: 'rotate_90', trim: true}],
  [['-rotate', '180', '-trim'], {transform: 'rotate_180', trim: true}],
  [['-rotate', '270', '-trim'], {transform: 'rotate_270', trim: true}],
  [['-flip', 'horizontal', '-trim'], {transform: 'flip_horizontal', trim: true}],
  [['-flip', 'vertical', '-trim'], {transform: 'flip_vertical', trim: true}],
  [['-transpose', '-trim'], {transform: 'transpose', trim: true}],
  [['-transverse', '-trim'], {transform: 'transverse', trim: true}],
  [['-transverse', '-perfect'], {transform: 'transverse', perfect: true}],
  [['-grayscale'], {grayscale: true}],
  [['-copy', 'all'], {copy: 'all'}],
  [['-copy', 'none'], {copy: 'none'}],
  [['-copy', 'all', '-autorotate'], {copy: 'all', autorotate: true}],
  [['-crop', '13x11+3+5'], {crop: '13x11+3+5'}],
];

export function jpegFiles(folder) {
  return readdirSync(folder, {recursive: true})
    .filter((name) => name.endsWith('.jpg'))
    .sort()
    .map((name) => path.join(folder, name));
}

// Rewrites file with the package under options and the tool under switches; returns a
// description of the first difference, or null when both give the same outcome: the same
// bytes with as many warnings (none, or some), or a failure with the same message. A
// failure for want of the package's memory is not such a difference when allowLimit is
// set: the description then starts with 'beyond the package's memory'.
export async function differenceFromNative(rewriteDetailed, file, switches, options, input, allowLimit = false) {
  const native = runNative(switches, file);
  let result;
  try {
    result = await rewriteDetailed(input, options);
  } catch (error) {
    if (error.name !== 'PlorvexError') return `package threw ${error.name}: ${error.message}`;
    if (allowLimit && outOfPackageMemory(error)) {
      return `${limitPrefix} (${error.message}); the tool: ${native.status === 0 ? 'rewritten' : native.messages.trim()}`;
    }
    if (native.status !== 1) return `package failed (${error.message}), the tool exited with ${native.status}`;
    if (!native.messages.includes(error.message)) {
      return `package failed with '${error.message}', the tool with '${native.messages.trim()}'`;
    }
    return null;
  }
  if (native.status === 1) return `the tool failed (${native.messages.trim()}), the package did not`;
  if ((native.status === 2) !== (result.warningCount > 0)) {
    return `the tool exited with ${native.status}, the package gave ${result.warningCount} warnings`;
  }
  if (Buffer.compare(Buffer.from(result.output), native.output) !== 0) {
    return `outputs differ: ${result.output.length} bytes from the package, ${native.output.length} from the tool`;
  }
  return null;
}

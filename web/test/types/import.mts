// The declarations as an ES module sees them (scripts/test_npm.sh type-checks this file).
import {PlorvexError, rewrite, rewriteDetailed, type RewriteOptions, type RewriteResult} from 'plorvex';
import plorvexImagemin from 'plorvex/imagemin';

const options: RewriteOptions = {copy: 'all', transform: 'rotate_90', trim: true, best: true, restart: '10B', maxMemory: '2m'};
const output: Uint8Array = await rewrite(new Uint8Array(0), options);
const result: RewriteResult = await rewriteDetailed(new ArrayBuffer(0), {iccProfile: output, maxMemory: 1 << 20});
const plugin: (input: Uint8Array) => Promise<Buffer> = plorvexImagemin({copy: 'none'});
const code: number = new PlorvexError(53, 'Not a JPEG file').code;
export const checked = [result.inputKept, result.warningCount, result.messages, plugin, code];

// The declarations as a CommonJS module sees them (scripts/test_npm.sh type-checks this file).
import plorvex = require('plorvex');
import plorvexImagemin = require('plorvex/imagemin');

export async function checked(): Promise<Buffer> {
  const output: Uint8Array = await plorvex.rewrite(new Uint8Array(0), {autorotate: true});
  return plorvexImagemin()(output);
}

// The imagemin plugin: a function of the rewrite options returning the plugin, which takes a
// file's bytes and gives back the rewritten file. A file that is not a JPEG, and a damaged
// one (whose recovery could lose what could not be read), comes back unchanged. Metadata is
// kept unless the options say otherwise.
const {rewriteDetailed} = require('./index.cjs');

function isJpeg(bytes) {
  return bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff;
}

function asBuffer(bytes) {
  return Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

module.exports = (options = {}) => async (input) => {
  if (!(input instanceof Uint8Array)) throw new TypeError('Expected a Buffer or Uint8Array');
  if (!isJpeg(input)) return asBuffer(input);
  const result = await rewriteDetailed(input, {copy: 'all', ...options});
  if (result.warningCount > 0) return asBuffer(input);
  return asBuffer(result.output);
};

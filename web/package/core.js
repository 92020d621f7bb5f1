// The package's JavaScript side, appended to the compiled module's loader (which defines
// createPlorvexModule) in each of the package's builds: the options written out for the
// WebAssembly side, the rewrite call and its errors. Plain script, so that it fits the
// CommonJS, ES module and Worker builds alike.

/** A rewrite the codec refused: code is its message code (0 for the library's own refusals). */
class PlorvexError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'PlorvexError';
    this.code = code;
  }
}

// How the WebAssembly side ended (web/glue/web_rewrite.cc).
const plorvexOutcomes = ['rewritten', 'codec_error', 'type_error', 'range_error', 'out_of_memory'];

// The loaded module, shared by all calls: a call runs to its end before the next starts.
let plorvexModulePromise = null;

function loadPlorvexModule() {
  if (plorvexModulePromise === null) {
    plorvexModulePromise = createPlorvexModule().catch((error) => {
      plorvexModulePromise = null;  // a later call tries again
      throw error;
    });
  }
  return plorvexModulePromise;
}

function plorvexBytes(value, what) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  throw new TypeError(`${what} must be a Uint8Array or an ArrayBuffer`);
}

// The options as name, type and value, each ended by a zero byte; the WebAssembly side
// checks names, types and values. null and undefined leave an option at its default.
function plorvexOptionPairs(options) {
  if (options === undefined || options === null) return {pairs: '', iccProfile: null};
  if (typeof options !== 'object' || Array.isArray(options)) throw new TypeError('options must be an object');
  let pairs = '';
  let iccProfile = null;
  for (const [name, value] of Object.entries(options)) {
    if (value === undefined || value === null) continue;
    if (name === 'iccProfile') {
      iccProfile = plorvexBytes(value, 'option iccProfile');
      continue;
    }
    let type;
    let text;
    if (typeof value === 'boolean') {
      type = 'b';
      text = String(value);
    } else if (typeof value === 'number') {
      if (!Number.isSafeInteger(value) || value < 0) {
        throw new RangeError(`option ${name} must be a whole number of at least 0, not ${value}`);
      }
      type = 'n';
      text = String(value);
    } else if (typeof value === 'string') {
      if (value.includes('\0')) throw new RangeError(`option ${name} must not hold a zero character`);
      type = 's';
      text = value;
    } else {
      throw new TypeError(`option ${name} must be a boolean, a number or a string, not ${typeof value}`);
    }
    pairs += `${name}\0${type}\0${text}\0`;
  }
  return {pairs, iccProfile};
}

// The WebAssembly side's addresses and sizes reach JavaScript as signed 32-bit numbers: once
// the memory has grown past 2 GB (as a large picture makes it, for the rest of the
// module's life) they would read as negative, and a negative index counts from the end of
// the heap. Every one is read through this.
function plorvexUnsigned(value) {
  return value >>> 0;
}

function plorvexCopyIn(module, bytes) {
  const pointer = plorvexUnsigned(module._malloc(Math.max(1, bytes.length)));
  if (pointer === 0) throw new PlorvexError(0, 'out of memory');
  module.HEAPU8.set(bytes, pointer);
  return pointer;
}

function plorvexText(module, pointer) {
  const heap = module.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) end++;
  return new TextDecoder().decode(heap.subarray(pointer, end));
}

function plorvexRunRewrite(module, input, pairs, iccProfile) {
  const optionBytes = new TextEncoder().encode(pairs);
  const icc = iccProfile || new Uint8Array(0);
  const held = [];
  try {
    const inputPointer = plorvexCopyIn(module, input);
    held.push(inputPointer);
    const optionPointer = plorvexCopyIn(module, optionBytes);
    held.push(optionPointer);
    const iccPointer = plorvexCopyIn(module, icc);
    held.push(iccPointer);
    const record = plorvexUnsigned(module._plorvex_web_rewrite(inputPointer, input.length, optionPointer,
                                                               optionBytes.length, iccPointer, icc.length));
    if (record === 0) throw new PlorvexError(0, 'out of memory');
    try {
      const outcome = plorvexOutcomes[module._plorvex_web_outcome(record)];
      if (outcome !== 'rewritten') {
        const message = plorvexText(module, plorvexUnsigned(module._plorvex_web_error_message(record)));
        if (outcome === 'type_error') throw new TypeError(message);
        if (outcome === 'range_error') throw new RangeError(message);
        throw new PlorvexError(module._plorvex_web_error_code(record), message);
      }
      const output = plorvexUnsigned(module._plorvex_web_output(record));
      const size = plorvexUnsigned(module._plorvex_web_output_size(record));
      const messages = plorvexText(module, plorvexUnsigned(module._plorvex_web_messages(record)));
      return {
        output: module.HEAPU8.slice(output, output + size),
        inputKept: module._plorvex_web_input_kept(record) !== 0,
        warningCount: module._plorvex_web_warning_count(record),
        messages: messages === '' ? [] : messages.slice(0, -1).split('\n'),
      };
    } finally {
      module._plorvex_web_free(record);
    }
  } finally {
    for (const pointer of held) module._free(pointer);
  }
}

/**
 * Rewrites a JPEG file: resolves to the new file with its details (output, inputKept,
 * warningCount, messages), rejects with a PlorvexError when the file cannot be rewritten,
 * with a TypeError or RangeError for an option that is not understood.
 */
async function rewriteDetailed(data, options) {
  const input = plorvexBytes(data, 'data');
  const {pairs, iccProfile} = plorvexOptionPairs(options);
  const module = await loadPlorvexModule();
  return plorvexRunRewrite(module, input, pairs, iccProfile);
}

/** Rewrites a JPEG file: resolves to the new file's bytes. */
async function rewrite(data, options) {
  return (await rewriteDetailed(data, options)).output;
}

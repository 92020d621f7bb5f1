/** The choices of a rewrite; every one may be left out. */
export interface RewriteOptions {
  /** Extra markers copied from the input (default 'comments'). */
  copy?: 'none' | 'comments' | 'all';
  /** One lossless transform (default none). */
  transform?:
    | 'none'
    | 'flip_horizontal'
    | 'flip_vertical'
    | 'transpose'
    | 'transverse'
    | 'rotate_90'
    | 'rotate_180'
    | 'rotate_270'
    | null;
  /** A rectangle 'WxH+X+Y' to crop to. */
  crop?: string | null;
  /** Drop the edge blocks that cannot be transformed. */
  trim?: boolean;
  /** Fail instead when such edge blocks exist. */
  perfect?: boolean;
  /** Drop the colour components. */
  grayscale?: boolean;
  /** Turn the picture upright as its Exif Orientation tag says. */
  autorotate?: boolean;
  /** An ICC profile to embed, replacing the input's. */
  iccProfile?: Uint8Array | ArrayBuffer | null;
  /** Arithmetic coding instead of Huffman coding. */
  arithmetic?: boolean;
  /** No scan search: the fixed progression. */
  fastcrush?: boolean;
  /** The standard defaults: one sequential scan, the standard tables, and the rewrite kept even when larger. */
  revert?: boolean;
  /** Progressive also under revert. */
  progressive?: boolean;
  /** Optimized Huffman tables also under revert. */
  optimize?: boolean;
  /** The smallest Huffman-coded file a wider search finds (slower; no effect with arithmetic coding). */
  best?: boolean;
  /** Restart interval: MCU rows as a number, or the text form ('4', '10B' for MCUs). */
  restart?: number | string | null;
  /** The text of a scan script. */
  scanScript?: string | null;
  /** Memory limit in bytes (0: none), or in the tool's form: '500k', '2m' (thousands, millions). */
  maxMemory?: number | string;
}

/** A rewrite with its details. */
export interface RewriteResult {
  /** The new file, or a copy of the input when it was kept. */
  output: Uint8Array;
  /** The rewrite was larger and the input held all that was asked. */
  inputKept: boolean;
  /** Corrupt-data warnings while reading and writing (0 for an undamaged file). */
  warningCount: number;
  /** Every warning line, in order. */
  messages: string[];
}

/** A file that could not be rewritten. */
export class PlorvexError extends Error {
  /** The codec's message code, or 0 for the library's own refusals. */
  readonly code: number;
  constructor(code: number, message: string);
}

/**
 * Rewrites a JPEG file. Rejects with a PlorvexError when it cannot be rewritten, with a
 * TypeError or RangeError for an option that is not understood.
 */
export function rewrite(data: Uint8Array | ArrayBuffer, options?: RewriteOptions): Promise<Uint8Array>;

/** As rewrite(), with the details of the result. */
export function rewriteDetailed(data: Uint8Array | ArrayBuffer, options?: RewriteOptions): Promise<RewriteResult>;

import type {RewriteOptions} from './index.js';

/**
 * The imagemin plugin: rewrites JPEG files (metadata kept: copy 'all' unless the options
 * say otherwise); any other file, and a damaged JPEG file, comes back unchanged.
 */
declare function plorvexImagemin(options?: RewriteOptions): (input: Uint8Array) => Promise<Buffer>;
// The CommonJS module's value is the function itself, and so is an ES module's default import.
export = plorvexImagemin;

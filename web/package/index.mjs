// Node's ES module entry: the CommonJS build's functions, so that both entries share one
// loaded module and one PlorvexError class.
import plorvex from './index.cjs';

export const {rewrite, rewriteDetailed, PlorvexError} = plorvex;

// The ES module build's exports.
export {rewrite, rewriteDetailed, PlorvexError};

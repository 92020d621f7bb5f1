// The CommonJS build's exports.
module.exports = {rewrite, rewriteDetailed, PlorvexError};

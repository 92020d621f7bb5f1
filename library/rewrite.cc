// rewrite(): the options record turned into a rewrite request and the coding choices, then
// the same run as the tool's.

#include "plorvex/rewrite.h"

#include "library/option_request.h"

namespace plorvex {

void check_options(const RewriteOptions& options) {
  request_from_options(options);
  const OptionCoding coding(options);
}

RewriteResult rewrite_sharing(const uint8_t* data, size_t size, const RewriteOptions& options,
                              ProcessorShare* share) {
  RewriteRequest request = request_from_options(options);
  request.processor_share = share;
  OptionCoding coding(options);
  return run_rewrite(data, size, request, coding);
}

RewriteResult rewrite(const uint8_t* data, size_t size, const RewriteOptions& options) {
  return rewrite_sharing(data, size, options, nullptr);
}

}  // namespace plorvex

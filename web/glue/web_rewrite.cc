// The functions the JavaScript package calls: one rewrite, whose outcome stays in WebAssembly
// memory as a record until the package has read it and frees it. Every error is caught
// here and becomes part of that record, so no exception has to cross into JavaScript.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "plorvex/rewrite.h"
#include "web/glue/option_pairs.h"

namespace {

// How a rewrite ended, as the package turns it into a result or an exception.
enum class Outcome : int {
  rewritten = 0,
  codec_error = 1,   // a PlorvexError carrying code and message
  type_error = 2,    // an option of the wrong name or type
  range_error = 3,   // an option value outside its choices
  out_of_memory = 4  // the WebAssembly memory could not grow far enough
};

struct WebRewrite {
  Outcome outcome = Outcome::rewritten;
  int error_code = 0;
  std::string error_message;
  plorvex::RewriteResult result;
  std::string messages;  // the warning and trace lines, each ended by a newline
};

}  // namespace

extern "C" {

// Rewrites size bytes at data. options: the option pairs (see option_pairs.h); icc: the
// profile to embed, or none when icc_size is 0. Returns nullptr only when not even the
// record could be allocated.
EMSCRIPTEN_KEEPALIVE WebRewrite* plorvex_web_rewrite(const uint8_t* data, size_t size, const char* options,
                                                     size_t options_size, const uint8_t* icc,
                                                     size_t icc_size) {
  auto* record = new (std::nothrow) WebRewrite;
  if (record == nullptr) return nullptr;
  try {
    plorvex::RewriteOptions request = plorvex::web::options_from_pairs(options, options_size);
    request.icc_profile.assign(icc, icc + icc_size);
    record->result = plorvex::rewrite(data, size, request);
    for (const std::string& line : record->result.messages) record->messages += line + "\n";
  } catch (const plorvex::web::OptionError& error) {
    record->outcome =
        error.kind() == plorvex::web::OptionError::Kind::type ? Outcome::type_error : Outcome::range_error;
    record->error_message = error.what();
  } catch (const plorvex::RewriteError& error) {
    record->outcome = Outcome::codec_error;
    record->error_code = error.code();
    record->error_message = error.what();
  } catch (const std::bad_alloc&) {
    record->outcome = Outcome::out_of_memory;
    record->error_message = "out of memory";
  } catch (const std::exception& error) {
    record->outcome = Outcome::codec_error;
    record->error_message = error.what();
  }
  return record;
}

EMSCRIPTEN_KEEPALIVE int plorvex_web_outcome(const WebRewrite* r) { return static_cast<int>(r->outcome); }
EMSCRIPTEN_KEEPALIVE int plorvex_web_error_code(const WebRewrite* r) { return r->error_code; }
EMSCRIPTEN_KEEPALIVE const char* plorvex_web_error_message(const WebRewrite* r) {
  return r->error_message.c_str();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* plorvex_web_output(const WebRewrite* r) {
  return r->result.output.data();
}
EMSCRIPTEN_KEEPALIVE size_t plorvex_web_output_size(const WebRewrite* r) { return r->result.output.size(); }
EMSCRIPTEN_KEEPALIVE int plorvex_web_input_kept(const WebRewrite* r) { return r->result.input_kept ? 1 : 0; }
// A double holds any count JavaScript can show exactly.
EMSCRIPTEN_KEEPALIVE double plorvex_web_warning_count(const WebRewrite* r) {
  return static_cast<double>(r->result.warning_count);
}
EMSCRIPTEN_KEEPALIVE const char* plorvex_web_messages(const WebRewrite* r) { return r->messages.c_str(); }
EMSCRIPTEN_KEEPALIVE void plorvex_web_free(WebRewrite* r) { delete r; }

}  // extern "C"

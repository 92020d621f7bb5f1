#pragma once

// plorvex: lossless JPEG rewriting for other programs.
//
// rewrite() reads a JPEG file's quantized DCT coefficients, applies at most one lossless
// transform, copies the chosen markers and writes a new JPEG from the same coefficients.
// Several threads may call it at once; each call owns everything it uses.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plorvex {

enum class MarkerCopy { none, comments, all };

enum class Transform {
  none,
  flip_horizontal,
  flip_vertical,
  transpose,
  transverse,
  rotate_90,
  rotate_180,
  rotate_270,
};

struct RewriteOptions {
  // Extra markers kept; none chosen: comments, or every marker when a file is rewritten in
  // place (rewrite_file_in_place), whose metadata is the user's only copy.
  std::optional<MarkerCopy> copy;
  Transform transform = Transform::none;
  std::string crop;  // "WxH+X+Y" as the -crop switch takes it; empty: no crop
  bool trim = false;
  bool perfect = false;
  bool grayscale = false;
  // Turn the picture upright as its Exif Orientation tag says (no explicit transform then).
  bool autorotate = false;
  std::vector<uint8_t> icc_profile;  // embedded, replacing the input's; empty: none
  // The coding, one field per independent choice, each named as the tool's switch. The
  // default is a progressive file with optimized Huffman tables, chosen by the scan search,
  // and the input kept when the rewrite would be larger.
  bool arithmetic = false;   // arithmetic coding instead of Huffman coding
  bool fastcrush = false;    // no scan search: the fixed progression
  bool revert = false;       // the standard defaults: one sequential scan, the standard tables,
                             // and the rewrite written even when it is larger
  bool progressive = false;  // progressive also under revert
  bool optimize = false;     // optimized Huffman tables also under revert
  bool best = false;         // the smallest Huffman-coded file found: the job's coding and other
                             // candidate frames (no effect with arithmetic coding)
  std::string restart;       // "N" MCU rows or "NB" MCUs, as -restart takes it; empty: none
  std::string scan_script;   // the text of a scan script, as a -scans file holds it; empty: none
  // Bytes; 0: no limit; none: the limit of JPEGMEM, or none.
  std::optional<uint64_t> max_memory;
  int trace_level = 0;
  int threads = 0;  // threads of the scan search; 0: QUELVIX_THREADS, or the processors available
  // Called with every warning and trace line as it happens (no newline); optional.
  std::function<void(const std::string&)> on_message;
};

struct RewriteResult {
  std::vector<uint8_t> output;        // the new file, or a copy of the input when it was kept
  bool input_kept = false;            // the rewrite was larger and the input held all that was asked
  bool input_suffices = false;        // the input held all that was asked (whatever the sizes)
  uint64_t warning_count = 0;         // corrupt-data warnings while reading and writing
  std::vector<std::string> messages;  // every warning and trace line, in order
  // Of the bytes saved, those the JPEG images after the primary picture gave (a
  // multi-picture file's gain map or depth map, kept with -copy all); negative when
  // transforming them made them larger.
  int64_t secondary_bytes_saved = 0;
};

// A rewrite that could not be done. code(): the codec's message code, or 0 for the
// library's own refusals (an imperfect transform, an ICC profile that is not one, a scan
// script that leaves coefficients uncoded, an option value that is not understood).
class RewriteError : public std::runtime_error {
 public:
  RewriteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A multi-picture file whose secondary image (a gain map, a depth map) cannot be
// transformed exactly as its primary picture is: nothing is written rather than a primary
// and a secondary that disagree.
class SecondaryImageMismatch : public RewriteError {
 public:
  explicit SecondaryImageMismatch(const std::string& message) : RewriteError(0, message) {}
};

RewriteResult rewrite(const uint8_t* data, size_t size, const RewriteOptions& options);

// The refusals rewrite() makes before it reads anything (a crop, a restart interval or a scan
// script that is not understood), for a caller that takes a request once for many files.
// Throws RewriteError.
void check_options(const RewriteOptions& options);
inline RewriteResult rewrite(const std::vector<uint8_t>& data, const RewriteOptions& options) {
  return rewrite(data.data(), data.size(), options);
}

}  // namespace plorvex

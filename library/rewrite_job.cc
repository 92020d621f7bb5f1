#include "library/rewrite_job.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/common/markers.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "codec/encode/compression_master.h"
#include "codec/encode/destination.h"
#include "codec/search/output_size_bound.h"
#include "codec/search/scan_optimization.h"
#include "library/collecting_error_manager.h"
#include "library/failure_reasons.h"
#include "library/multi_picture.h"
#include "library/scan_script_coverage.h"
#include "library/secondary_images.h"
#include "library/thumbnail_turn.h"
#include "library/transform_codes.h"
#include "metadata/exif_dimensions.h"
#include "metadata/exif_orientation.h"
#include "metadata/jfif_omission.h"
#include "transform/critical_parameters.h"

namespace plorvex {

namespace {

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Both codec objects with their error managers, destroyed however the run ends; the
// Compressor goes first because it reads arrays that live in the Decompressor. Destroying
// an object twice is harmless.
struct CodecObjects {
  CodecObjects(std::vector<std::string>* messages, const std::function<void(const std::string&)>& on_message)
      : decompressor_errors(messages, on_message), compressor_errors(messages, on_message) {}
  ~CodecObjects() {
    destroy_codec(c);
    destroy_codec(d);
  }
  CollectingErrorManager decompressor_errors;
  CollectingErrorManager compressor_errors;
  Decompressor d;
  Compressor c;
};

void check_icc_profile(const std::vector<uint8_t>& profile) {
  if (profile.empty()) return;
  // One-byte sequence numbers cannot number more chunks.
  if (profile.size() > icc_max_profile_size) throw RewriteError(0, "ICC profile is too large to embed");
  if (!is_icc_profile(profile.data(), profile.size()))
    throw RewriteError(0, "ICC profile data is not an ICC profile");
}

// The compression master checks the script's values first (with its own messages, as it
// would when the job starts); what it accepts may still leave bits of the picture uncoded,
// which in a lossless rewrite is lost data.
void refuse_incomplete_script(Compressor& c) {
  validate_scan_script(c);
  if (const auto band = find_incomplete_band(c.scan_script, c.scan_count, c.component_count)) {
    throw RewriteError(0, describe_incomplete_band(*band));
  }
}

// Never larger than the input: a smaller input is kept, unless the run was asked for a
// different picture, different metadata or a different coding (a scan script, restart
// markers, arithmetic coding), which the input does not hold.
bool input_holds_what_was_asked(const RewriteRequest& request, const TransformInfo& info, CopyOption copy,
                                bool own_script, const Compressor& c) {
  return info.transform == TransformCode::none && !info.crop && !info.force_grayscale &&
         request.icc_profile.empty() && copy != CopyOption::none && !own_script &&
         c.params.restart_rows == 0 && c.params.restart_mcus == 0 && !c.params.arithmetic_coding;
}

// Bytes of the input up to and including the EOI marker the reader stopped at; the whole
// input when it ran out first (the source then serves an EOI of its own).
size_t primary_image_size(const Decompressor& d, const uint8_t* data, size_t size) {
  const auto next = reinterpret_cast<uintptr_t>(d.source->next_byte);
  const auto start = reinterpret_cast<uintptr_t>(data);
  if (next < start + 2 || next > start + size) return size;
  const size_t end = next - start;
  return data[end - 2] == marker_prefix && data[end - 1] == marker_eoi ? end : size;
}

// A secondary image's transform: the primary's, scaled to its size, which must follow the
// primary to within a block.
void plan_following_transform(Decompressor& d, const PrimaryGeometry& primary, TransformInfo& info) {
  info = secondary_request(primary, d.width, d.height);
  const std::string its = "its " + std::to_string(d.width) + "x" + std::to_string(d.height);
  if (!request_transform_workspace(d, info)) {
    throw SecondaryImageMismatch(its + " has edge blocks that can't be transformed (-perfect)");
  }
  if (leaves_unturned_edge(info, d.width, d.height)) {
    throw SecondaryImageMismatch(its + " has edge blocks that would stay unturned (-trim drops them)");
  }
  if (!follows_primary(primary, info, d.width, d.height)) {
    throw SecondaryImageMismatch(its + " would not cover the primary's result to within a block");
  }
}

// The new file with the input's tail after the primary (already in primary), its secondary
// JPEG images rewritten where the descriptions of their places can follow.
std::vector<uint8_t> join_with_tail(const uint8_t* data, size_t size, size_t primary_size,
                                    std::vector<uint8_t> primary, const RewriteRequest& request,
                                    RewriteSteps& steps, bool own_script, const PrimaryGeometry& geometry,
                                    RewriteResult& result, uint64_t& warnings) {
  InputTail tail;
  tail.primary_size = primary_size;
  if (request.rewrite_tail_images) tail = find_tail_images(data, size, primary_size);
  const bool follow = changes_geometry(geometry.planned);
  const bool may_change =
      tail.images_may_change && keeps_image_locations(primary.data(), primary.size(), data, primary_size);
  if (follow && !tail.images.empty() && !may_change) {
    throw SecondaryImageMismatch(
        "the secondary images can't be transformed: their places are described "
        "where they can't be updated");
  }
  std::vector<std::optional<std::vector<uint8_t>>> replacements(tail.images.size());
  // A scan script is written for the primary's components.
  if (may_change && (follow || !own_script)) {
    SecondaryRewrites rewrites = rewrite_secondary_images(
        data, tail, request, steps, follow ? std::optional<PrimaryGeometry>(geometry) : std::nullopt, result);
    replacements = std::move(rewrites.replacements);
    result.secondary_bytes_saved = rewrites.bytes_saved;
    warnings += rewrites.warning_count;
  }
  return join_tail(data, size, tail, std::move(primary), replacements);
}

}  // namespace

RewriteResult run_rewrite(const uint8_t* data, size_t size, const RewriteRequest& request,
                          RewriteSteps& steps) {
  check_icc_profile(request.icc_profile);

  RewriteResult result;
  uint64_t secondary_warnings = 0;
  CodecObjects objects(request.collect_messages ? &result.messages : nullptr, request.on_message);
  Decompressor& d = objects.d;
  Compressor& c = objects.c;
  const bool with_icc = !request.icc_profile.empty();
  // A new profile takes the place of the input's APP2 markers.
  const CopyOption copy =
      with_icc && request.copy_option == CopyOption::all ? CopyOption::all_but_icc : request.copy_option;
  TransformInfo info = request.transform_info;
  // Autorotate: the transform the input's Exif Orientation tag calls for, trimmed unless
  // -perfect; the kept Exif is made upright once the parameters are adjusted.
  const TransformCode upright =
      request.autorotate ? orientation_transform(read_exif_orientation(data, size)) : TransformCode::none;
  if (upright != TransformCode::none) {
    info.transform = upright;
    if (!info.perfect) info.trim = true;
  }

  try {
    d.error_manager = init_error_manager(&objects.decompressor_errors);
    create_decompressor(d);
    c.error_manager = init_error_manager(&objects.compressor_errors);
    create_compressor(c);
    use_scan_search(c);
    c.params.tuned_defaults = request.tuned_defaults;
    d.error_manager->trace_level = c.error_manager->trace_level = request.trace_level;
    if (request.max_memory_to_use) {
      d.memory_manager->max_memory_to_use = c.memory_manager->max_memory_to_use = *request.max_memory_to_use;
    }

    use_memory_source(d, data, size);
    setup_marker_copy(d, copy);
    read_header(d);
    if (copy == CopyOption::all_but_icc) drop_app2_but_mpf_index(d);
    if (request.follow_primary) {
      plan_following_transform(d, *request.follow_primary, info);
    } else if (!request_transform_workspace(d, info)) {
      throw RewriteError(0, "transformation is not perfect");
    }
    VirtualBlockArray** source_arrays = read_coefficients(d);
    // With every marker kept, so is what follows the primary's EOI.
    const size_t primary_size = primary_image_size(d, data, size);
    const bool keeps_tail =
        (copy == CopyOption::all || copy == CopyOption::all_but_icc) && primary_size < size;
    copy_critical_parameters(d, c);
    VirtualBlockArray** destination_arrays = adjust_transform_parameters(d, c, source_arrays, info);
    match_kept_exif_to_frame(d, c);
    if (upright != TransformCode::none) {
      const auto max_memory = static_cast<uint64_t>(c.memory_manager->max_memory_to_use);
      make_kept_exif_upright(d, thumbnail_turn(public_transform(upright), info.perfect, max_memory));
    }
    steps.input_read(d.error_manager->num_warnings);

    const bool own_script = steps.choose_coding(c);
    c.params.search_threads = request.search_threads;
    c.params.processor_share = request.processor_share;
    if (own_script) refuse_incomplete_script(c);
    omit_empty_jfif(d, c);

    uint8_t* memory_output = nullptr;
    uint32_t memory_output_size = 0;
    std::FILE* stream = c.params.tuned_defaults || keeps_tail ? nullptr : steps.direct_stream();
    if (stream != nullptr) {
      use_stream_destination(c, stream);
    } else {
      use_memory_destination(c, &memory_output, &memory_output_size);
    }
    write_coefficients(c, destination_arrays);
    if (info.force_grayscale) drop_colour_icc_chunks(d);
    execute_marker_copy(d, c);
    if (with_icc) {
      write_icc_profile(c, request.icc_profile.data(), static_cast<uint32_t>(request.icc_profile.size()));
    }
    execute_transform(d, c, source_arrays, info);
    const bool input_may_be_kept = stream == nullptr && c.params.tuned_defaults &&
                                   input_holds_what_was_asked(request, info, copy, own_script, c);
    // A rewrite that cannot be smaller than the input would be thrown away: not coded at all.
    const size_t compared_size = keeps_tail ? primary_size : size;
    const bool input_kept_anyway =
        input_may_be_kept && every_output_exceeds(c, destination_arrays, compared_size);
    if (!input_kept_anyway) finish_compress(c);
    // Once the job has finished the memory destination's buffer is ours.
    std::unique_ptr<uint8_t, FreeDeleter> memory_output_owner(input_kept_anyway ? nullptr : memory_output);
    const PrimaryGeometry geometry{d.width, d.height, info};

    destroy_codec(c);
    finish_decompress(d);
    destroy_codec(d);
    // Copied once the coefficient arrays are gone, so that they and two copies of the
    // output are never held at once.
    const bool primary_kept = input_may_be_kept && (input_kept_anyway || compared_size < memory_output_size);
    if (stream == nullptr) result.input_suffices = input_may_be_kept;
    if (stream == nullptr && !keeps_tail) {
      result.input_kept = primary_kept;
      if (result.input_kept) {
        result.output.assign(data, data + size);
      } else {
        result.output.assign(memory_output, memory_output + memory_output_size);
      }
    } else if (keeps_tail) {
      std::vector<uint8_t> primary =
          primary_kept ? std::vector<uint8_t>(data, data + primary_size)
                       : std::vector<uint8_t>(memory_output, memory_output + memory_output_size);
      memory_output_owner.reset();
      result.output = join_with_tail(data, size, primary_size, std::move(primary), request, steps, own_script,
                                     geometry, result, secondary_warnings);
      result.input_kept = result.output.size() == size && std::memcmp(result.output.data(), data, size) == 0;
    }
  } catch (const CodecError& error) {
    const ErrorManager& failing = objects.decompressor_errors.message_code == error.code()
                                      ? objects.decompressor_errors
                                      : objects.compressor_errors;
    throw RewriteError(error.code(), with_failure_reason(error, failing, request.transform_info, info));
  }
  result.warning_count = static_cast<uint64_t>(objects.decompressor_errors.num_warnings) +
                         static_cast<uint64_t>(objects.compressor_errors.num_warnings) + secondary_warnings;
  return result;
}

}  // namespace plorvex

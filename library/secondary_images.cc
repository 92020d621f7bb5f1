#include "library/secondary_images.h"

#include <string>

#include "codec/encode/compression_params.h"

namespace plorvex {

namespace {

// A secondary image's run codes it as the caller codes the primary; it has no files of its
// own and is never streamed. A scan script names the primary's components, so a secondary
// image gets the standard progression instead.
class SecondarySteps : public RewriteSteps {
 public:
  explicit SecondarySteps(RewriteSteps& primary) : primary_(primary) {}
  bool choose_coding(Compressor& c) override {
    if (primary_.choose_coding(c)) simple_progression(c);
    return false;
  }

 private:
  RewriteSteps& primary_;
};

RewriteRequest secondary_request_for(const RewriteRequest& request,
                                     const std::optional<PrimaryGeometry>& geometry) {
  RewriteRequest sub;
  sub.copy_option = CopyOption::all;  // a gain map's own metadata describes how to apply it
  sub.tuned_defaults = request.tuned_defaults;
  sub.trace_level = request.trace_level;
  sub.search_threads = request.search_threads;
  sub.max_memory_to_use = request.max_memory_to_use;
  sub.on_message = request.on_message;
  sub.collect_messages = request.collect_messages;
  sub.follow_primary = geometry;
  sub.rewrite_tail_images = false;
  return sub;
}

std::string image_name(size_t number, const SecondaryImage& image) {
  return "secondary image " + std::to_string(number) + " at byte " + std::to_string(image.at);
}

}  // namespace

SecondaryRewrites rewrite_secondary_images(const uint8_t* data, const InputTail& tail,
                                           const RewriteRequest& request, RewriteSteps& steps,
                                           const std::optional<PrimaryGeometry>& geometry,
                                           RewriteResult& result) {
  SecondaryRewrites rewrites;
  rewrites.replacements.resize(tail.images.size());
  const RewriteRequest sub = secondary_request_for(request, geometry);
  for (size_t i = 0; i < tail.images.size(); ++i) {
    const SecondaryImage& image = tail.images[i];
    SecondarySteps sub_steps(steps);
    RewriteResult rewritten;
    try {
      rewritten = run_rewrite(data + image.at, image.size, sub, sub_steps);
    } catch (const SecondaryImageMismatch& error) {
      throw SecondaryImageMismatch(image_name(image.number + 1, image) + ": " + error.what());
    } catch (const RewriteError& error) {
      // A primary turned without its gain map would disagree with it.
      if (geometry) {
        throw SecondaryImageMismatch(image_name(image.number + 1, image) +
                                     " can't be transformed: " + error.what());
      }
      const std::string line =
          image_name(image.number + 1, image) + " can't be read (" + error.what() + "): kept as it was";
      if (request.on_message) request.on_message(line);
      if (request.collect_messages) result.messages.push_back(line);
      ++rewrites.warning_count;
      continue;
    }
    result.messages.insert(result.messages.end(), rewritten.messages.begin(), rewritten.messages.end());
    rewrites.warning_count += rewritten.warning_count;
    if (rewritten.input_kept) continue;
    rewrites.bytes_saved += static_cast<int64_t>(image.size) - static_cast<int64_t>(rewritten.output.size());
    rewrites.replacements[i] = std::move(rewritten.output);
  }
  return rewrites;
}

}  // namespace plorvex

#include "tool/run_sequence.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "codec/encode/compression_master.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "codec/encode/output_size_bound.h"
#include "tool/input_reader.h"
#include "tool/marker_copy.h"
#include "tool/output_file.h"
#include "tool/scan_script_coverage.h"
#include "tool/settings.h"
#include "tool/switches.h"
#include "tool/tool_exit.h"
#include "tool/usage.h"
#include "transform/transform.h"

namespace plorvex {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Destroys both codec objects however the run ends; the Compressor goes first because it
// reads arrays that live in the Decompressor. Destroying an object twice is harmless.
struct CodecObjects {
  ErrorManager decompressor_errors;
  ErrorManager compressor_errors;
  Decompressor d;
  Compressor c;
  ~CodecObjects() {
    destroy_codec(c);
    destroy_codec(d);
  }
};

// Whether the output file named is the open input file itself (same device and inode).
bool is_same_file(std::FILE* input, const char* output_name) {
  struct stat in {
  }, out{};
  if (output_name == nullptr || ::fstat(::fileno(input), &in) != 0 || ::stat(output_name, &out) != 0)
    return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// The compression master checks the script's values (its messages come first, as they
// would when the job starts); what it accepts may still leave bits of the picture uncoded.
void refuse_incomplete_script(const ToolSettings& settings, Compressor& c) {
  validate_scan_script(c);
  if (const auto band = find_incomplete_band(c.scan_script, c.scan_count, c.component_count)) {
    std::fprintf(stderr, "%s: %s\n", settings.program_name, describe_incomplete_band(*band).c_str());
    throw ToolExit(1);
  }
}

}  // namespace

int run_quelvix(int argc, char** argv) {
  ToolSettings settings;
  settings.program_name = choose_program_name(argc, argv);

  CodecObjects objects;
  Decompressor& d = objects.d;
  Compressor& c = objects.c;
  d.error_manager = init_error_manager(&objects.decompressor_errors);
  create_decompressor(d);
  c.error_manager = init_error_manager(&objects.compressor_errors);
  create_compressor(c);
  c.tuned_defaults = true;

  const int file_index = parse_switches(settings, c, argc, argv, false);
  d.error_manager->trace_level = c.error_manager->trace_level;
  d.memory_manager->max_memory_to_use = c.memory_manager->max_memory_to_use;

  if (file_index < argc - 1) {
    std::fprintf(stderr, "%s: only one input file\n", settings.program_name);
    print_usage(settings);
  }
  const char* input_name = file_index < argc ? argv[file_index] : nullptr;
  std::unique_ptr<std::FILE, FileCloser> input_file;
  std::FILE* input = stdin;  // binary and untranslated on this platform
  if (input_name != nullptr) {
    input_file.reset(std::fopen(input_name, "rb"));
    if (!input_file) {
      std::fprintf(stderr, "%s: can't open %s for reading\n", settings.program_name, input_name);
      throw ToolExit(1);
    }
    input = input_file.get();
  }

  std::vector<uint8_t> icc_profile;
  if (settings.icc_file_name != nullptr) {
    icc_profile = read_icc_file(settings, settings.icc_file_name);
    if (settings.copy_option == copy_all) settings.copy_option = copy_all_but_icc;
  }

  const std::vector<uint8_t> input_bytes = read_whole_input(
      settings, input, input_name, static_cast<uint32_t>(d.memory_manager->max_memory_to_use));
  use_memory_source(d, input_bytes.data(), input_bytes.size());
  setup_marker_copy(d, settings.copy_option);
  read_header(d);
  TransformInfo& transform_info = settings.transform_info;
  if (!request_transform_workspace(d, transform_info)) {
    std::fprintf(stderr, "%s: transformation is not perfect\n", settings.program_name);
    throw ToolExit(1);
  }
  VirtualBlockArray** source_arrays = read_coefficients(d);
  // The recovery of a damaged file holds zeros where the file still has bytes the reader
  // could not use: replacing the file with it would destroy them.
  if (d.error_manager->num_warnings != 0 && input_file &&
      is_same_file(input_file.get(), settings.output_file_name)) {
    std::fprintf(stderr, "%s: %s has corrupt data: left unchanged\n", settings.program_name, input_name);
    throw ToolExit(2);
  }
  copy_critical_parameters(d, c);
  VirtualBlockArray** destination_arrays = adjust_transform_parameters(d, c, source_arrays, transform_info);
  input_file.reset();  // the input is in memory: the output may replace the input file

  OutputFile output(settings, settings.output_file_name);
  parse_switches(settings, c, argc, argv, true);
  if (settings.scan_script_installed) refuse_incomplete_script(settings, c);

  uint8_t* memory_output = nullptr;
  uint32_t memory_output_size = 0;
  const bool to_memory = c.tuned_defaults;
  if (to_memory) {
    use_memory_destination(c, &memory_output, &memory_output_size);
  } else {
    use_stream_destination(c, output.stream());
  }
  write_coefficients(c, destination_arrays);
  if (transform_info.force_grayscale) drop_colour_icc_chunks(d);
  execute_marker_copy(d, c);
  if (!icc_profile.empty()) {
    write_icc_profile(c, icc_profile.data(), static_cast<uint32_t>(icc_profile.size()));
  }
  execute_transform(d, c, source_arrays, transform_info);
  // Never larger than the input: a smaller input is written unchanged, unless the run was
  // asked for a different picture, different metadata or a different coding (a scan
  // script, restart markers, arithmetic coding), which the input does not hold.
  const bool input_has_what_was_asked =
      transform_info.transform == none && !transform_info.crop && !transform_info.force_grayscale &&
      icc_profile.empty() && settings.copy_option != copy_none && !settings.scan_script_installed &&
      c.restart_rows == 0 && c.restart_mcus == 0 && !c.arithmetic_coding;
  // A rewrite that cannot be smaller than the input would be thrown away: not coded at all.
  const bool input_kept_anyway = to_memory && input_has_what_was_asked &&
                                 every_output_exceeds(c, destination_arrays, input_bytes.size());
  if (!input_kept_anyway) finish_compress(c);
  // Once the job has finished the memory destination's buffer belongs to the tool.
  const std::unique_ptr<uint8_t, FreeDeleter> memory_output_owner(input_kept_anyway ? nullptr
                                                                                    : memory_output);

  bool written = true;
  if (to_memory) {
    if (input_has_what_was_asked && (input_kept_anyway || input_bytes.size() < memory_output_size)) {
      written = output.write(input_bytes.data(), input_bytes.size());
    } else {
      written = output.write(memory_output, memory_output_size);
    }
  }

  destroy_codec(c);
  finish_decompress(d);
  destroy_codec(d);

  if (!output.commit()) written = false;
  if (!written) return 1;
  return d.error_manager->num_warnings + c.error_manager->num_warnings != 0 ? 2 : 0;
}

}  // namespace plorvex

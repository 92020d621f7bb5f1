#pragma once

// Keeping COM and APPn markers of the input and writing them, and an ICC profile, into the
// output right after its file header.

#include <cstddef>
#include <cstdint>

namespace plorvex {

struct Decompressor;
struct Compressor;

enum class CopyOption : int32_t {
  none = 0,
  comments = 1,  // COM only
  all = 2,       // COM and APP0..APP15
  // COM and APP0..APP15 except APP2 (an ICC file replaces them), though a multi-picture
  // index in APP2 is kept (see drop_app2_but_mpf_index).
  all_but_icc = 3,
};

// ICC profile bytes carried by one APP2 marker, and the most markers a profile may take
// (the sequence number and the count are single bytes).
inline constexpr uint32_t icc_chunk_data_size = 65519;
inline constexpr uint32_t icc_max_chunks = 255;
inline constexpr uint64_t icc_max_profile_size = uint64_t{icc_chunk_data_size} * icc_max_chunks;

// An ICC profile starts with a 128-byte header whose bytes 36 to 39 are "acsp".
inline constexpr size_t icc_header_size = 128;
bool is_icc_profile(const uint8_t* bytes, size_t length);

// Before read_header: tells the marker reader which markers to keep.
void setup_marker_copy(Decompressor& d, CopyOption option);
// After write_coefficients: writes the kept markers, except a JFIF APP0 or Adobe APP14 the
// writer has already emitted itself.
void execute_marker_copy(Decompressor& d, Compressor& c);
// Before execute_marker_copy of a -grayscale run: unlinks the kept ICC chunks unless their
// profile describes a GRAY colour space (bytes 16 to 19 of the profile), since a colour
// profile makes viewers misrender a one-component file.
void drop_colour_icc_chunks(Decompressor& d);
// After read_header of a CopyOption::all_but_icc run: unlinks the kept APP2 markers but a
// multi-picture index, which locates the images after the primary that the run keeps.
void drop_app2_but_mpf_index(Decompressor& d);
// After execute_marker_copy: the whole profile as APP2 chunks. The caller keeps the profile
// within icc_max_profile_size.
void write_icc_profile(Compressor& c, const uint8_t* bytes, uint32_t length);

}  // namespace plorvex

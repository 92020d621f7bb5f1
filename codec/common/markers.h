#pragma once

// Marker codes (T.81 Table B.1), shared by the marker reader and writer, the entropy coders'
// restart markers and the tool's marker copying. A marker is the byte 0xFF followed by its
// code.

namespace plorvex {

inline constexpr int marker_prefix = 0xFF;

// Unscoped on purpose: the codes are compared with and written as the bytes of the file.
enum MarkerCode : int {
  marker_tem = 0x01,
  marker_sof0 = 0xC0,  // baseline
  marker_sof1 = 0xC1,  // extended sequential, Huffman
  marker_sof2 = 0xC2,  // progressive, Huffman
  marker_sof3 = 0xC3,
  marker_dht = 0xC4,
  marker_sof5 = 0xC5,
  marker_sof6 = 0xC6,
  marker_sof7 = 0xC7,
  marker_jpg = 0xC8,
  marker_sof9 = 0xC9,   // extended sequential, arithmetic
  marker_sof10 = 0xCA,  // progressive, arithmetic
  marker_sof11 = 0xCB,
  marker_dac = 0xCC,
  marker_sof13 = 0xCD,
  marker_sof14 = 0xCE,
  marker_sof15 = 0xCF,
  marker_rst0 = 0xD0,  // RSTn is marker_rst0 + n, n = 0 .. 7
  marker_rst7 = 0xD7,
  marker_soi = 0xD8,
  marker_eoi = 0xD9,
  marker_sos = 0xDA,
  marker_dqt = 0xDB,
  marker_dnl = 0xDC,
  marker_dri = 0xDD,
  marker_app0 = 0xE0,  // APPn is marker_app0 + n, n = 0 .. 15
  marker_app1 = 0xE1,  // Exif
  marker_app2 = 0xE2,  // ICC profile
  marker_app14 = 0xEE,
  marker_app15 = 0xEF,
  marker_com = 0xFE,
};

}  // namespace plorvex

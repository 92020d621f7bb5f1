/*
 * Holds the codec's message texts as printf-style formats in one constant array, where a message's
 * code is its index. There is no lookup logic: the position of a string is the only link between a
 * code and its text, and the number beside each entry repeats that index for the reader. Errors,
 * warnings and trace lines share the same numbering, and codes without a message keep an empty
 * string in their place.
 */
#include "codec/common/message_codes.h"

namespace plorvex {

// Entries must not be inserted, removed or reordered, since that would shift the codes after them;
// a new message takes a reserved slot. A forgotten comma joins two neighbouring strings, which
// shifts the rest by one and still compiles, leaving a null pointer at index 127. The number,
// order and signedness of the conversions must match the arguments given with the code: entries 86
// and 93 take eight, the most here. A const array at namespace scope is visible to other source
// files only if an earlier declaration makes it extern.
const char* const message_table[128] = {
    "Bogus message code %d",                                              // 0
    "",                                                                   // 1 reserved
    "",                                                                   // 2 reserved
    "",                                                                   // 3 reserved
    "Bogus buffer control mode",                                          // 4
    "Invalid component ID %d in SOS",                                     // 5
    "DCT coefficient out of range",                                       // 6
    "",                                                                   // 7 reserved
    "Bogus Huffman table definition",                                     // 8
    "Bogus input colorspace",                                             // 9
    "Bogus JPEG colorspace",                                              // 10
    "Bogus marker length",                                                // 11
    "",                                                                   // 12 reserved
    "Sampling factors too large for interleaved scan",                    // 13
    "Invalid memory pool code %d",                                        // 14
    "Unsupported JPEG data precision %d",                                 // 15
    "Invalid progressive parameters Ss=%d Se=%d Ah=%d Al=%d",             // 16
    "Invalid progressive parameters at scan script entry %d",             // 17
    "Bogus sampling factors",                                             // 18
    "Invalid scan script at entry %d",                                    // 19
    "Improper call to JPEG library in state %d",                          // 20
    "",                                                                   // 21 reserved
    "Bogus virtual array access",                                         // 22
    "Buffer passed to JPEG library is too small",                         // 23
    "",                                                                   // 24 reserved
    "",                                                                   // 25 reserved
    "Too many color components: %d, max %d",                              // 26
    "Unsupported color conversion request",                               // 27
    "Bogus DAC index %d",                                                 // 28
    "Bogus DAC value 0x%x",                                               // 29
    "Bogus DHT index %d",                                                 // 30
    "Bogus DQT index %d",                                                 // 31
    "Empty JPEG image (DNL not supported)",                               // 32
    "",                                                                   // 33 reserved
    "",                                                                   // 34 reserved
    "Didn't expect more than one scan",                                   // 35
    "",                                                                   // 36 reserved
    "Output file write error --- out of disk space?",                     // 37
    "",                                                                   // 38 reserved
    "Huffman code size table overflow",                                   // 39
    "Missing Huffman code table entry",                                   // 40
    "Maximum supported image dimension is %u pixels",                     // 41
    "Empty input file",                                                   // 42
    "",                                                                   // 43 reserved
    "Cannot transcode due to multiple use of quantization table %d",      // 44
    "Scan script does not transmit all data",                             // 45
    "",                                                                   // 46 reserved
    "",                                                                   // 47 reserved
    "Requested feature was omitted at compile time",                      // 48
    "Backing store not supported",                                        // 49
    "Huffman table 0x%02x was not defined",                               // 50
    "JPEG datastream contains no image",                                  // 51
    "Quantization table 0x%02x was not defined",                          // 52
    "Not a JPEG file: starts with 0x%02x 0x%02x",                         // 53
    "Insufficient memory (case %d)",                                      // 54
    "",                                                                   // 55 reserved
    "",                                                                   // 56 reserved
    "",                                                                   // 57 reserved
    "Invalid JPEG file structure: two SOF markers",                       // 58
    "Invalid JPEG file structure: missing SOS marker",                    // 59
    "Unsupported JPEG process: SOF type 0x%02x",                          // 60
    "Invalid JPEG file structure: two SOI markers",                       // 61
    "Invalid JPEG file structure: SOS before SOF",                        // 62
    "",                                                                   // 63 reserved
    "",                                                                   // 64 reserved
    "",                                                                   // 65 reserved
    "",                                                                   // 66 reserved
    "",                                                                   // 67 reserved
    "Unsupported marker type 0x%02x",                                     // 68
    "",                                                                   // 69 reserved
    "Image too wide for this implementation",                             // 70
    "",                                                                   // 71 reserved
    "",                                                                   // 72 reserved
    "Copyright (C) 2026, the plorvex developers",                         // 73
    "Emulating plorvex codec version 1.0",                                // 74
    "Caution: quantization tables are too coarse for baseline JPEG",      // 75
    "Adobe APP14 marker: version %d, flags 0x%04x 0x%04x, transform %d",  // 76
    "Unknown APP0 marker (not JFIF), length %u",                          // 77
    "Unknown APP14 marker (not Adobe), length %u",                        // 78
    "Define Arithmetic Table 0x%02x: 0x%02x",                             // 79
    "Define Huffman Table 0x%02x",                                        // 80
    "Define Quantization Table %d  precision %d",                         // 81
    "Define Restart Interval %u",                                         // 82
    "",                                                                   // 83 reserved
    "",                                                                   // 84 reserved
    "End Of Image",                                                       // 85
    "        %3d %3d %3d %3d %3d %3d %3d %3d",                            // 86
    "JFIF APP0 marker: version %d.%02d, density %dx%d  %d",               // 87
    "Warning: thumbnail image size does not match data length %u",        // 88
    "JFIF extension marker: type 0x%02x, length %u",                      // 89
    "    with %d x %d thumbnail image",                                   // 90
    "Miscellaneous marker 0x%02x, length %u",                             // 91
    "Unexpected marker 0x%02x",                                           // 92
    "        %4u %4u %4u %4u %4u %4u %4u %4u",                            // 93
    "",                                                                   // 94 reserved
    "",                                                                   // 95 reserved
    "",                                                                   // 96 reserved
    "At marker 0x%02x, recovery action %d",                               // 97
    "RST%d",                                                              // 98
    "",                                                                   // 99 reserved
    "Start Of Frame 0x%02x: width=%u, height=%u, components=%d",          // 100
    "    Component %d: %dhx%dv q=%d",                                     // 101
    "Start of Image",                                                     // 102
    "Start Of Scan: %d components",                                       // 103
    "    Component %d: dc=%d ac=%d",                                      // 104
    "  Ss=%d, Se=%d, Ah=%d, Al=%d",                                       // 105
    "",                                                                   // 106 reserved
    "",                                                                   // 107 reserved
    "JFIF extension marker: JPEG-compressed thumbnail image, length %u",  // 108
    "JFIF extension marker: palette thumbnail image, length %u",          // 109
    "JFIF extension marker: RGB thumbnail image, length %u",              // 110
    "Unrecognized component IDs %d %d %d, assuming YCbCr",                // 111
    "",                                                                   // 112 reserved
    "",                                                                   // 113 reserved
    "Unknown Adobe color transform code %d",                              // 114
    "Inconsistent progression sequence for component %d coefficient %d",  // 115
    "Corrupt JPEG data: %u extraneous bytes before marker 0x%02x",        // 116
    "Corrupt JPEG data: premature end of data segment",                   // 117
    "Corrupt JPEG data: bad Huffman code",                                // 118
    "Warning: unknown JFIF revision number %d.%02d",                      // 119
    "Premature end of JPEG file",                                         // 120
    "Corrupt JPEG data: found marker 0x%02x instead of RST%d",            // 121
    "Invalid SOS parameters for sequential JPEG",                         // 122
    "",                                                                   // 123 reserved
    "Invalid crop request",                                               // 124
    "Arithmetic table 0x%02x was not defined",                            // 125
    "Corrupt JPEG data: bad arithmetic code",                             // 126
    "",                                                                   // 127 reserved
};

}  // namespace plorvex

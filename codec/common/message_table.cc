/*
 * Supplies the texts of the codec's numbered messages as constant printf-style templates, selected
 * by position in one array. Errors, warnings and trace notes about markers, tables and temporary
 * files share that array, and an entry has no field for its severity, so that has to be decided
 * where the message is issued. No formatting happens here: the code that picks an entry also has
 * to supply values that match its conversions in number, order and type. The data is constant and
 * initialised from string literals, so it needs no set-up call and no locking between threads.
 */
#include "codec/common/message_codes.h"

namespace plorvex {

// The index is the message code, so an entry inserted or removed in the middle shifts every later
// text to another code; the trailing numbers are only comments and don't enforce this. With the
// bound fixed at 128, a surplus entry fails to compile, but a missing one leaves a null pointer at
// the end. Changing a conversion changes what callers must pass: entries 63, 106 and 107 take a
// string, 86 and 93 take eight integers, and the rest take integers or nothing. For example, entry
// 87 given 1, 2, 72, 72, 0 reads "version 1.02, density 72x72  0", as %02d pads the minor number.
const char* const message_table[128] = {
    "Bogus message code %d",                                                         // 0
    "Sorry, arithmetic coding is not implemented",                                   // 1
    "ALIGN_TYPE is wrong, please fix",                                               // 2
    "MAX_ALLOC_CHUNK is wrong, please fix",                                          // 3
    "Bogus buffer control mode",                                                     // 4
    "Invalid component ID %d in SOS",                                                // 5
    "DCT coefficient out of range",                                                  // 6
    "IDCT output block size %d not supported",                                       // 7
    "Bogus Huffman table definition",                                                // 8
    "Bogus input colorspace",                                                        // 9
    "Bogus JPEG colorspace",                                                         // 10
    "Bogus marker length",                                                           // 11
    "Wrong JPEG library version: library is %d, caller expects %d",                  // 12
    "Sampling factors too large for interleaved scan",                               // 13
    "Invalid memory pool code %d",                                                   // 14
    "Unsupported JPEG data precision %d",                                            // 15
    "Invalid progressive parameters Ss=%d Se=%d Ah=%d Al=%d",                        // 16
    "Invalid progressive parameters at scan script entry %d",                        // 17
    "Bogus sampling factors",                                                        // 18
    "Invalid scan script at entry %d",                                               // 19
    "Improper call to JPEG library in state %d",                                     // 20
    "JPEG parameter struct mismatch: library thinks size is %u, caller expects %u",  // 21
    "Bogus virtual array access",                                                    // 22
    "Buffer passed to JPEG library is too small",                                    // 23
    "Suspension not allowed here",                                                   // 24
    "CCIR601 sampling not implemented yet",                                          // 25
    "Too many color components: %d, max %d",                                         // 26
    "Unsupported color conversion request",                                          // 27
    "Bogus DAC index %d",                                                            // 28
    "Bogus DAC value 0x%x",                                                          // 29
    "Bogus DHT index %d",                                                            // 30
    "Bogus DQT index %d",                                                            // 31
    "Empty JPEG image (DNL not supported)",                                          // 32
    "Read from EMS failed",                                                          // 33
    "Write to EMS failed",                                                           // 34
    "Didn't expect more than one scan",                                              // 35
    "Input file read error",                                                         // 36
    "Output file write error --- out of disk space?",                                // 37
    "Fractional sampling not implemented yet",                                       // 38
    "Huffman code size table overflow",                                              // 39
    "Missing Huffman code table entry",                                              // 40
    "Maximum supported image dimension is %u pixels",                                // 41
    "Empty input file",                                                              // 42
    "Premature end of input file",                                                   // 43
    "Cannot transcode due to multiple use of quantization table %d",                 // 44
    "Scan script does not transmit all data",                                        // 45
    "Invalid color quantization mode change",                                        // 46
    "Not implemented yet",                                                           // 47
    "Requested feature was omitted at compile time",                                 // 48
    "Backing store not supported",                                                   // 49
    "Huffman table 0x%02x was not defined",                                          // 50
    "JPEG datastream contains no image",                                             // 51
    "Quantization table 0x%02x was not defined",                                     // 52
    "Not a JPEG file: starts with 0x%02x 0x%02x",                                    // 53
    "Insufficient memory (case %d)",                                                 // 54
    "Cannot quantize more than %d color components",                                 // 55
    "Cannot quantize to fewer than %d colors",                                       // 56
    "Cannot quantize to more than %d colors",                                        // 57
    "Invalid JPEG file structure: two SOF markers",                                  // 58
    "Invalid JPEG file structure: missing SOS marker",                               // 59
    "Unsupported JPEG process: SOF type 0x%02x",                                     // 60
    "Invalid JPEG file structure: two SOI markers",                                  // 61
    "Invalid JPEG file structure: SOS before SOF",                                   // 62
    "Failed to create temporary file %s",                                            // 63
    "Read failed on temporary file",                                                 // 64
    "Seek failed on temporary file",                                                 // 65
    "Write failed on temporary file --- out of disk space?",                         // 66
    "Application transferred too few scanlines",                                     // 67
    "Unsupported marker type 0x%02x",                                                // 68
    "Virtual array controller messed up",                                            // 69
    "Image too wide for this implementation",                                        // 70
    "Read from XMS failed",                                                          // 71
    "Write to XMS failed",                                                           // 72
    "Copyright (C) 2026, the plorvex developers",                                    // 73
    "Emulating plorvex codec version 1.0",                                           // 74
    "Caution: quantization tables are too coarse for baseline JPEG",                 // 75
    "Adobe APP14 marker: version %d, flags 0x%04x 0x%04x, transform %d",             // 76
    "Unknown APP0 marker (not JFIF), length %u",                                     // 77
    "Unknown APP14 marker (not Adobe), length %u",                                   // 78
    "Define Arithmetic Table 0x%02x: 0x%02x",                                        // 79
    "Define Huffman Table 0x%02x",                                                   // 80
    "Define Quantization Table %d  precision %d",                                    // 81
    "Define Restart Interval %u",                                                    // 82
    "Freed EMS handle %u",                                                           // 83
    "Obtained EMS handle %u",                                                        // 84
    "End Of Image",                                                                  // 85
    "        %3d %3d %3d %3d %3d %3d %3d %3d",                                       // 86
    "JFIF APP0 marker: version %d.%02d, density %dx%d  %d",                          // 87
    "Warning: thumbnail image size does not match data length %u",                   // 88
    "JFIF extension marker: type 0x%02x, length %u",                                 // 89
    "    with %d x %d thumbnail image",                                              // 90
    "Miscellaneous marker 0x%02x, length %u",                                        // 91
    "Unexpected marker 0x%02x",                                                      // 92
    "        %4u %4u %4u %4u %4u %4u %4u %4u",                                       // 93
    "Quantizing to %d = %d*%d*%d colors",                                            // 94
    "Quantizing to %d colors",                                                       // 95
    "Selected %d colors for quantization",                                           // 96
    "At marker 0x%02x, recovery action %d",                                          // 97
    "RST%d",                                                                         // 98
    "Smoothing not supported with nonstandard sampling ratios",                      // 99
    "Start Of Frame 0x%02x: width=%u, height=%u, components=%d",                     // 100
    "    Component %d: %dhx%dv q=%d",                                                // 101
    "Start of Image",                                                                // 102
    "Start Of Scan: %d components",                                                  // 103
    "    Component %d: dc=%d ac=%d",                                                 // 104
    "  Ss=%d, Se=%d, Ah=%d, Al=%d",                                                  // 105
    "Closed temporary file %s",                                                      // 106
    "Opened temporary file %s",                                                      // 107
    "JFIF extension marker: JPEG-compressed thumbnail image, length %u",             // 108
    "JFIF extension marker: palette thumbnail image, length %u",                     // 109
    "JFIF extension marker: RGB thumbnail image, length %u",                         // 110
    "Unrecognized component IDs %d %d %d, assuming YCbCr",                           // 111
    "Freed XMS handle %u",                                                           // 112
    "Obtained XMS handle %u",                                                        // 113
    "Unknown Adobe color transform code %d",                                         // 114
    "Inconsistent progression sequence for component %d coefficient %d",             // 115
    "Corrupt JPEG data: %u extraneous bytes before marker 0x%02x",                   // 116
    "Corrupt JPEG data: premature end of data segment",                              // 117
    "Corrupt JPEG data: bad Huffman code",                                           // 118
    "Warning: unknown JFIF revision number %d.%02d",                                 // 119
    "Premature end of JPEG file",                                                    // 120
    "Corrupt JPEG data: found marker 0x%02x instead of RST%d",                       // 121
    "Invalid SOS parameters for sequential JPEG",                                    // 122
    "Application transferred too many scanlines",                                    // 123
    "Invalid crop request",                                                          // 124
    "Arithmetic table 0x%02x was not defined",                                       // 125
    "Corrupt JPEG data: bad arithmetic code",                                        // 126
    "Corrupt JPEG data: bad ICC marker",                                             // 127
};

}  // namespace plorvex

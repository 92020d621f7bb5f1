#pragma once

// Codes one candidate scan of the search, headers included, into a heap buffer of its own,
// apart from the job's compressor: its own entropy encoder, Huffman tables, destination and
// error capture, so that several candidates can be coded at once on other threads. It reads
// only the job's settings, frame geometry, candidate script and coefficient arrays, none of
// which change while the search runs.

#include <atomic>
#include <cstdint>

#include "codec/encode/compressor.h"
#include "codec/encode/huffman_tables.h"

namespace plorvex {

struct CodedCandidate {
  uint8_t* buffer = nullptr;  // std::malloc'ed; belongs to whoever holds the result
  uint32_t size = 0;
  uint32_t restart_mcus = 0;  // the interval it was coded with
  int32_t Al = 0;             // the shift it was coded with, after the substitution
};

// What the coding reads of a job, copied from it once on the job's thread: the job's own
// compressor changes its per-scan fields as it codes scans itself.
struct CandidateSource {
  Compressor settings;  // settings and frame geometry; its module pointers are not used
  ComponentInfo components[max_components];
  VirtualBlockArray** arrays = nullptr;  // the job's coefficient arrays, one per component
  int32_t trace_level = 0;
};

CandidateSource candidate_source(const Compressor& job);

// Codes scan `scan` of the job's candidate script as the search would with these chosen
// shifts. False, with nothing printed and nothing left allocated, when the coding stops for
// any reason (an error, a message it would have printed, or `stop` becoming true): the caller
// then codes that scan itself if it needs it, and meets the same condition.
//
// With `table`, scan `scan` is a single-component AC scan: coded with the given table, or with
// its optimal one whose symbol counts are copied out.
struct ScanTable {
  const HuffTable* given = nullptr;  // null: the scan's optimal table
  int32_t table_no = 0;              // the given table's number
  bool defined_here = true;          // the given table in the scan's DHT; else an earlier one's
  SymbolCounts* counts = nullptr;    // without a given table: where its counts go, if set
};

bool code_candidate(const CandidateSource& source, int scan, int32_t luma_al, int32_t chroma_al,
                    const std::atomic<bool>& stop, CodedCandidate& result, const ScanTable* table = nullptr);

}  // namespace plorvex

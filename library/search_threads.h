#pragma once

// How many threads the scan search of one rewrite may use.

namespace plorvex {

// `requested` when it is 1 or more; else QUELVIX_THREADS when it holds a whole number from 1
// to 1024 (anything else there is ignored); else the processors available shared among
// `jobs` rewrites running at once, at least 1 each.
int search_threads(int requested, int jobs = 1);

// QUELVIX_THREADS as search_threads reads it; 0 when it is unset or ignored.
int search_threads_from_environment();

}  // namespace plorvex

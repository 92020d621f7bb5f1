// Levels: a coefficient coded first at shift Al is refined at the levels a = Al - 1 .. 0 (from
// a + 1 to a). Within a stretch of coefficients that all stand at least at level a, the
// cheapest coding splits the stretch into pieces, each either a first band at shift a exactly
// or a stretch of coefficients at level a + 1 or more, which is then also refined at level a
// over the cheapest split of that stretch into refinement bands:
//
//   stretch(a, s, e) = cheapest split of s..e into pieces p, each costing
//                      min(first(p, a), stretch(a + 1, p) + refined(a, p))
//   refined(a, s, e) = cheapest split of s..e into refinement bands at level a
//
// with stretch(max_band_al, ...) made of first bands at the deepest shift only. Each table
// is a split over all s <= e, so the whole search takes a few million steps.

#include "codec/search/band_partition.h"

#include <cstddef>
#include <limits>

namespace plorvex {

namespace {

constexpr uint64_t none = std::numeric_limits<uint64_t>::max() / 4;
constexpr int levels = max_band_al + 1;

size_t at(int s, int e) { return static_cast<size_t>(s) * 64 + static_cast<size_t>(e); }

// The cheapest split of every s..e into pieces of cost piece(s', e'); last[s..e] records the
// first coefficient of the last piece.
template <typename Piece>
void split_all(std::vector<uint64_t>& cost, std::vector<int8_t>& last, Piece piece) {
  for (int s = 1; s <= last_ac; ++s) {
    for (int e = s; e <= last_ac; ++e) {
      uint64_t best = none;
      int best_m = s;
      for (int m = s; m <= e; ++m) {
        const uint64_t before = m == s ? 0 : cost[at(s, m - 1)];
        const uint64_t total = before + piece(m, e);
        if (total < best) {
          best = total;
          best_m = m;
        }
      }
      cost[at(s, e)] = best;
      last[at(s, e)] = static_cast<int8_t>(best_m);
    }
  }
}

class Progression {
 public:
  Progression(const BandSizes (&first)[levels], const BandSizes (&refinement)[max_band_al])
      : first_(first), refinement_(refinement) {
    for (int a = 0; a < levels; ++a) {
      stretch_[a].assign(64 * 64, none);
      stretch_last_[a].assign(64 * 64, 0);
      refined_[a].assign(64 * 64, none);
      refined_last_[a].assign(64 * 64, 0);
    }
    for (int a = 0; a < max_band_al; ++a) {
      split_all(refined_[a], refined_last_[a], [&](int s, int e) { return refinement_[a][at(s, e)]; });
    }
    for (int a = max_band_al; a >= 0; --a) {
      split_all(stretch_[a], stretch_last_[a], [&](int s, int e) { return piece_cost(a, s, e); });
    }
  }

  uint64_t total() const { return stretch_[0][at(1, last_ac)]; }

  std::vector<Band> scans() const {
    std::vector<Band> first;
    std::vector<Band> refinements[max_band_al];
    emit_stretch(0, 1, last_ac, first, refinements);
    for (int a = max_band_al - 1; a >= 0; --a) {
      first.insert(first.end(), refinements[a].begin(), refinements[a].end());
    }
    return first;
  }

 private:
  // A piece of a stretch at level a: a first band at shift a, or a deeper stretch refined.
  uint64_t piece_cost(int a, int s, int e) const {
    const uint64_t band = first_[a][at(s, e)];
    if (a == max_band_al) return band;
    const uint64_t deeper = stretch_[a + 1][at(s, e)] + refined_[a][at(s, e)];
    return deeper < band ? deeper : band;
  }

  void emit_stretch(int a, int s, int e, std::vector<Band>& first,
                    std::vector<Band> (&refinements)[max_band_al]) const {
    if (s > e) return;
    const int m = stretch_last_[a][at(s, e)];
    emit_stretch(a, s, m - 1, first, refinements);
    const uint64_t band = first_[a][at(m, e)];
    if (a == max_band_al || band <= stretch_[a + 1][at(m, e)] + refined_[a][at(m, e)]) {
      first.push_back(Band{m, e, 0, a});
      return;
    }
    emit_stretch(a + 1, m, e, first, refinements);
    emit_refinement(a, m, e, refinements[a]);
  }

  void emit_refinement(int a, int s, int e, std::vector<Band>& out) const {
    if (s > e) return;
    const int m = refined_last_[a][at(s, e)];
    emit_refinement(a, s, m - 1, out);
    out.push_back(Band{m, e, a + 1, a});
  }

  const BandSizes (&first_)[levels];
  const BandSizes (&refinement_)[max_band_al];
  std::vector<uint64_t> stretch_[levels];
  std::vector<int8_t> stretch_last_[levels];
  std::vector<uint64_t> refined_[levels];
  std::vector<int8_t> refined_last_[levels];
};

}  // namespace

std::vector<Band> cheapest_progression(const BandSizes (&first)[max_band_al + 1],
                                       const BandSizes (&refinement)[max_band_al], uint64_t* total) {
  const Progression progression(first, refinement);
  if (total != nullptr) *total = progression.total();
  return progression.scans();
}

}  // namespace plorvex

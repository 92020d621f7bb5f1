// What every system's file replacement shares: its refusals, the permission bits it gives,
// the replacement of a whole file at once.

#include <string>
#include <vector>

#include "library/file_replacement.h"
#include "plorvex/collection.h"

namespace plorvex {

namespace {

class RefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "replacement"; }
  std::string message(int value) const override {
    switch (static_cast<ReplacementRefusal>(value)) {
      case ReplacementRefusal::several_hard_links:
        return "it has several hard links, which replacing it would split";
      case ReplacementRefusal::not_a_regular_file:
        return "not a regular file";
      case ReplacementRefusal::changed_during_run:
        return "changed during the run";
    }
    return "refused";
  }
};

}  // namespace

unsigned replaced_file_mode(unsigned original_mode, bool owner_kept, bool group_kept) {
  constexpr unsigned set_user_id = 04000, set_group_id = 02000;  // S_ISUID, S_ISGID
  unsigned mode = original_mode;
  // A set-ID program must not come to run as someone its owner never chose.
  if (!owner_kept || !group_kept) mode &= ~(set_user_id | set_group_id);
  return mode;
}

const std::error_category& replacement_category() {
  static const RefusalCategory category;
  return category;
}

std::error_code make_error_code(ReplacementRefusal refusal) {
  return {static_cast<int>(refusal), replacement_category()};
}

void replace_file(const std::string& target, const std::vector<uint8_t>& bytes) {
  FileReplacement replacement(target);
  replacement.write(bytes.data(), bytes.size());
  replacement.commit();
}

}  // namespace plorvex

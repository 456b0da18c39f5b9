#pragma once

#include <string_view>
#include <vector>

#include "store/TFileRecord.h"

namespace sonvera {

class TDFinder;
class TSettings;

// The manual check operations over the files of chosen rows. Checking by hand sets CheckState 2,
// unchecking 0. Each answers whether the project changed (it is then marked modified). The
// operations that may undo manual checks have a question the caller asks first, when
// NeedsQuestion says so; a No leaves everything as it was.
namespace checks {

constexpr std::string_view kUncheckSelectedQuestion =
    "You have checked some files manually.\r\nThis operation may uncheck some of them.\r\n\r\n"
    "Are you sure you want to uncheck the selected files?";
constexpr std::string_view kInvertSelectedQuestion =
    "You have checked some files manually.\r\nThis operation may uncheck some of them.\r\n\r\n"
    "Are you sure you want to invert the checked state of the selected files?";
constexpr std::string_view kCheckAllExceptExcludedQuestion =
    "You have checked some files manually.\r\nThis operation may uncheck some of them.\r\n\r\n"
    "Are you sure you want to check all except the excluded files?";
constexpr std::string_view kUncheckAllQuestion =
    "You have checked some files manually.\r\nAre you sure you want to uncheck all files?";

// Whether one of the files is checked by the user (state 2).
bool AnyUserChecked(const std::vector<TFileRecord*>& files);

// 2 for every file; changed when one was not 2 before.
bool Check(const std::vector<TFileRecord*>& files);
// 0 for every file; changed when one was checked before.
bool Uncheck(const std::vector<TFileRecord*>& files);
// 0 becomes 2, 1 and 2 become 0.
bool Invert(const std::vector<TFileRecord*>& files);
// 2 for a file that neither the exclusion rules nor its folder's option exempts, 0 for others.
bool CheckAllExceptExcluded(const std::vector<TFileRecord*>& files, const TSettings& settings,
                            const TDFinder& finder);
// The first file of each group 0, every other file 2 (the groups' rows are refilled after).
bool CheckAllExceptFirstInGroup(TDFinder& finder);
// Quick Check: check (2) or uncheck (0) every file matching the Quick Check criteria; the
// others stay. Always counts as a change.
bool QuickCheck(const std::vector<TFileRecord*>& files, const TSettings& settings, bool check);

}  // namespace checks
}  // namespace sonvera

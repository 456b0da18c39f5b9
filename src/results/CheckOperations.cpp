/*
 * Sets CheckState over lists of file records for the manual check commands. They use 2 for a user
 * check and 0 for unchecked, while auto check uses 1. Check and Uncheck report a real change;
 * Invert and CheckAllExceptExcluded report only whether the list had files; QuickCheck always
 * reports true.
 */
#include "results/CheckOperations.h"

#include <algorithm>

#include "persist/FileMatchRules.h"
#include "persist/TSettings.h"
#include "results/TDFinder.h"

namespace sonvera::checks {
namespace {

// Sets every file's state by the rule; answers whether one changed.
template <class Rule>
bool SetEach(const std::vector<TFileRecord*>& files, Rule rule) {
  bool changed = false;
  for (TFileRecord* f : files) {
    const uint8_t state = rule(*f);
    // The comparison comes before the assignment, so changed reflects the old state.
    if (state != f->CheckState) changed = true;
    f->CheckState = state;
  }
  return changed;
}

}  // namespace

bool AnyUserChecked(const std::vector<TFileRecord*>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const TFileRecord* f) { return f->CheckState == 2; });
}

bool Check(const std::vector<TFileRecord*>& files) {
  return SetEach(files, [](const TFileRecord&) { return uint8_t(2); });
}

bool Uncheck(const std::vector<TFileRecord*>& files) {
  return SetEach(files, [](const TFileRecord&) { return uint8_t(0); });
}

bool Invert(const std::vector<TFileRecord*>& files) {
  // A file listed twice (in two groups) flips once.
  std::vector<TFileRecord*> once = files;
  // Sorting by address puts duplicate pointers next to each other, and unique then removes them.
  std::sort(once.begin(), once.end());
  once.erase(std::unique(once.begin(), once.end()), once.end());
  SetEach(once, [](const TFileRecord& f) { return uint8_t(f.CheckState == 0 ? 2 : 0); });
  // Any file other than 0 (1 or 2) inverts to 0.
  return !once.empty();
}

bool CheckAllExceptExcluded(const std::vector<TFileRecord*>& files, const TSettings& settings,
                            const TDFinder& finder) {
  SetEach(files, [&](const TFileRecord& f) {
    const bool exempt = IsExcludedFromAutoCheck(settings, f) ||
                        finder.FolderHasOption(f.PlainFolder(), kFolderBitNoAutoCheck);
    return uint8_t(exempt ? 0 : 2);
  });
  return !files.empty();
}

bool CheckAllExceptFirstInGroup(TDFinder& finder) {
  bool any = false;
  for (const auto& group : finder.Groups())
    for (size_t i = 0; i < group->size(); ++i) {
      (*group)[i].Record->CheckState = i == 0 ? 0 : 2;
      any = true;
    }
  return any;
}

bool QuickCheck(const std::vector<TFileRecord*>& files, const TSettings& settings, bool check) {
  for (TFileRecord* f : files)
    if (MatchesQuickCheck(settings, f->FullPath())) f->CheckState = check ? 2 : 0;
  return true;
}

}  // namespace sonvera::checks

/*
 * Builds a result group in memory: each made-up file becomes a record whose fields are set from
 * the TResultFile, and the finder is given both the records and the group that points at them.
 */
#include "ResultGroups.h"

#include <memory>

namespace sonvera::test {

TDGroup& AddResultGroup(TDFinder& finder, const std::vector<TResultFile>& files) {
  auto group = std::make_unique<TDGroup>();
  for (const TResultFile& f : files) {
    auto r = std::make_unique<TFileRecord>(f.Path, false);
    r->BitRate = f.BitRate;
    r->FileSize = f.Size;
    r->FileDate = f.Date;
    r->Duration = f.Duration;
    r->CheckState = f.CheckState;
    r->SampleRate = f.SampleRate;
    r->BitsPerSample = f.BitsPerSample;
    r->Channels = f.Channels;
    // The group holds only a raw pointer; the record itself is moved into the finder on the next
    // line, so the pointer stays valid for as long as the finder keeps it.
    group->push_back({r.get(), f.Similarity});
    finder.AddRecord(std::move(r));
  }
  finder.AddGroup(std::move(group));
  return *finder.Groups().back();
}

}  // namespace sonvera::test

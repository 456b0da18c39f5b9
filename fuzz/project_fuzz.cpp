// Feeds arbitrary bytes to the project reader. Whatever it accepts must write out and read
// back again.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "results/TDFinder.h"
#include "results/TProject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonvera;
  TDFinder finder;
  TProject project;
  try {
    project.Deserialize(std::string_view(reinterpret_cast<const char*>(data), size), finder);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const std::string again = project.Serialize(finder);
  TDFinder second;
  try {
    project.Deserialize(again, second);
  } catch (const std::runtime_error&) {
    std::abort();
  }
  if (second.Files().size() != finder.Files().size() ||
      second.Groups().size() != finder.Groups().size() ||
      second.FolderList.size() != finder.FolderList.size())
    std::abort();
  return 0;
}

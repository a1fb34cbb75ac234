#include "support/treepaths.h"

#include <deque>
#include <mutex>
#include <string>

namespace TestSupport {
namespace {

// Each joined path is kept, so that the pointers handed out stay valid as
// literals' do; tests ask for a few dozen.
const char* Joined(const char* root, const char* relative) {
  static std::mutex mutex;
  static std::deque<std::string> kept;
  std::string path(root);
  if (relative != nullptr && *relative != '\0') path += std::string("/") + relative;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const std::string& known : kept)
    if (known == path) return known.c_str();
  return kept.emplace_back(std::move(path)).c_str();
}

}  // namespace

const char* InSourceTree(const char* relative) { return Joined(VOXMIRA_TREE_SOURCE_ROOT, relative); }
const char* InBuildTree(const char* relative) { return Joined(VOXMIRA_TREE_BUILD_ROOT, relative); }

}  // namespace TestSupport

// The next engine process of the narration library test: a data-only Core
// on the home folder its environment names, as the engine starts, printing
// the library's lists (narrationlisting.h).
//
//   narrationlibrary_child
#include <cstdio>

#include "core/core.h"
#include "narrationlisting.h"

int main() {
  Core core;
  NarrationLibrary* library = core.GetNarrationLibrary();
  if (library == nullptr) {
    std::fprintf(stderr, "the data-only Core has no narration library\n");
    return 1;
  }
  std::fputs(CoreTesting::NarrationListing(*library).c_str(), stdout);
  return 0;
}

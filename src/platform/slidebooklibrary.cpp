#include "platform/slidebooklibrary.h"

#include "platform/runtimelibrary.h"

namespace Platform {

namespace {

// The loader's own line names the setting only where the setting itself is
// at fault; a user reading "cannot be loaded" must still learn what to fix.
std::string Unavailable(const std::string& loaderError) {
  if (loaderError.find(k_slideBookLibraryVariable) != std::string::npos) {
    return "the SlideBook library cannot be used: " + loaderError;
  }
  return std::string("the SlideBook library set by ") + k_slideBookLibraryVariable +
         " cannot be used: " + loaderError;
}

}  // namespace

SlideBookImageReader* OpenSlideBookFile(const std::string& path, std::string* error, bool* noLibrary) {
  if (noLibrary != nullptr) *noLibrary = false;
  // Loaded on every opening, so that a setting made or corrected since the
  // last file is seen; the loader keeps libraries it opened.
  void* factory = nullptr;
  std::string loaderError;
  if (!LoadRuntimeLibrary(k_slideBookLibraryVariable, {{k_slideBookFactoryName, &factory}}, &loaderError)) {
    *error = Unavailable(loaderError);
    if (noLibrary != nullptr) *noLibrary = true;
    return nullptr;
  }
  SlideBookImageReader* object = reinterpret_cast<SlideBookFactory>(factory)(path.c_str(), 0);
  if (object == nullptr) *error = "the SlideBook library does not open it";
  return object;
}

}  // namespace Platform

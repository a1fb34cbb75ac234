#include "platform/nd2library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "misc/logging.h"

namespace {

// The library's entry points. It exports them with C linkage; the types
// match the declarations in the header.
struct Nd2Functions {
  LIMFILEHANDLE (*fileOpenForReadUtf8)(LIMCSTR);
  void (*fileClose)(LIMFILEHANDLE);
  LIMSTR (*fileGetAttributes)(LIMFILEHANDLE);
  LIMSTR (*fileGetMetadata)(LIMFILEHANDLE);
  void (*fileFreeString)(LIMSTR);
  LIMSIZE (*fileGetCoordSize)(LIMFILEHANDLE);
  LIMUINT (*fileGetCoordInfo)(LIMFILEHANDLE, LIMUINT, LIMSTR, LIMSIZE);
  LIMSIZE (*initPicture)(LIMPICTURE*, LIMUINT, LIMUINT, LIMUINT, LIMUINT);
  LIMRESULT (*fileGetImageData)(LIMFILEHANDLE, LIMUINT, LIMPICTURE*);
  void (*destroyPicture)(LIMPICTURE*);
};

std::mutex g_loadMutex;
// Set once, when a library loads; guarded by g_loadMutex.
const Nd2Functions* g_functions = nullptr;
// The setting whose failure was last logged, so that probing a folder of
// files does not repeat the same line for each one.
std::string g_lastRefusedSetting;

template <typename Function>
bool Resolve(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

void LogRefusal(const std::string& setting, const char* format, const char* detail) {
  if (setting == g_lastRefusedSetting) return;
  g_lastRefusedSetting = setting;
  Print(1, format, setting.c_str(), detail);
}

const Nd2Functions* LoadFromSetting() {
  const char* value = std::getenv(Platform::k_nd2LibraryVariable);
  if (value == nullptr || value[0] == '\0') return nullptr;
  const std::string setting(value);
  if (setting[0] != '/') {
    LogRefusal(setting, "ND2 library \"%s\" refused: %s", "the path is not absolute");
    return nullptr;
  }
  void* library = dlopen(setting.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    LogRefusal(setting, "ND2 library \"%s\" cannot be loaded: %s", reason != nullptr ? reason : "unknown error");
    return nullptr;
  }
  auto* functions = new Nd2Functions{};
  std::string missing;
  Resolve(library, "Lim_FileOpenForReadUtf8", functions->fileOpenForReadUtf8, missing);
  Resolve(library, "Lim_FileClose", functions->fileClose, missing);
  Resolve(library, "Lim_FileGetAttributes", functions->fileGetAttributes, missing);
  Resolve(library, "Lim_FileGetMetadata", functions->fileGetMetadata, missing);
  Resolve(library, "Lim_FileFreeString", functions->fileFreeString, missing);
  Resolve(library, "Lim_FileGetCoordSize", functions->fileGetCoordSize, missing);
  Resolve(library, "Lim_FileGetCoordInfo", functions->fileGetCoordInfo, missing);
  Resolve(library, "Lim_InitPicture", functions->initPicture, missing);
  Resolve(library, "Lim_FileGetImageData", functions->fileGetImageData, missing);
  Resolve(library, "Lim_DestroyPicture", functions->destroyPicture, missing);
  if (!missing.empty()) {
    LogRefusal(setting, "ND2 library \"%s\" refused: it lacks %s", missing.c_str());
    delete functions;
    dlclose(library);
    return nullptr;
  }
  Print(0, "ND2 library loaded from \"%s\"", setting.c_str());
  return functions;
}

// The loaded library, loading it on the first call that asks to.
const Nd2Functions* Library(bool load) {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  if (g_functions == nullptr && load) g_functions = LoadFromSetting();
  return g_functions;
}

// Calls other than opening never load: they only ever see handles and
// pictures that a loaded library made.
const Nd2Functions* Loaded() { return Library(/*load=*/false); }

}  // namespace

LIMFILEHANDLE Lim_FileOpenForReadUtf8(LIMCSTR pathUtf8) {
  const Nd2Functions* library = Library(/*load=*/true);
  if (library == nullptr || pathUtf8 == nullptr) return nullptr;
  return library->fileOpenForReadUtf8(pathUtf8);
}

void Lim_FileClose(LIMFILEHANDLE file) {
  const Nd2Functions* library = Loaded();
  if (library != nullptr && file != nullptr) library->fileClose(file);
}

LIMSTR Lim_FileGetAttributes(LIMFILEHANDLE file) {
  const Nd2Functions* library = Loaded();
  return library != nullptr && file != nullptr ? library->fileGetAttributes(file) : nullptr;
}

LIMSTR Lim_FileGetMetadata(LIMFILEHANDLE file) {
  const Nd2Functions* library = Loaded();
  return library != nullptr && file != nullptr ? library->fileGetMetadata(file) : nullptr;
}

void Lim_FileFreeString(LIMSTR text) {
  const Nd2Functions* library = Loaded();
  if (library != nullptr && text != nullptr) library->fileFreeString(text);
}

LIMSIZE Lim_FileGetCoordSize(LIMFILEHANDLE file) {
  const Nd2Functions* library = Loaded();
  return library != nullptr && file != nullptr ? library->fileGetCoordSize(file) : 0;
}

LIMUINT Lim_FileGetCoordInfo(LIMFILEHANDLE file, LIMUINT coord, LIMSTR type, LIMSIZE maxTypeSize) {
  const Nd2Functions* library = Loaded();
  if (type != nullptr && maxTypeSize > 0) type[0] = '\0';
  if (library == nullptr || file == nullptr) return 0;
  const LIMUINT size = library->fileGetCoordInfo(file, coord, type, maxTypeSize);
  // The name is compared as a C string afterwards; a library that fills the
  // whole buffer must not make that comparison run past it.
  if (type != nullptr && maxTypeSize > 0) type[maxTypeSize - 1] = '\0';
  return size;
}

LIMSIZE Lim_InitPicture(LIMPICTURE* picture, LIMUINT width, LIMUINT height, LIMUINT bitsPerComponent,
                        LIMUINT components) {
  if (picture == nullptr) return 0;
  std::memset(picture, 0, sizeof(*picture));
  const Nd2Functions* library = Loaded();
  return library != nullptr ? library->initPicture(picture, width, height, bitsPerComponent, components) : 0;
}

LIMRESULT Lim_FileGetImageData(LIMFILEHANDLE file, LIMUINT sequenceIndex, LIMPICTURE* picture) {
  const Nd2Functions* library = Loaded();
  // Any value but k_limOk is a failure; the library's own codes are negative.
  if (library == nullptr || file == nullptr || picture == nullptr) return -1;
  return library->fileGetImageData(file, sequenceIndex, picture);
}

void Lim_DestroyPicture(LIMPICTURE* picture) {
  const Nd2Functions* library = Loaded();
  if (library != nullptr && picture != nullptr) library->destroyPicture(picture);
}

#include "platform/olympuslibrary.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/runtimelibrary.h"

namespace Olympus {

namespace {

// The library's entry points, with C linkage; the types match the
// declarations in the header.
struct Functions {
  Result (*initialize)(std::int32_t);
  Result (*terminate)();
  Result (*getAccessor)(const char16_t*, Handle*);
  Result (*releaseAccessor)(Handle*);
  Result (*connect)(Handle);
  Result (*disconnect)(Handle);
  Result (*open)(Handle, const char16_t*, std::int32_t, Handle*);
  Result (*close)(Handle, Handle);
  Result (*getNumOfGroups)(Handle, Handle, std::int32_t*);
  Result (*getGroup)(Handle, Handle, std::int32_t, Handle*);
  Result (*releaseGroup)(Handle, Handle);
  Result (*getNumOfLevels)(Handle, Handle, std::int32_t*);
  Result (*getNumOfArea)(Handle, Handle, std::int32_t, std::int32_t*);
  Result (*getArea)(Handle, Handle, std::int32_t, std::int32_t, Handle*);
  Result (*releaseArea)(Handle, Handle);
  Result (*getAreaProperty)(Handle, Handle, const char16_t*, const PropertyParameters*, Handle*);
  Result (*getPropertyValue)(Handle, Handle, const char16_t*, ValueRecord*, std::int32_t, std::int32_t*);
  Result (*releaseProperty)(Handle, Handle);
  Result (*getImage)(Handle, Handle, const char16_t*, const AxisPosition*, std::int32_t, Handle*);
  Result (*getImageBody)(Handle, Handle, const Rectangle*, void*, std::uint64_t, std::uint64_t*);
  Result (*releaseImage)(Handle, Handle);
};

template <typename Function>
Platform::RuntimeSymbol Symbol(const char* name, Function& function) {
  return {name, reinterpret_cast<void**>(&function)};
}

std::mutex g_loadMutex;
// Tables of the libraries loaded so far, by path; they stay, as the
// libraries do. Guarded by g_loadMutex.
std::map<std::string, Functions>& Tables() {
  static std::map<std::string, Functions> tables;
  return tables;
}
std::atomic<const Functions*> g_current{nullptr};

const Functions* Current() { return g_current.load(std::memory_order_acquire); }

}  // namespace

bool LoadLibrary(std::string* error) {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  Functions f{};
  const std::vector<Platform::RuntimeSymbol> symbols = {
      Symbol("Initialize", f.initialize),
      Symbol("Terminate", f.terminate),
      Symbol("GetAccessor", f.getAccessor),
      Symbol("ReleaseAccessor", f.releaseAccessor),
      Symbol("Connect", f.connect),
      Symbol("Disconnect", f.disconnect),
      Symbol("Open", f.open),
      Symbol("Close", f.close),
      Symbol("GetNumOfGroups", f.getNumOfGroups),
      Symbol("GetGroup", f.getGroup),
      Symbol("ReleaseGroup", f.releaseGroup),
      Symbol("GetNumOfLevels", f.getNumOfLevels),
      Symbol("GetNumOfArea", f.getNumOfArea),
      Symbol("GetArea", f.getArea),
      Symbol("ReleaseArea", f.releaseArea),
      Symbol("GetAreaProperty", f.getAreaProperty),
      Symbol("GetPropertyValue", f.getPropertyValue),
      Symbol("ReleaseProperty", f.releaseProperty),
      Symbol("GetImage", f.getImage),
      Symbol("GetImageBody", f.getImageBody),
      Symbol("ReleaseImage", f.releaseImage),
  };
  std::string loaderError;
  if (!Platform::LoadRuntimeLibrary(k_libraryVariable, symbols, &loaderError)) {
    g_current.store(nullptr, std::memory_order_release);
    // The loader's line names the setting only where the setting itself is
    // at fault; a user reading "cannot be loaded" must still learn what to fix.
    *error = loaderError.find(k_libraryVariable) != std::string::npos
                 ? "the Olympus library cannot be used: " + loaderError
                 : std::string("the Olympus library set by ") + k_libraryVariable + " cannot be used: " + loaderError;
    return false;
  }
  Functions& kept = Tables()[std::getenv(k_libraryVariable)];
  kept = f;
  g_current.store(&kept, std::memory_order_release);
  return true;
}

bool LibraryLoaded() { return Current() != nullptr; }

namespace {
template <typename T>
void Clear(T* out) {
  if (out != nullptr) *out = T{};
}
}  // namespace

Result Initialize(std::int32_t flags) {
  const Functions* f = Current();
  return f != nullptr ? f->initialize(flags) : k_notAvailable;
}

Result Terminate() {
  const Functions* f = Current();
  return f != nullptr ? f->terminate() : k_notAvailable;
}

Result GetAccessor(const char16_t* path, Handle* accessor) {
  Clear(accessor);
  const Functions* f = Current();
  return f != nullptr ? f->getAccessor(path, accessor) : k_notAvailable;
}

Result ReleaseAccessor(Handle* accessor) {
  const Functions* f = Current();
  return f != nullptr ? f->releaseAccessor(accessor) : k_notAvailable;
}

Result Connect(Handle accessor) {
  const Functions* f = Current();
  return f != nullptr ? f->connect(accessor) : k_notAvailable;
}

Result Disconnect(Handle accessor) {
  const Functions* f = Current();
  return f != nullptr ? f->disconnect(accessor) : k_notAvailable;
}

Result Open(Handle accessor, const char16_t* path, std::int32_t mode, Handle* file) {
  Clear(file);
  const Functions* f = Current();
  return f != nullptr ? f->open(accessor, path, mode, file) : k_notAvailable;
}

Result Close(Handle accessor, Handle file) {
  const Functions* f = Current();
  return f != nullptr ? f->close(accessor, file) : k_notAvailable;
}

Result GetNumOfGroups(Handle accessor, Handle file, std::int32_t* count) {
  Clear(count);
  const Functions* f = Current();
  return f != nullptr ? f->getNumOfGroups(accessor, file, count) : k_notAvailable;
}

Result GetGroup(Handle accessor, Handle file, std::int32_t index, Handle* group) {
  Clear(group);
  const Functions* f = Current();
  return f != nullptr ? f->getGroup(accessor, file, index, group) : k_notAvailable;
}

Result ReleaseGroup(Handle accessor, Handle group) {
  const Functions* f = Current();
  return f != nullptr ? f->releaseGroup(accessor, group) : k_notAvailable;
}

Result GetNumOfLevels(Handle accessor, Handle group, std::int32_t* count) {
  Clear(count);
  const Functions* f = Current();
  return f != nullptr ? f->getNumOfLevels(accessor, group, count) : k_notAvailable;
}

Result GetNumOfArea(Handle accessor, Handle group, std::int32_t level, std::int32_t* count) {
  Clear(count);
  const Functions* f = Current();
  return f != nullptr ? f->getNumOfArea(accessor, group, level, count) : k_notAvailable;
}

Result GetArea(Handle accessor, Handle group, std::int32_t level, std::int32_t index, Handle* area) {
  Clear(area);
  const Functions* f = Current();
  return f != nullptr ? f->getArea(accessor, group, level, index, area) : k_notAvailable;
}

Result ReleaseArea(Handle accessor, Handle area) {
  const Functions* f = Current();
  return f != nullptr ? f->releaseArea(accessor, area) : k_notAvailable;
}

Result GetAreaProperty(Handle accessor, Handle area, const char16_t* name, const PropertyParameters* parameters,
                       Handle* property) {
  Clear(property);
  const Functions* f = Current();
  return f != nullptr ? f->getAreaProperty(accessor, area, name, parameters, property) : k_notAvailable;
}

Result GetPropertyValue(Handle accessor, Handle property, const char16_t* valueName, ValueRecord* buffer,
                        std::int32_t bufferCount, std::int32_t* count) {
  Clear(count);
  const Functions* f = Current();
  return f != nullptr ? f->getPropertyValue(accessor, property, valueName, buffer, bufferCount, count)
                      : k_notAvailable;
}

Result ReleaseProperty(Handle accessor, Handle property) {
  const Functions* f = Current();
  return f != nullptr ? f->releaseProperty(accessor, property) : k_notAvailable;
}

Result GetImage(Handle accessor, Handle area, const char16_t* channelId, const AxisPosition* positions,
                std::int32_t positionCount, Handle* image) {
  Clear(image);
  const Functions* f = Current();
  return f != nullptr ? f->getImage(accessor, area, channelId, positions, positionCount, image) : k_notAvailable;
}

Result GetImageBody(Handle accessor, Handle image, const Rectangle* rectangle, void* buffer, std::uint64_t bufferSize,
                    std::uint64_t* size) {
  Clear(size);
  const Functions* f = Current();
  return f != nullptr ? f->getImageBody(accessor, image, rectangle, buffer, bufferSize, size) : k_notAvailable;
}

Result ReleaseImage(Handle accessor, Handle image) {
  const Functions* f = Current();
  return f != nullptr ? f->releaseImage(accessor, image) : k_notAvailable;
}

}  // namespace Olympus

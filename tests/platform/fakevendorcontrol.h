#pragma once
// Points the engine's SlideBook and Olympus layers at the fake libraries
// that the tests build, writes the fakes' file scripts, and reads what the
// fakes recorded.
//
// A SlideBook file script (JSON):
//   "captures": [{ "width", "height", "planes", "timePoints", "channels",
//                  "indices", "voxel": [x, y, z] or "nan" (absent: nothing
//                  written), "channelNames": [...], "name", "comments",
//                  "date", "display": [[first, second], ...], "factors" }]
//   "noObject": true        the factory answers no object
//   "releaseCheck": false   the release check answers false
//   "failPlane": z          ReadImagePlaneBuf answers false for plane z
//   "overlongTexts": true   texts are written longer than told, unterminated
//   "planeDelayMicros": n   each plane read takes a while
//   "samePlanes": true      every plane is one plane made once (for timing)
//   "record": false         calls are not recorded (for timing)
// An Olympus file script (JSON):
//   "groups", "levels", "areas": counts (1 each when absent)
//   "area": { "ImageSize": [w, h] (absent: the property does not open),
//             "axes": [{ "name", "start", "end", "step", "maxSize" }],
//             "axesWithoutInfo": [names whose "AxisInfo" does not open],
//             "enabled": [ids], "imageChannelIds": { id: [ids] } (an
//             enabled id without a list answers 1: it is its own),
//             "channelInfo": { id: { "name", "depth", "unterminated" } }
//             (an id without an entry does not open),
//             "rois": [{ "id", "type" }], "noImage": [ids],
//             "bodies": { id: "empty" | "short" | "error" | "huge" } }
//   "fail": [entry point names]   those calls answer a failure
//   "hugeCounts": true      counting calls answer 2^30
//   "overfill": true        filling calls answer more than the buffer holds
//   "sameBodies": true      every image body is the same bytes (for timing)
//   "bodyDelayMicros": n    each image body takes a while
//   "record": false         calls are not recorded (for timing)
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/olympuslibrary.h"
#include "platform/slidebooklibrary.h"

namespace FakeVendor {

inline void WriteScript(const std::filesystem::path& path, const std::string& json) {
  std::ofstream stream(path);
  stream << json;
}

inline void UseSlideBook(const char* path) {
  if (path == nullptr) {
    unsetenv(Platform::k_slideBookLibraryVariable);
  } else {
    setenv(Platform::k_slideBookLibraryVariable, path, 1);
  }
}
inline void UseOlympus(const char* path) {
  if (path == nullptr) {
    unsetenv(Olympus::k_libraryVariable);
  } else {
    setenv(Olympus::k_libraryVariable, path, 1);
  }
}

// The control entry points of a fake library at `path`. Opening the same
// path again reaches the copy that the engine loaded.
class Fake {
 public:
  Fake(const std::string& path, const char* prefix)
      : m_library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)), m_prefix(prefix) {}
  ~Fake() {
    if (m_library != nullptr) dlclose(m_library);
  }
  Fake(const Fake&) = delete;
  Fake& operator=(const Fake&) = delete;

  bool Loaded() const { return m_library != nullptr; }
  // The recorded calls, one per line.
  std::vector<std::string> Calls() const {
    auto function = Symbol<const char* (*)()>("Calls");
    std::vector<std::string> calls;
    if (function == nullptr) return calls;
    std::istringstream stream(function());
    for (std::string line; std::getline(stream, line);) calls.push_back(line);
    return calls;
  }
  // Recorded calls that start with `prefix`.
  std::vector<std::string> CallsStarting(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& call : Calls()) {
      if (call.rfind(prefix, 0) == 0) matching.push_back(call);
    }
    return matching;
  }
  int Int(const char* name) const {
    auto function = Symbol<int (*)()>(name);
    return function != nullptr ? function() : -1000;
  }
  void Void(const char* name) const {
    auto function = Symbol<void (*)()>(name);
    if (function != nullptr) function();
  }
  void Fail(const char* entry) const {
    auto function = Symbol<void (*)(const char*)>("Fail");
    if (function != nullptr) function(entry);
  }

 private:
  template <typename Function>
  Function Symbol(const char* name) const {
    if (m_library == nullptr) return nullptr;
    return reinterpret_cast<Function>(dlsym(m_library, (m_prefix + name).c_str()));
  }

  void* m_library;
  std::string m_prefix;
};

struct SlideBookFake : Fake {
  explicit SlideBookFake(const std::string& path) : Fake(path, "FakeSlideBook_") {}
  void ClearCalls() const { Void("ClearCalls"); }
  int Releases() const { return Int("Releases"); }
  int LiveObjects() const { return Int("LiveObjects"); }
  bool Overlapped() const { return Int("Overlapped") != 0; }
};

struct OlympusFake : Fake {
  explicit OlympusFake(const std::string& path) : Fake(path, "FakeOlympus_") {}
  void Reset() const { Void("Reset"); }
  int LiveHandles() const { return Int("LiveHandles"); }
  bool Overlapped() const { return Int("Overlapped") != 0; }
};

}  // namespace FakeVendor

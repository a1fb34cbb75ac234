#pragma once
// Points the engine's ND2 layer at the fake library that the tests build,
// writes the fake library's file descriptions, and reads its counters.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/nd2library.h"

namespace FakeNd2 {

struct Loop {
  std::string type;
  unsigned size;
};

// A description file for the fake library; `metadata` empty writes none.
inline void WriteFile(const std::filesystem::path& path, const std::string& attributes,
                      const std::string& metadata = {}, const std::vector<Loop>& loops = {},
                      long long failFrom = -1) {
  std::ofstream stream(path);
  stream << "attributes=" << attributes << "\n";
  if (!metadata.empty()) stream << "metadata=" << metadata << "\n";
  for (const Loop& loop : loops) stream << "loop=" << loop.type << " " << loop.size << "\n";
  if (failFrom >= 0) stream << "failFrom=" << failFrom << "\n";
}

inline std::string Attributes(int width, int height, int bits, int components) {
  return "{\"widthPx\": " + std::to_string(width) + ", \"heightPx\": " + std::to_string(height) +
         ", \"bitsPerComponentInMemory\": " + std::to_string(bits) +
         ", \"componentCount\": " + std::to_string(components) + "}";
}

inline void UseLibrary(const std::string& path) { setenv(Platform::k_nd2LibraryVariable, path.c_str(), 1); }

// The counters of the fake library at `path`. Opening the same path again
// reaches the copy that the engine loaded.
class Counters {
 public:
  explicit Counters(const std::string& path) : m_library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Counters() {
    if (m_library != nullptr) dlclose(m_library);
  }
  Counters(const Counters&) = delete;
  Counters& operator=(const Counters&) = delete;

  bool Loaded() const { return m_library != nullptr; }
  int OpenFiles() const { return Call<int>("FakeNd2_OpenFiles"); }
  int LiveStrings() const { return Call<int>("FakeNd2_LiveStrings"); }
  int LivePictures() const { return Call<int>("FakeNd2_LivePictures"); }
  int ImageReads() const { return Call<int>("FakeNd2_ImageReads"); }
  unsigned LastSequenceIndex() const { return Call<unsigned>("FakeNd2_LastSequenceIndex"); }

 private:
  template <typename Result>
  Result Call(const char* name) const {
    auto function = reinterpret_cast<Result (*)()>(dlsym(m_library, name));
    return function != nullptr ? function() : Result(-1000);
  }

  void* m_library;
};

}  // namespace FakeNd2

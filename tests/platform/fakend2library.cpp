// A stand-in for Nikon's ND2 reading library, loaded by the engine's ND2
// layer through the configured path. It serves the attributes, metadata,
// loops and images described by small text files (see fakend2pattern.h) and
// counts what is left open, so that tests can check the reader releases
// every handle, text and picture.
//
// It shares no code with the engine. Built twice: complete, and (with
// FAKE_ND2_INCOMPLETE) without Lim_DestroyPicture, a library the layer must
// refuse.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fakend2pattern.h"

#define FAKE_ND2_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Picture {
  unsigned width;
  unsigned height;
  unsigned bitsPerComponent;
  unsigned components;
  std::size_t widthBytes;
  std::size_t size;
  void* imageData;
};

struct File {
  std::string attributes;
  bool hasMetadata = false;
  std::string metadata;
  std::vector<std::pair<std::string, unsigned>> loops;
  long long failFrom = -1;
};

// Plain counters, not atomics: the reader promises to serialise its calls,
// and a thread sanitizer build sees any overlap as a race here.
int g_openFiles = 0;
int g_liveStrings = 0;
int g_livePictures = 0;
int g_imageReads = 0;
unsigned g_lastSequenceIndex = 0;

char* Copy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  ++g_liveStrings;
  return copy;
}

}  // namespace

FAKE_ND2_EXPORT void* Lim_FileOpenForReadUtf8(const char* path) {
  std::ifstream stream(path);
  if (!stream) return nullptr;
  auto* file = new File;
  bool hasAttributes = false;
  std::string line;
  while (std::getline(stream, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "attributes") {
      file->attributes = value;
      hasAttributes = true;
    } else if (key == "metadata") {
      file->metadata = value;
      file->hasMetadata = true;
    } else if (key == "loop") {
      const std::size_t space = value.rfind(' ');
      file->loops.emplace_back(value.substr(0, space),
                               static_cast<unsigned>(std::stoul(value.substr(space + 1))));
    } else if (key == "failFrom") {
      file->failFrom = std::stoll(value);
    }
  }
  if (!hasAttributes) {
    delete file;
    return nullptr;
  }
  ++g_openFiles;
  return file;
}

FAKE_ND2_EXPORT void Lim_FileClose(void* handle) {
  delete static_cast<File*>(handle);
  --g_openFiles;
}

FAKE_ND2_EXPORT char* Lim_FileGetAttributes(void* handle) { return Copy(static_cast<File*>(handle)->attributes); }

FAKE_ND2_EXPORT char* Lim_FileGetMetadata(void* handle) {
  const File* file = static_cast<File*>(handle);
  return file->hasMetadata ? Copy(file->metadata) : nullptr;
}

FAKE_ND2_EXPORT void Lim_FileFreeString(char* text) {
  std::free(text);
  --g_liveStrings;
}

FAKE_ND2_EXPORT std::size_t Lim_FileGetCoordSize(void* handle) { return static_cast<File*>(handle)->loops.size(); }

FAKE_ND2_EXPORT unsigned Lim_FileGetCoordInfo(void* handle, unsigned coord, char* type, std::size_t maxTypeSize) {
  const File* file = static_cast<File*>(handle);
  if (coord >= file->loops.size()) return 0;
  std::strncpy(type, file->loops[coord].first.c_str(), maxTypeSize);
  return file->loops[coord].second;
}

FAKE_ND2_EXPORT std::size_t Lim_InitPicture(Picture* picture, unsigned width, unsigned height,
                                            unsigned bitsPerComponent, unsigned components) {
  picture->width = width;
  picture->height = height;
  picture->bitsPerComponent = bitsPerComponent;
  picture->components = components;
  picture->widthBytes = (static_cast<std::size_t>(width) * ((bitsPerComponent + 7) / 8) * components + 3) &
                        ~static_cast<std::size_t>(3);
  picture->size = picture->widthBytes * height;
  picture->imageData = std::malloc(picture->size == 0 ? 1 : picture->size);
  ++g_livePictures;
  return picture->size;
}

FAKE_ND2_EXPORT int Lim_FileGetImageData(void* handle, unsigned sequenceIndex, Picture* picture) {
  const File* file = static_cast<File*>(handle);
  ++g_imageReads;
  g_lastSequenceIndex = sequenceIndex;
  if (file->failFrom >= 0 && sequenceIndex >= file->failFrom) return -1;
  const std::size_t dataBytes =
      static_cast<std::size_t>(picture->width) * ((picture->bitsPerComponent + 7) / 8) * picture->components;
  auto* bytes = static_cast<std::uint8_t*>(picture->imageData);
  for (unsigned row = 0; row < picture->height; ++row) {
    for (std::size_t column = 0; column < picture->widthBytes; ++column) {
      bytes[row * picture->widthBytes + column] =
          column < dataBytes ? FakeNd2::PatternByte(sequenceIndex, static_cast<int>(row), column)
                             : FakeNd2::k_paddingByte;
    }
  }
  return 0;
}

#ifndef FAKE_ND2_INCOMPLETE
FAKE_ND2_EXPORT void Lim_DestroyPicture(Picture* picture) {
  std::free(picture->imageData);
  picture->imageData = nullptr;
  --g_livePictures;
}
#endif

// What the tests ask through their own dlopen of the same path.
FAKE_ND2_EXPORT int FakeNd2_OpenFiles() { return g_openFiles; }
FAKE_ND2_EXPORT int FakeNd2_LiveStrings() { return g_liveStrings; }
FAKE_ND2_EXPORT int FakeNd2_LivePictures() { return g_livePictures; }
FAKE_ND2_EXPORT int FakeNd2_ImageReads() { return g_imageReads; }
FAKE_ND2_EXPORT unsigned FakeNd2_LastSequenceIndex() { return g_lastSequenceIndex; }

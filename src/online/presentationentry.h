#pragma once
// One published presentation as its site describes it. A new record is all
// zero; the caller tells a missing or unpublished entry by that (id 0, empty
// title).
#include <cstdint>
#include <string>
#include <vector>

struct PresentationEntry {
  std::int32_t id = 0;
  std::string title;
  std::string author;
  // The site's text, unchanged.
  std::string creationDateString;
  std::string description;
  std::string dataURL;
  std::string thumbnailURL;
  bool published = false;
  // Megabytes of 10^6 bytes.
  float dataSizeMB = 0.0f;
};

using PresentationEntryList = std::vector<PresentationEntry>;

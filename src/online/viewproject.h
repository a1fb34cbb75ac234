#pragma once
// One published project ("view") as the backend describes it. A new record
// is all zero; the caller tells a missing or unpublished project by that (id
// 0, empty name).
#include <cstdint>
#include <string>
#include <vector>

struct ViewProject {
  std::int32_t id = 0;
  std::string projectName;
  std::string dataURL;
  std::string thumbnailURL;
  // Filled by the host with the Base64 text of the thumbnail it fetched.
  std::string thumbnailData;
  std::string citation;
  // Megabytes of 10^6 bytes.
  float dataSizeMB = 0.0f;
  bool published = false;
};

using ViewProjectList = std::vector<ViewProject>;

#pragma once
// Which table a project's scatter plot shows; the session's world state
// holds the current one as one byte.
#include <cstdint>

namespace MVD {

enum DataSource : std::uint8_t { None = 0, Annotation = 1, MaskStatistics = 2, MaskAnnotation = 3 };

}  // namespace MVD

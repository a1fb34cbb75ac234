#pragma once
// The path type of the file layer. std::filesystem::path keeps Boost out of
// the engine's most widely included headers; on Linux both are byte strings.
#include <filesystem>

namespace VF {
using Path = std::filesystem::path;
}  // namespace VF

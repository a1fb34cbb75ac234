#pragma once
// Build constants shared by the scene code.
#include <glm/vec3.hpp>

namespace Constants {

// Where the attached project stands relative to the main project's default
// place.
inline constexpr glm::vec3 attached_project_offset{1.42f, 0.0f, 0.0f};
// The skeleton proofreading build, which shows its visit counts in the room.
inline constexpr bool swc_proofread_tool = false;

}  // namespace Constants

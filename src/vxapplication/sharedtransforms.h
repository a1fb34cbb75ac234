#pragma once
// How the application compares the matrices it shares with a session and
// turns the session's drone camera into a heading for the local world.
#include <optional>

#include <glm/mat4x4.hpp>

namespace SharedTransforms {

// True when one of the 16 elements compares less or greater: a NaN element
// never counts as a difference.
bool Differs(const glm::mat4& a, const glm::mat4& b);

// Whether a session's matrix can place a project: all 16 elements finite
// and a linear part that is not singular (a zero or flattened matrix would
// make the project vanish, a NaN one spreads to every pose it touches).
bool IsUsablePlacement(const glm::mat4& matrix);

// The world turn (radians about +z) that makes the local view look the way
// the drone camera `drone` looks, given the world transform's matrix
// `world`: the drone's +z axis against the world's -z axis, both taken in
// the horizontal plane. Absent when either axis is vertical (no heading to
// follow) or not finite.
std::optional<float> DroneFollowRotation(const glm::mat4& drone, const glm::mat4& world);

}  // namespace SharedTransforms

#pragma once
// The world state shown between two key frames of the world-state track:
// the earlier key frame's snapshot with its movable items blended towards
// the next one's (transforms on the spline or eased, a turntable turn of the
// project, cut planes, region, opacities, transfer functions and shader
// uniforms). What cannot be blended holds until the next key frame.
#include <memory>

namespace Json {
class Value;
}
namespace StateSync {
class WorldState;
}

// `from` holds until t0, `to` starts at t1, t0 <= t < t1; `before` and
// `after` are the outer neighbours (the key frames themselves at the ends).
// A snapshot whose sections cannot be read makes the primitives throw.
std::unique_ptr<StateSync::WorldState> InterpolateWorldState(int t0, const StateSync::WorldState& from, int t1,
                                                             const StateSync::WorldState& to, int t,
                                                             const StateSync::WorldState& before,
                                                             const StateSync::WorldState& after);

// Member by member of `a`: texts of one to four numbers (blank or comma
// separated) are blended towards `b`'s member of the same name.
std::shared_ptr<Json::Value> InterpolateShaderUniforms(int t0, std::shared_ptr<Json::Value> a, int t1,
                                                       std::shared_ptr<Json::Value> b, int t);

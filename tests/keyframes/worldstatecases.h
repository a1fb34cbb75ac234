/*
 * Fills world states with random content and turns a state into JSON that a separate model of the
 * blend can read. A caller passes its own generator to the fill, which sets the transforms,
 * planes, corners, rotation values and buffer sections; the description then reads these back
 * through the state's getters. A value added on one side therefore needs its counterpart on the
 * other, and in the model, to take part in a comparison.
 */
#pragma once
// World states of random content for the blend between key frames, and
// their description in the form the numpy model of the blend reads
// (scripts/worldstate_model.py); shared by the tests and the benchmarks.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <json/json.h>

#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"

namespace KeyFrameCases {

using StateSync::StateBuffer;
using StateSync::WorldState;
using Colours = std::vector<std::pair<float, glm::vec3>>;
using Opacities = std::vector<std::pair<float, float>>;

// Sixteen numbers in glm's memory order, column by column; the translation is at indexes 12 to 14.
inline Json::Value Matrix(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  const float* p = glm::value_ptr(m);
  for (int i = 0; i < 16; ++i) list.append(p[i]);
  return list;
}

// Works for any glm vector, as the size comes from the type: three numbers for a corner, four for
// a plane.
template <typename V>
Json::Value Vector(const V& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < V::length(); ++i) list.append(v[i]);
  return list;
}

inline std::string Text(const WorldState& state, int section) {
  std::string text;
  state.GetStateBuffer().Get(section, text);
  return text;
}

inline Json::Value Describe(const WorldState& s) {
  Json::Value d;
  d["head"] = Matrix(s.GetHeadTransform(0));
  d["project"] = Matrix(s.GetProjectTransformation());
  d["attached"] = Matrix(s.GetAttachedProjectTransformation());
  d["mesh"] = Matrix(s.GetMeshTransformation());
  d["attachedMesh"] = Matrix(s.GetAttachedMeshTransformation());
  for (int i = 0; i < 10; ++i) d["planes"].append(Vector(s.GetCutplane(i)));
  d["roi"].append(Vector(s.GetROICorner(0)));
  d["roi"].append(Vector(s.GetROICorner(1)));
  d["count"] = s.GetRotationCount();
  d["direction"] = Vector(s.GetRotationDirection());
  d["point"] = Vector(s.GetRotationPoint());
  d["opacity"] = s.GetSurfaceGlobalOpacity();
  Colours colours;
  s.GetStateBuffer().Get(StateBuffer::k_transferFunctionColorsSection, colours);
  // Set to an array explicitly so that a state without colours is written as an empty list; the
  // opacities below get the same treatment.
  d["colours"] = Json::Value(Json::arrayValue);
  for (const auto& [p, c] : colours) {
    // A flat entry of four numbers: position, then the three colour components.
    Json::Value e(Json::arrayValue);
    e.append(p);
    for (int i = 0; i < 3; ++i) e.append(c[i]);
    d["colours"].append(e);
  }
  Opacities opacities;
  s.GetStateBuffer().Get(StateBuffer::k_transferFunctionOpacitySection, opacities);
  d["opacities"] = Json::Value(Json::arrayValue);
  for (const auto& [p, o] : opacities) {
    Json::Value e(Json::arrayValue);
    e.append(p);
    e.append(o);
    d["opacities"].append(e);
  }
  d["uniforms"] = Text(s, StateBuffer::k_shaderUniformsSection);
  d["attachedUniforms"] = Text(s, StateBuffer::k_attachedShaderUniformsSection);
  d["attachedProject"] = Text(s, StateBuffer::k_attachedProjectSection);
  return d;
}

// Applied to a point, the pose scales first, then rotates, then translates. The scale is one
// factor from 0.5 to 2 for all axes, so there is no shear, and the angle stays within 3 radians
// either way, less than half a turn.
inline glm::mat4 RandomPose(std::mt19937& rng) {
  std::uniform_real_distribution<float> any(-1.0f, 1.0f), scale(0.5f, 2.0f);
  // The small z offset keeps three zero draws from giving a zero vector, whose normalisation would
  // yield NaN.
  const glm::vec3 axis = glm::normalize(glm::vec3(any(rng), any(rng), any(rng)) + glm::vec3(0.0f, 0.0f, 0.01f));
  glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(any(rng), any(rng), any(rng)) * 3.0f);
  m = glm::rotate(m, any(rng) * 3.0f, axis);
  return glm::scale(m, glm::vec3(scale(rng)));
}

// The generator advances with each draw, so successive states from one generator differ. Adding,
// removing or moving a draw changes all the content drawn after it for the same seed.
inline void Fill(WorldState& s, std::mt19937& rng, int colourCount, const std::string& uniforms) {
  std::uniform_real_distribution<float> any(-1.0f, 1.0f), unit(0.0f, 1.0f);
  s.Reset();
  s.SetHeadTransform(0, RandomPose(rng));
  s.SetProjectTransformation(RandomPose(rng));
  s.SetAttachedProjectTransformation(RandomPose(rng));
  s.SetMeshTransformation(RandomPose(rng));
  s.SetAttachedMeshTransformation(RandomPose(rng));
  for (int i = 0; i < 10; ++i) {
    const glm::vec3 n = glm::normalize(glm::vec3(any(rng), any(rng), any(rng)));
    s.SetCutplane(i, glm::vec4(n, any(rng)));
  }
  s.SetCutplane(7, glm::vec4(0.0f));  // one plane absent
  // Planes 7 and 8 overwrite their random values and are the same in every filled state, so a
  // blend also meets an absent plane and one equal at both ends.
  s.SetCutplane(8, glm::vec4(0.0f, 0.0f, 1.0f, 0.25f));
  s.SetROICorner(0, glm::vec3(any(rng), any(rng), any(rng)));
  s.SetROICorner(1, glm::vec3(any(rng), any(rng), any(rng)));
  s.SetRotationCount(2);
  // With z fixed at 1 the direction can never be the zero vector.
  s.SetRotationDirection(glm::vec3(any(rng), any(rng), 1.0f));
  s.SetRotationPoint(glm::vec3(any(rng), any(rng), any(rng)));
  s.SetSurfaceGlobalOpacity(unit(rng));
  Colours colours;
  Opacities opacities;
  // Positions are drawn independently and not sorted, and colours and opacities get separate ones.
  // A count of 0 stores two empty lists.
  for (int i = 0; i < colourCount; ++i) {
    colours.emplace_back(unit(rng), glm::vec3(unit(rng), unit(rng), unit(rng)));
    opacities.emplace_back(unit(rng), unit(rng));
  }
  s.GetStateBuffer().Set(StateBuffer::k_transferFunctionColorsSection, colours);
  s.GetStateBuffer().Set(StateBuffer::k_transferFunctionOpacitySection, opacities);
  s.GetStateBuffer().Set(StateBuffer::k_shaderUniformsSection, uniforms);
  s.GetStateBuffer().Set(StateBuffer::k_attachedProjectSection, std::string("second"));
  // Same text as the main uniforms section, so one argument exercises both.
  s.GetStateBuffer().Set(StateBuffer::k_attachedShaderUniformsSection, uniforms);
}

}  // namespace KeyFrameCases

/*
 * Builds the world state shown at a time between two key frames. The result starts as a copy of
 * the earlier state, and the parts that can be blended are then overwritten one by one; whatever
 * is not overwritten stays as copied. Head and project matrices follow a spline through the outer
 * neighbours, while mesh matrices, cut planes, the region's corners, opacities, transfer functions
 * and shader uniforms are eased between the two key frames alone. Matrices pass through
 * KeyFrameTransform on the way, and uniforms through parsed JSON.
 */
#include "keyframes/worldstateinterpolation.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "keyframes/keyframetransform.h"
#include "keyframes/worldstatesnapshot.h"
#include "misc/logging.h"
#include "statesync/worldstate.h"

namespace {

using StateSync::StateBuffer;
using StateSync::WorldState;

// Must stay in step with the function of the same name in keyframetransform.cpp: the matrices are
// blended with that one, the lists, uniforms and turntable with this one, and both have to agree
// on the moment.
float BlendParameter(int t0, int t1, int t) {
  if (t1 == t0) return 0.0f;
  return static_cast<float>(t - t0) / static_cast<float>(t1 - t0);
}

float Smoothstep(float u) { return 3.0f * u * u - 2.0f * u * u * u; }

// The matrices are split into position, rotation and scale, since a blend of their raw elements
// would distort the shape. Only a uniform scale survives the trip; shear or unequal axes in a key
// frame are lost.
glm::mat4 SplineMatrix(int t0, const glm::mat4& from, int t1, const glm::mat4& to, int t, const glm::mat4& before,
                       const glm::mat4& after) {
  return KeyFrameTransformToMatrix(SplineKeyFrameTransform(t0, KeyFrameTransformFromMatrix(from), t1,
                                                           KeyFrameTransformFromMatrix(to), t,
                                                           KeyFrameTransformFromMatrix(before),
                                                           KeyFrameTransformFromMatrix(after)));
}

glm::mat4 EaseMatrix(int t0, const glm::mat4& from, int t1, const glm::mat4& to, int t) {
  return KeyFrameTransformToMatrix(
      EaseKeyFrameTransform(t0, KeyFrameTransformFromMatrix(from), t1, KeyFrameTransformFromMatrix(to), t));
}

// Serves as the test for a value that is set: an all-zero plane, corner or axis counts as absent.
bool AnyNonZero(const glm::vec4& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f || v.w != 0.0f; }
bool AnyNonZero(const glm::vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

// Turns a plane (normal in xyz, distance in w) into a pose: a point on the plane, and the rotation
// that carries (0, 0, 1) to the normal. The normal must have unit length, or neither the point nor
// the acos below fits the plane.
KeyFrameTransform PlaneTransform(const glm::vec4& plane) {
  const glm::vec3 n(plane);
  KeyFrameTransform transform;
  transform.position = plane.w * n;
  if (n != glm::vec3(0.0f, 0.0f, 1.0f)) {
    // About (0, 0, 1) x n; a normal straight down leaves no axis, and the
    // quaternion is not a number (the blend then takes the normal's side).
    const glm::vec3 axis = glm::normalize(glm::vec3(-n.y, n.x, 0.0f));
    // For n = (1, 0, 0) the axis is (0, 1, 0) and the angle acos(0), a quarter turn, which takes z
    // to x.
    transform.rotation = glm::angleAxis(std::acos(n.z), axis);
  }
  return transform;
}

// Eases the two poses and reads a plane back from the result, so the normal swings along an arc
// and keeps its length. Halfway from (0, 0, 1, 2) to (1, 0, 0, 4) the point is (2, 0, 1), the
// normal about (0.707, 0, 0.707) and the distance about 2.12.
glm::vec4 BlendPlane(int t0, const glm::vec4& from, int t1, const glm::vec4& to, int t) {
  const KeyFrameTransform blended = EaseKeyFrameTransform(t0, PlaneTransform(from), t1, PlaneTransform(to), t);
  glm::vec3 normal = blended.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
  // One end pointing straight down is enough to make the whole slerp not a number. The normal then
  // stays on the earlier plane's side of z for the entire blend, and only the distance moves.
  if (std::isnan(blended.rotation.x)) {
    const float z = from.z > 0.0f ? 1.0f : (from.z < 0.0f ? -1.0f : 0.0f);
    normal = glm::vec3(0.0f, 0.0f, z);
  }
  return glm::vec4(normal, glm::dot(normal, blended.position));
}

// Extra turn of the project on its way to the key frame `to`, whose count, axis and centre it
// uses. It expects the linear u, because the angle formula already contains the easing; an eased
// value would be eased twice.
glm::mat4 Turntable(const WorldState& to, float u) {
  const int count = to.GetRotationCount();
  if (count <= 0) return glm::mat4(1.0f);
  const glm::vec3 axis = to.GetRotationDirection();
  // The squared length is tested too, so an infinite axis or one that is not a number never
  // reaches normalize.
  if (!AnyNonZero(axis) || !std::isfinite(glm::dot(axis, axis))) {
    // No axis to turn about: the project travels without turning.
    static bool warned = false;
    // Blends may run for every displayed frame, so the message is printed once per run of the
    // program.
    if (!warned) {
      Print(1, "A key frame asks for %d turns of the project about no axis; the project does not turn.", count);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      warned = true;
    }
    return glm::mat4(1.0f);
  }
  const glm::vec3 centre = to.GetRotationPoint();
  // This is 2 pi (3u^2 - 2u^3) per turn. With count = 2, u = 0.5 gives 2 x 3.14159, one full turn,
  // and u = 1 gives two; whole turns at the end leave the key frame's own pose unchanged.
  const float angle = (18.849556f * u * u - 12.566371f * u * u * u) * static_cast<float>(count);
  // glm multiplies on the right, so a point is first moved by -centre, then turned, then moved
  // back.
  glm::mat4 m = glm::translate(glm::mat4(1.0f), centre);
  m = glm::rotate(m, angle, glm::normalize(axis));
  return glm::translate(m, -centre);
}

template <typename T>
std::vector<T> ListOf(const WorldState& state, int section) {
  std::vector<T> list;
  state.GetStateBuffer().Get(section, list);
  return list;
}

// Wraps InterpolateShaderUniforms for the text form kept in the state buffer. If just one text
// parses, that one's values are written out unblended.
std::string UniformsText(int t0, const std::string& fromText, int t1, const std::string& toText, int t) {
  // A text that does not parse is no value at all.
  const auto parse = [](const std::string& text) -> std::shared_ptr<Json::Value> {
    auto value = std::make_shared<Json::Value>();
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, value.get(), &errors)) return nullptr;
    return value;
  };
  const std::shared_ptr<Json::Value> blended = InterpolateShaderUniforms(t0, parse(fromText), t1, parse(toText), t);
  // Neither key frame has uniforms: the earlier one's text stays.
  if (!blended) return fromText;
  Json::StreamWriterBuilder writer;
  // An empty indentation keeps the JSON on a single line.
  writer["indentation"] = "";
  return Json::writeString(writer, *blended);
}

// Blank- or comma-separated tokens of a uniform's text.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    // Runs of separators yield no empty tokens: "1, 2" gives "1" and "2".
    if (c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r') {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before it collects the next
      // token.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// The standard conversion in the classic locale: the longest number at the
// start, 0 when there is none.
float ToNumber(const std::string& token) {
  std::istringstream in(token);
  in.imbue(std::locale::classic());
  float value = 0.0f;
  // A number too large for a float also fails the extraction and counts as 0.
  if (!(in >> value)) return 0.0f;
  return value;
}

// Gives a member's text, with null as the empty text. Arrays and objects have no text form and
// return false, which makes the caller leave them as they are.
bool MemberText(const Json::Value& value, std::string& text) {
  if (value.isNull()) {
    text.clear();
    return true;
  }
  if (!value.isConvertibleTo(Json::stringValue)) return false;
  text = value.asString();
  return true;
}

}  // namespace

// Blends the members of a towards those of b by name. The names come from a alone, so a member
// found only in b does not appear unless a is null. With a null, b itself is returned and shared,
// not copied; the other results are new values.
std::shared_ptr<Json::Value> InterpolateShaderUniforms(int t0, std::shared_ptr<Json::Value> a, int t1,
                                                       std::shared_ptr<Json::Value> b, int t) {
  if (!a && !b) return nullptr;
  if (!a) return b;
  if (!b) return std::make_shared<Json::Value>(*a);
  auto result = std::make_shared<Json::Value>(*a);
  if (!a->isObject()) return result;
  const float s = Smoothstep(BlendParameter(t0, t1, t));
  const float w = 1.0f - s;
  for (const std::string& name : a->getMemberNames()) {
    std::string ta, tb;
    if (!MemberText((*a)[name], ta)) continue;
    // A member that b lacks becomes empty text, so each of its numbers is blended towards 0.
    if (!b->isObject() || !MemberText(b->get(name, Json::Value()), tb)) tb.clear();
    const std::vector<std::string> tokensA = Tokens(ta);
    const std::size_t k = tokensA.size();
    // Texts of no number or of more than four (a matrix) keep their value.
    if (k < 1 || k > 4) continue;
    const std::vector<std::string> tokensB = Tokens(tb);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // The token count of a decides the length. Halfway, "1 2" and "3 6" give "2 4", while "1 2"
    // and "3" give "2 1". The result is stored as text even where a held a plain number, with the
    // stream's default six significant digits.
    for (std::size_t i = 0; i < k; ++i) {
      const float va = ToNumber(tokensA[i]);
      const float vb = i < tokensB.size() ? ToNumber(tokensB[i]) : 0.0f;
      if (i > 0) out << ' ';
      if (k == 1)
        out << (w * va + s * vb);
      else
        out << (va + (vb - va) * s);
    }
    (*result)[name] = out.str();
  }
  return result;
}

std::unique_ptr<WorldState> InterpolateWorldState(int t0, const WorldState& from, int t1, const WorldState& to, int t,
                                                  const WorldState& before, const WorldState& after) {
  auto result = std::make_unique<WorldState>();
  // Must come before the setters below, which replace parts of this copy; a part skipped by a
  // condition keeps the earlier key frame's value.
  CopyWorldStateSnapshot(from, *result);
  // u drives the turntable, s and w the eased blends done here; the matrix helpers work out their
  // own parameter from the times.
  const float u = BlendParameter(t0, t1, t);
  const float s = Smoothstep(u);
  const float w = 1.0f - s;

  result->SetHeadTransform(0, SplineMatrix(t0, from.GetHeadTransform(0), t1, to.GetHeadTransform(0), t,
                                           before.GetHeadTransform(0), after.GetHeadTransform(0)));
  const glm::mat4 project = SplineMatrix(t0, from.GetProjectTransformation(), t1, to.GetProjectTransformation(), t,
                                         before.GetProjectTransformation(), after.GetProjectTransformation());
  // The turn is multiplied on the right, so it acts in the project's own coordinates, before the
  // project is placed.
  result->SetProjectTransformation(project * Turntable(to, u));
  // The turn under way belongs to `to`, so its settings are reported as soon as the blend has left
  // t0; exactly at t0 the state still carries those of `from`.
  const WorldState& rotationSource = t == t0 ? from : to;
  result->SetRotationCount(rotationSource.GetRotationCount());
  result->SetRotationDirection(rotationSource.GetRotationDirection());
  result->SetRotationPoint(rotationSource.GetRotationPoint());
  result->SetAttachedProjectTransformation(
      SplineMatrix(t0, from.GetAttachedProjectTransformation(), t1, to.GetAttachedProjectTransformation(), t,
                   before.GetAttachedProjectTransformation(), after.GetAttachedProjectTransformation()));
  result->SetMeshTransformation(EaseMatrix(t0, from.GetMeshTransformation(), t1, to.GetMeshTransformation(), t));
  result->SetAttachedMeshTransformation(
      EaseMatrix(t0, from.GetAttachedMeshTransformation(), t1, to.GetAttachedMeshTransformation(), t));

  for (int i = 0; i < 10; ++i) {
    const glm::vec4 a = from.GetCutplane(i), b = to.GetCutplane(i);
    // A plane set in only one of the key frames has nothing to blend with, so the copied value of
    // `from` stays for the whole interval.
    if (AnyNonZero(a) && AnyNonZero(b)) result->SetCutplane(i, BlendPlane(t0, a, t1, b, t));
  }

  const glm::vec3 fromLow = from.GetROICorner(0), fromHigh = from.GetROICorner(1);
  const glm::vec3 toLow = to.GetROICorner(0), toHigh = to.GetROICorner(1);
  // One corner may lie at the origin, so a region counts as set when either of its corners is not
  // zero.
  if ((AnyNonZero(fromLow) || AnyNonZero(fromHigh)) && (AnyNonZero(toLow) || AnyNonZero(toHigh))) {
    result->SetROICorner(0, EaseVec3(t0, fromLow, t1, toLow, t));
    result->SetROICorner(1, EaseVec3(t0, fromHigh, t1, toHigh, t));
  }

  result->SetSurfaceGlobalOpacity(w * from.GetSurfaceGlobalOpacity() + s * to.GetSurfaceGlobalOpacity());

  using Colour = std::pair<float, glm::vec3>;
  using Opacity = std::pair<float, float>;
  {
    // Points are paired by index, not by position. With 3 points in a and 5 in b, the first three
    // are blended and the last two are taken from b unchanged for the entire blend.
    const auto a = ListOf<Colour>(from, StateBuffer::k_transferFunctionColorsSection);
    const auto b = ListOf<Colour>(to, StateBuffer::k_transferFunctionColorsSection);
    std::vector<Colour> blended;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
      blended.emplace_back(s * b[i].first + w * a[i].first, a[i].second + s * (b[i].second - a[i].second));
    const auto& longer = a.size() > b.size() ? a : b;
    for (std::size_t i = common; i < longer.size(); ++i) blended.push_back(longer[i]);
    result->GetStateBuffer().Set(StateBuffer::k_transferFunctionColorsSection, blended);
  }
  {
    // Same pairing as for the colours, with two floats to blend in each point.
    const auto a = ListOf<Opacity>(from, StateBuffer::k_transferFunctionOpacitySection);
    const auto b = ListOf<Opacity>(to, StateBuffer::k_transferFunctionOpacitySection);
    std::vector<Opacity> blended;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
      blended.emplace_back(s * b[i].first + w * a[i].first, s * b[i].second + w * a[i].second);
    const auto& longer = a.size() > b.size() ? a : b;
    for (std::size_t i = common; i < longer.size(); ++i) blended.push_back(longer[i]);
    result->GetStateBuffer().Set(StateBuffer::k_transferFunctionOpacitySection, blended);
  }

  const auto text = [](const WorldState& state, int section) {
    std::string value;
    state.GetStateBuffer().Get(section, value);
    return value;
  };
  result->GetStateBuffer().Set(StateBuffer::k_shaderUniformsSection,
                               UniformsText(t0, text(from, StateBuffer::k_shaderUniformsSection), t1,
                                            text(to, StateBuffer::k_shaderUniformsSection), t));
  // Asks the result, which still holds the attached project copied from `from`; without one, the
  // attached uniforms stay as copied.
  if (!text(*result, StateBuffer::k_attachedProjectSection).empty()) {
    result->GetStateBuffer().Set(StateBuffer::k_attachedShaderUniformsSection,
                                 UniformsText(t0, text(from, StateBuffer::k_attachedShaderUniformsSection), t1,
                                              text(to, StateBuffer::k_attachedShaderUniformsSection), t));
  }
  // Tag opacities, arrows, boxes and labels are the earlier key frame's: the
  // copied state buffer holds them as they were.
  result->SetReceivedUpdate(true);
  return result;
}

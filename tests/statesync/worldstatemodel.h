/*
 * Moves world-state bytes between the JSON of the Python model and the C++ buffers, so that tests
 * can compare both sides as plain strings or lists of offsets. Requests go out through one script
 * call, and hex in the replies is turned back into bytes. Input can enter a buffer through a
 * section's typed value, where a switch on the section number picks the C++ type. The readers at
 * the end copy a buffer's or world's contents out, so a result stays as taken when the source
 * changes later.
 */
#pragma once
// What the world-state tests share: the independent model
// (scripts/worldstate_model.py) and the value type of each section, so
// that a section's bytes can be taken through the typed Get and Set.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"
#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vfserialisationraster.h"
#include "vrwidgets/vfserialisationwhiteboard.h"

namespace WorldStateModel {

inline Json::Value Ask(const std::string& command, const Json::Value& request = Json::Value(Json::objectValue)) {
  return TestSupport::RunScriptOracle("worldstate_model.py", command, request);
}

// A JSON null converts to an empty string here, so a key absent from the reply reads as no bytes
// rather than as an error.
inline std::string Bytes(const Json::Value& hex) { return TestSupport::HexToBytes(hex.asString()); }

// Lower-case hex without separators, as the model writes bytes.
inline std::string Hex(const std::string& bytes) {
  static const char* const k_digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // The cast matters where char is signed: byte 0xA7 would be negative and index before the
    // table. As 167 it gives 167 >> 4 = 10, 'a', then 167 & 15 = 7, '7'.
    hex += k_digits[static_cast<unsigned char>(c) >> 4];
    hex += k_digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// Calls `f(T{})` with the value type of `section`.
template <typename F>
void WithSectionType(int section, F&& f) {
  using Strings = std::vector<std::string>;
  // Each type has to be one that the buffer's Get and Set accept for that section. All the
  // branches are compiled whatever the number, so `f` must be callable with every type listed, as
  // a generic lambda is.
  switch (section) {
    case 0: case 1: case 2: case 3: case 21: case 24: case 29: f(std::string()); break;
    case 4: case 5: case 6: case 11: case 12: case 26: f(Strings()); break;
    case 7: f(std::vector<CountingPointManager::ColorPoint>()); break;
    case 8: f(std::map<int, int>()); break;
    case 9: f(std::vector<DecoratorToolManager::Arrow>()); break;
    case 10: f(std::vector<DecoratorToolManager::Box>()); break;
    case 13: f(std::vector<WhiteboardStroke>()); break;
    case 14: f(std::vector<MeasuringToolManager::AngleAnchor>()); break;
    case 15: f(std::vector<std::vector<MeasuringToolManager::Anchor>>()); break;
    case 16: f(std::map<std::string, float>()); break;
    case 17: f(std::vector<MaskStroke>()); break;
    case 18: f(std::vector<std::pair<float, glm::vec3>>()); break;
    case 19: f(std::vector<std::pair<float, float>>()); break;
    case 20: f(std::map<std::string, glm::mat4>()); break;
    case 22: case 23: f(Raster()); break;
    case 25: f(std::map<int, OnionTrackingManager::OnionPointSeries>()); break;
    case 27: f(std::vector<DrawingManager::DrawingNode>()); break;
    case 28: f(std::vector<LabelManager::PlacedLabelInfo>()); break;
    case 30: f(std::vector<std::pair<std::uint16_t, std::uint32_t>>()); break;
    // An unlisted number leaves `f` uncalled, which SetTyped reports as false.
    default: break;
  }
}

// Decodes `bytes` as the value of `section` (through a scratch buffer's
// Get) and sets that value into `target` with the typed Set.
inline bool SetTyped(StateSync::StateBuffer& target, int section, const std::string& bytes) {
  // Stays false for an unlisted section or when Get fails, and `target` is not touched in either
  // case; otherwise it is the result of Set.
  bool done = false;
  WithSectionType(section, [&](auto empty) {
    StateSync::StateBuffer scratch;
    scratch.SetBytes(section, bytes);
    auto value = empty;
    if (scratch.Get(section, value)) done = target.Set(section, value);
  });
  return done;
}

inline std::vector<std::uint64_t> Starts(const Json::Value& list) {
  std::vector<std::uint64_t> starts;
  // A null or empty list gives an empty vector; a negative number makes asUInt64 throw.
  for (const Json::Value& s : list) starts.push_back(s.asUInt64());
  return starts;
}

inline std::vector<std::uint64_t> Starts(const StateSync::StateBuffer& buffer) {
  return std::vector<std::uint64_t>(buffer.GetStarts().begin(), buffer.GetStarts().end());
}

inline std::string Content(const StateSync::StateBuffer& buffer) {
  const VF::FileHandle& content = buffer.GetContent();
  // The explicit length keeps zero bytes, at which a plain C string would end.
  return std::string(content.GetPointerConst(), content.GetSize());
}

inline std::string GlobalBytes(const StateSync::WorldState& world) {
  return std::string(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
}

inline VF::FileHandle MemoryOf(const std::string& bytes) {
  auto* file = new VF::MemoryFileAppenable();
  VF::FileHandle handle(file, VF::Path());
  if (!bytes.empty()) handle.Write(bytes.data(), bytes.size());
  // Writing moves the position to the end, so without this a reader would start after the data.
  handle.Seek(0);
  return handle;
}

inline std::string Written(const StateSync::WorldState& world) {
  VF::FileHandle out(new VF::MemoryFileAppenable(), VF::Path());
  world.Write(out);
  // Taken by pointer and size, not by reading from the current position, so no rewind is needed
  // after Write.
  return std::string(out.GetPointerConst(), out.GetSize());
}

}  // namespace WorldStateModel

#pragma once
// The variable-size items of the shared world state, one section each, held
// as the bytes of their stream form (the serialisation primitives): what a
// session sends and what a recording keeps. Set encodes a value; Get
// decodes a section into the caller's value and leaves it untouched for a
// section never set. A section whose bytes do not decode makes Get throw
// the primitive's std::runtime_error. Frame thread only.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace StateSync {

class StateBuffer {
 public:
  static constexpr int k_sectionCount = 31;
  static constexpr int k_userSlots = 32;
  // The sections in use; their value types are the shared annotation and
  // user records.
  static constexpr int k_userGeometrySection = 6;      // 32 strings, one per user slot
  static constexpr int k_countingPointsSection = 7;    // list of CountingPointManager::ColorPoint
  static constexpr int k_countingColorMapSection = 8;  // map int32 -> int32
  static constexpr int k_arrowDecorationsSection = 9;   // list of DecoratorToolManager::Arrow
  static constexpr int k_boxDecorationsSection = 10;    // list of DecoratorToolManager::Box
  static constexpr int k_angleMeasurementsSection = 14;  // list of MeasuringToolManager::AngleAnchor
  static constexpr int k_lengthMeasurementsSection = 15;  // list of lists of MeasuringToolManager::Anchor
  static constexpr int k_multiTrackingSeriesSection = 25;  // map int32 -> OnionTrackingManager::OnionPointSeries
  static constexpr int k_drawingPointsSection = 27;     // 32 DrawingManager::DrawingNode, one per user slot
  static constexpr int k_labelsSection = 28;             // list of LabelManager::PlacedLabelInfo

  // The per-slot text lists (tool names, user geometry, names,
  // affiliations, avatar addresses) start as 32 empty strings.
  StateBuffer() {
    const std::vector<std::string> slots(k_userSlots);
    for (const int section : {4, 5, k_userGeometrySection, 11, 12, 26}) Set(section, slots);
  }

  template <typename T>
  void Set(int section, const T& value) {
    if (!Holds(section)) return;
    auto* memory = new VF::MemoryFileAppenable();
    const VF::FileHandle stream(memory, VF::Path());
    VFSerialisation::Write(stream, value);
    m_sections[static_cast<std::size_t>(section)] = std::string(memory->GetPointerConst(), memory->GetSize());
  }
  template <typename T>
  void Get(int section, T& value) const {
    const std::string* bytes = Bytes(section);
    if (bytes == nullptr) return;
    const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes->data(), bytes->size()), VF::Path());
    T decoded{};
    VFSerialisation::Read(stream, decoded);
    value = std::move(decoded);
  }

  // A section's bytes as a session or a recording delivered them.
  void SetBytes(int section, std::string bytes) {
    if (Holds(section)) m_sections[static_cast<std::size_t>(section)] = std::move(bytes);
  }
  // Null for a section never set.
  const std::string* Bytes(int section) const {
    if (!Holds(section)) return nullptr;
    const auto& held = m_sections[static_cast<std::size_t>(section)];
    return held ? &*held : nullptr;
  }

 private:
  static bool Holds(int section) { return section >= 0 && section < k_sectionCount; }

  std::array<std::optional<std::string>, k_sectionCount> m_sections;
};

}  // namespace StateSync

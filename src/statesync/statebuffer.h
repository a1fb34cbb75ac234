#pragma once
// The variable-size items of the shared world state: 31 sections back to
// back in one in-memory file, each holding one value in its stream form
// (the serialisation primitives), with the 31 byte offsets where they
// start. Section i runs from its start to the start of section i + 1, the
// last one to the end of the content. Setting a section of another size
// moves only the bytes behind it.
//
// Set encodes a value into a section; Get decodes a present section into
// the caller's value (a section is absent only when a stored buffer of an
// older layout did not have it) and leaves the value untouched otherwise.
// A section whose bytes do not decode makes Get throw the primitive's
// std::runtime_error, the value untouched. Both refuse a section outside
// 0-30.
//
// Copy construction duplicates the content; copy assignment copies the
// starts and shares the other's content file, as world states that share
// their storage expect. One thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace StateSync {

class StateBuffer {
 public:
  static constexpr int k_sectionCount = 31;
  static constexpr int k_userSlots = 32;

  // The sections, by the item that writes each, with their value types.
  static constexpr int k_openedProjectSection = 0;            // string
  static constexpr int k_attachedProjectSection = 1;          // string
  static constexpr int k_shaderUniformsSection = 2;           // string
  static constexpr int k_attachedShaderUniformsSection = 3;   // string
  static constexpr int k_firstToolNamesSection = 4;           // 32 strings, one per user slot (left hand)
  static constexpr int k_secondToolNamesSection = 5;          // 32 strings, one per user slot (right hand)
  static constexpr int k_userGeometrySection = 6;             // 32 strings, one per user slot
  static constexpr int k_countingPointsSection = 7;           // list of CountingPointManager::ColorPoint
  static constexpr int k_countingColorMapSection = 8;         // map int32 -> int32
  static constexpr int k_arrowDecorationsSection = 9;         // list of DecoratorToolManager::Arrow
  static constexpr int k_boxDecorationsSection = 10;          // list of DecoratorToolManager::Box
  static constexpr int k_userNamesSection = 11;               // 32 strings, one per user slot
  static constexpr int k_userAffiliationsSection = 12;        // 32 strings, one per user slot
  static constexpr int k_whiteboardStrokesSection = 13;       // list of WhiteboardStroke
  static constexpr int k_angleMeasurementsSection = 14;       // list of MeasuringToolManager::AngleAnchor
  static constexpr int k_lengthMeasurementsSection = 15;      // list of lists of MeasuringToolManager::Anchor
  static constexpr int k_surfaceTagOpacitiesSection = 16;     // map string -> float
  static constexpr int k_maskStrokesSection = 17;             // list of MaskStroke
  static constexpr int k_transferFunctionColorsSection = 18;  // list of (float, vec3)
  static constexpr int k_transferFunctionOpacitySection = 19;  // list of (float, float)
  static constexpr int k_independentMeshTransformsSection = 20;  // map string -> mat4
  static constexpr int k_paletteHashSection = 21;             // string
  static constexpr int k_paletteRasterSection = 22;           // Raster
  static constexpr int k_attachedPaletteRasterSection = 23;   // Raster
  static constexpr int k_attachedPaletteHashSection = 24;     // string
  static constexpr int k_multiTrackingSeriesSection = 25;     // map int32 -> OnionTrackingManager::OnionPointSeries
  static constexpr int k_userAvatarURLsSection = 26;          // 32 strings, one per user slot
  static constexpr int k_drawingPointsSection = 27;           // 32 DrawingManager::DrawingNode, one per user slot
  static constexpr int k_labelsSection = 28;                  // list of LabelManager::PlacedLabelInfo
  static constexpr int k_selectedMeshSection = 29;            // string
  static constexpr int k_maskIdTexelPairsSection = 30;        // list of (uint16, uint32)

  // Every section with its initial value: empty strings, lists and maps,
  // 32 empty strings per slot list, empty rasters, 32 zero drawing nodes.
  StateBuffer();
  StateBuffer(const StateBuffer& other);
  StateBuffer& operator=(const StateBuffer& other);
  StateBuffer(StateBuffer&&) noexcept = default;
  StateBuffer& operator=(StateBuffer&&) noexcept = default;

  // False, with nothing written, for a section outside 0-30. The value
  // types are those of the section list above; the caller includes the
  // record's codec.
  template <typename T>
  bool Set(int section, const T& value) {
    if (!Holds(section)) return false;
    auto* memory = new VF::MemoryFileAppenable();
    const VF::FileHandle stream(memory, VF::Path());
    VFSerialisation::Write(stream, value);
    return Replace(section, memory->GetPointerConst(), memory->GetSize());
  }
  // True when the section was present and decoded into `value`.
  template <typename T>
  bool Get(int section, T& value) const {
    const std::optional<std::pair<std::size_t, std::size_t>> extent = Extent(section);
    if (!extent) return false;
    const VF::FileHandle stream(new VF::MemoryFileNoCopy(Content() + extent->first, extent->second), VF::Path());
    T decoded{};
    VFSerialisation::Read(stream, decoded);
    value = std::move(decoded);
    return true;
  }
  bool IsPresent(int section) const { return Extent(section).has_value(); }

  // A section's bytes as a server or a recording delivered them, without
  // decoding.
  bool SetBytes(int section, const std::string& bytes) {
    return Holds(section) && Replace(section, bytes.data(), bytes.size());
  }
  // Empty for an absent section or one outside 0-30.
  std::optional<std::string> Bytes(int section) const;

  const std::array<std::uint64_t, k_sectionCount>& GetStarts() const { return m_starts; }
  // The content file (shared by the buffers assigned from this one).
  const VF::FileHandle& GetContent() const { return m_content; }

  // Reads the serialised form: uint64 section count c, c uint64 starts,
  // uint64 content length L, L content bytes. Sections from c on are
  // absent. A count above 31 (a newer layout) logs the refusal and its
  // trailer and leaves the stream after the count; a count of 0, starts
  // that decrease or lie beyond L, or an L beyond what the stream holds are
  // refused too. A refused buffer keeps its content. Returns the refusal's
  // reason, empty when the buffer was read. A short read of the starts
  // throws the primitive's error.
  std::string ReadFrom(const VF::FileHandle& stream);
  void WriteTo(VF::FileHandle& stream) const;

  static bool Holds(int section) { return section >= 0 && section < k_sectionCount; }

 private:
  // Puts `size` bytes at section `section`'s start in place of its old
  // bytes, moving the sections behind it. False when the starts do not fit
  // the content (a shared content changed under this buffer's starts).
  bool Replace(int section, const char* bytes, std::size_t size);
  // The section's start and length when it is present and lies within the
  // content.
  std::optional<std::pair<std::size_t, std::size_t>> Extent(int section) const;
  const char* Content() const { return m_content.GetPointerConst(); }
  VF::MemoryFileAppenable& ContentFile() const;
  // Puts the sections that a buffer of an older layout lacks behind its
  // last one, each as a built buffer holds it.
  void AppendMissingSections();

  std::array<std::uint64_t, k_sectionCount> m_starts{};
  VF::FileHandle m_content;
  // Read from a stream of fewer sections, none set since.
  bool m_lacksSections = false;
};

}  // namespace StateSync

namespace VFSerialisation {

// The serialised state buffer. Reading follows StateBuffer::ReadFrom; a
// refusal other than a newer layout's (which only logs, as a peer of a
// newer version expects) throws std::runtime_error with its reason.
template <>
struct Codec<StateSync::StateBuffer> {
  static constexpr std::size_t k_minEncodedSize = 16;
  static void Write(WriteContext& context, const StateSync::StateBuffer& value) { value.WriteTo(context.file); }
  VOXMIRA_API static void Read(const VF::FileHandle& file, StateSync::StateBuffer& value);
};

}  // namespace VFSerialisation

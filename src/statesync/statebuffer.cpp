/*
 * Keeps 31 encoded values back to back in one memory file and finds each by its start offset. The
 * templates Set and Get encode and decode, while the code here handles raw bytes: Replace splices
 * a value in and shifts the starts behind it, and Extent turns a section number into an offset and
 * length, or reports it absent. Each buffer has its own starts, but assignment shares the content
 * file. ReadFrom and WriteTo carry the whole buffer through a stream, and the codec at the end
 * turns refusals into exceptions.
 */
#include "statesync/statebuffer.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"
#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "misc/logging.h"
#include "vfframework/vfserialisationraster.h"
#include "vrwidgets/vfserialisationwhiteboard.h"

namespace StateSync {
namespace {

// Where the refusal of a newer layout points, as peers and support know it.
constexpr const char* k_worldStateHeader = "statesync/worldstate.h";
constexpr int k_newerLayoutLine = 677;

VF::FileHandle NewContent() { return VF::FileHandle(new VF::MemoryFileAppenable(), VF::Path()); }

}  // namespace

// All starts are 0 and the content is empty here, so each Set inserts at a zero-length place and
// pushes the starts of all later sections. Once section 0 has taken n bytes, starts 1 to 30 all
// read n.
StateBuffer::StateBuffer() : m_content(NewContent()) {
  const std::vector<std::string> slots(k_userSlots);
  const std::string none;
  // The sections are set in this order, 24 before 23, so that building
  // already moves a section's followers once.
  Set(k_openedProjectSection, none);
  Set(k_attachedProjectSection, none);
  Set(k_shaderUniformsSection, none);
  Set(k_attachedShaderUniformsSection, none);
  Set(k_firstToolNamesSection, slots);
  Set(k_secondToolNamesSection, slots);
  Set(k_userGeometrySection, slots);
  Set(k_countingPointsSection, std::vector<CountingPointManager::ColorPoint>());
  Set(k_countingColorMapSection, std::map<int, int>());
  Set(k_arrowDecorationsSection, std::vector<DecoratorToolManager::Arrow>());
  Set(k_boxDecorationsSection, std::vector<DecoratorToolManager::Box>());
  Set(k_userNamesSection, slots);
  Set(k_userAffiliationsSection, slots);
  Set(k_whiteboardStrokesSection, std::vector<WhiteboardStroke>());
  Set(k_angleMeasurementsSection, std::vector<MeasuringToolManager::AngleAnchor>());
  Set(k_lengthMeasurementsSection, std::vector<std::vector<MeasuringToolManager::Anchor>>());
  Set(k_surfaceTagOpacitiesSection, std::map<std::string, float>());
  Set(k_maskStrokesSection, std::vector<MaskStroke>());
  Set(k_transferFunctionColorsSection, std::vector<std::pair<float, glm::vec3>>());
  Set(k_transferFunctionOpacitySection, std::vector<std::pair<float, float>>());
  Set(k_independentMeshTransformsSection, std::map<std::string, glm::mat4>());
  Set(k_paletteHashSection, none);
  Set(k_paletteRasterSection, Raster());
  Set(k_attachedPaletteHashSection, none);
  // Section 24 already sits at the start that 23 shares with it. If it took 4 bytes at 100 and
  // this raster takes 12, those 4 bytes move to 112 and the starts from 25 on go from 104 to 116.
  Set(k_attachedPaletteRasterSection, Raster());
  Set(k_multiTrackingSeriesSection, std::map<int, OnionTrackingManager::OnionPointSeries>());
  Set(k_userAvatarURLsSection, slots);
  Set(k_drawingPointsSection, std::vector<DrawingManager::DrawingNode>(k_userSlots));
  Set(k_labelsSection, std::vector<LabelManager::PlacedLabelInfo>());
  Set(k_selectedMeshSection, none);
  Set(k_maskIdTexelPairsSection, std::vector<std::pair<std::uint16_t, std::uint32_t>>());
}

StateBuffer::StateBuffer(const StateBuffer& other)
    : m_starts(other.m_starts), m_content(NewContent()), m_lacksSections(other.m_lacksSections) {
  // The bytes land at the same offsets in the copy's own file, which is why the starts can be
  // copied unchanged.
  const std::size_t size = other.m_content.GetSize();
  if (size != 0 && !ContentFile().Write(other.Content(), size)) {
    throw std::runtime_error("Out of memory copying a StateBuffer");
  }
}

StateBuffer& StateBuffer::operator=(const StateBuffer& other) {
  m_starts = other.m_starts;
  // From here on a write through either buffer changes the bytes both see but moves only the
  // writer's starts. Extent and Replace therefore check the starts against the content size.
  m_content = other.m_content;
  m_lacksSections = other.m_lacksSections;
  return *this;
}

VF::MemoryFileAppenable& StateBuffer::ContentFile() const {
  // The cast holds because m_content comes from NewContent or from another StateBuffer; another
  // kind of file must not be put there.
  return *static_cast<VF::MemoryFileAppenable*>(m_content.GetFile().get());
}

std::optional<std::pair<std::size_t, std::size_t>> StateBuffer::Extent(int section) const {
  if (!Holds(section)) return std::nullopt;
  const std::size_t size = m_content.GetSize();
  const auto index = static_cast<std::size_t>(section);
  const std::uint64_t start = m_starts[index];
  // The sections that a buffer of an older layout lacks start where its
  // last one does, every one of them: that trailing run is absent, and the
  // last section it had runs to the end of the content. (Every real value
  // takes at least 4 bytes, so only bytes set raw make an empty section
  // elsewhere; the section behind one stays present.)
  bool restAtStart = true;
  for (std::size_t i = index + 1; i < static_cast<std::size_t>(k_sectionCount) && restAtStart; ++i) {
    restAtStart = m_starts[i] == start;
  }
  // Take a buffer read with 29 sections, starts 27 to 30 at 850, 900, 900, 900, and 1000 content
  // bytes. Section 28 differs from 27, so it is present and runs from 900 to 1000; 29 and 30 equal
  // the start before them and are absent.
  const bool trailingRun = section > 0 && start == m_starts[index - 1] && restAtStart;
  const bool present = section == 0 ? size > start : !trailingRun;
  if (!present) return std::nullopt;
  const std::uint64_t end = restAtStart ? size : m_starts[index + 1];
  if (start > end || end > size) return std::nullopt;
  return std::make_pair(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::optional<std::string> StateBuffer::Bytes(int section) const {
  const auto extent = Extent(section);
  if (!extent) return std::nullopt;
  return std::string(Content() + extent->first, extent->second);
}

void StateBuffer::AppendMissingSections() {
  m_lacksSections = false;
  // Walks back from the end over absent sections: with 0 to 28 present, first goes from 31 to 29,
  // and sections 29 and 30 are added.
  int first = k_sectionCount;
  while (first > 1 && !IsPresent(first - 1)) --first;
  if (first == k_sectionCount) return;
  const StateBuffer built;
  VF::MemoryFileAppenable& file = ContentFile();
  for (int i = first; i < k_sectionCount; ++i) {
    const std::string value = *built.Bytes(i);
    // Taken before the write, while the content size is still the place where this value will
    // begin.
    m_starts[static_cast<std::size_t>(i)] = file.GetSize();
    file.Seek(file.GetSize());
    file.Write(value.data(), value.size());
  }
}

// The caller's bytes must not lie in this buffer's own content: growing may move the storage, and
// moving the tail may overwrite them before the final copy.
bool StateBuffer::Replace(int section, const char* bytes, std::size_t size) {
  // A buffer of an older layout gets the sections it lacks, as built,
  // behind its last one: written in place, a newer section would take that
  // one's bytes.
  if (m_lacksSections && !IsPresent(section)) AppendMissingSections();
  VF::MemoryFileAppenable& file = ContentFile();
  const std::size_t index = static_cast<std::size_t>(section);
  const std::size_t contentSize = file.GetSize();
  const std::uint64_t start = m_starts[index];
  const bool last = section + 1 == k_sectionCount;
  const std::uint64_t next = last ? contentSize : m_starts[index + 1];
  if (start > next || next > contentSize) return false;
  const std::size_t oldSize = static_cast<std::size_t>(next - start);
  if (last) {
    // Nothing follows: the content ends with this value.
    file.Seek(static_cast<std::size_t>(start));
    if (size != 0 && !file.Write(bytes, size)) return false;
    // Cuts off what a shorter value leaves over: with start 500, content 600 and 40 new bytes, the
    // file ends at 540.
    file.Truncate(static_cast<std::size_t>(start) + size);
    return true;
  }
  const std::size_t tail = contentSize - static_cast<std::size_t>(next);
  if (size != oldSize) {
    if (size > oldSize) {
      // Grow first: the storage may move, so the tail is moved only once
      // it has its final address.
      const std::vector<char> room(size - oldSize, 0);
      file.Seek(contentSize);
      if (!file.Write(room.data(), room.size())) return false;
    }
    char* data = file.GetPointer();
    // Source and target may overlap, hence memmove. With start 100, old end 110 and content 200, a
    // 16-byte value moves 90 bytes from 110 to 116; a 4-byte one moves them to 104, and the file
    // is then cut to 194. Cutting first would lose the end of the tail.
    std::memmove(data + start + size, data + next, tail);
    if (size < oldSize) file.Truncate(contentSize - (oldSize - size));
    for (std::size_t i = index + 1; i < static_cast<std::size_t>(k_sectionCount); ++i) {
      // Adding before subtracting keeps the unsigned sum from wrapping on the way when the section
      // shrinks.
      m_starts[i] = m_starts[i] + size - oldSize;
    }
  }
  if (size != 0) std::memcpy(file.GetPointer() + start, bytes, size);
  return true;
}

// The field order must match ReadFrom. With 31 starts, 264 bytes (8 + 31 * 8 + 8) come before the
// content.
void StateBuffer::WriteTo(VF::FileHandle& stream) const {
  VFSerialisation::WriteUInt64(stream, k_sectionCount);
  for (const std::uint64_t start : m_starts) VFSerialisation::WriteUInt64(stream, start);
  const std::size_t size = m_content.GetSize();
  VFSerialisation::WriteUInt64(stream, size);
  if (size != 0 && !stream.Write(Content(), size)) VFSerialisation::ThrowIOError("WriteByte", 62);
}

// The stream is parsed and checked in locals first, so a refusal by one of the checks leaves
// starts and content as they were.
std::string StateBuffer::ReadFrom(const VF::FileHandle& stream) {
  std::uint64_t count = 0;
  VFSerialisation::ReadUInt64(stream, count);
  if (count > static_cast<std::uint64_t>(k_sectionCount)) {
    Print(2, "Cannot read this WorldState, which is from a newer version of Voxmira");
    PrintFunc("File:%s\nline:%d\n", k_worldStateHeader, k_newerLayoutLine);
    return "the state buffer has " + std::to_string(count) + " sections, more than this version's 31";
  }
  // The code below indexes starts[count - 1], which a count of 0 would put out of range.
  if (count == 0) return "the state buffer has no sections";
  std::array<std::uint64_t, k_sectionCount> starts{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(k_sectionCount); ++i) {
    if (i < count) {
      VFSerialisation::ReadUInt64(stream, starts[i]);
      if (i > 0 && starts[i] < starts[i - 1]) {
        return "section " + std::to_string(i) + " of the state buffer starts at " + std::to_string(starts[i]) +
               ", before section " + std::to_string(i - 1) + " at " + std::to_string(starts[i - 1]);
      }
    } else {
      // Forms the trailing run that Extent reads as absent: with a count of 29, starts 29 and 30
      // become copies of start 28.
      starts[i] = starts[count - 1];
    }
  }
  std::uint64_t length = 0;
  VFSerialisation::ReadUInt64(stream, length);
  // Checked before the allocation below, so that a wrong length in the stream does not ask for
  // that much memory.
  if (!stream.CanHold(static_cast<std::size_t>(length))) {
    return "the state buffer's content of " + std::to_string(length) + " bytes runs past the end of the stream";
  }
  // The starts do not decrease, so checking the last stored one covers them all.
  if (starts[count - 1] > length) {
    return "section " + std::to_string(count - 1) + " of the state buffer starts at " +
           std::to_string(starts[count - 1]) + ", beyond its content of " + std::to_string(length) + " bytes";
  }
  std::vector<char> content(static_cast<std::size_t>(length));
  if (length != 0 && !stream.Read(content.data(), content.size())) {
    return "the state buffer's content of " + std::to_string(length) + " bytes runs past the end of the stream";
  }
  // Into the content file itself, which buffers assigned from this one
  // share.
  VF::MemoryFileAppenable& file = ContentFile();
  file.Seek(0);
  if (!content.empty() && !file.Write(content.data(), content.size())) return "out of memory";
  file.Truncate(content.size());
  m_starts = starts;
  // Tells Replace to append the absent sections before it writes one of them.
  m_lacksSections = count < static_cast<std::uint64_t>(k_sectionCount);
  return {};
}

}  // namespace StateSync

namespace VFSerialisation {

void Codec<StateSync::StateBuffer>::Read(const VF::FileHandle& file, StateSync::StateBuffer& value) {
  const std::uint64_t before = file.Tell();
  std::uint64_t count = 0;
  {
    // Peek at the count: a newer layout's refusal is logged and not thrown.
    VFSerialisation::ReadUInt64(file, count);
    file.Seek(static_cast<std::size_t>(before));
  }
  const std::string reason = value.ReadFrom(file);
  // With a count of 32, ReadFrom has logged the refusal and the reason is dropped here; the stream
  // stands 8 bytes past its old position and the value is unchanged. A count of 0 throws.
  if (!reason.empty() && count <= static_cast<std::uint64_t>(StateSync::StateBuffer::k_sectionCount)) {
    throw std::runtime_error("Cannot read this WorldState: " + reason);
  }
}

}  // namespace VFSerialisation

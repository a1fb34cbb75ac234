/*
 * Reads and writes a narration record as one run of sections without tags, so Read and Write must
 * visit them in the same order. The header comes first because its formatVersion selects the
 * layout row that says which later sections exist. Counts and blob lengths taken from the stream
 * are checked against the bytes remaining before memory is reserved for them. Index entries hold
 * world-state snapshots, which CopySnapshot duplicates whenever an entry is copied.
 */
#include "narration/narrationfile.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "narration/narrationfile_layout.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace {

using NarrationLayout::IndexForm;

// The fewest bytes a stored index entry takes (time, the smallest
// snapshot's buffer header, offset), a stroke (its node count) and a node.
constexpr std::size_t k_minEntrySize = 8 + 16 + 8;
// An empty stroke is just its node count, so four bytes is the least a stroke can take.
constexpr std::size_t k_minStrokeSize = 4;
constexpr std::size_t k_nodeSize = 50;

VF::FileHandle Growable() { return VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()); }

[[noreturn]] void Refuse(const std::string& reason) { throw std::runtime_error("IO Error. " + reason); }

// Rebuilds the destination from scratch, giving it a state buffer and image bytes of its own. The
// reset comes first because a source without global state bytes skips the memcpy, and the
// destination must then not keep its earlier ones. A source without a valid image yields a
// zero-length one under the same name.
void CopySnapshot(const StateSync::WorldState& from, StateSync::WorldState& to) {
  to.Reset();
  if (const char* bytes = from.GetGlobalStateBytes()) {
    std::memcpy(to.GetWritableGlobalStateBytes(), bytes, StateSync::WorldState::k_globalStateSize);
  }
  to.GetStateBuffer() = StateSync::StateBuffer(from.GetStateBuffer());
  const VF::FileHandle& image = from.GetSupplementalImage();
  const std::string bytes = image.Valid() ? image.ReadWhole() : std::string();
  to.SetSupplementalImage(from.GetSupplementalImageName(),
                          VF::FileHandle(std::make_shared<VF::MemoryFile>(bytes.data(), bytes.size()), VF::Path()));
  to.SetHasSnapshot(from.GetHasSnapshot());
}

void ReadStrokes(const VF::FileHandle& stream, std::vector<std::vector<DrawingManager::DrawingNode>>& strokes) {
  // The bound is what makes the reserve below harmless: with 100 bytes left, at most 25 strokes
  // are accepted, and for each stroke's nodes at most two.
  const std::size_t strokeCount = NarrationFile::ReadBoundedCount(stream, k_minStrokeSize, "seek index entry's stroke list");
  strokes.clear();
  strokes.reserve(strokeCount);
  for (std::size_t s = 0; s < strokeCount; ++s) {
    const std::size_t nodeCount = NarrationFile::ReadBoundedCount(stream, k_nodeSize, "seek index entry's stroke");
    std::vector<DrawingManager::DrawingNode>& nodes = strokes.emplace_back();
    nodes.resize(nodeCount);
    for (DrawingManager::DrawingNode& node : nodes) VFSerialisation::Read(stream, node);
  }
}

}  // namespace

NarrationFile::NarrationIndexEntry::NarrationIndexEntry() { state.Reset(); }

NarrationFile::NarrationIndexEntry::NarrationIndexEntry(const StateSync::WorldState& world, std::uint64_t offset,
                                                       std::vector<std::vector<DrawingManager::DrawingNode>> nodes)
    : fileOffset(offset), drawingNodes(std::move(nodes)) {
  // The live world goes on changing after this, so its contents are duplicated here; the strokes
  // were already the caller's copy and are just moved in.
  CopySnapshot(world, state);
}

NarrationFile::NarrationIndexEntry::NarrationIndexEntry(const NarrationIndexEntry& other)
    : fileOffset(other.fileOffset), drawingNodes(other.drawingNodes) {
  CopySnapshot(other.state, state);
}

NarrationFile::NarrationIndexEntry& NarrationFile::NarrationIndexEntry::operator=(const NarrationIndexEntry& other) {
  // CopySnapshot resets its destination before it reads the source, so assigning an entry to
  // itself would wipe the snapshot.
  if (this == &other) return *this;
  CopySnapshot(other.state, state);
  fileOffset = other.fileOffset;
  drawingNodes = other.drawingNodes;
  return *this;
}

NarrationFile::NarrationIndexEntry::NarrationIndexEntry(NarrationIndexEntry&& other) noexcept
    : fileOffset(other.fileOffset), drawingNodes(std::move(other.drawingNodes)) {
  // Plain assignment of the world state, not CopySnapshot: no separate snapshot is made, so the
  // moved-from entry should not be used as an independent one afterwards.
  state = other.state;
}

NarrationFile::NarrationIndexEntry& NarrationFile::NarrationIndexEntry::operator=(NarrationIndexEntry&& other) noexcept {
  if (this == &other) return *this;
  state = other.state;
  fileOffset = other.fileOffset;
  drawingNodes = std::move(other.drawingNodes);
  return *this;
}

std::size_t NarrationFile::ReadBoundedCount(const VF::FileHandle& stream, std::size_t minSize, const std::string& what) {
  const std::size_t count = VFSerialisation::ReadCount(stream);
  const std::size_t remaining = stream.BytesRemaining();
  // Dividing avoids the overflow that count * minSize could run into with a huge count. With 100
  // bytes remaining and a minSize of 32 the limit is 3, so a count of 4 is refused. minSize must
  // not be zero. Passing only means the records could fit; reading them can still run short.
  if (count > remaining / minSize) {
    Refuse("The " + what + " claims " + std::to_string(count) + " entries, but only " + std::to_string(remaining) +
           " bytes remain");
  }
  return count;
}

NarrationFile::NarrationFile() : preview(Growable()), audioTrack(Growable()) { narration.recording = Growable(); }

VF::FileHandle NarrationFile::ReadBlob(const VF::FileHandle& stream, const std::string& what) {
  std::uint64_t length = 0;
  VFSerialisation::ReadUInt64(stream, length);
  const std::size_t remaining = stream.BytesRemaining();
  // Compared as 64 bits, before the casts to size_t below, so a length too large for size_t cannot
  // be cut down to a plausible one.
  if (length > remaining) {
    Refuse("The " + what + " claims " + std::to_string(length) + " bytes, but only " + std::to_string(remaining) +
           " remain");
  }
  if (length == 0) return Growable();
  auto blob = std::make_shared<VF::MemoryFileAppenable>(static_cast<std::size_t>(length));
  // The stream is sized up front and filled through its pointer, which saves a second copy of a
  // large recording.
  if (!blob->Valid() || !stream.Read(blob->GetPointer(), static_cast<std::size_t>(length))) {
    Refuse("Failed to read the " + what);
  }
  return VF::FileHandle(blob, VF::Path());
}

void NarrationFile::WriteBlob(const VF::FileHandle& stream, const VF::FileHandle& blob, const std::string& what) {
  // Writing needs a non-const handle; the copy still writes to the caller's stream.
  VF::FileHandle target = stream;
  // A missing blob is stored as length zero, which ReadBlob turns into an empty growable stream,
  // so the difference between missing and empty is lost on the way.
  if (!blob.Valid()) {
    VFSerialisation::WriteUInt64(target, 0);
    return;
  }
  // Memory streams hand out their bytes (recordings are large); anything
  // else is read once.
  if (const char* bytes = blob.GetPointerConst()) {
    VFSerialisation::WriteUInt64(target, blob.GetSize());
    if (blob.GetSize() != 0 && !target.Write(bytes, blob.GetSize())) Refuse("Failed to write the " + what);
    return;
  }
  const std::string bytes = blob.ReadWhole();
  VFSerialisation::WriteUInt64(target, bytes.size());
  if (!bytes.empty() && !target.Write(bytes.data(), bytes.size())) Refuse("Failed to write the " + what);
}

// Adds to the index without clearing it, so a caller reusing a map must empty it first, as Read
// does. If an entry throws, those before it stay in the map.
void NarrationFile::ReadIndex(const VF::FileHandle& stream, bool full, NarrationIndex& index) {
  const std::size_t count = ReadBoundedCount(stream, k_minEntrySize, "seek index");
  for (std::size_t i = 0; i < count; ++i) {
    double time = 0.0;
    VFSerialisation::ReadDouble(stream, time);
    NarrationIndexEntry entry;
    entry.state.Read(stream);
    VFSerialisation::ReadUInt64(stream, entry.fileOffset);
    // The flag must match the one used for writing: a short entry ends at its offset, and reading
    // strokes there would consume the next entry's time as a count.
    if (full) ReadStrokes(stream, entry.drawingNodes);
    index[time] = std::move(entry);
  }
}

// Entries go out in ascending time, the map's order. In the short form the drawings are left out,
// even when an entry has some.
void NarrationFile::WriteIndex(const VF::FileHandle& stream, bool full, const NarrationIndex& index) {
  VF::FileHandle target = stream;
  VFSerialisation::WriteCount(target, index.size());
  for (const auto& [time, entry] : index) {
    VFSerialisation::WriteDouble(target, time);
    entry.state.Write(target);
    VFSerialisation::WriteUInt64(target, entry.fileOffset);
    if (!full) continue;
    VFSerialisation::WriteCount(target, entry.drawingNodes.size());
    for (const std::vector<DrawingManager::DrawingNode>& nodes : entry.drawingNodes) {
      VFSerialisation::Write(target, nodes);
    }
  }
}

// Fills this object as it goes, so a throw half-way leaves it partly replaced; read into a fresh
// object when the old contents matter.
void NarrationFile::Read(const VF::FileHandle& stream) {
  VFSerialisation::Read(stream, header);
  const NarrationLayout::FileLayout layout = NarrationLayout::FileLayoutOf(header.formatVersion);
  VFSerialisation::Read(stream, projectNames);
  VFSerialisation::Read(stream, supplementaryFilePaths);
  VFSerialisation::ReadInt(stream, narration.narrationDurationSeconds);
  narration.recording = ReadBlob(stream, "narration's recording");
  preview = ReadBlob(stream, "narration's preview");
  // A format without a voice track still replaces the stream, so a reused object does not keep the
  // track of the record it held before.
  audioTrack = layout.audioTrack ? ReadBlob(stream, "narration's audio track") : Growable();
  // Both containers are emptied even when the format stores neither, for the same reason.
  narrationIndex.clear();
  seekThumbnails.clear();
  if (layout.index != IndexForm::None) ReadIndex(stream, layout.index == IndexForm::Full, narrationIndex);
  if (layout.thumbnails) VFSerialisation::Read(stream, seekThumbnails);
}

// Sections the version does not have are dropped silently: a record marked version 2 writes its
// audio track but neither index nor thumbnails. The version number itself is written as it stands,
// even beyond the table.
void NarrationFile::Write(const VF::FileHandle& stream) const {
  const NarrationLayout::FileLayout layout = NarrationLayout::FileLayoutOf(header.formatVersion);
  VFSerialisation::Write(stream, header);
  VFSerialisation::Write(stream, projectNames);
  VFSerialisation::Write(stream, supplementaryFilePaths);
  VF::FileHandle target = stream;
  VFSerialisation::WriteInt(target, narration.narrationDurationSeconds);
  WriteBlob(stream, narration.recording, "narration's recording");
  WriteBlob(stream, preview, "narration's preview");
  if (layout.audioTrack) WriteBlob(stream, audioTrack, "narration's audio track");
  if (layout.index != IndexForm::None) WriteIndex(stream, layout.index == IndexForm::Full, narrationIndex);
  if (layout.thumbnails) VFSerialisation::Write(stream, seekThumbnails);
}

namespace VFSerialisation {

// Two bytes of version and four of build number make up the 6 bytes of k_minEncodedSize; the two
// change together.
void Codec<NarrationFile::NarrationFileHeader>::Write(WriteContext& context,
                                                       const NarrationFile::NarrationFileHeader& value) {
  WriteUInt16(context.file, value.formatVersion);
  WriteUInt(context.file, value.minBuildNumber);
}

void Codec<NarrationFile::NarrationFileHeader>::Read(const VF::FileHandle& file,
                                                      NarrationFile::NarrationFileHeader& value) {
  ReadUInt16(file, value.formatVersion);
  ReadUInt(file, value.minBuildNumber);
}

}  // namespace VFSerialisation

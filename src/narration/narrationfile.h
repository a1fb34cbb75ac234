#pragma once
// A narration file (".vxn"): header, the projects and supplementary files it
// needs, the packet stream, the preview, the voice and, from format 3 on, a
// seek index of world-state snapshots (with the open project's drawings
// from format 5) and, from format 4, seek thumbnails. One layout table per
// format version drives both the reader and the writer
// (narration/narrationfile_layout.h).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vfserialisation.h"

class VOXMIRA_API NarrationFile {
 public:
  struct NarrationFileHeader {
    std::uint16_t formatVersion = 0;
    std::uint32_t minBuildNumber = 0;
  };

  struct NarrationData {
    std::int32_t narrationDurationSeconds = 0;
    VF::FileHandle recording;
  };

  // A seek point. Copies are snapshots of their own (a reset state, the
  // global bytes, the state buffer and the image copied), never a state
  // sharing its storage with the source: retargeting a copied narration
  // must leave the original's snapshots alone. Moves hand the storage on.
  struct VOXMIRA_API NarrationIndexEntry {
    NarrationIndexEntry();  // a reset state
    // A snapshot of a live world state, with the replay offset and the
    // user's drawing.
    NarrationIndexEntry(const StateSync::WorldState& world, std::uint64_t offset,
                        std::vector<std::vector<DrawingManager::DrawingNode>> nodes);
    NarrationIndexEntry(const NarrationIndexEntry& other);
    NarrationIndexEntry& operator=(const NarrationIndexEntry& other);
    NarrationIndexEntry(NarrationIndexEntry&& other) noexcept;
    NarrationIndexEntry& operator=(NarrationIndexEntry&& other) noexcept;
    ~NarrationIndexEntry() = default;

    StateSync::WorldState state;
    std::uint64_t fileOffset = 0;
    std::vector<std::vector<DrawingManager::DrawingNode>> drawingNodes;
  };
  using NarrationIndex = std::map<double, NarrationIndexEntry>;

  // Empty lists and maps, a growable recording stream and empty preview and
  // audio streams.
  NarrationFile();
  // Copies share the three streams and copy the index's snapshots.
  NarrationFile(const NarrationFile&) = default;
  NarrationFile& operator=(const NarrationFile&) = default;
  NarrationFile(NarrationFile&&) = default;
  NarrationFile& operator=(NarrationFile&&) = default;
  ~NarrationFile() = default;

  // From the stream's position to the end of the record. Short or lying
  // data throws std::runtime_error before anything is allocated for it; a
  // snapshot the world state refuses throws its reason.
  void Read(const VF::FileHandle& stream);
  // The layout of the record's own formatVersion at the stream's position.
  // @throw std::runtime_error when the stream refuses bytes.
  void Write(const VF::FileHandle& stream) const;

  // The seek index in its short (formats 3 and 4) or full form (format 5
  // on), shared with the narration record of a presentation. Reading
  // replaces the entry of a repeated time.
  static void ReadIndex(const VF::FileHandle& stream, bool full, NarrationIndex& index);
  static void WriteIndex(const VF::FileHandle& stream, bool full, const NarrationIndex& index);
  // A count read from the stream, believed only when the stream holds that
  // many records of at least `minSize` bytes; else the refusal names `what`.
  static std::size_t ReadBoundedCount(const VF::FileHandle& stream, std::size_t minSize, const std::string& what);
  // A stored blob (UInt64 length and bytes) into a growable stream of its
  // own; the length is believed only when the stream holds that many bytes.
  static VF::FileHandle ReadBlob(const VF::FileHandle& stream, const std::string& what);
  // The blob's whole content from position 0, whatever its position.
  static void WriteBlob(const VF::FileHandle& stream, const VF::FileHandle& blob, const std::string& what);

  NarrationFileHeader header;
  std::vector<std::string> projectNames;
  std::vector<std::string> supplementaryFilePaths;
  NarrationData narration;
  VF::FileHandle preview;  // one serialised Raster, the thumbnail
  VF::FileHandle audioTrack;
  NarrationIndex narrationIndex;
  std::map<double, Raster> seekThumbnails;
};

namespace VFSerialisation {

template <>
struct Codec<NarrationFile::NarrationFileHeader> {
  static constexpr std::size_t k_minEncodedSize = 6;
  VOXMIRA_API static void Write(WriteContext& context, const NarrationFile::NarrationFileHeader& value);
  VOXMIRA_API static void Read(const VF::FileHandle& file, NarrationFile::NarrationFileHeader& value);
};

template <>
struct Codec<NarrationFile> {
  // Header, two empty lists, duration, two empty buffers.
  static constexpr std::size_t k_minEncodedSize = 34;
  static void Write(WriteContext& context, const NarrationFile& value) { value.Write(context.file); }
  static void Read(const VF::FileHandle& file, NarrationFile& value) { value.Read(file); }
};

}  // namespace VFSerialisation

#pragma once
// Stand-in record: the narration file's own subsystem replaces it.
//
// A narration file (".vxn"): header, the projects and supplementary files it
// needs, the recording, the thumbnail, the audio track and, from format 3
// on, a seek index and seek thumbnails. An index entry holds a world state,
// whose stream form this build does not have; a file with index entries is
// therefore kept from the index count to its end as raw bytes and written
// back unchanged, and a record with index entries in memory cannot be
// written at all.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vfserialisation.h"

namespace StateSync {
class WorldState;
}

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

  struct NarrationIndexEntry {
    // Never read or written here (see above); shared so that entries copy.
    std::shared_ptr<StateSync::WorldState> state;
    std::uint64_t fileOffset = 0;
    std::vector<std::vector<DrawingManager::DrawingNode>> drawingNodes;
  };

  // Empty lists and maps, a growable recording stream and empty preview and
  // audio streams.
  NarrationFile();
  // Copies share the three streams.
  NarrationFile(const NarrationFile&) = default;
  NarrationFile& operator=(const NarrationFile&) = default;
  NarrationFile(NarrationFile&&) = default;
  NarrationFile& operator=(NarrationFile&&) = default;
  ~NarrationFile() = default;

  // From the stream's position to the end of the record. Short or lying
  // data throws std::runtime_error before anything is allocated for it.
  void Read(const VF::FileHandle& stream);
  // The layout of the record's own formatVersion at the stream's position.
  // @throw std::runtime_error for index entries in memory (nothing is
  // written then) and when the stream refuses bytes.
  void Write(const VF::FileHandle& stream) const;

  NarrationFileHeader header;
  std::vector<std::string> projectNames;
  std::vector<std::string> supplementaryFilePaths;
  NarrationData narration;
  VF::FileHandle preview;  // one serialised Raster, the thumbnail
  VF::FileHandle audioTrack;
  std::map<double, NarrationIndexEntry> narrationIndex;
  std::map<double, Raster> seekThumbnails;
  // Every byte from the index count to the end of a file whose index is not
  // empty; Write puts it back in place of the index and the thumbnails.
  std::string unparsedIndexTail;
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

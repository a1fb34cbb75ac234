#pragma once
// Nd2Reader: Nikon ND2 files read through the vendor's library
// (platform/nd2library.h). The library hands out the file's attributes and
// metadata as JSON texts and its images one sequence index at a time; the
// reader maps frames and planes onto sequence indices from the file's time
// and Z-stack loops. It serves whole planes (HasSupportOfArbitraryReads is
// false) and also any box inside one frame.
//
// The reader logs nothing when a file cannot be opened: callers ask
// LastOpenFileSucceeded and report it themselves. Reads take the reader's
// mutex, so several threads may read at once; opening must not overlap
// reads.
#include <mutex>
#include <string>

#include <glm/vec3.hpp>
#include <json/value.h>

#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

class VOXMIRA_API Nd2Reader : public IReader {
 public:
  Nd2Reader() = default;
  Nd2Reader(const Nd2Reader&) = delete;
  Nd2Reader& operator=(const Nd2Reader&) = delete;
  // Closes the open file.
  ~Nd2Reader() override;

  using IReader::ReadBlock;
  // A box of one frame, copied plane by plane from the library's images. A
  // box outside the volume, a reader without a file or an image the library
  // cannot deliver gives an empty raster.
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return m_frameCount; }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
  // "bitsPerComponentInMemory": 8 UINT8, 16 UINT16, 32 FLOAT, else UINT16.
  ProjectIO::DataType GetDataType() const override;
  // "componentCount": 2, 3 or 4 as such, else one channel.
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }

  // Closes the open file and opens `path`. Everything the reader reports
  // afterwards describes the new file alone, or an empty volume when the
  // library cannot open it.
  virtual void OpenFile(const std::string& path);
  bool LastOpenFileSucceeded() const { return m_file != nullptr; }

 private:
  void CloseFile();
  void ReadLoops();
  // Sequence index of plane z of frame t.
  long long SequenceIndex(int z, int frame) const;
  // A member of the attributes as an int; 0 when it is missing or no
  // number that fits.
  int Attribute(const char* name) const;

  void* m_file = nullptr;  // the library's handle
  Json::Value m_attributes;
  Json::Value m_metadata;
  glm::vec3 m_voxelSize{1.0f, 1.0f, 1.0f};
  glm::ivec3 m_size{0, 0, 0};
  int m_frameCount = 1;
  // False when the Z-stack loop comes before the time loop.
  bool m_timeBeforeZ = true;
  std::mutex m_mutex;
};

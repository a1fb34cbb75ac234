#pragma once
// OlympusReader: Olympus ".oir" and ".vsi" files read through the vendor's
// image data access library (platform/olympuslibrary.h). The file is
// described from group 0, level 0, area 0, and only that area is read; a
// file that holds more is logged once when it opens. Any box is served
// (HasSupportOfArbitraryReads is true); channels come out in the file's
// order, restricted to the included channels, so the host sets the list
// (SetIncludedChannels) before reading.
//
// Every library call of a reader happens under the reader's own mutex, so
// several threads may read at once. The library is initialised while a
// reader that opened a file lives; the count of live readers and the
// library's start and end share one process-wide mutex.
#include <mutex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/olympus/olympusareaproperties.h"
#include "misc/vfexport.h"
#include "platform/olympuslibrary.h"
#include "projectfileio/projectiotypes.h"

class VOXMIRA_API OlympusReader : public IReader {
 public:
  OlympusReader();
  OlympusReader(const OlympusReader&) = delete;
  OlympusReader& operator=(const OlympusReader&) = delete;
  ~OlympusReader() override;

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return true; }
  std::vector<std::string> GetChannelNames() override;
  void SetIncludedChannels(const std::vector<int>& channels) override;

  // Closes the open file and opens `path`. False, with one line in the log
  // naming the file and the reason (also noted for ReaderRefusal; an
  // information line when there is no library, a warning otherwise), when
  // there is no library, the library does not open the file, the file has
  // no area or its samples are not 1, 2 or 4 bytes deep; the reader is then
  // empty (size 0).
  bool OpenFile(const std::string& path);

  // Live readers, for tests of the library's start and end.
  static int GetInstanceCount();

 private:
  // What one visit of group 0, level 0, area 0 tells.
  struct Description {
    OlympusImageSize imageSize;
    OlympusAxes axes;
    OlympusChannels channels;
  };
  void CloseAccessor();
  // Logs the line at `level` and notes it; false.
  bool Refuse(const std::string& path, const std::string& reason, int level = 1);
  // Opens group 0 and area 0 of level 0, runs `visit` on the area and
  // releases both; false when the file or the area does not open. The
  // reader's mutex is held by the caller.
  template <typename Visit>
  bool VisitArea(Visit&& visit) const;
  Description Describe() const;
  glm::ivec3 SizeOf(const Description& description) const;
  int ChannelsOf(const Description& description) const;

  int m_channelCount = 0;
  Olympus::Handle m_accessor = nullptr;
  Olympus::Handle m_file = nullptr;
  mutable std::mutex m_mutex;
};

// One Olympus file; the provider holds the reader whether or not it opened
// (an unopened one reports size 0).
VOXMIRA_API DataProvider OpenOlympus(std::string path);

#pragma once
// ProjectExtractorReader: the region of interest of the room's main voxel
// project as a volume of its own, at full resolution, with a choice of
// channels; converted, it becomes a region-of-interest project. The reader
// shares the open project (nothing is opened again) and reads the region
// anew on every size and read, so the region must not change while a
// conversion runs. It reports the project's voxel size and unit, so that
// the new project keeps the source's proportions.
//
// Without an included-channel list, or with every channel in its stored
// order, every channel is read as stored; any other list (every channel in
// another order too) is taken out channel by channel in list order, the
// order in which the colour copy carries the colours. A list naming a channel the project lacks, a
// region or voxel size that is no size, and a reader without a main
// project read as empty, with one line saying why. Reads keep no state, so
// workers may read at once; SetIncludedChannels must not overlap reads.
#include <mutex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "misc/vfexport.h"
#include "projectfileio/project.h"

class Core;
class ROIManager;
class VoxelProject;

class VOXMIRA_API ProjectExtractorReader : public IReader {
 public:
  explicit ProjectExtractorReader(Core* core);
  ~ProjectExtractorReader() override;

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return true; }
  void SetIncludedChannels(const std::vector<int>& channels) override;
  std::string GetVoxelUnit() const override { return m_unit; }

  // Carries the source's colour switch list of `shaderPreset` and its
  // current render's per-channel settings over to the region's project,
  // rearranged for `channels` (the source channels in the order they
  // became the new project's), and names that render as the preset's
  // active one, so that the application can select the preset. Entries
  // that name a channel the source lists or holds no value for are skipped
  // with a warning; a preset below 0 or of 14 and above writes nothing.
  static void CopyColorsToROIProject(VoxelProject* source, ProjectIO::Project roiProject, int shaderPreset,
                                     const std::vector<int>& channels);

  // Why the volume reads as empty, or "" when it can be read.
  std::string GetProblem() const;

 private:
  // Notes the problem and logs it once per distinct text.
  void Report(const std::string& problem) const;

  bool m_hasProject = false;
  ProjectIO::Project m_project;
  ROIManager* m_roi = nullptr;
  int m_channelCount = 0;
  int m_sourceChannelCount = 0;
  glm::vec3 m_voxelSize{0.0f};
  std::string m_unit;
  std::string m_name;
  // The project's figures, read once: reads come from several workers.
  int m_frames = 0;
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  glm::vec3 m_dimensions{0.0f};
  int m_level = 0;
  mutable std::mutex m_reportMutex;
  mutable std::string m_reported;
};

// A provider over a new reader on `core`'s main project; always a
// provider, of an empty volume when there is no main project.
VOXMIRA_API DataProvider GetProjectExtractorDataProvider(Core* core);

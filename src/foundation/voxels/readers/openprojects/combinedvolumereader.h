#pragma once
// CombinedVolumeReader: the room's main project and the project attached to
// it, each placed as it stands in the room, resampled on one grid of cubic
// voxels that spans both. Side by side the main project's channels come
// first, then the attached one's; in stitch mode channels of one index lie
// on top of each other and the larger value stays where both cover a point.
//
// The reader opens both project files again (the open projects' back ends
// are shared, and their brick caches are held to a sixth of the available
// memory while the reader lives, a quarter of the total after it) and
// samples them voxel by voxel through octree drivers of its own, so it is
// read plane by plane. A frame beyond a project's last samples that
// project's last frame at the same point.
//
// A volume it cannot build reads as empty (size 0, no frames, empty
// rasters), with one line saying why: a missing main or attached project,
// a project file that does not open, a voxel size or pose that is no size
// or cannot be inverted, floating-point samples, or more than four
// channels. Reads take the reader's own mutex, so conversion workers may
// read at once. The drivers hold GL objects: the reader is made and
// released on the thread that holds the application's context.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "misc/vfexport.h"
#include "projectfileio/project.h"

class Core;
class OctreeDriver;

class VOXMIRA_API CombinedVolumeReader : public IReader {
 public:
  explicit CombinedVolumeReader(Core* core);
  ~CombinedVolumeReader() override;
  CombinedVolumeReader(const CombinedVolumeReader&) = delete;
  CombinedVolumeReader& operator=(const CombinedVolumeReader&) = delete;

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  float GetSampleMagnitude() const override;
  // A magnitude that is not a positive finite number keeps the previous
  // one (with a warning).
  void SetSampleMagnitude(float magnitude) override;
  void SetStitchMode(bool stitch) override;

  // Why the volume reads as empty, or "" when it can be read.
  std::string GetProblem() const;
  // The world-space grid: its lower corner and the distance between
  // neighbouring output voxels.
  glm::vec3 GetGridOrigin() const { return m_unionMin; }
  glm::vec3 GetStep() const;

 private:
  struct Source {
    std::string name;
    ProjectIO::Project project;
    glm::mat4 worldToLocal{1.0f};
    glm::vec3 boxMin{0.0f};
    glm::vec3 boxMax{0.0f};
    glm::vec3 voxelSize{0.0f};
    int channels = 0;
    int frames = 0;
    ProjectIO::DataType type = ProjectIO::UINT8;
    std::unique_ptr<OctreeDriver> driver;
  };

  // Takes the project of the room's slot, or says why it cannot.
  bool TakeSource(Core* core, bool attached, Source& source);
  std::string ProblemLocked() const;
  // Logs the problem once per distinct text: hosts ask for sizes often.
  void ReportProblem(const std::string& problem) const;
  glm::vec3 StepLocked() const;
  int ChannelCountLocked() const;

  mutable std::mutex m_mutex;
  std::array<Source, 2> m_sources;
  // What construction found wrong; fixed for the reader's life.
  std::string m_constructionProblem;
  glm::vec3 m_unionMin{3.4028235e38f};
  glm::vec3 m_unionMax{-3.4028235e38f};
  glm::vec3 m_direction{0.0f};
  float m_sampleMagnitude = 0.0f;
  bool m_stitch = false;
  mutable std::string m_reported;
};

// A provider over a new reader on `core`'s main and attached project;
// always a provider, of an empty volume when the reader cannot be read.
VOXMIRA_API DataProvider GetCombinedDataProvider(Core* core);

// The TIFF export of a box's mask and image channels.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <glm/vector_relational.hpp>

#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/conversion/projectblockaccess.h"
#include "misc/logging.h"
#include "projectfileio/maskoctreereader.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

namespace {

// Exports the mask and the chosen image channels of a box as TIFF files in the background.
// ExportTiffFile checks the request on the caller's thread, packs it into an ExportJob and queues
// RunExport, which writes the mask files first and the image files after them. Both passes share
// one numbering of planes or frames and test for a cancel before each file. The mask pass reads
// through the reader that ExportTiffFile sets up, and the reader is dropped when the export ends
// or is cancelled.
constexpr std::size_t k_exclusionBytes = 65536 / 8;

// Example: folder "out/Mask", project "cells", channel "C-0" and n = 7 give
// "out/Mask/cells_C-0_Z-00007.tiff". For a time series n is the frame, though the name still says
// Z.
std::string PlaneFile(const std::string& folder, const std::string& project, const char* channel, int n) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", n);
  return (std::filesystem::path(folder) / (project + "_" + channel + "_Z-" + number + ".tiff")).string();
}

// The folder, made when missing; a folder that cannot be made is reported,
// and every file meant for it then fails on its own.
std::string Subfolder(const std::string& folder, const char* name) {
  const std::filesystem::path path = std::filesystem::path(folder) / name;
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    // Replaces whatever `error` the directory test left, so the check below reports only a failed
    // creation.
    std::filesystem::create_directories(path, error);
    if (error) Print(2, "The export folder \"%s\" could not be made: %s", path.string().c_str(), error.message().c_str());
  }
  return path.string();
}

}  // namespace

void MaskOctreeRasterExtractor::ExportTiffFile(ProjectIO::Project project, const std::string& folder,
                                               std::vector<int> channels, bool mask, const glm::ivec3& position,
                                               const glm::ivec3& size) {
  ExportJob job;
  // Only a size of zero on all three axes means the whole image; `position` is then ignored and
  // the job keeps the origin.
  if (size != glm::ivec3(0)) {
    if (glm::any(glm::lessThan(size, glm::ivec3(0)))) {
      Print(2, "The TIFF export of \"%s\" was refused: its box size (%d, %d, %d) is negative",
            project.GetProjectName().c_str(), size.x, size.y, size.z);
      return;
    }
    job.position = glm::vec3(position);
    job.size = size;
  } else {
    job.size = project.GetUnpaddedImageDimensions();
    // Used when the project gives no unpadded size.
    if (job.size == glm::ivec3(0)) job.size = project.GetProjectDimensionsInUnitVoxels();
  }
  const int channelCount = static_cast<int>(project.GetChannelCount());
  for (const int channel : channels) {
    if (channel < 0 || channel >= channelCount) {
      Print(2, "The TIFF export of \"%s\" was refused: the project has no channel %d (it has %d)",
            project.GetProjectName().c_str(), channel, channelCount);
      return;
    }
  }
  job.project = project;
  job.mask = mask;
  job.image = !channels.empty();
  job.both = job.mask && job.image;
  job.channels = std::move(channels);
  if (job.mask) {
    // Built on the exported project, which need not be the core's current one, and before
    // queueing, because the task's GetCustomBlock calls depend on it.
    InitReaderOn(project);
    job.maskFolder = Subfolder(folder, "Mask");
  }
  if (job.image) job.imageFolder = Subfolder(folder, "Image");

  m_shouldCancel.store(false);
  BeginTask();
  TaskManager::GetInstance()->AddTaskFront(new Task([this, job = std::move(job)]() mutable {
    RunExport(std::move(job));
    // Has to stay last: once the count drops, a waiting destructor may go on and `this` may be
    // gone.
    EndTask();
  }));
  // Reads `mask` and not job.mask, since the job was moved into the task.
  if (m_host != nullptr) m_host->OpenProgressBar(mask ? "Exporting Image and Mask Data" : "Exporting Image Data");
}

void MaskOctreeRasterExtractor::SetProgressLater(float fraction) {
  if (m_host == nullptr) return;
  VoxelHost* host = m_host;
  OnMainThread([host, fraction] { host->UpdateProgressBar(fraction); });
}

// On a cancel this also closes the progress bar and drops the reader, so the caller must return at
// once. Files already written stay.
bool MaskOctreeRasterExtractor::ExportCancelled() {
  if (!m_shouldCancel.exchange(false)) return false;
  CloseProgressBarLater();
  m_maskReader.reset();
  return true;
}

void MaskOctreeRasterExtractor::RunExport(ExportJob job) {
  ProjectIO::Project& project = job.project;
  const int h = project.GetPyramidHeight();
  const int frames = project.GetFrameCount();
  const bool timeSeries = frames > 1;
  // One file per frame for a time series, else one per plane of the box.
  const int count = timeSeries ? frames : job.size.z;
  const std::string name = project.GetProjectName();
  const glm::vec3 size(job.size);
  // Example for a single frame: a box at z = 5 with n = 3 gives the plane at z = 8, one voxel
  // deep. In a time series n selects the frame and the box stays whole.
  const auto box = [&](int n, glm::vec3& position, glm::vec3& extent, int& frame) {
    position = job.position;
    extent = size;
    frame = n;
    if (!timeSeries) {
      position.z += static_cast<float>(n);
      extent.z = 1.0f;
      frame = 0;
    }
  };

  if (job.mask) {
    // Stays empty outside stereology mode, and that emptiness later selects the plain writer. The
    // mode is read once, so a change during the export does not affect the remaining files.
    std::vector<std::uint8_t> excluded;
    if (m_isStereology.load()) {
      // One bit for each possible 16-bit id: 65536 / 8 = 8192 bytes.
      excluded.assign(k_exclusionBytes, 0);
      // Three slabs one voxel thick, all starting at the box position. They share edges, which
      // does no harm because bits are only ever set.
      const glm::vec3 faces[3] = {{1.0f, size.y, size.z}, {size.x, 1.0f, size.z}, {size.x, size.y, 1.0f}};
      for (const glm::vec3& face : faces) {
        const Raster ids = GetCustomBlock(project, 0, h, job.position, face);
        if (!ids.Valid()) continue;
        const glm::ivec3 s = ids.GetSize();
        for (int z = 0; z < s.z; ++z) {
          for (int y = 0; y < s.y; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(ids.GetScanLinePtr(y, z));
            for (int x = 0; x < s.x; ++x) {
              // Id 19 sets bit 3 of byte 2 (19 / 8 = 2, 19 % 8 = 3). Id 0 means no mask and is not
              // marked.
              if (row[x] != 0) excluded[row[x] / 8] |= static_cast<std::uint8_t>(1u << (row[x] % 8));
            }
          }
        }
      }
    }
    for (int n = 0; n < count; ++n) {
      if (ExportCancelled()) return;
      glm::vec3 position, extent;
      int frame = 0;
      box(n, position, extent, frame);
      const Raster raster = GetCustomBlock(project, frame, h, position, extent);
      const std::string file = PlaneFile(job.maskFolder, name, "C-0", n);
      if (!excluded.empty()) {
        WriteTiffFileWithExclusion(raster, excluded.data(), file, false);
      } else {
        WriteTiffFile(raster, 1, file, false);
      }
      const float x = static_cast<float>(n) / static_cast<float>(count);
      // With both parts, the mask takes the first half of the bar and the image the second: file 5
      // of 10 reports 0.25 here and 0.75 in the image pass.
      SetProgressLater(job.both ? x * 0.5f : x);
    }
  }

  if (job.image) {
    const int channelCount = static_cast<int>(project.GetChannelCount());
    const bool allChannels = channelCount == static_cast<int>(job.channels.size());
    for (int n = 0; n < count; ++n) {
      if (ExportCancelled()) return;
      glm::vec3 position, extent;
      int frame = 0;
      box(n, position, extent, frame);
      // The leading :: selects the free function that reads image data; without it the member of
      // the same name, which reads the mask, would be found.
      const Raster raster = ::GetCustomBlock(project, frame, h, position, extent, true);
      const std::string file = PlaneFile(job.imageFolder, name, "C-1", n);
      if (allChannels) {
        WriteTiffFile(raster, channelCount, file, false);
      } else {
        WriteTiffFile(raster, channelCount, job.channels, file, false);
      }
      const float x = static_cast<float>(n) / static_cast<float>(count);
      SetProgressLater(job.both ? (x + 1.0f) * 0.5f : x);
    }
  }
  CloseProgressBarLater();
  // Dropped after an image-only export too. An extractor with a core then needs InitAsReader again
  // before its next box operation.
  m_maskReader.reset();
}

#pragma once
// Grows an open project while an instrument acquires: from the TIFF files an
// acquisition program writes into the project's live folder (one file per
// channel and time point, polled by Update once per rendered frame) and from
// raw frames a host pushes (AddDataFrame). Conversions run one at a time at
// the front of the shared task queue. When the folder feed falls behind,
// every complete group but the newest becomes a copy of the time point
// before it, so the project always follows the newest data.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "projectfileio/project.h"

class OctreeDriver;

class LiveProjectBuilder {
 public:
  // A frame pushed by a host.
  struct DataFrame {
    // The frame's bytes, owned by the host until the done flag is set.
    const void* data = nullptr;
    glm::ivec3 dataSize{0, 0, 0};
    int timepointIndex = 0;
    // The project channel of each sample of a voxel, in sample order. As
    // many as the project has: the bytes are in the raster layout (rows
    // padded to 4 bytes, channels interleaved). Fewer: the samples are
    // packed, voxel after voxel, and the channels not listed stay 0.
    std::vector<int> channels;
    // Frame voxels to project voxels.
    glm::mat4 transformation{1.0f};
  };

  // Reads the project's live folder and files per image. A project fresh
  // from ProjectIO::CreateProject (no block size yet) has its header
  // pending: its first group is converted as a whole new volume. `driver`
  // (not owned, may be null) has its brick cache cleared on the frame
  // thread after each pushed frame.
  LiveProjectBuilder(ProjectIO::Project project, OctreeDriver* driver);
  // Copies take the other's figures and flags; the project is shared.
  LiveProjectBuilder(const LiveProjectBuilder& other);
  LiveProjectBuilder& operator=(const LiveProjectBuilder& other);
  LiveProjectBuilder(LiveProjectBuilder&& other) noexcept;
  LiveProjectBuilder& operator=(LiveProjectBuilder&& other) noexcept;
  ~LiveProjectBuilder();

  // One polling step of the folder feed; on the frame thread. Queues at
  // most one group's conversion and never while one runs.
  void Update();
  // Queues the frame's conversion; `*done` (may be null) turns false now and
  // true once the frame's bytes are copied, or at once when the frame is
  // refused (with a line naming the project and the reason).
  void AddDataFrame(const DataFrame& frame, bool* done);

  int GetDroppedFramesCount() const;
  // Seconds the last conversion took; -1 before the first ended.
  float GetLastFrameSeconds() const;
  OctreeDriver* GetOctreeDriver() const { return m_driver; }

  // Tests only: runs on the conversion worker right after a pushed frame's
  // bytes were copied and the done flag set, before the conversion. Empty
  // to remove.
  static void SetPushedFrameHookForTesting(std::function<void()> hook);

 private:
  struct State;

  void AddTimepoint(const std::vector<std::string>& paths);
  bool AddDummyTimepoint(int timepoint);

  ProjectIO::Project m_project;
  OctreeDriver* m_driver = nullptr;
  // Ends with the platform's separator; empty when nothing is watched.
  std::string m_liveDirectory;
  int m_filesPerImage = 0;
  // Shared with the queued conversion, which may outlive the builder.
  std::shared_ptr<State> m_state;
};

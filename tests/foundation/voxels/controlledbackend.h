#pragma once
// Stores for the octree driver's tests: the standard project store slowed
// down, with bricks that never arrive or whose read fails, and read as a
// quadtree.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "projectfileio/project.h"
#include "projectfileio/projectimplstandard.h"

namespace OctreeTesting {

// The project store as it is, but slowed down (each background read waits
// before it starts), with bricks that never arrive and bricks whose read
// fails, as a damaged file's would.
class ControlledBackEnd : public ProjectIO::ProjectImplStandard {
 public:
  void SetDelay(std::chrono::milliseconds delay) { m_delayMs = static_cast<int>(delay.count()); }
  void SetNeverArriving(std::set<int> nodes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_never = std::move(nodes);
  }
  void SetFailing(std::set<int> nodes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failing = std::move(nodes);
  }
  using ProjectIO::ProjectImplStandard::GetBlock;
  Raster GetBlock(int frame, int path, bool request, Predicate stillNeeded) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_never.count(path) != 0 || m_failing.count(path) != 0) return Raster();
    }
    const int delay = m_delayMs.load();
    if (delay > 0) {
      Predicate inner = std::move(stillNeeded);
      // Only a read that goes ahead takes the time.
      stillNeeded = [inner, delay]() {
        const bool wanted = inner ? inner() : true;
        if (wanted) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        return wanted;
      };
    }
    return ProjectIO::ProjectImplStandard::GetBlock(frame, path, request, std::move(stillNeeded));
  }
  std::string GetBlockReadFailure(int frame, int path) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_failing.count(path) != 0)
        return "block " + std::to_string(path) + " of frame " + std::to_string(frame) +
               " of the test store: the record is damaged";
    }
    return ProjectIO::ProjectImplStandard::GetBlockReadFailure(frame, path);
  }

 private:
  std::atomic<int> m_delayMs{0};
  std::mutex m_mutex;
  std::set<int> m_never;
  std::set<int> m_failing;
};

// A quadtree store: the standard store's blocks read as the nodes of a
// tree that splits only x and y.
class QuadTreeBackEnd : public ProjectIO::ProjectImplStandard {
 public:
  int GetTreeK() override { return 4; }
};

// Opens "<folder>/<name>.vxg" for reading on `backEnd`.
inline ProjectIO::Project OpenOn(const std::shared_ptr<ProjectIO::ProjectImplStandard>& backEnd,
                          const std::filesystem::path& folder, const std::string& name) {
  backEnd->SetPointer(backEnd);
  backEnd->InitMemoryReservation();
  backEnd->SetPaths(folder, name);
  EXPECT_TRUE(backEnd->OpenVolumeFile(VF::IFile::FILE_READ)) << folder;
  backEnd->CreateIndex();
  backEnd->SetPathToVxkFile("default");
  return ProjectIO::Project(backEnd);
}

}  // namespace OctreeTesting

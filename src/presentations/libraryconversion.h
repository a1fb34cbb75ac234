#pragma once
// The conversion of every presentation and narration of the libraries to
// the current format, item by item on a worker, with progress, an item
// counter and a cancel for the host.
//
// Each conversion touches frame-thread objects (the narration player, the
// viewer podium, the HUD), so the worker never calls them itself: every
// question and every start is handed to the frame thread as a job and the
// worker waits for its answer. The waits end when the conversion is
// cancelled or destroyed, so neither a conversion that never goes idle nor
// a frame thread that stops handling jobs holds the owner's destruction.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "misc/vfexport.h"

class TaskManager;

class VOXMIRA_API LibraryConversion {
 public:
  // What the conversion asks of the frame thread; each runs there.
  struct FrameSide {
    std::function<bool()> isPresentationManagerIdle;
    std::function<bool()> isNarrationPlayerIdle;
    std::function<bool()> isProjectOpen;
    // Closes the projects and puts the menus back to their state without
    // a project.
    std::function<void()> closeProjects;
    std::function<void(const std::string& fileName)> convertPresentation;
    std::function<void(const std::string& narrationName)> convertNarration;
  };
  // Hands a job to the frame thread (the shared pool's main-thread jobs).
  using FrameQueue = std::function<void(std::function<void()> job)>;

  // The task runs on `workers`.
  LibraryConversion(FrameSide side, FrameQueue toFrame, TaskManager& workers);
  // Ends the waits of a running conversion and waits until its task has
  // left; jobs it queued that run later do nothing.
  ~LibraryConversion();
  LibraryConversion(const LibraryConversion&) = delete;
  LibraryConversion& operator=(const LibraryConversion&) = delete;

  // Starts converting the presentations (library file names), then the
  // narrations (names without extension), in order. False, and nothing
  // starts, while a conversion runs. Frame thread.
  bool Start(std::vector<std::string> presentations, std::vector<std::string> narrations);
  // The item under way finishes; no other starts. Any thread.
  void Cancel();
  bool IsRunning() const;

  // Any thread, while the conversion runs and after it.
  float GetPercentage() const;
  std::string GetName() const;
  // The item counted from 1, and the number of items.
  std::pair<int, int> GetItemizedProgress() const;

  // Between two questions of a wait.
  static constexpr int k_pollMilliseconds = 50;
  // Between two closings of the open projects.
  static constexpr int k_closeMilliseconds = 100;

  struct State;

 private:
  std::shared_ptr<State> m_state;
  TaskManager& m_workers;
};

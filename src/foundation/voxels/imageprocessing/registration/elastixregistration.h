#pragma once
// Aligns up to four image series to the first one and writes every series,
// aligned and as 16-bit unsigned samples, to files the host names (the
// format by each path's extension). The host adds the series one by one,
// starts the run and polls the progress while the run works on a worker of
// the task manager.
//
// A run reads a copy of the image list taken when it starts, so series added
// meanwhile wait for the next run. The destructor waits for the runs it
// started: a failed run never reaches 1.0, so a host could not otherwise
// tell when the object may go.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/voxels/imageprocessing/registration/itkimaging.h"
#include "misc/vfexport.h"

class TaskManager;

class VOXMIRA_API ElastixRegistration {
 public:
  static constexpr std::size_t k_maxImages = 4;

  // Runs on the engine's shared task manager.
  ElastixRegistration();
  // Runs on `tasks`, which must outlive the object.
  explicit ElastixRegistration(TaskManager* tasks);
  ~ElastixRegistration();
  ElastixRegistration(const ElastixRegistration&) = delete;
  ElastixRegistration& operator=(const ElastixRegistration&) = delete;

  // Reads the files as one image and appends it; the first image is the
  // fixed one. False (and an error line) when four are held already. A
  // series that cannot be read throws std::runtime_error naming the file,
  // and nothing is appended.
  bool AddImageSeries(const std::vector<std::string>& files);
  // Starts a run writing image i to paths[i]; false (and an error line) when
  // the number of paths is not the number of images. Returns at once.
  bool WriteRegisteredFiles(const std::vector<std::string>& paths);
  // 0 at the start of a run, 1.0 once it has written everything; a run that
  // fails logs why and stops below 1.0.
  float GetProgress();

 private:
  struct Runs {
    std::mutex mutex;
    std::condition_variable ended;
    int active = 0;
  };

  void Register(const std::vector<ItkImaging::Image>& images, const std::vector<std::string>& paths);
  void AddProgress(float step);
  void SetProgress(float progress);

  std::vector<ItkImaging::Image> m_images;
  float m_progress = 0.0f;
  std::mutex m_progressMutex;
  TaskManager* m_tasks;
  std::shared_ptr<Runs> m_runs = std::make_shared<Runs>();
};

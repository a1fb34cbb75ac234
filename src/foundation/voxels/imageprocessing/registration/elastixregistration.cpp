/*
 * Queues each run as a task that rescales the fixed image to the full 16-bit range and writes it,
 * then registers the other images to it one after another and writes each result. The host's
 * thread and the worker share the progress value under one mutex, and the count of active runs
 * under another. That count lives in an object of its own, held jointly by this class and the
 * tasks, and the destructor waits until it is zero.
 */
#include "foundation/voxels/imageprocessing/registration/elastixregistration.h"

#include <cstdint>
#include <exception>

#include "misc/logging.h"
#include "taskmanager/taskmanager.h"

ElastixRegistration::ElastixRegistration() : ElastixRegistration(TaskManager::GetInstance()) {}

ElastixRegistration::ElastixRegistration(TaskManager* tasks) : m_tasks(tasks) {}

ElastixRegistration::~ElastixRegistration() {
  std::unique_lock<std::mutex> lock(m_runs->mutex);
  m_runs->ended.wait(lock, [this] { return m_runs->active == 0; });
}

bool ElastixRegistration::AddImageSeries(const std::vector<std::string>& files) {
  if (m_images.size() >= k_maxImages) {
    Print(2, "Cannot register more than four images.");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  ItkImaging::ImageSeriesReader reader;
  reader.DebugOn();
  ItkImaging::SetGlobalWarningDisplay(true);
  reader.SetLoadPrivateTags(true);
  reader.SetFileNames(files);
  m_images.push_back(reader.Execute());
  return true;
}

bool ElastixRegistration::WriteRegisteredFiles(const std::vector<std::string>& paths) {
  if (paths.size() != m_images.size()) {
    Print(2, "Number of target paths given for registration must match number of images for registration.");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  SetProgress(0.0f);
  {
    std::lock_guard<std::mutex> lock(m_runs->mutex);
    ++m_runs->active;
  }
  // Lets the destructor go on once the task is gone, whether it ran or a
  // stopping pool dropped it unrun.
  std::shared_ptr<void> token(nullptr, [runs = m_runs](void*) {
    // The deleter holds its own reference to the counter, so the mutex is still there to unlock if
    // the waiting destructor wakes and the object is gone before this returns.
    std::lock_guard<std::mutex> lock(runs->mutex);
    --runs->active;
    runs->ended.notify_all();
  });
  std::vector<ItkImaging::Image> images = m_images;
  m_tasks->AddTask(new Task([this, images = std::move(images), paths, token]() { Register(images, paths); }));
  return true;
}

float ElastixRegistration::GetProgress() {
  std::lock_guard<std::mutex> lock(m_progressMutex);
  return m_progress;
}

void ElastixRegistration::AddProgress(float step) {
  std::lock_guard<std::mutex> lock(m_progressMutex);
  m_progress += step;
}

void ElastixRegistration::SetProgress(float progress) {
  std::lock_guard<std::mutex> lock(m_progressMutex);
  m_progress = progress;
}

void ElastixRegistration::Register(const std::vector<ItkImaging::Image>& images,
                                   const std::vector<std::string>& paths) {
  // The library operations report failures by throwing, and the pool's
  // workers do not catch: a failure ends the run here, below 1.0.
  std::string target;
  try {
    ItkImaging::RescaleIntensityImageFilter rescale;
    rescale.SetOutputMinimum(0.0);
    rescale.SetOutputMaximum(65535.0);
    ItkImaging::CastImageFilter cast;
    cast.SetOutputPixelType(ItkImaging::UInt16);
    ItkImaging::ImageFileWriter writer;
    const std::size_t count = images.size();
    if (count >= 2) {
      target = paths[0];
      const ItkImaging::Image& fixed = images[0];
      ItkImaging::Image written;
      if (fixed.GetPixelIDValue() == ItkImaging::Int16) {
        // Inverting the top bit maps -32768..32767 onto 0..65535 once read
        // as unsigned. It goes into a copy: the registrations below run
        // against the fixed image as it was read, and another run starts
        // from the same samples.
        ItkImaging::Image shifted = fixed;
        // Asking for a writable buffer gives `shifted` samples of its own; until here it shared
        // those of `fixed`.
        auto* samples = static_cast<std::uint16_t*>(shifted.GetBufferAsVoid());
        const std::uint64_t total = shifted.GetNumberOfPixels();
        for (std::uint64_t i = 0; i < total; ++i) samples[i] ^= 0x8000u;
        // The cast comes first because it keeps the bits and makes the type unsigned: -1 was
        // turned into 0x7FFF and reads as 32767. Rescaling first would take 0x8000 and above as
        // negative.
        written = rescale.Execute(cast.Execute(shifted));
      } else if (fixed.GetPixelIDValue() == ItkImaging::UInt16) {
        written = rescale.Execute(fixed);
      } else {
        // Here the rescale comes first: casting a float image with values from 0 to 1 would leave
        // just 0 and 1. The rescaled samples are doubles, which the cast then truncates.
        written = cast.Execute(rescale.Execute(fixed));
      }
      writer.SetFileName(paths[0]);
      writer.Execute(written);
      AddProgress(0.1f);
      for (std::size_t i = 1; i < count; ++i) {
        target = paths[i];
        ItkImaging::ElastixImageFilter elastix;
        elastix.AddFixedImage(images[0]);
        elastix.AddMovingImage(images[i]);
        elastix.Execute();
        writer.SetFileName(paths[i]);
        writer.Execute(cast.Execute(rescale.Execute(elastix.GetResultImage())));
        // With four images, three registrations add 0.3 each to the first 0.1.
        AddProgress(0.9f / static_cast<float>(count - 1));
      }
    }
    // Summed float steps may miss 1.0 by a rounding error, and 1.0 is the mark of a finished run.
    SetProgress(1.0f);
  } catch (const std::exception& error) {
    Print(2, "The registration stopped before writing %s: %s", target.c_str(), error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
}

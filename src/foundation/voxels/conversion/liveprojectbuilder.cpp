#include "foundation/voxels/conversion/liveprojectbuilder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/readers/adapters/readeradapters.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "misc/logging.h"
#include "projectfileio/projectiotypes.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

struct LiveProjectBuilder::State {
  // Written by the conversion worker, read by the frame thread.
  std::atomic<bool> busy{false};
  std::atomic<bool> headerPending{false};
  std::atomic<float> lastFrameSeconds{-1.0f};
  std::atomic<int> droppedFrames{0};

  // A group that cannot be converted is tried again on later calls; its
  // reason is logged once, not on every frame.
  std::mutex reportedMutex;
  std::set<std::string> reported;

  void ReportOnce(const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(reportedMutex);
      if (!reported.insert(line).second) return;
    }
    Print(2, "%s", line.c_str());
  }

  void CopyFigures(const State& other) {
    busy.store(other.busy.load());
    headerPending.store(other.headerPending.load());
    lastFrameSeconds.store(other.lastFrameSeconds.load());
    droppedFrames.store(other.droppedFrames.load());
  }
};

namespace {

std::mutex g_hookMutex;
std::function<void()> g_pushedFrameHook;

void RunPushedFrameHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_pushedFrameHook;
  }
  if (hook) hook();
}

void SetDone(bool* done, bool value) {
  if (done != nullptr) std::atomic_ref<bool>(*done).store(value, std::memory_order_release);
}

bool IsTIFFName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".tif" || extension == ".tiff";
}

// Names ordered as an acquisition numbers them: runs of digits compare by
// value (img9 before img10), the rest character by character.
bool NumberAwareLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (digitA && digitB) {
      std::size_t endA = i, endB = j;
      while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
      while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
      std::size_t startA = i, startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      const std::size_t lengthA = endA - startA, lengthB = endB - startB;
      if (lengthA != lengthB) return lengthA < lengthB;
      const int order = a.compare(startA, lengthA, b, startB, lengthB);
      if (order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;  // same by value ("img01" and "img1"): any fixed order
}

DataProvider CombineInFileOrder(const std::vector<DataProvider>& providers) {
  switch (providers.size()) {
    case 2:
      return Combine2(providers[0], providers[1]);
    case 3:
      return Combine3(providers[0], providers[1], providers[2]);
    case 4:
      return Combine4(providers[0], providers[1], providers[2], providers[3]);
    default:
      return providers[0];
  }
}

// Copies the frame's samples into `raster` (zero-filled, of the project's
// type and the frame's size). A full channel list takes the host's bytes as
// they lie in the raster layout; a shorter one reads them packed, `m`
// samples per voxel, and writes each sample into its channel's place at the
// raster's own (padded) row stride.
void CopyFrameSamples(const LiveProjectBuilder::DataFrame& frame, int projectChannels, Raster& raster) {
  const std::size_t b = raster.GetBytesPerVoxel();
  const std::size_t d = b / static_cast<std::size_t>(projectChannels);
  const std::size_t m = frame.channels.size();
  const auto* source = static_cast<const std::uint8_t*>(frame.data);
  if (m == static_cast<std::size_t>(projectChannels)) {
    std::memcpy(raster.GetData(), source, raster.GetDataSize());
    return;
  }
  if (d != 1 && d != 2 && d != 4) return;
  const glm::ivec3 size = frame.dataSize;
  std::size_t k = 0;  // voxels of the packed source so far
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x, ++k) {
        for (std::size_t i = 0; i < m; ++i) {
          const auto c = static_cast<std::size_t>(frame.channels[i]);
          std::memcpy(row + static_cast<std::size_t>(x) * b + c * d, source + (k * m + i) * d, d);
        }
      }
    }
  }
}

}  // namespace

LiveProjectBuilder::LiveProjectBuilder(ProjectIO::Project project, OctreeDriver* driver)
    : m_project(std::move(project)), m_driver(driver), m_state(std::make_shared<State>()) {
  const std::string directory = m_project.GetLiveAcquisitionDirectory();
  if (!directory.empty()) {
    m_liveDirectory = directory;
    if (m_liveDirectory.back() != std::filesystem::path::preferred_separator) {
      m_liveDirectory += std::filesystem::path::preferred_separator;
    }
  }
  m_filesPerImage = m_project.GetLiveFilesPerImage();
  // A file without a header (fresh from CreateProject) gets one when its
  // first group is converted; nothing is written into it before.
  m_state->headerPending.store(m_project.GetBlockSize() == glm::ivec3(0, 0, 0));
}

LiveProjectBuilder::LiveProjectBuilder(const LiveProjectBuilder& other)
    : m_project(other.m_project),
      m_driver(other.m_driver),
      m_liveDirectory(other.m_liveDirectory),
      m_filesPerImage(other.m_filesPerImage),
      m_state(std::make_shared<State>()) {
  m_state->CopyFigures(*other.m_state);
}

LiveProjectBuilder& LiveProjectBuilder::operator=(const LiveProjectBuilder& other) {
  if (this == &other) return *this;
  m_project = other.m_project;
  m_driver = other.m_driver;
  m_liveDirectory = other.m_liveDirectory;
  m_filesPerImage = other.m_filesPerImage;
  m_state = std::make_shared<State>();
  m_state->CopyFigures(*other.m_state);
  return *this;
}

LiveProjectBuilder::LiveProjectBuilder(LiveProjectBuilder&& other) noexcept = default;
LiveProjectBuilder& LiveProjectBuilder::operator=(LiveProjectBuilder&& other) noexcept = default;
LiveProjectBuilder::~LiveProjectBuilder() = default;

int LiveProjectBuilder::GetDroppedFramesCount() const { return m_state ? m_state->droppedFrames.load() : 0; }

float LiveProjectBuilder::GetLastFrameSeconds() const { return m_state ? m_state->lastFrameSeconds.load() : -1.0f; }

void LiveProjectBuilder::SetPushedFrameHookForTesting(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_pushedFrameHook = std::move(hook);
}

void LiveProjectBuilder::Update() {
  if (!m_state || m_state->busy.load()) return;
  // Grouping divides by the files per image: without a usable count (the
  // key missing or damaged) there is nothing to group.
  if (m_liveDirectory.empty() || m_filesPerImage < 1) return;

  std::vector<std::string> listed;
  if (!VF::FileSystem::GetFileList(m_liveDirectory + "*", listed)) return;
  std::vector<std::string> names;
  for (const std::string& name : listed) {
    if (IsTIFFName(name)) names.push_back(name);
  }
  // Grouping takes listing order as acquisition order.
  std::sort(names.begin(), names.end(), NumberAwareLess);

  const auto n = static_cast<std::int64_t>(m_filesPerImage);
  const auto count = static_cast<std::int64_t>(names.size());
  const auto frames = static_cast<std::int64_t>(std::max(0, m_project.GetFrameCount()));
  for (std::int64_t s = n * frames; s < count; s += n) {
    if (s > 0 && s < count - (count % n) - n) {
      // A complete group that is not the newest: only its place is kept.
      if (!AddDummyTimepoint(static_cast<int>(s / n))) return;
      continue;
    }
    if (s + n <= count) {
      std::vector<std::string> paths;
      for (std::int64_t i = s; i < s + n; ++i) paths.push_back(m_liveDirectory + names[static_cast<std::size_t>(i)]);
      // Renaming an open file onto itself succeeds here, so the writer's
      // open handle is looked for instead.
      const bool complete = std::none_of(paths.begin(), paths.end(), [](const std::string& path) {
        return VF::FileSystem::IsBeingWritten(path);
      });
      if (complete) AddTimepoint(paths);
    }
    return;
  }
}

bool LiveProjectBuilder::AddDummyTimepoint(int timepoint) {
  // The store grows the index, copies the offsets and rewrites the header
  // as one step, or does none of it.
  if (!m_project.AddDummyTimepoint(timepoint)) return false;
  m_state->droppedFrames.fetch_add(1);
  return true;
}

void LiveProjectBuilder::AddTimepoint(const std::vector<std::string>& paths) {
  m_state->busy.store(true);
  std::shared_ptr<State> state = m_state;
  ProjectIO::Project project = m_project;
  const int files = m_filesPerImage;
  auto work = [state, project, paths, files]() mutable {
    const std::string group = paths.front();
    try {
      for (const std::string& path : paths) {
        if (VF::FileSystem::IsBeingWritten(path)) {
          state->busy.store(false);
          return;
        }
      }
      std::vector<DataProvider> providers;
      // Beyond four files only the first is converted.
      const std::size_t used = files >= 1 && files <= 4 ? paths.size() : 1;
      for (std::size_t i = 0; i < used; ++i) {
        auto reader = std::make_shared<TIFFReader>();
        try {
          reader->OpenFile(paths[i]);
        } catch (const std::exception& error) {
          state->ReportOnce("Live acquisition: " + paths[i] + " cannot be read (" + error.what() +
                            "); its group is tried again later.");
          state->busy.store(false);
          return;
        }
        providers.emplace_back(reader);
      }
      DataProvider provider = CombineInFileOrder(providers);
      ConversionDriver driver(false);
      driver.SetInput(provider);
      driver.SetOutput(project);
      const bool pending = state->headerPending.load();
      // A new project gets its layout, header and first frame from a whole
      // conversion; later groups are appended.
      if (pending) {
        driver.Start();
      } else {
        driver.AddTimepoint();
      }
      if (driver.GetState() != ConversionDriver::Done) {
        state->ReportOnce("Live acquisition: the group from " + group + " was not added to " +
                          project.GetProjectName() + ": " + driver.GetErrorMessage());
        state->busy.store(false);
        return;
      }
      if (pending) {
        state->headerPending.store(false);
        // A finished conversion serves no blocks until opened again: the
        // host's own handle, the display and pushed frames read it next.
        if (!project.OpenConvertedVolume()) {
          state->ReportOnce("Live acquisition: " + project.GetProjectName() +
                            " holds its first time point but cannot be read until it is opened again.");
        }
      }
      state->lastFrameSeconds.store(driver.GetElapsedTime());
    } catch (const std::exception& error) {
      state->ReportOnce("Live acquisition: the group from " + group + " failed: " + error.what());
    }
    state->busy.store(false);
  };
  try {
    TaskManager::GetInstance()->AddTaskFront(new Task(std::function<void()>(std::move(work))));
  } catch (const std::exception& error) {
    Print(2, "Live acquisition: the group from %s could not be queued: %s", paths.front().c_str(), error.what());
    m_state->busy.store(false);
  }
}

void LiveProjectBuilder::AddDataFrame(const DataFrame& frame, bool* done) {
  const std::string name = m_project.GetProjectName();
  const auto refuse = [&](const std::string& reason) {
    Print(2, "Live acquisition: a pushed frame for %s was refused: %s.", name.c_str(), reason.c_str());
    SetDone(done, true);
  };
  if (!m_state) return refuse("the builder was moved from");
  if (frame.data == nullptr) return refuse("its data is null");
  const glm::ivec3 size = frame.dataSize;
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) {
    return refuse("its size " + std::to_string(size.x) + " x " + std::to_string(size.y) + " x " +
                  std::to_string(size.z) + " is not positive");
  }
  if (m_project.GetBlockSize() == glm::ivec3(0, 0, 0)) return refuse("the project holds no volume yet");
  const int projectChannels = static_cast<int>(m_project.GetChannelCount());
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(m_project.GetDataType(),
                                                                          m_project.GetChannelCount());
  if (projectChannels < 1 || static_cast<int>(type) < 0) return refuse("the project's sample type is unknown");
  if (frame.channels.empty() || frame.channels.size() > static_cast<std::size_t>(projectChannels)) {
    return refuse("it lists " + std::to_string(frame.channels.size()) + " channels for a project of " +
                  std::to_string(projectChannels));
  }
  for (int channel : frame.channels) {
    if (channel < 0 || channel >= projectChannels) {
      return refuse("channel " + std::to_string(channel) + " is outside the project's " +
                    std::to_string(projectChannels));
    }
  }
  // The raster's padded length must fit memory's own arithmetic.
  const std::uint64_t bytesPerVoxel = Raster::GetBytesPerVoxel(type);
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(size.x) * bytesPerVoxel + 3) / 4 * 4;
  const std::uint64_t planes = static_cast<std::uint64_t>(size.y) * static_cast<std::uint64_t>(size.z);
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (planes > limit / rowBytes) return refuse("its byte count overflows");

  m_state->busy.store(true);
  SetDone(done, false);
  std::shared_ptr<State> state = m_state;
  ProjectIO::Project project = m_project;
  OctreeDriver* octree = m_driver;
  auto work = [state, project, octree, frame, done, type, projectChannels](Task::Callback& callback) mutable {
    bool copied = false;
    try {
      Raster raster = Raster::ConstructEmpty(type, frame.dataSize);
      CopyFrameSamples(frame, projectChannels, raster);
      copied = true;
      SetDone(done, true);
      RunPushedFrameHook();
      ConversionDriver driver(false);
      driver.SetOutput(project);
      driver.AddImageFragment(raster, frame.transformation, frame.timepointIndex);
      if (driver.GetState() != ConversionDriver::Done) {
        Print(2, "Live acquisition: a pushed frame for time point %d of %s was not added: %s", frame.timepointIndex,
              project.GetProjectName().c_str(), driver.GetErrorMessage().c_str());
      } else {
        state->lastFrameSeconds.store(driver.GetElapsedTime());
      }
    } catch (const std::exception& error) {
      Print(2, "Live acquisition: a pushed frame for %s failed: %s", project.GetProjectName().c_str(), error.what());
    }
    if (!copied) SetDone(done, true);
    state->busy.store(false);
    // The frame thread drops the bricks it holds of the old voxels.
    if (octree != nullptr) callback = [octree]() { octree->ClearCache(); };
  };
  try {
    TaskManager::GetInstance()->AddTaskFront(new Task(std::function<void(Task::Callback&)>(std::move(work))));
  } catch (const std::exception& error) {
    Print(2, "Live acquisition: a pushed frame for %s could not be queued: %s", name.c_str(), error.what());
    m_state->busy.store(false);
    SetDone(done, true);
  }
}

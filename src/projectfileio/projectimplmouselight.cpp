/*
 * Reads a folder tree of octree block files as a project whose volume is never written. A JSON
 * description is parsed first, then Bind reads the root block, whose size and voxel type become
 * the reference for the other blocks. CreateIndex reserves the cache and the budget and only then
 * sets the status to valid, which the destructor needs before it archives the database. From then
 * on GetBlock queues LoadJob on the worker pool, which checks a file against the root and either
 * stores its raster in the cache or records the path as missing.
 */
#include "projectfileio/projectimplmouselight.h"

#include <json/json.h>

#include <cmath>
#include <system_error>
#include <thread>

#include "foundation/voxels/raster/rasterlayout.h"
#include "misc/classicjson.h"
#include "misc/logging.h"
#include "projectfileio/readonlybackend.h"
#include "projectfileio/project.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipformat.h"

namespace ProjectIO {

namespace {

// A deeper tree would need more than 2^30 positions.
constexpr int k_deepestLevels = 9;

// Stops the pool from any thread; on one of its own workers it cannot, and
// its destructor lets that worker end by itself.
void StopPool(TaskManager& pool) {
  try {
    pool.Stop();
  } catch (const std::system_error&) {
    // Work still queued is dropped, since this thread cannot wait for it.
    pool.ClearPendingTasks();
  }
}

// An absent or null member counts as zero and succeeds; only a malformed one fails. Elements after
// the third are ignored.
bool ReadVec3(const Json::Value& root, const char* key, glm::vec3& value, std::string& problem) {
  const Json::Value& member = root[key];
  if (member.isNull()) {
    value = glm::vec3(0.0f);
    return true;
  }
  if (!member.isArray() || member.size() < 3 || !member[0u].isNumeric() || !member[1u].isNumeric() ||
      !member[2u].isNumeric()) {
    problem = std::string("\"") + key + "\" is not an array of three numbers";
    return false;
  }
  for (Json::ArrayIndex i = 0; i < 3; ++i) value[static_cast<int>(i)] = member[i].asFloat();
  return true;
}

}  // namespace

std::string MouselightBlockFolder(std::int64_t path) {
  std::string folder;
  while (path > 0) {
    // Children of path p are 8p+1 to 8p+8, so the last digit comes out first and each is put in
    // front. Path 10 gives digit 2 and parent 1, then digit 1 and parent 0: "1/2/".
    const std::int64_t digit = (path - 1) % 8 + 1;
    path = (path - 1) / 8;
    folder = std::to_string(digit) + "/" + folder;
  }
  return folder;
}

// Fields are filled as they are checked, so after a false return the description may be partly
// written and must not be used.
bool ParseMouselightDescription(const std::string& text, MouselightDescription& description, std::string& problem) {
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  if (!ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &root, &errors)) {
    problem = "it is not valid JSON: " + errors;
    while (!problem.empty() && (problem.back() == '\n' || problem.back() == ' ')) problem.pop_back();
    return false;
  }
  if (!root.isObject()) {
    problem = "its top level is not an object";
    return false;
  }
  if (!ReadVec3(root, "voxelsize_used_um", description.voxelSize, problem) ||
      !ReadVec3(root, "origin_um", description.origin, problem) ||
      !ReadVec3(root, "swc_offset_um", description.swcOffset, problem)) {
    return false;
  }
  const Json::Value& levels = root["levels"];
  // Without "levels" the tree is the root block alone. The type is tested before the range because
  // asInt64 throws on values such as strings; 3.0 passes as 3.
  if (levels.isNull()) {
    description.levels = 0;
  } else if (!levels.isIntegral() || levels.asInt64() < 0 || levels.asInt64() > k_deepestLevels) {
    problem = "\"levels\" is " + Json::writeString(Json::StreamWriterBuilder(), levels) +
              ", not a whole number from 0 to " + std::to_string(k_deepestLevels) +
              " (a deeper tree has more than the 2^30 blocks a project may have)";
    return false;
  } else {
    description.levels = levels.asInt();
  }
  const Json::Value& name = root["block_filename"];
  // A missing or non-string name becomes empty and is refused below.
  const std::string file = name.isString() ? name.asString() : std::string();
  // Joined to every node folder: anything but one plain name would reach
  // outside the tree.
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos ||
      file.find('\\') != std::string::npos || file.find('\0') != std::string::npos) {
    problem = "\"block_filename\" is \"" + file + "\", not one plain file name";
    return false;
  }
  description.blockFileName = file;
  return true;
}

// hardware_concurrency may report 0 when the count is unknown, and DefaultWorkerCount receives
// that as it is.
ProjectImplMouselight::ProjectImplMouselight()
    : m_pool(std::make_unique<TaskManager>(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()))) {}

ProjectImplMouselight::~ProjectImplMouselight() {
  m_cache.Clear();
  StopPool(*m_pool);
  // Runs after the pool was told to stop. A back end that never became valid leaves the archive
  // alone.
  if (m_status.exchange(PS_INVALID) == PS_VALID) ArchiveMetadata();
}

void ProjectImplMouselight::ArchiveMetadata() {
  ArchiveDatabase(m_dbAccessor, m_metaArchivePath, m_keepArchive, false, VF::Zip::k_methodDeflate);
}

bool ProjectImplMouselight::Bind(const VF::Path& descriptionFile, const MouselightDescription& description,
                                 std::string& problem) {
  // LoadJob builds its file names from this folder, so an absolute path keeps them right if the
  // working directory changes later.
  const VF::Path absolute = VF::FileSystem::GetAbsolutePath(descriptionFile, VF::Location::WorkingDir);
  m_projectFolder = absolute.parent_path();
  // For "brain.json" the name is "brain", giving "brain.vxm", "brain_meshes" and ".brain_meta"
  // beside it.
  m_projectName = absolute.stem().string();
  m_description = description;
  m_metaArchivePath = m_projectFolder / (m_projectName + ".vxm");
  m_meshPath = m_projectFolder / (m_projectName + "_meshes");
  m_dbAccessor.SetPath(m_projectFolder / ("." + m_projectName + "_meta"));
  Raster root;
  const VF::Path rootFile = m_projectFolder / description.blockFileName;
  if (!root.Import(rootFile.string()) || !root.Valid()) {
    problem = "its root block " + rootFile.string() + " cannot be read";
    return false;
  }
  m_blockSize = root.GetSize();
  m_rasterType = root.GetDataType();
  RasterTypeToDataTypeAndChannel(m_rasterType, m_dataType, m_channels);
  return true;
}

void ProjectImplMouselight::CreateIndex() {
  m_status.store(PS_INVALID);
  // On failure the status stays invalid, so GetBlock hands out empty rasters.
  if (!m_cache.Reserve(8, 1, m_description.levels)) return;
  InitMemoryReservation();
  m_status.store(PS_VALID);
}

// Lock needs the pointer given by SetPointer, so shared ownership must be set up before
// CreateIndex runs.
void ProjectImplMouselight::InitMemoryReservation() { m_budget.Reset(Lock()); }

MemoryReserver ProjectImplMouselight::GetReserver() { return m_budget.Reserver(); }

std::uint64_t ProjectImplMouselight::GetCacheSize() { return m_budget.CacheSize(); }

void ProjectImplMouselight::UpdateCacheSize() { m_budget.Update(); }

void ProjectImplMouselight::SetCacheSize(std::uint64_t bytes) { m_budget.Set(bytes); }

void ProjectImplMouselight::Terminate() { StopPool(*m_pool); }

// A system_error ends the wait quietly, so a return does not prove that every load has finished.
void ProjectImplMouselight::Wait() {
  try {
    m_pool->WaitForAll();
  } catch (const std::system_error&) {
  }
}

Raster ProjectImplMouselight::GetBlock(int frame, int path, bool request, Predicate stillNeeded) {
  const ProjectStatus status = m_status.load();
  VXASSERT(status == PS_VALID || status == PS_CONVERTING, "Project is not in correct state for getting block");
  if (status != PS_VALID && status != PS_CONVERTING) return Raster();
  return RequestBlock(m_cache, *this, frame, path, request, [&](std::int64_t position, std::shared_ptr<Project> project) {
    MemoryReserver reserver = GetReserver();
    // The captured project handle keeps this back end alive while the task exists, which is what
    // makes the raw this usable on a worker.
    m_pool->AddTask(new Task([this, project, position, path, stillNeeded = std::move(stillNeeded), reserver]() {
      LoadJob(position, path, stillNeeded, reserver);
    }));
  });
}

void ProjectImplMouselight::LoadJob(std::int64_t position, int path, const Predicate& stillNeeded,
                                    MemoryReserver reserver) {
  if (stillNeeded && !stillNeeded()) {
    // An unwanted block is forgotten and not marked missing, unlike a failed one.
    m_cache.Forget(position);
    return;
  }
  const std::size_t estimate = RasterLayout::ByteLength(m_rasterType, m_blockSize);
  // Reserved before any voxels are read. With an estimate of 1 MiB this asks for 2 MiB; the raster
  // later takes its own data size, and the rest is released when the job ends.
  MemoryReservation reservation = reserver.MakeReservation(2 * estimate);
  const VF::Path file = m_projectFolder / (MouselightBlockFolder(path) + m_description.blockFileName);
  std::string problem;
  Raster raster;
  {
    // The header first: a block unlike the root is refused before its
    // voxels are allocated.
    const VF::FileHandle handle = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    std::int32_t type = 0;
    glm::ivec3 size(0);
    if (!handle.Valid()) {
      problem = "it does not exist or cannot be opened";
    } else if (!handle.ReadInt(type) || !handle.ReadInt(size.x) || !handle.ReadInt(size.y) ||
               !handle.ReadInt(size.z)) {
      problem = "its header is cut short";
    } else if (type != static_cast<std::int32_t>(m_rasterType) || size != m_blockSize) {
      problem = "its type or size is not the root block's";
    }
  }
  if (problem.empty() && (!raster.Import(file.string()) || !raster.Valid())) problem = "it cannot be imported";
  if (!problem.empty()) {
    Print(1, "The block file %s is missing from the tree: %s.", file.string().c_str(), problem.c_str());
    {
      // Workers insert here while other threads may ask DoesBlockExist.
      std::lock_guard<std::mutex> lock(m_missingMutex);
      m_missing.insert(path);
    }
    // Left loading: never queued again.
    return;
  }
  // The share is attached before Store, so the cached raster already carries its reservation.
  raster.AssignMemoryReservation(reservation.SplitOff(raster.GetDataSize()));
  m_cache.Store(position, raster);
}

// Answers from failed loads, not from the disk: a path nobody has requested counts as existing.
bool ProjectImplMouselight::DoesBlockExist(int path) {
  std::lock_guard<std::mutex> lock(m_missingMutex);
  return m_missing.count(path) == 0;
}

glm::mat4 ProjectImplMouselight::GetSWCTransform() {
  const float a = std::ldexp(1.0f, m_description.levels);
  glm::mat4 transform(1.0f);
  for (int i = 0; i < 3; ++i) {
    // Moves by minus half the padded extent, plus the offset, minus the origin. With 256 voxels of
    // 0.5, 3 levels, offset 10 and origin 100: -512 + 10 - 100 = -602.
    transform[3][i] = static_cast<float>(m_blockSize[i]) * m_description.voxelSize[i] * a * -0.5f +
                      m_description.swcOffset[i] - m_description.origin[i];
  }
  return transform;
}

glm::vec3 ProjectImplMouselight::GetVoxelSize() {
  // Comes from the database, not the description; 1 per axis when it is closed or has no entry.
  return m_dbAccessor.IsOpen() ? m_dbAccessor.GetValue<glm::vec3>("voxelSize", glm::vec3(1.0f)) : glm::vec3(1.0f);
}

}  // namespace ProjectIO

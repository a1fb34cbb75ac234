// The mesh manager's worker: imports through the surface readers, OBJ
// export, progress and cancellation.
#include "foundation/meshes/meshmanager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "configsettings/configmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/marchingcubes/rasterresults.h"
#include "taskmanager/taskmanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "projectfileio/metarecords.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_tagsKey = "meshTags";
// The tag's name completes the key: tag "bone" of experiment "scan" has its opacity under
// "scan::tagOpacities::bone".
const char* const k_opacityPrefix = "tagOpacities::";
const char* const k_metaPrefix = "meshMeta::";

// Until the work has ended the percentage stays below 100, which tells a
// polling host that the manager is done.
constexpr float k_workingCeiling = 99.0f;
constexpr std::size_t k_exportBuffer = 1 << 20;

// One table for the whole process, shared by all managers. Its keys are lower case, so a lookup
// has to use a lower-case extension.
struct Readers {
  std::mutex mutex;
  std::map<std::string, MeshManager::SurfaceReader> byExtension;
};

// The table is built on the first call, so a reader can be registered during static
// initialisation, whatever the order of the source files.
Readers& GetReaders() {
  static Readers readers;
  return readers;
}

std::string LowerCase(std::string text) {
  // The character goes through unsigned char because std::tolower is undefined for negative
  // values, which a plain char can hold for bytes outside ASCII.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Returns a copy, so the lock is gone before the reader runs and another thread may replace or
// remove the entry meanwhile. An empty function means that none is registered.
MeshManager::SurfaceReader FindReader(const std::string& extension) {
  Readers& readers = GetReaders();
  const std::lock_guard<std::mutex> lock(readers.mutex);
  const auto found = readers.byExtension.find(extension);
  return found == readers.byExtension.end() ? MeshManager::SurfaceReader() : found->second;
}

// 1 step of 4 gives 25, and 4 of 4 gives 99 rather than 100, since only the end of the whole work
// may report 100. With no steps known the answer stays 0.
float Percentage(std::uint64_t done, std::uint64_t all) {
  if (all == 0) return 0.0f;
  return std::min(k_workingCeiling, static_cast<float>(static_cast<double>(done) / static_cast<double>(all) * 100.0));
}

// Closes the file on the early ways out of ExportOne. It drops the result of fclose, so the
// successful path closes the file itself to see it.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

MeshManager::MeshManager() {
  ShellTrace::Add("MeshManager");
  // Only a differing variable is set: each set rewrites config.xml, and
  // every project and short-lived store manager makes a manager.
  const auto resetBool = [](const char* name) {
    if (ConfigManager::GetBoolVariable(name)) ConfigManager::SetBoolVariable(name, false);
  };
  const auto resetFloat = [](const char* name) {
    if (ConfigManager::GetFloatVariable(name) != 0.0f) ConfigManager::SetFloatVariable(name, 0.0f);
  };
  resetBool("mcConnectedComponents");
  resetBool("mcSimpl");
  resetFloat("mcDepth");
  resetFloat("mcSmoothness");
  resetBool("mcSegmentation");
  m_creationResults = std::make_unique<RasterResults>(false);
  m_tasks = std::make_unique<TaskManager>();
}

// The worker is joined first because its thread uses this object; it is not cancelled here, so
// destruction waits for a running import or export to end. m_closing is set before the task
// manager stops, so that AddFrameJob turns later jobs away.
MeshManager::~MeshManager() {
  if (m_worker.joinable()) m_worker.join();
  m_closing.store(true);
  if (m_tasks) {
    m_tasks->Stop();
    m_tasks.reset();
  }
  ShellTrace::Add("~MeshManager");
}

// Reads the tags and opacities with the new experiment's name before taking the lock, so other
// threads do not wait on database reads, then swaps the attachment's fields in one locked step.
void MeshManager::InjectDB(const ProjectIO::DBAccessor& database, const VF::Path& meshes, bool isSigned) {
  // Read before anything is replaced: Key() still composes with the
  // experiment of the earlier attachment until then.
  const std::string experiment = database.GetExperimentName();
  std::vector<std::pair<std::string, float>> opacities;
  {
    const std::string tagsKey = KeyOf(experiment, k_tagsKey);
    // KeyOf answers an empty key when the composed one is too long; that counts as no tags here,
    // and as an opacity of 1 below.
    const std::vector<std::string> tags =
        tagsKey.empty() ? std::vector<std::string>()
                        : ProjectIO::ReadRecordOr<std::vector<std::string>>(database, tagsKey, {});
    for (const std::string& tag : tags) {
      const std::string key = KeyOf(experiment, k_opacityPrefix + tag);
      float opacity = key.empty() ? 1.0f : ProjectIO::ReadRecordOr<float>(database, key, 1.0f);
      // Written as a negated range so that NaN fails too: every comparison with NaN is false,
      // which "opacity < 0 || opacity > 1" would let through.
      if (!(opacity >= 0.0f && opacity <= 1.0f)) {
        Print(1, "The opacity %g stored for the surface tag \"%s\" is not between 0 and 1; it is taken as 1.",
              static_cast<double>(opacity), tag.c_str());
        opacity = 1.0f;
      }
      opacities.emplace_back(tag, opacity);
    }
  }
  // The load tasks of an earlier attachment take their tags from the
  // registry and their store from their own copy of the attachment.
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_database = database;
  m_experiment = experiment;
  m_meshesFolder = meshes;
  m_archivePath = meshes.empty() ? VF::Path() : MeshesArchivePath(meshes);
  m_isSigned = isSigned;
  // Merged into what the maps hold: a second attachment keeps earlier tags.
  for (const auto& [tag, opacity] : opacities) {
    m_tagOpacities[tag] = opacity;
    // A tag seen before gets a new record object; whoever still holds the earlier one by shared
    // pointer keeps it alive.
    m_tags[tag] = std::make_shared<MeshTagRecord>(tag);
  }
}

// Takes all the fields under one lock, so they belong to the same InjectDB call. The snapshot's
// members are not replaced when another attachment follows.
std::shared_ptr<const MeshManager::Attachment> MeshManager::CurrentAttachment() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return std::make_shared<const Attachment>(
      Attachment{m_database, m_experiment, m_meshesFolder, m_archivePath, m_isSigned});
}

float MeshManager::GetTagOpacity(const std::string& tag) const {
  const auto found = m_tagOpacities.find(tag);
  return found == m_tagOpacities.end() ? 1.0f : found->second;
}

// A stored colour wins over a new one, and a mesh with neither gets a light grey. That grey is
// itself stored, so a colour given later through SetNewMeshColour is not seen for this name.
glm::vec3 MeshManager::GetMeshColor(const SurfaceMesh& mesh) {
  const std::string name = mesh.GetName();
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto stored = m_storedColours.find(name);
    if (stored != m_storedColours.end()) return stored->second;
    const auto fresh = m_newMeshColours.find(name);
    if (fresh != m_newMeshColours.end()) return fresh->second;
  }
  // The stored colours and the renderer use the 0 to 255 scale.
  const glm::vec3 fallback(220.0f, 220.0f, 220.0f);
  const std::lock_guard<std::mutex> lock(m_mutex);
  // The lock was released since the search, so another thread may have stored a colour by now:
  // emplace then keeps that entry and returns it.
  return m_storedColours.emplace(name, fallback).first->second;
}

// Returns a copy, so the caller can walk through it without the lock.
std::unordered_map<std::string, glm::vec3> MeshManager::GetStoredColours() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_storedColours;
}

void MeshManager::SetNewMeshColour(const std::string& name, const glm::vec3& colour) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_newMeshColours[name] = colour;
}

void MeshManager::ClearNewMeshColours() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_newMeshColours.clear();
  // clear() leaves the bucket array at its size; the rehash lets it shrink after a large batch.
  m_newMeshColours.rehash(8);
}

bool MeshManager::HasPendingTasks() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_pendingTasks != 0;
}

// The count is signed, so the same call can raise and lower the counter. HasPendingTasks tests
// only for zero, so the two have to balance.
void MeshManager::AddPendingTasks(int count) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_pendingTasks += count;
}

// Once the manager is closing the job is dropped without being run. Otherwise it is moved to the
// heap and handed over as a raw pointer, which is not deleted here.
void MeshManager::AddFrameJob(std::function<void()> job) {
  if (m_closing.load() || !m_tasks) return;
  m_tasks->AddMainThreadJob(new std::function<void()>(std::move(job)));
}

std::string MeshManager::Key(const std::string& key) const { return KeyOf(m_experiment, key); }

// Experiment "scan" and key "meshTags" give "scan::meshTags"; the two colons count towards the
// limit, and a key of exactly the limit is accepted. The empty string marks a refusal.
std::string MeshManager::KeyOf(const std::string& experiment, const std::string& key) {
  std::string composed = experiment + "::" + key;
  // Cut, the key would name another surface's record (or one of its own
  // kind): it is refused instead.
  if (composed.size() > ProjectIO::DBAccessor::k_maxComposedKeyLength) {
    Print(2, "The key \"%.60s...\" of experiment \"%s\" is %zu bytes, longer than the %zu a key may have; it is "
             "neither read nor written.", key.c_str(), experiment.c_str(), composed.size(),
          ProjectIO::DBAccessor::k_maxComposedKeyLength);
    return std::string();
  }
  return composed;
}

// The name has its own mutex, so a host that polls it does not wait for work done under m_mutex.
std::string MeshManager::GetIOName() const {
  const std::lock_guard<std::mutex> lock(m_nameMutex);
  return m_ioName;
}

void MeshManager::SetIOName(const std::string& name) {
  const std::lock_guard<std::mutex> lock(m_nameMutex);
  m_ioName = name;
}

// An empty reader removes the entry. The extension includes its dot, as the import looks it up,
// and a registered reader takes precedence over the built-in one for the same extension.
void MeshManager::SetSurfaceReader(const std::string& extension, SurfaceReader reader) {
  Readers& readers = GetReaders();
  const std::lock_guard<std::mutex> lock(readers.mutex);
  if (reader) {
    readers.byExtension[LowerCase(extension)] = std::move(reader);
  } else {
    readers.byExtension.erase(LowerCase(extension));
  }
}

void MeshManager::StartWorker(std::function<void()> work) {
  // Waits for the previous work to end, so the caller may block here and two runs never overlap.
  // Assigning to a thread that is still joinable would end the process. For the same reason work
  // must not start another worker from its own thread: it would wait for itself.
  if (m_worker.joinable()) m_worker.join();
  // Set before the thread starts: a poll right after the return sees the work running, and a very
  // short work cannot have its false overwritten.
  m_workerRunning.store(true);
  m_worker = std::thread([this, work = std::move(work)] {
    // An exception that left work here would end the process, as it does on any std::thread.
    work();
    m_workerRunning.store(false);
  });
}

void MeshManager::ResetCreationResults(bool perLabel) {
  if (!m_creationResults) m_creationResults = std::make_unique<RasterResults>(perLabel);
  m_creationResults->Reset(perLabel);
}

// ---------------------------------------------------------------------------
// Import

bool MeshManager::ImportSurfaces(const std::vector<VF::Path>& files) {
  if (m_isSigned) {
    // Also on a refusal: a host that waits for 100 would otherwise never stop polling.
    m_percentage.store(100.0f);
    NotificationMessage("Cannot import surfaces into a signed project");
    return false;
  }
  SetIOName(std::string());
  m_percentage.store(0.0f);
  m_itemsInAll.store(static_cast<std::int32_t>(files.size()));
  m_itemsDone.store(0);
  bool allStored = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Reads and clears the request in one step, so it does not also stop the next run. It is
    // looked at only between files: the file being read is finished, and the surfaces already
    // imported stay.
    if (m_cancel.exchange(false)) {
      m_percentage.store(100.0f);
      return false;
    }
    const VF::Path& file = files[i];
    SetIOName(file.filename().string());
    // Raised before the file is read, so while a file is in work this is its number, counted from
    // 1.
    m_itemsDone.fetch_add(1);
    Print(0, "%s", file.filename().string().c_str());
    const std::string extension = LowerCase(file.extension().string());
    bool stored = false;
    if (const SurfaceReader reader = FindReader(extension)) {
      stored = reader(*this, file);
      if (!stored) Print(2, "The surface file %s could not be read; it was not imported.", file.string().c_str());
    } else if (extension == ".fbx" || extension == ".obj" || extension == ".glb" || extension == ".stp" ||
               extension == ".step" || extension == ".ng") {
      // A surface named after the file, dropped once its reader has stored
      // what it read; each reader says why when it stored nothing.
      SurfaceMesh surface(0, file.filename().string(), 0);
      if (extension == ".fbx") {
        stored = surface.ImportFBX(file.string(), m_database, m_meshesFolder);
      } else if (extension == ".obj") {
        stored = surface.ImportOBJ(file.string(), m_database, m_meshesFolder);
      } else if (extension == ".stp" || extension == ".step") {
        stored = surface.ImportSTEP(file.string(), m_database, m_meshesFolder);
      } else if (extension == ".ng") {
        stored = surface.ImportNgMesh(file.string(), m_database, m_meshesFolder);
      } else {
        // Only ".glb" is left here. An extension added to the outer condition needs its own branch
        // above, or it would be read as GLB.
        stored = surface.ImportGLB(file.string(), m_database, m_meshesFolder);
      }
    } else {
      // `stored` stays false, so the import as a whole answers false, but the files after this one
      // are still read.
      Print(1, "The surface file %s was not imported: \"%s\" is not a surface file type this build reads.",
            file.string().c_str(), extension.c_str());
    }
    allStored = allStored && stored;
    // Four files give 25, 50, 75 and 100. With 200 files the 199th would give 99.5 and is held at
    // 99.
    m_percentage.store(
        i + 1 == files.size() ? 100.0f : std::min(k_workingCeiling, static_cast<float>(i + 1) / files.size() * 100.0f));
  }
  // An empty list ends here too: every end of the work is 100.
  m_percentage.store(100.0f);
  return allStored;
}

void MeshManager::ImportSurfacesAsync(std::vector<VF::Path> files) {
  // The thread owns the list, so the caller's may go at once. The result is dropped; what failed
  // is seen in the log only.
  StartWorker([this, files = std::move(files)] { ImportSurfaces(files); });
}

// ---------------------------------------------------------------------------
// Export

bool MeshManager::WriteMeshOBJs(std::vector<std::string> names, std::vector<VF::Path> paths) {
  SetIOName(std::string());
  m_percentage.store(0.0f);
  m_itemsInAll.store(static_cast<std::int32_t>(paths.size()));
  m_itemsDone.store(0);
  m_stepCount.store(0);
  m_stepsDone.store(0);
  // Every return from here on goes through this, so the percentage reaches 100 on failure and
  // cancel too.
  const auto finish = [this](bool result) {
    m_percentage.store(100.0f);
    return result;
  };
  std::int64_t steps = 0;
  for (const std::string& name : names) {
    const glm::ivec2 counts = ProjectIO::ReadRecordOr<glm::ivec2>(m_database, Key(k_metaPrefix + name), {0, 0});
    steps += static_cast<std::int64_t>(std::max(0, counts.x)) + static_cast<std::int64_t>(std::max(0, counts.y));
  }
  m_stepCount.store(steps);
  bool allWritten = true;
  // Names and paths belong together by position; what one list has beyond the other is not
  // exported.
  const std::size_t pairs = std::min(names.size(), paths.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    m_itemsDone.store(static_cast<std::int32_t>(i + 1));
    SetIOName(paths[i].filename().string());
    VF::Path file = paths[i];
    // "skull.stl" becomes "skull.obj", while a path without an extension is used as it stands.
    if (file.has_extension()) file.replace_extension(".obj");

    MeshFileRecord record;
    std::string problem;
    // A mesh that cannot be read, is not there or is damaged is skipped and makes the result
    // false, but the others are still exported. Its steps are not counted as done, so the
    // percentage may jump to 100 at the end.
    if (!ReadMeshRecord(names[i], record, problem)) {
      Print(2, "The mesh %s cannot be exported to %s: %s.", names[i].c_str(), file.string().c_str(), problem.c_str());
      allWritten = false;
      continue;
    }
    // Asked before decoding, which would report the empty record's stride as damage instead of
    // saying that the mesh does not exist.
    if (!record.HasGeometry()) {
      Print(2, "The mesh %s cannot be exported to %s: the experiment %s holds no such mesh.", names[i].c_str(),
            file.string().c_str(), m_experiment.c_str());
      allWritten = false;
      continue;
    }
    MeshGeometry geometry;
    if (!DecodeMeshGeometry(record, geometry, problem)) {
      Print(2, "The mesh %s cannot be exported to %s: its record is damaged (%s).", names[i].c_str(),
            file.string().c_str(), problem.c_str());
      allWritten = false;
      continue;
    }
    // A cancel, or a file that cannot be written, ends the export.
    if (!ExportOne(names[i], geometry, file)) return finish(false);
  }
  return finish(allWritten);
}

void MeshManager::ExportMeshOBJs(std::vector<std::string> names, std::vector<VF::Path> paths) {
  StartWorker([this, names = std::move(names), paths = std::move(paths)] { WriteMeshOBJs(names, paths); });
}

// Writes all vertex lines, then all triangle lines. Returns true only when the file was written
// and closed without error; after a cancel or a write error it tries to remove the file. An
// existing file is emptied on opening, so its earlier content does not come back in those cases.
bool MeshManager::ExportOne(const std::string& name, const MeshGeometry& geometry, const VF::Path& file) {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "w"));
  if (!out) {
    Print(2, "The mesh %s cannot be exported: %s cannot be opened for writing (%s).", name.c_str(),
          file.string().c_str(), std::strerror(errno));
    return false;
  }
  // Has to come before anything is written to the stream. With a null buffer the library allocates
  // the space itself.
  std::setvbuf(out.get(), nullptr, _IOFBF, k_exportBuffer);
  const std::int64_t stepCount = m_stepCount.load();
  // Starts from what the earlier meshes of the same export reached, so the percentage runs on
  // across files.
  std::int64_t stepsDone = m_stepsDone.load();
  // The cancel flag is looked at after every line, so a cancel takes
  // effect within one.
  const auto lineDone = [&]() {
    ++stepsDone;
    // Relaxed order is enough: the numbers are only shown, and no other data is read on the
    // strength of them.
    m_stepsDone.store(stepsDone, std::memory_order_relaxed);
    m_percentage.store(Percentage(static_cast<std::uint64_t>(stepsDone), static_cast<std::uint64_t>(stepCount)),
                       std::memory_order_relaxed);
    return !m_cancel.load(std::memory_order_relaxed);
  };
  bool cancelled = false;
  const std::size_t stride = static_cast<std::size_t>(geometry.stride);
  const float* vertex = geometry.vertices.data();
  // The pointer moves by the whole stride, 4 to 7 words, but only the first three, the position,
  // are written.
  for (std::size_t v = 0; v < geometry.VertexCount() && !cancelled; ++v, vertex += stride) {
    std::fprintf(out.get(), "v %f %f %f\n", static_cast<double>(vertex[0]), static_cast<double>(vertex[1]),
                 static_cast<double>(vertex[2]));
    cancelled = !lineDone();
  }
  const std::uint32_t* index = geometry.indices.data();
  for (std::size_t t = 0; t < geometry.TriangleCount() && !cancelled; ++t, index += 3) {
    // OBJ counts vertices from 1, so the triangle 0, 1, 2 is written as "f 1 2 3".
    std::fprintf(out.get(), "f %d %d %d\n", static_cast<int>(index[0] + 1), static_cast<int>(index[1] + 1),
                 static_cast<int>(index[2] + 1));
    cancelled = !lineDone();
  }
  if (cancelled) {
    // A cut OBJ file would read as a smaller surface.
    m_cancel.store(false);
    // Closed before the removal, because some systems do not delete a file that is still open.
    out.reset();
    std::error_code error;
    // The overload with an error code does not throw; a file that cannot be removed stays behind
    // without a message.
    std::filesystem::remove(file, error);
    Print(0, "The export of %s to %s was cancelled; the file was removed.", name.c_str(), file.string().c_str());
    return false;
  }
  const bool written = std::ferror(out.get()) == 0;
  // Buffered text may reach the disk only now, so a full disk can show up first in this result.
  // release() takes the pointer from the owner, which would otherwise close it a second time. The
  // close is a statement of its own so that it also happens after a write error.
  const bool closed = std::fclose(out.release()) == 0;
  if (!written || !closed) {
    // A cut OBJ file would read as a smaller surface: it goes.
    Print(2, "The mesh %s could not be written whole to %s (%s); the file was removed.", name.c_str(),
          file.string().c_str(), std::strerror(errno));
    std::error_code error;
    std::filesystem::remove(file, error);
    return false;
  }
  return true;
}

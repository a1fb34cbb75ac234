// The mesh manager's pool work: loading the stored surfaces, saving the new
// ones and bringing pushed surfaces onto the frame thread.
//
// Tasks hold the manager and (for loads and pushes) the mesh set as plain
// pointers: every task and completion looks at the closing flag first, and
// the destructor stops the pool before the set and the store go.
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/folderentryname.h"
#include "projectfileio/metarecords.h"
#include "roommanager/roomcontenthost.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/zipreader.h"

namespace {

namespace fs = std::filesystem;

const char* const k_recordPrefix = "meshes::";
const char* const k_materialPrefix = "meshMaterials::";
const char* const k_boxPrefix = "meshBoundingBoxes::";
const char* const k_metaPrefix = "meshMeta::";
const char* const k_colourPrefix = "meshColors::";
const char* const k_tagsPrefix = "meshSpecificTags::";
const char* const k_transformPrefix = "meshTransform::";
const char* const k_meshSetTransformKey = "meshTransform";
const char* const k_missingMessage = "This project includes references to<n>meshes that could not be found.";
constexpr int k_missingMessageMs = 5000;

std::mutex g_hookMutex;
MeshManager::TaskHooks g_hooks;

// Returns a copy, so a hook runs after the mutex is released and may itself call
// SetTaskHooksForTests without blocking.
MeshManager::TaskHooks Hooks() {
  const std::lock_guard<std::mutex> lock(g_hookMutex);
  return g_hooks;
}

std::string LastToken(const std::string& key) {
  const std::size_t colon = key.rfind(':');
  return colon == std::string::npos ? key : key.substr(colon + 1);
}

template <typename T>
bool Decode(const VF::FileHandle& stream, T& value, std::string& problem) {
  // On failure the value may be partly filled, so a caller must not use it after false;
  // LoadMeshTask replaces a material list that failed to decode with an empty one.
  try {
    VFSerialisation::Read(stream, value);
    return true;
  } catch (const std::exception& error) {
    problem = error.what();
    return false;
  }
}

// Every record of a key family that decodes, in key order; the others are
// skipped with one line naming the key.
template <typename T>
std::vector<std::pair<std::string, T>> ReadFamily(const ProjectIO::DBAccessor& database, const std::string& prefix) {
  std::vector<std::pair<std::string, T>> out;
  if (prefix.empty()) return out;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    T value{};
    std::string problem;
    if (Decode(it.GetValueStream(), value, problem)) {
      out.emplace_back(it.GetKey(), std::move(value));
    } else {
      Print(1, "The metadata record \"%s\" cannot be read (%s); it is skipped.", it.GetKey().c_str(),
            problem.c_str());
    }
  }
  return out;
}

// What one load task found of one source: nothing there, a value, or a
// source that exists and does not read.
enum class Found { Nowhere, Read, Broken };

// One load task's view of the project's files: its own archive reader.
struct Sources {
  std::unique_ptr<VF::ZipReader> archive;
  VF::Path archivePath;

  // Gives an invalid handle when there is no archive. With askFirst the entry is looked up before
  // it is opened; without it the caller relies on the handle's validity alone.
  VF::FileHandle Entry(const std::string& experiment, const std::string& file, bool askFirst) const {
    if (!archive) return VF::FileHandle();
    const VF::Path entry = VF::Path(experiment) / file;
    if (askFirst && !archive->FileExists(entry)) return VF::FileHandle();
    return archive->OpenFile(entry);
  }
};

template <typename T>
Found ReadFile(const VF::Path& file, T& value, std::string& problem) {
  // The error code overload does not throw. A path that is absent, is a directory or cannot be
  // examined counts as Nowhere, so the caller goes on to its next source.
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return Found::Nowhere;
  const VF::FileHandle handle = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  // This reason stands if the handle is invalid; a failed decode replaces it with the reader's own
  // message.
  std::string reason = "it cannot be opened";
  if (handle.Valid() && Decode(handle, value, reason)) return Found::Read;
  problem = "the file " + file.string() + " does not read (" + reason + ")";
  return Found::Broken;
}

template <typename T>
Found ReadKey(const ProjectIO::DBAccessor& database, const std::string& key, T& value, std::string& problem) {
  std::string bytes;
  if (key.empty() || !database.GetRaw(key, bytes)) return Found::Nowhere;
  // The stream reads straight from bytes without a copy, so bytes has to outlive it. It is
  // declared first and is therefore destroyed last.
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  std::string reason;
  if (Decode(stream, value, reason)) return Found::Read;
  problem = "the record \"" + key + "\" does not read (" + reason + ")";
  return Found::Broken;
}

}  // namespace

void MeshManager::SetTaskHooksForTests(TaskHooks hooks) {
  const std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hooks = std::move(hooks);
}

// ---------------------------------------------------------------------------
// Loading

void MeshManager::LoadMeshes(MeshSet* meshes) {
  if (meshes == nullptr || m_closing.load() || !m_tasks) return;
  {
    // The store is read before the lock is taken, so tasks waiting for the mutex are not held up
    // by database work.
    const auto colours = ReadFamily<glm::vec3>(m_database, Key(k_colourPrefix));
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [key, colour] : colours) m_storedColours[LastToken(key)] = colour;
  }
  meshes->SetTransform(ProjectIO::ReadRecordOr<glm::mat4>(m_database, Key(k_meshSetTransformKey), glm::mat4(1.0f)));
  {
    const auto sizes = ReadFamily<glm::ivec2>(m_database, Key(k_metaPrefix));
    // The loads of an earlier call may still be looking.
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [key, meta] : sizes) m_meta[LastToken(key)] = {meta.x, meta.y};
  }
  // The loop needs its own list, since tasks queued early may already be removing their names from
  // the set while later ones are still being queued.
  const std::vector<std::string> pending = meshes->GetPendingMeshNames();
  // Several loads of one call may move records at once.
  const auto migrated = std::make_shared<std::atomic<bool>>(false);
  // The experiment and the attachment are taken once, so all loads of this call work on the same
  // project files.
  const std::string experiment = m_database.LoadCurrentExperiment();
  const std::shared_ptr<const Attachment> at = CurrentAttachment();
  for (const std::string& name : pending) {
    // Two forms of the name travel on: the last token names files and records, while the name as
    // the set lists it is needed to take it off the pending list.
    const std::string keyName = LastToken(name);
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      // Only a surface without a stored colour gets this light grey; try_emplace leaves the
      // colours read above as they are.
      m_storedColours.try_emplace(keyName, glm::vec3(220.0f, 220.0f, 220.0f));
    }
    m_tasks->AddTask(new Task([this, meshes, at, keyName, experiment, name, migrated](Task::Callback& done) {
      LoadMeshTask(meshes, *at, keyName, experiment, name, migrated, done);
    }));
  }
}

void MeshManager::LoadMeshTask(MeshSet* meshes, const Attachment& at, const std::string& name,
                               const std::string& experiment,
                               const std::string& pendingName, const std::shared_ptr<std::atomic<bool>>& migrated,
                               std::function<void()>& done) {
  // Runs on the pool: it finds the record, builds the surface, completes the stored description
  // and gathers the materials, then leaves the upload to FinishMeshLoad as its completion. When
  // closing begins it returns without a completion, and the name stays pending.
  Sources sources;
  if (at.isSigned && !at.archivePath.empty()) {
    const VF::FileHandle handle =
        VF::FileSystem::OpenFile(at.archivePath, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    if (handle.Valid()) {
      auto reader = std::make_unique<VF::ZipReader>(handle, "");
      // If the archive cannot be opened or is not valid, the reader stays empty and the search
      // goes on in the folder.
      if (reader->IsValid()) sources.archive = std::move(reader);
    }
  }
  if (m_closing.load()) return;

  // Ends a load without a surface: the name goes from the pending list to the missing list here on
  // the pool, and the message waits for the completion. An empty problem means that nothing more
  // is logged here.
  const auto missing = [this, meshes, pendingName, &done](const std::string& problem) {
    if (!problem.empty()) {
      Print(2, "The surface \"%s\" is not loaded: %s.", pendingName.c_str(), problem.c_str());
    }
    meshes->AddMissingMesh(pendingName);
    meshes->RemovePendingMesh(pendingName, false);
    done = [this] { ReportMissingMeshes(); };
  };
  // The name becomes a path element of the folder and the archive.
  if (!ProjectIO::IsPlainFolderEntryName(experiment) || !ProjectIO::IsPlainFolderEntryName(name)) {
    missing("its name or its experiment's is not one plain file name");
    return;
  }
  const VF::Path folder = at.meshesFolder / experiment;
  const VF::Path recordFile = folder / name;
  const VF::Path materialFile = MeshMaterialFilePath(recordFile);
  const std::string materialName = materialFile.filename().string();

  // The record: the archive entry, the folder's file, the older store record.
  MeshFileRecord record;
  std::string problem;
  Found found = Found::Nowhere;
  if (sources.archive) {
    const VF::FileHandle entry = sources.Entry(experiment, name, false);
    if (entry.Valid()) {
      std::string reason;
      found = Decode(entry, record, reason) ? Found::Read : Found::Broken;
      if (found == Found::Broken) {
        problem = "the archive entry " + experiment + "/" + name + " of " + at.archivePath.string() +
                  " does not read (" + reason + ")";
      }
    }
  }
  // Only Nowhere leads on to the next source. A source that exists but does not read ends the
  // search as Broken, so an older copy further down is not loaded silently in its place.
  if (found == Found::Nowhere) found = ReadFile(recordFile, record, problem);
  if (found == Found::Nowhere) {
    const std::string key = KeyOf(at.experiment, k_recordPrefix + name);
    found = ReadKey(at.database, key, record, problem);
    // A record found in the store is moved out to a file, unless the project is signed or the
    // record has no index width. Loading goes on from the record in memory whether or not the move
    // succeeds.
    if (found == Found::Read && !at.isSigned && record.indexWidth > 0) {
      if (m_closing.load()) return;
      if (WriteMeshRecordFile(recordFile, record)) {
        // The delete comes only after the file has been written; the other way round, a failed
        // write would lose the surface's only source.
        at.database.Delete(k_recordPrefix + name);
        migrated->store(true);
      } else {
        // The writer has named the file and the reason.
        Print(1, "The surface \"%s\" stays in the record \"%s\" and loads from there.", name.c_str(), key.c_str());
      }
    }
  }
  if (found == Found::Broken) {
    missing(problem);
    return;
  }
  if (found == Found::Nowhere || !record.HasGeometry()) {
    missing("");
    return;
  }

  if (m_closing.load()) return;
  // The constructor is handed the closing flag, and the flag is looked at again before the result
  // is used, so a surface built while closing began is dropped without being reported as damaged
  // or missing.
  auto mesh = std::make_shared<SurfaceMesh>(record, name, &m_closing);
  if (m_closing.load()) return;
  if (mesh->IsDamaged()) {
    // The record constructor has named the surface and the damage.
    missing("");
    return;
  }

  // Tags: the registry's shared records; a name it lacks gets an empty entry.
  std::vector<MeshTagRecordPtr> tags = mesh->GetTagRecords();
  const std::string tagsKey = KeyOf(at.experiment, k_tagsPrefix + name);
  const std::vector<std::string> tagNames =
      tagsKey.empty() ? std::vector<std::string>()
                      : ProjectIO::ReadRecordOr<std::vector<std::string>>(at.database, tagsKey, {});
  if (m_closing.load()) return;
  for (const std::string& tag : tagNames) {
    {
      // The lock is taken for each tag and not for the whole loop, which lets other threads reach
      // the registry in between and keeps the closing check outside the lock.
      const std::lock_guard<std::mutex> lock(m_mutex);
      tags.push_back(m_tags[tag]);
    }
    if (m_closing.load()) return;
  }
  mesh->SetTagRecords(tags);

  // Sizes and box for names the store does not describe yet. The record was
  // decoded whole above, so stride and width are known to be positive.
  bool described = false;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    described = m_meta.find(pendingName) != m_meta.end();
  }
  if (!described && !at.isSigned) {
    if (m_closing.load()) return;
    // Both sizes come from integer divisions. For example, 4800 vertex bytes at stride 6 give 800
    // and then 200, and 1200 index bytes at width 4 give 300 indices, or 100 triangles, so (200,
    // 100) is stored.
    ProjectIO::StoreRecord(at.database, KeyOf(at.experiment, k_metaPrefix + pendingName),
                           glm::ivec2(record.vertexBytes / record.stride / 4,
                                      record.indexBytes / record.indexWidth / 3));
    if (m_closing.load()) return;
    // Replaced in one write, not deleted first: the box family is the
    // project's list of surfaces, and a reopening reading it in between
    // would lose this one.
    ProjectIO::StoreRecord(at.database, KeyOf(at.experiment, k_boxPrefix + pendingName), mesh->GetBoundingBox());
  }

  MeshMaterialList materials;
  // The materials go through the same order of sources as the record, again moving from store to
  // file. The difference is the outcome of a failure: the surface is still loaded, only without
  // its texture.
  if (mesh->HasMaterials()) {
    Print(0, "loading texture image for %s", name.c_str());
    Found materialFound = Found::Nowhere;
    std::string materialProblem;
    if (sources.archive) {
      const VF::FileHandle entry = sources.Entry(experiment, materialName, true);
      if (entry.Valid()) {
        std::string reason;
        materialFound = Decode(entry, materials, reason) ? Found::Read : Found::Broken;
        if (materialFound == Found::Broken) {
          materialProblem = "the archive entry " + experiment + "/" + materialName + " of " +
                            at.archivePath.string() + " does not read (" + reason + ")";
        }
      }
    }
    if (materialFound == Found::Nowhere) materialFound = ReadFile(materialFile, materials, materialProblem);
    if (materialFound == Found::Nowhere) {
      if (m_closing.load()) return;
      const std::string key = KeyOf(at.experiment, k_materialPrefix + name);
      materialFound = ReadKey(at.database, key, materials, materialProblem);
      // An empty list is left in the store, since there is nothing in it worth a file.
      if (materialFound == Found::Read && !at.isSigned && !materials.IsEmpty()) {
        if (WriteMeshMaterialFile(materialFile, materials)) {
          at.database.Delete(k_materialPrefix + name);
          migrated->store(true);
        } else {
          Print(1, "The materials of \"%s\" stay in the record \"%s\" and load from there.", name.c_str(),
                key.c_str());
        }
      }
    }
    if (materialFound == Found::Broken) {
      // Drawn without its texture: an empty list says so to the completion.
      Print(2, "The surface \"%s\" is drawn without its texture: %s.", name.c_str(), materialProblem.c_str());
      // A failed decode may have left some materials in the list, so it is replaced and not just
      // ignored.
      materials = MeshMaterialList();
    }
  }
  if (m_closing.load()) return;
  // The completion runs after this task's frame: it keeps its own copy.
  done = [this, meshes, at = std::make_shared<const Attachment>(at), mesh, pendingName,
          materials = std::move(materials), migrated]() mutable {
    // The list is moved and not copied, which is why the lambda is mutable. The completion can
    // therefore do its work only once.
    FinishMeshLoad(meshes, *at, mesh, pendingName, std::move(materials), migrated);
  };
}

void MeshManager::FinishMeshLoad(MeshSet* meshes, const Attachment& at, const std::shared_ptr<SurfaceMesh>& mesh,
                                 const std::string& pendingName, MeshMaterialList materials,
                                 const std::shared_ptr<std::atomic<bool>>& migrated) {
  // Runs as a completion on the frame thread. The texture, transform and buffers are set before
  // AddMesh, so the set does not receive a half-prepared surface, and the name leaves the pending
  // list last, so an empty list means that no load is still on its way.
  if (m_closing.load()) return;
  if (mesh->HasMaterials()) mesh->LoadMaterialTexture(std::move(materials));
  mesh->SetTransform(ProjectIO::ReadRecordOr<glm::mat4>(
      at.database, KeyOf(at.experiment, k_transformPrefix + mesh->GetName()), glm::mat4(1.0f)));
  mesh->UploadBuffers(true);
  meshes->AddMesh(mesh);
  meshes->RemovePendingMesh(pendingName, false);
  // Once per load: a later completion of the same load finds the flag down.
  if (meshes->GetPendingMeshNames().empty() && migrated->exchange(false)) {
    at.database.Compact();
    if (const auto hook = Hooks().compacted) hook();
  }
}

void MeshManager::ReportMissingMeshes() {
  if (m_closing.load()) return;
  ShowMessage(k_missingMessage, k_missingMessageMs);
}

void MeshManager::ShowMessage(const std::string& text, int milliseconds) const {
  // The hook does not replace the display: the text goes to it first and then to the HUD, if there
  // is one.
  if (const auto hook = Hooks().message) hook(text, milliseconds);
  RoomContentHost* content = RoomContentHost::Of(m_core);
  if (HUD* hud = content != nullptr ? content->Hud() : nullptr) hud->ShowMessage(text, milliseconds);
}

// ---------------------------------------------------------------------------
// New surfaces

std::shared_ptr<SurfaceMesh> MeshManager::CreateSurfaceMesh(const MeshData& data, const std::string& name) {
  // Creation reports no progress: the I/O members belong to imports and
  // exports, which a host may be polling meanwhile.
  auto mesh = std::make_shared<SurfaceMesh>(name);
  mesh->SetFromMeshData(data, m_closing);
  return mesh;
}

void MeshManager::PushNewMesh(MeshSet* meshes, const std::string& name, std::shared_ptr<SurfaceMesh> mesh,
                              const glm::vec3& colour) {
  if (meshes == nullptr || !mesh || !m_tasks || m_closing.load()) return;
  // The surface is announced as pending with its box at once, on the caller's thread, so the set
  // knows of it before the upload takes place.
  meshes->AddPendingMesh(name, mesh->GetBoundingBox());
  m_tasks->AddTask(new Task([this, meshes, name, mesh, colour](Task::Callback& done) {
    // The task does no work of its own; it exists to get the upload into a completion, and with
    // that onto the frame thread. The captured pointer keeps the surface alive until then.
    done = [this, meshes, name, mesh, colour] { PushMeshToVideoMemory(meshes, name, mesh, colour); };
  }));
}

void MeshManager::PushNewMeshWithColourIndex(MeshSet* meshes, const std::string& name,
                                             std::shared_ptr<SurfaceMesh> mesh, int colourIndex) {
  if (meshes == nullptr || !mesh || !m_tasks || m_closing.load()) return;
  meshes->AddPendingMesh(name, mesh->GetBoundingBox());
  m_tasks->AddTask(new Task([this, meshes, name, mesh, colourIndex](Task::Callback& done) {
    // The index is passed on as it is and becomes a colour only when the completion runs.
    done = [this, meshes, name, mesh, colourIndex] { PushMeshToVideoMemory(meshes, name, mesh, colourIndex); };
  }));
}

void MeshManager::PushMeshToVideoMemory(MeshSet* meshes, const std::string& name,
                                        const std::shared_ptr<SurfaceMesh>& mesh, const glm::vec3& colour) {
  if (m_closing.load()) return;
  SetNewMeshColour(name, colour);
  mesh->UploadBuffers(false);
  meshes->AddMesh(mesh);
  meshes->RemovePendingMesh(name, true);
  // Neither of the two push methods raises the count lowered here, so whoever pushes a surface
  // must have added one pending task for it beforehand. Otherwise the count would fall too far and
  // HasPendingTasks would no longer match the work left.
  AddPendingTasks(-1);
  Print(0, "A new mesh is pushed to video memory.");
  if (!HasPendingTasks()) Print(0, "All new meshes loaded.");
}

void MeshManager::PushMeshToVideoMemory(MeshSet* meshes, const std::string& name,
                                        const std::shared_ptr<SurfaceMesh>& mesh, int colourIndex) {
  PushMeshToVideoMemory(meshes, name, mesh, GetVec3Color(colourIndex));
}

void MeshManager::RunMeshTask(std::function<void()> work, std::function<void()> completion) {
  // Without a pool, or once closing has begun, neither the work nor the completion runs, so a
  // caller must not wait for the completion unconditionally.
  if (!m_tasks || m_closing.load()) return;
  m_tasks->AddTask(new Task([work = std::move(work), completion = std::move(completion)](Task::Callback& done) {
    if (work) work();
    done = completion;
  }));
}

bool MeshManager::StoreNewMeshesNow(const std::vector<std::shared_ptr<SurfaceMesh>>& meshes, std::string& error) {
  const std::shared_ptr<const Attachment> at = CurrentAttachment();
  // Stores on the calling thread and reports the outcome, unlike SaveNewMeshes, which queues the
  // work and returns.
  if (!at || at->isSigned) {
    error = "The project is signed: its surfaces cannot be changed";
    return false;
  }
  std::vector<std::string> stored;
  for (const std::shared_ptr<SurfaceMesh>& mesh : meshes) {
    if (!mesh) continue;
    const std::string name = mesh->GetName();
    glm::vec3 colour(0.0f);
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      // A surface that was given no colour is stored with black. The colour is also kept among the
      // stored ones, where StoreEditedMesh looks it up.
      colour = m_newMeshColours.try_emplace(name, glm::vec3(0.0f)).first->second;
      m_storedColours[name] = colour;
    }
    // Closing counts as a failed store, so the caller gets an error and not a silent gap.
    const bool ok = !m_closing.load() && mesh->Store(at->database, at->meshesFolder, colour, glm::mat4(1.0f));
    if (!ok) {
      error = "The surface \"" + name + "\" could not be stored in " + at->meshesFolder.string() +
              "; nothing was changed";
      // Surfaces stored earlier in this call lose their keys again: if the third of three fails,
      // the first two are deleted and the call returns false.
      for (const std::string& done : stored) DeleteMeshKeys(done);
      return false;
    }
    // SaveNewMeshesTask passes over surfaces whose flag is down, so this one is not stored a
    // second time.
    mesh->m_unsaved = false;
    stored.push_back(name);
  }
  return true;
}

void MeshManager::SaveNewMeshes(const std::shared_ptr<MeshSet>& meshes) {
  if (m_isSigned || !meshes || !m_tasks || m_closing.load()) return;
  // Counted before the task is queued, so HasPendingTasks is true from this call on.
  // FinishSaveWork takes this one off again for the batch itself.
  AddPendingTasks(1);
  // The list and the count are taken here, on the caller's thread, so the task works on a fixed
  // picture while the set may go on changing.
  std::vector<std::shared_ptr<SurfaceMesh>> list = meshes->GetMeshes();
  const std::uint64_t newCount = meshes->GetNewMeshCount();
  m_tasks->AddTask(new Task([this, meshes, list = std::move(list), newCount] {
    SaveNewMeshesTask(meshes, list, newCount);
  }));
}

void MeshManager::SaveNewMeshesTask(const std::shared_ptr<MeshSet>& meshes,
                                    const std::vector<std::shared_ptr<SurfaceMesh>>& list, std::uint64_t newCount) {
  // New surfaces are at the end of the list: with 10 surfaces and 3 new ones, indices 7 to 9 are
  // visited. The minimum keeps the unsigned start index from wrapping below zero; a count of 12
  // for 10 surfaces visits all of them from 0.
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(newCount, list.size()));
  AddPendingTasks(static_cast<int>(k));
  // The batch's outstanding work: itself and every save task it queued. The
  // one that takes it to 0 ends the batch, whichever finishes last.
  auto batch = std::make_shared<SaveBatch>();
  const std::shared_ptr<const Attachment> at = CurrentAttachment();
  for (std::size_t i = list.size() - k; i < list.size(); ++i) {
    const std::shared_ptr<SurfaceMesh>& mesh = list[i];
    if (!mesh->m_unsaved || mesh->GetVertices() == nullptr) {
      // A skipped surface gives back its share of the count, since no task will do it. With three
      // new surfaces and one skipped, 1 + 3 were added, and one skip, two saves and the batch
      // itself bring that back to 0.
      AddPendingTasks(-1);
      continue;
    }
    // Lowered before the save is queued, so a second SaveNewMeshes in the meantime does not queue
    // the same surface again.
    mesh->m_unsaved = false;
    const std::string name = mesh->GetName();
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      const glm::vec3 colour = m_newMeshColours.try_emplace(name, glm::vec3(0.0f)).first->second;
      // SaveMeshTask reads the colour from the stored ones, so it has to be there before the task
      // is queued; the map of new colours is emptied when the batch ends.
      m_storedColours[name] = colour;
    }
    // Counted before AddTask, because the save may finish at once on another thread. If it were
    // counted afterwards, that save could take the count to 0 and end the batch while surfaces are
    // still being queued.
    batch->outstanding.fetch_add(1);
    batch->queued = true;
    m_tasks->AddTask(new Task([this, meshes, at, mesh, name, batch] { SaveMeshTask(meshes, at, mesh, name, batch); }));
  }
  if (const auto hook = Hooks().batchStep) hook(0);
  // Gives up the batch's own share, which has kept the count above 0 during the loop. If nothing
  // was queued, only the pending count goes down.
  FinishSaveWork(meshes, batch);
}

void MeshManager::SaveMeshTask(const std::shared_ptr<MeshSet>& meshes, const std::shared_ptr<const Attachment>& at,
                               const std::shared_ptr<SurfaceMesh>& mesh, const std::string& name,
                               const std::shared_ptr<SaveBatch>& batch) {
  glm::vec3 colour(100.0f, 100.0f, 100.0f);
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The colour is copied out under the lock and the store runs without it, so a long write does
    // not block the other tasks. The grey above serves only a name without an entry.
    const auto found = m_storedColours.find(name);
    if (found != m_storedColours.end()) colour = found->second;
  }
  // Closing skips only the write. The release and the counting below still run, so the batch and
  // the pending count come out even.
  if (!m_closing.load()) {
    mesh->Store(at->database, at->meshesFolder, colour, glm::mat4(1.0f));
  }
  // The release has to follow the store, which needs the vertices. Later edits go through
  // StoreEditedMesh, which reads them back from the GPU when they are gone.
  mesh->ReleaseCpuData();
  if (const auto hook = Hooks().batchStep) hook(1);
  FinishSaveWork(meshes, batch);
}

void MeshManager::FinishSaveWork(const std::shared_ptr<MeshSet>& meshes, const std::shared_ptr<SaveBatch>& batch) {
  // fetch_sub returns the value before the subtraction, so exactly one caller sees 1. For a batch
  // with two saves the calls see 3, 2 and 1, and the third does the closing work.
  if (batch->outstanding.fetch_sub(1) == 1 && batch->queued) {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_newMeshColours.clear();
      // clear() empties the map but may keep its bucket array; rehash lets that shrink again after
      // a large batch.
      m_newMeshColours.rehash(8);
    }
    // The set's count is frame-thread state: it drops there.
    std::weak_ptr<MeshSet> weak = meshes;
    // The job holds the set only weakly, so it does not keep a closed project's surfaces alive; if
    // the set is gone by then, there is no count left to lower.
    AddFrameJob([weak] {
      if (const std::shared_ptr<MeshSet> set = weak.lock()) {
        while (set->GetNewMeshCount() > 0) set->DecrementNewMeshCount();
      }
    });
    Print(0, "New meshes have been saved.");
    if (const auto hook = Hooks().batchEnded) hook();
  }
  // Lowered after the closing work, so once the pending count shows this batch as done, the
  // colours are cleared and the frame job is queued.
  AddPendingTasks(-1);
}

#include "projectfileio/projectio.h"

#include <climits>
#include <cstdio>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "misc/logging.h"
#include "projectfileio/metadataarchive.h"
#include "projectfileio/metadatafolder.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/projectimplimaris.h"
#include "projectfileio/projectimplmouselight.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio_internal.h"
#include "projectfileio/reportcheck.h"
#include "projectfileio/volumeheaders.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

namespace {

namespace fs = std::filesystem;

using NativeBackEnd = std::shared_ptr<ProjectImplStandard>;

// The inputs OpenProject opened, by their canonical paths (ProjectFolderKey):
// a relative name means what it names in the working folder of its opening,
// and a trailing separator, "." and ".." or a linked folder name the same
// input.
struct OpenedInputs {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<ProjectImplInterface>> entries;
};

OpenedInputs& GetOpenedInputs() {
  static OpenedInputs inputs;
  return inputs;
}

// The live back end last opened for `input`; an expired entry is dropped.
ProjectImplInterfacePtr FindOpenedInput(const VF::Path& input) {
  const std::string key = ProjectFolderKey(input);
  OpenedInputs& inputs = GetOpenedInputs();
  std::lock_guard<std::mutex> lock(inputs.mutex);
  const auto it = inputs.entries.find(key);
  if (it == inputs.entries.end()) return nullptr;
  ProjectImplInterfacePtr impl = it->second.lock();
  if (!impl) inputs.entries.erase(it);
  return impl;
}

void RememberOpenedInput(const VF::Path& input, const ProjectImplInterfacePtr& impl) {
  const std::string key = ProjectFolderKey(input);
  OpenedInputs& inputs = GetOpenedInputs();
  std::lock_guard<std::mutex> lock(inputs.mutex);
  inputs.entries[key] = impl;
}

NativeBackEnd MakeNativeBackEnd() {
  auto impl = std::make_shared<ProjectImplStandard>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return impl;
}

bool Exists(const VF::Path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool IsFolder(const VF::Path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool IsRegularFile(const VF::Path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// A name that stays inside the parent folder: one path element, not "." or
// "..", without separators of either system.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The longest file name, in bytes, that the file system holding `path`
// takes, asked of the nearest folder that exists.
long NameLimitAt(const VF::Path& path) {
  VF::Path folder = path.empty() ? VF::Path(".") : path;
  while (!IsFolder(folder) && folder.has_relative_path()) folder = folder.parent_path();
  if (folder.empty()) folder = ".";
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? limit : NAME_MAX;
}

// The longest of the names made from a project name in the project folder
// (SetPaths, the mask and mesh files); in LocalAppData it is the hashed
// database folder's.
constexpr const char* k_longestFolderSuffix = "_meshes";
constexpr const char* k_anyFolderHash = "0123456789abcdef";

// Folders that CreateProject may replace: an empty folder, or one holding
// the volume file of a project of that name.
bool IsReplaceableProjectFolder(const VF::Path& target, const std::string& name) {
  if (!IsFolder(target)) return false;
  std::error_code error;
  if (fs::is_empty(target, error) && !error) return true;
  return IsRegularFile(target / (name + ".vxg")) || IsRegularFile(target / (name + ".ims"));
}

// Files that a mask-mode CreateProject may replace: a mask-mode volume
// file, or an empty file left by a creation that never wrote its header.
bool IsReplaceableMaskFile(const VF::Path& target) {
  if (!IsRegularFile(target)) return false;
  std::error_code error;
  if (fs::file_size(target, error) == 0 && !error) return true;
  const VF::FileHandle file = VF::FileSystem::OpenFile(target, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  std::int32_t magic = 0;
  return file.Valid() && file.ReadInt(magic) && magic == IO_MAGIC_INT_MASK;
}

// Whether replacing `target` would pull a project from under someone who
// has it open. Linux lets a folder be deleted while its files are open, so
// the question the file system answers elsewhere is asked here.
bool IsInUse(const VF::Path& target, const std::string& name, bool maskMode) {
  if (maskMode) return VF::FileSystem::IsBeingWritten(target);
  const VF::Path volume = target / (name + ".vxg");
  if (IsRegularFile(volume) && VF::FileSystem::IsBeingWritten(volume)) return true;
  return IsDatabaseFolderHeld(MetadataFolderFor(fs::absolute(target), name));
}

// Points the back end's metadata accessor at the project's database folder.
VF::Path BindMetadataFolder(ProjectImplInterface& impl, const VF::Path& folder, const std::string& name) {
  const VF::Path database = MetadataFolderFor(folder, name);
  impl.GetDBAccessor().SetPath(database);
  return database;
}

// Deletes database folders that earlier sessions of this project left
// behind, but never one that is open.
void RemoveLeftoverDatabases(const VF::Path& folder, const std::string& name) {
  // The hashed folder first; the plain one may then turn out to be ours.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const VF::Path database = MetadataFolderFor(folder, name);
    if (!IsFolder(database) || IsDatabaseFolderHeld(database)) return;
    VF::FileSystem::Delete(database, VF::Location::WorkingDir);
  }
}

Project ShareOpenProject(const ProjectImplInterfacePtr& impl) {
  impl->SetPathToVxkFile(impl->GetCurrentExperiment());
  impl->CloseVxkFile();
  return Project(impl);
}

// Restores `candidate` (the archive or its backup) into the database folder
// and opens it there, only when it reads whole; else says what is wrong.
// Descrambles every restored file of an encrypted project's database in
// place, before the database opens them; the owner file was never
// scrambled.
bool DescrambleDatabaseFiles(const VF::Path& database, const std::string& key, std::string& problem) {
  std::vector<std::string> names;
  VF::FileSystem::GetFileList(VF::FileSystem::GetNativePathString(database) + "/*", names);
  for (const std::string& name : names) {
    if (name == k_metadataOwnerFile) continue;
    VF::FileHandle file = VF::FileSystem::OpenFile(database / name, VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
    VX_REPORT_UNLESS(file.Valid(), "file.Valid()", "Can not decrypt zip file!");
    if (!file.Valid()) {
      problem = (database / name).string() + " cannot be opened to be descrambled";
      return false;
    }
    std::string bytes(file.GetSize(), '\0');
    if (!bytes.empty() && !file.Read(bytes.data(), bytes.size())) {
      problem = (database / name).string() + " cannot be read to be descrambled";
      return false;
    }
    ScrambleWithProjectKey(bytes.data(), bytes.size(), key, 0);
    file.Seek(0);
    if (!file.Write(bytes.data(), bytes.size()) || !file.Flush()) {
      problem = (database / name).string() + " cannot be written back descrambled";
      return false;
    }
  }
  return true;
}

template <typename Backend>
bool RestoreWhole(Backend& impl, const VF::Path& candidate, const VF::Path& folder,
                  const VF::Path& database, std::string& problem, const std::string& key) {
  if (!CanOpenArchive(candidate)) {
    problem = candidate.string() + " is missing";
    return false;
  }
  if (!RestoreMetadataArchive(candidate, database, folder)) {
    problem = candidate.string() + " is damaged (not a whole archive of a database)";
    return false;
  }
  if (!key.empty() && !DescrambleDatabaseFiles(database, key, problem)) return false;
  std::string why;
  if (!impl.GetDBAccessor().OpenWhole(why)) {
    problem = candidate.string() + " is damaged (" + why + ")";
    return false;
  }
  return true;
}

// Restores the database from the archive or, failing that, its backup. An
// archive counts as restored only when its database reads whole; only then
// is the backup refreshed from it, so a damaged archive never replaces a
// good backup. Without any usable archive an empty database is created,
// `problem` says why, and closing will leave the archive on disk alone.
template <typename Backend>
bool RestoreDatabase(Backend& impl, const VF::Path& folder, const VF::Path& database,
                     std::string& problem, const std::string& key) {
  const VF::Path archive = impl.GetMetaArchivePath();
  const VF::Path backup = MetadataBackupPath(archive);
  std::string archiveProblem;
  if (RestoreWhole(impl, archive, folder, database, archiveProblem, key)) {
    // The backup is refreshed from it only by a close that replaces it.
    if (VF::FileSystem::IsFile(archive, VF::Location::WorkingDir)) impl.NoteArchiveRestored();
    return true;
  }
  std::string backupProblem;
  if (RestoreWhole(impl, backup, folder, database, backupProblem, key)) {
    Print(1, "The metadata archive %s; the metadata was restored from its backup %s.", archiveProblem.c_str(),
          backup.string().c_str());
    return true;
  }
  const bool hadArchive = CanOpenArchive(archive) || CanOpenArchive(backup);
  VX_REPORT_UNLESS(!hadArchive, "impl->InitDB(options)",
                   "No valid .vxm or .bak files found to initialize project database.");
  problem = "its metadata archive " + archiveProblem + " and its backup " + backupProblem;
  impl.KeepArchiveAsItIs();
  // What a failed restore extracted must not become part of the new database.
  VF::FileSystem::Delete(database, VF::Location::WorkingDir);
  const leveldb::Options options = DatabaseAfterRestoreOptions();
  const bool opened = ClaimMetadataFolder(database, folder) && impl.InitDB(options);
  VX_REPORT_UNLESS(opened, "impl->InitDB(options)", "Can not open DB in %s",
                   impl.GetPathToVxgFile().string().c_str());
  return opened;
}

// A database folder left by a session that never closed is newer than the
// archive and is opened instead, when it reads whole. A damaged one is
// moved aside, never deleted, and the archive is restored in its place.
template <typename Backend>
bool OpenLeftoverDatabase(Backend& impl, const VF::Path& folder, const VF::Path& database) {
  // Closing removes CURRENT first: a folder without it was on its way out
  // and the archive is complete.
  if (!Exists(database / "CURRENT")) return false;
  if (!ClaimMetadataFolder(database, folder)) return false;
  std::string why;
  if (impl.GetDBAccessor().OpenWhole(why)) return true;
  VF::Path aside = database;
  aside += ".damaged";
  std::error_code error;
  fs::remove_all(aside, error);
  fs::rename(database, aside, error);
  Print(1, "The metadata database %s, left by a session that did not close, is damaged (%s); it was moved to %s "
           "and the metadata is restored from %s.",
        database.string().c_str(), why.c_str(), error ? "nowhere, it is replaced" : aside.string().c_str(),
        impl.GetMetaArchivePath().string().c_str());
  return false;
}

// Opens the project's database; `problem` says why its metadata is lost
// when no whole copy of it was found.
template <typename Backend>
void OpenDatabase(const std::shared_ptr<Backend>& impl, const VF::Path& folder, const VF::Path& database, std::string& problem,
                  const std::string& key = std::string()) {
  // This process does not hold it (OpenProject shares a back end that
  // does), so it is held by another instance: restoring into it would
  // overwrite a live database.
  const bool held = IsDatabaseFolderHeld(database);
  VX_REPORT_UNLESS(!held, "!WasProjectFileOpened(path)",
                   "The project's metadata is open in another instance and is left to it: %s",
                   database.string().c_str());
  if (held) return;
  bool opened = IsFolder(database) && OpenLeftoverDatabase(*impl, folder, database);
  if (!opened) opened = RestoreDatabase(*impl, folder, database, problem, key);
  if (opened) RegisterOpenDatabase(database, impl);
}

// A valid volume is still no project without the image size of its
// metadata: without it nothing knows which voxels are the image.
void CheckRequiredMetadata(ProjectImplStandard& impl, const std::string& metadataProblem) {
  if (impl.GetStatus() != PS_VALID) return;
  const DBAccessor database = impl.GetDBAccessor();
  // Held by another instance: what it holds cannot be seen from here.
  if (!database.IsOpen() && metadataProblem.empty()) return;
  if (!metadataProblem.empty()) {
    impl.RefuseOpening(metadataProblem + ", so its image size is unknown");
    return;
  }
  glm::ivec3 size(0);
  try {
    size = impl.GetUnpaddedImageDimensions();
  } catch (const std::exception& error) {
    impl.RefuseOpening("the image size record of its metadata is damaged (" + std::string(error.what()) + ")");
    return;
  }
  if (size == glm::ivec3(0)) {
    impl.RefuseOpening("its metadata " + impl.GetMetaArchivePath().string() + " holds no image size");
    return;
  }
  const glm::ivec3 block = impl.GetBlockSize();
  const int levels = impl.GetPyramidHeight();
  std::int64_t padded[3];
  for (int axis = 0; axis < 3; ++axis) padded[axis] = static_cast<std::int64_t>(block[axis]) << levels;
  for (int axis = 0; axis < 3; ++axis) {
    if (size[axis] >= 1 && size[axis] <= padded[axis]) continue;
    char text[320];
    std::snprintf(text, sizeof(text),
                  "the image size (%d, %d, %d) of its metadata does not fit the %lld x %lld x %lld voxels that the "
                  "main header's block size (%d, %d, %d) and pyramid height %d give",
                  size.x, size.y, size.z, static_cast<long long>(padded[0]), static_cast<long long>(padded[1]),
                  static_cast<long long>(padded[2]), block.x, block.y, block.z, levels);
    impl.RefuseOpening(text);
    return;
  }
}

// The Imaris branch of opening: the back end reads the file, chooses its
// geometry and opens the database as a native project does; the file's
// own voxel size fills an unset one, and the full-resolution size is the
// unpadded image size.
Project OpenImaris(const VF::Path& input, const VF::Path& folder, const std::string& name) {
  auto impl = std::make_shared<ProjectImplImaris>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  const VF::Path database = MetadataFolderFor(folder, name);
  if (const ProjectImplInterfacePtr open = FindOpenDatabase(database)) {
    RememberOpenedInput(input, open);
    return ShareOpenProject(open);
  }
  Project project(impl);
  impl->Open(folder, name);
  impl->CreateIndex();
  if (impl->GetStatus() != PS_VALID) return project;
  RememberOpenedInput(input, impl);
  std::string metadataProblem;
  const VF::Path archive = impl->GetMetaArchivePath();
  const bool hadArchive =
      CanOpenArchive(archive) || CanOpenArchive(MetadataBackupPath(archive));
  OpenDatabase(impl, folder, database, metadataProblem);
  // A file opened as a project for the first time has no archive yet: its
  // new database is archived on closing.
  if (!hadArchive) impl->KeepArchiveAsItIs(false);
  if (hadArchive && !metadataProblem.empty()) {
    Print(1, "The metadata of %s is lost: %s.", impl->GetPathToVxgFile().string().c_str(), metadataProblem.c_str());
  }
  impl->SetExperiment(impl->GetCurrentExperiment());
  impl->SetPathToVxkFile(impl->GetCurrentExperiment());
  const std::int64_t side = std::int64_t{1} << impl->GetPyramidHeight();
  const glm::ivec3 block = impl->GetBlockSize();
  const glm::vec3 extent(static_cast<float>(side * block.x), static_cast<float>(side * block.y),
                         static_cast<float>(impl->GetTreeK() == 8 ? side * block.z : block.z));
  CoordinateFrame frame(impl->GetVoxelSize(), extent);
  frame.SetUnits(CoordinateFrame::PhysicalUnits);
  frame.SetOrigin(CoordinateFrame::BottomLeft);
  impl->SetCoordinateFrame(frame);
  // The file's spots and filaments become the project's counting points and
  // skeleton once, when its database is new: imported at every opening they
  // would pile up again beside the ones the user kept or deleted.
  if (!hadArchive) {
    const std::vector<std::vector<glm::vec3>> counts = impl->GetCounts();
    if (!counts.empty()) impl->ImportCountLists(counts);
    const SWCP::Graph graph = impl->GetSWCGraph();
    if (!graph.vertices.empty()) impl->ImportSWCGraph(graph);
  }
  impl->SetUnpaddedImageDimensions(impl->GetImageDimensions());
  return project;
}

}  // namespace

bool ResolveProjectLocation(const VF::Path& input, VF::Path& folder, std::string& name, bool& isImaris) {
  isImaris = false;
  folder = VF::FileSystem::GetAbsolutePath(input, VF::Location::WorkingDir);
  if (folder.empty()) return false;
  folder = folder.lexically_normal();
  if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();

  const std::string extension = folder.extension().string();
  if (extension == ".vxg" || extension == ".ims") {
    isImaris = extension == ".ims";
    name = folder.stem().string();
    folder = folder.parent_path();
    return true;
  }
  if (!IsFolder(folder)) return false;
  const std::string last = folder.filename().string();
  if (Exists(folder / (last + ".vxg"))) {
    name = last;
    return true;
  }
  if (Exists(folder / (last + ".ims"))) {
    isImaris = true;
    name = last;
    return true;
  }
  for (const char* pattern : {"*.vxg", "*.ims"}) {
    std::vector<std::string> names;
    VF::FileSystem::GetFileList(VF::FileSystem::GetNativePathString(folder / pattern), names);
    if (names.size() == 1) {
      isImaris = std::string(pattern) == "*.ims";
      name = VF::Path(names.front()).stem().string();
      return true;
    }
  }
  return false;
}

std::string ProjectNameProblem(const VF::Path& parent, const std::string& name) {
  if (!IsPlainName(name)) return "a project name must be one plain file name, not \"" + name + "\"";
  struct Place {
    std::string file;
    VF::Path folder;
  };
  const VF::Path database =
      VF::FileSystem::GetAbsolutePath(MetadataFolderName(name, k_anyFolderHash), VF::Location::LocalAppData);
  const Place places[] = {
      {name + k_longestFolderSuffix, parent / name},
      {database.filename().string(), database.parent_path()},
  };
  for (const Place& place : places) {
    const long limit = NameLimitAt(place.folder);
    if (static_cast<long>(place.file.size()) > limit) {
      return "the name is too long: the file name \"" + place.file + "\" made from it would have " +
             std::to_string(place.file.size()) + " bytes, more than the " + std::to_string(limit) +
             " that a file name may have in " + place.folder.string();
    }
  }
  return std::string();
}

ProjectFolderInTheWay InspectProjectFolder(const VF::Path &parent,
                                           const std::string &name,
                                           std::string *reason) {
  std::string why = ProjectNameProblem(parent, name);
  const VF::Path target = parent / name;
  ProjectFolderInTheWay found = ProjectFolderInTheWay::Project;
  std::error_code error;
  if (!why.empty()) {
    found = ProjectFolderInTheWay::NotAProject;
  } else if (fs::symlink_status(target, error).type() == fs::file_type::not_found) {
    found = ProjectFolderInTheWay::Nothing;
  } else if (fs::is_symlink(target, error)) {
    // A link is not followed: what it points to is not this folder's.
    why = target.string() + " is a symbolic link, not a project folder";
    found = ProjectFolderInTheWay::NotAProject;
  } else if (!IsFolder(target) ||
             !(IsRegularFile(target / (name + ".vxg")) || (fs::is_empty(target, error) && !error))) {
    why = target.string() + " is not a project folder (it holds no " + name + ".vxg)";
    found = ProjectFolderInTheWay::NotAProject;
  } else if (IsInUse(target, name, false)) {
    why = "the project " + target.string() + " is open in this or another process";
    found = ProjectFolderInTheWay::Open;
  }
  if (reason != nullptr) *reason = why;
  return found;
}

ProjectFolderRemoval RemoveProjectFolder(const VF::Path &parent,
                                         const std::string &name,
                                         std::string *reason) {
  std::string why;
  switch (InspectProjectFolder(parent, name, &why)) {
  case ProjectFolderInTheWay::Nothing:
    break;
  case ProjectFolderInTheWay::NotAProject:
    if (reason != nullptr)
      *reason = why;
    return ProjectFolderRemoval::NotAProject;
  case ProjectFolderInTheWay::Open:
    if (reason != nullptr)
      *reason = why;
    return ProjectFolderRemoval::Failed;
  case ProjectFolderInTheWay::Project: {
    const VF::Path target = parent / name;
    std::error_code error;
    fs::remove_all(target, error);
    if (error) {
      if (reason != nullptr)
        *reason = "the project folder " + target.string() +
                  " cannot be removed: " + error.message();
      return ProjectFolderRemoval::Failed;
    }
    if (reason != nullptr)
      reason->clear();
    return ProjectFolderRemoval::Removed;
  }
  }
  if (reason != nullptr)
    reason->clear();
  return ProjectFolderRemoval::NothingThere;
}

Project CreateProject(const VF::Path& parent, const std::string& name, bool maskMode) {
  const NativeBackEnd impl = MakeNativeBackEnd();
  Project project(impl);
  if (!IsPlainName(name)) {
    VX_REPORT_UNLESS(false, "IsPlainName(projectName)", "A project name must be a plain file name: \"%s\"",
                     name.c_str());
    return project;
  }
  if (!maskMode) {
    // A file name the file system refuses would leave a project without
    // its metadata.
    const std::string problem = ProjectNameProblem(parent, name);
    VX_REPORT_UNLESS(problem.empty(), "ProjectNameProblem(path, projectName).empty()", "%s", problem.c_str());
    if (!problem.empty()) return project;
  }

  const VF::Path target = parent / name;
  const std::string targetText = target.string();
  if (Exists(target)) {
    const bool replaceable = maskMode ? IsReplaceableMaskFile(target) : IsReplaceableProjectFolder(target, name);
    VX_REPORT_UNLESS(replaceable, "IsAProjectFile(path / projectName)",
                     "Couldn't overwrite %s: it is not a project.", targetText.c_str());
    if (!replaceable) return project;
    std::error_code error;
    if (IsInUse(target, name, maskMode)) {
      error = std::make_error_code(std::errc::device_or_resource_busy);
    } else {
      fs::remove_all(target, error);
    }
    VX_REPORT_UNLESS(!error, "false",
                     "Couldn't overwrite project, it may be opened by other instance. Failed with error: %s",
                     error.message().c_str());
    if (error) return project;
  }

  if (!maskMode) {
    VX_REPORT_UNLESS(!Exists(target), "!fs::exists(path / StringEncoding::ASCIIToUnicode(projectName))",
                     "Can not erase %s", targetText.c_str());
    std::error_code error;
    fs::create_directories(target, error);
    const bool created = IsFolder(target);
    VX_REPORT_UNLESS(created, "fs::create_directories(path / StringEncoding::ASCIIToUnicode(projectName))",
                     "Can not create %s", targetText.c_str());
    // A folder that is not there would bind the project to the working
    // directory.
    if (!created) return project;
  } else {
    const bool parentExists = IsFolder(parent);
    VX_REPORT_UNLESS(parentExists, "fs::is_directory(path)", "Can not create %s", targetText.c_str());
    if (!parentExists) return project;
  }

  impl->SetMaskMode(maskMode);
  if (maskMode) {
    impl->SetPaths(parent, name);
  } else {
    impl->SetPaths(target, name);
    const VF::Path folder = fs::absolute(target);
    RemoveLeftoverDatabases(folder, name);
    const VF::Path database = BindMetadataFolder(*impl, folder, name);
    const leveldb::Options options = DatabaseCreationOptions();
    const bool opened = ClaimMetadataFolder(database, folder) && impl->InitDB(options);
    VX_REPORT_UNLESS(opened, "impl->InitDB(options)", "Can not init DB in %s", targetText.c_str());
    if (opened) RegisterOpenDatabase(database, impl);
  }
  impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS);
  return project;
}

namespace {

// The plain opening, and with `key` the keyed one: the volume is
// descrambled with it, and so are the files of an encrypted project's
// metadata when the database is rebuilt from its archive.
Project OpenNativeProject(const VF::Path& input, const std::string* key) {
  Print(0, "WasProjectFileOpened: %s", WasProjectFileOpened(input) ? "Yes" : "No");
  if (const ProjectImplInterfacePtr open = FindOpenedInput(input)) return ShareOpenProject(open);

  const NativeBackEnd impl = MakeNativeBackEnd();
  Project project(impl);
  VF::Path folder;
  std::string name;
  bool isImaris = false;
  // Whatever names no native or Imaris project may describe a block tree.
  if (!ResolveProjectLocation(input, folder, name, isImaris)) return OpenMouselight(input);
  if (isImaris) return OpenImaris(input, folder, name);

  impl->SetPaths(folder, name);
  const VF::Path database = BindMetadataFolder(*impl, folder, name);
  // The same project under another input (its folder and its volume file),
  // or one still being written: one back end serves them all, as two would
  // fight over one database.
  if (const ProjectImplInterfacePtr open = FindOpenDatabase(database)) {
    RememberOpenedInput(input, open);
    return ShareOpenProject(open);
  }
  if (!impl->OpenVolumeFile(VF::IFile::FILE_READ_UPDATE)) {
    Print(2, "The volume file %s cannot be opened.", impl->GetPathToVxgFile().string().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return project;
  }
  FirstHeader first;
  {
    const VF::FileHandle volume =
        VF::FileSystem::OpenFile(impl->GetPathToVxgFile(), VF::IFile::FILE_READ, VF::Location::WorkingDir);
    ReadFirstHeader(volume, first);
  }
  if (key == nullptr && (first.version & IO_SIGNED_CUSTOM_KEY) != 0) {
    Print(2, "%s is encrypted with a custom key and opens only with that key.", input.string().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return OpenProjectForImportingEncrypted(input);
  }

  RememberOpenedInput(input, impl);
  if (key != nullptr) {
    impl->CreateIndex(*key);
  } else {
    impl->CreateIndex();
  }
  const bool customKey = key != nullptr && (impl->GetVersionWord() & IO_SIGNED_CUSTOM_KEY) != 0;
  if (customKey && impl->GetStatus() != PS_VALID) {
    // Most likely the wrong key: its metadata would descramble into
    // garbage, and an empty database would then be archived over it.
    Print(2, "%s did not open with the key given; its metadata is not restored and stays as it is.",
          input.string().c_str());
  } else {
    std::string metadataProblem;
    OpenDatabase(impl, folder, database, metadataProblem, customKey ? key->substr(0, k_projectKeySize) : std::string());
    CheckRequiredMetadata(*impl, metadataProblem);
  }

  impl->SetExperiment(impl->GetCurrentExperiment());
  impl->SetPathToVxkFile(impl->GetCurrentExperiment());
  Print(0, "WasProjectFileOpened: %s", WasProjectFileOpened(input) ? "Yes" : "No");
  return project;
}

}  // namespace

Project OpenProject(const VF::Path& input) { return OpenNativeProject(input, nullptr); }

Project OpenProjectWithKey(const VF::Path& input, const std::string& key) {
  VF::Path folder;
  std::string name;
  bool isImaris = false;
  if (!ResolveProjectLocation(input, folder, name, isImaris) || isImaris) return OpenProject(input);
  return OpenNativeProject(input, &key);
}

Project OpenMouselight(const VF::Path& descriptionFile) {
  // A second back end would open the live database beside the tree again
  // and, closing, pack and delete it under the first.
  if (const auto open = std::dynamic_pointer_cast<ProjectImplMouselight>(FindOpenedInput(descriptionFile)))
    return Project(open);
  const std::shared_ptr<ProjectImplMouselight> impl = OpenMouselightTree(descriptionFile);
  if (impl->GetStatus() == PS_VALID) RememberOpenedInput(descriptionFile, impl);
  return Project(impl);
}

std::shared_ptr<ProjectImplStandard> MakeFreshNativeBackEnd() { return MakeNativeBackEnd(); }

bool IsOpenInThisProcess(const VF::Path& input, const VF::Path& folder, const std::string& name) {
  return FindOpenedInput(input) != nullptr || FindOpenDatabase(MetadataFolderFor(folder, name)) != nullptr;
}

void RestoreMetadataForOpening(const std::shared_ptr<ProjectImplStandard>& impl, const VF::Path& folder,
                               const std::string& name) {
  const VF::Path database = BindMetadataFolder(*impl, folder, name);
  std::string problem;
  OpenDatabase(impl, folder, database, problem);
}

bool IsAProjectFile(const VF::Path& input, bool* isImaris) {
  bool localFlag = false;
  bool& flag = isImaris != nullptr ? *isImaris : localFlag;
  if (!Exists(input)) return false;
  VF::Path folder;
  std::string name;
  if (!ResolveProjectLocation(input, folder, name, flag)) return false;
  const VF::FileHandle volume =
      VF::FileSystem::OpenFile(folder / (name + ".vxg"), VF::IFile::FILE_READ, VF::Location::WorkingDir);
  std::int32_t magic = 0;
  if (volume.Valid() && volume.ReadInt(magic) && magic == IO_MAGIC_INT) return true;
  return VF::FileSystem::OpenFile(folder / (name + ".ims"), VF::IFile::FILE_READ, VF::Location::WorkingDir).Valid();
}

bool WasProjectFileOpened(const VF::Path& input) {
  VF::Path folder;
  std::string name;
  bool isImaris = false;
  if (!ResolveProjectLocation(input, folder, name, isImaris)) return false;
  return IsDatabaseFolderHeld(MetadataFolderFor(folder, name));
}

void RemoveLeftoverMetadataFolders(const VF::Path &folder,
                                   const std::string &name) {
  RemoveLeftoverDatabases(folder, name);
}

}  // namespace ProjectIO

/*
 * Keeps the project list in memory as maps and lists and carries it to and from the JSON index. A
 * load makes sure that an index exists, parses it into a separate State, adopts that only when the
 * whole text parsed, then adds the mandatory projects and saves. Puts, imports and deletions go
 * through Apply, which runs a change and journals it; SaveLibrary replays the journal over an
 * index that another instance has replaced, writes the document and then empties the journal.
 * InitLibrary and SaveLibrary lock m_mutex themselves, and it is not recursive, so neither may be
 * called with it held.
 */
#include "datalibraries/volumelibrary.h"

#include <json/value.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "csharp/csharpcallback.h"
#include "datalibraries/libraryfile.h"
#include "datalibraries/libraryjson.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projecttypes.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_sourceName = "datalibraries\\volumelibrary";
const char* const k_indexName = "VoxmiraProjectsLibrary.json";
const char* const k_olderIndexName = "VoxmiraLibrary.json";
const char* const k_oldestIndexName = "ProjectLibrary.json";
const char* const k_mandatoryFolder = "mandatory";
// ParseIndex strips the old root folder from indexes marked "1.1". Writing a different version
// keeps a saved index from being stripped again at the next load, which would damage a folder that
// really is called "Library".
const char* const k_version = "1.2";
const std::string k_legacyRoot = "Library";

constexpr VF::Location::Type k_programData = VF::Location::ProgramData;

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

VF::Path IndexPath() { return VF::FileSystem::GetAbsolutePath(k_indexName, k_programData); }

// A project's hash is a fixed field: its text padded with NUL bytes (all
// NUL for an unsigned project). The library keeps the text, so that a hash
// survives the index's member names and compares equal however it was
// padded.
std::string HashText(const std::string& hash) { return hash.substr(0, hash.find('\0')); }

// The record's "name" must equal the key of the entry in m_entries, because ParseIndex files an
// entry under this field and ignores the name of the member that holds the record. A field added
// here needs its counterpart there, or it is lost at the next load.
Json::Value EntryRecord(const VolumeLibrary::LibraryEntry& entry, const std::string& name) {
  Json::Value record(Json::objectValue);
  record["name"] = name;
  record["path"] = entry.path;
  record["displayPath"] = entry.displayPath;
  record["type"] = VolumeLibrary::LibraryEntry::GetTypeString(entry.type);
  record["voxelSize"] = entry.voxelSize;
  record["grade"] = entry.grade;
  record["thumbnail"] = entry.thumbnail;
  record["notes"] = entry.notes;
  record["signed"] = static_cast<int>(entry.isSigned);
  record["mandatory"] = entry.mandatory;
  record["local"] = entry.local;
  record["creationDate"] = entry.creationDate;
  record["dataType"] = entry.dataType;
  return record;
}

}  // namespace

std::string VolumeLibrary::LibraryEntry::GetTypeString(Type type) {
  switch (type) {
    case DENSE:
      return "dense";
    case SPARSE:
      return "sparse";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return std::string();
}

VolumeLibrary::VolumeLibrary() : m_file(std::make_unique<LibraryFile>(IndexPath(), "volume library")) {}

// Defined here because the header only forward-declares LibraryFile, and unique_ptr needs the
// complete type to delete it.
VolumeLibrary::~VolumeLibrary() = default;

// Leaves an existing index alone, whatever its content; otherwise the newer of the two older files
// wins, and "{}" is written only when neither is there.
void VolumeLibrary::InitLibrary() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_convertedFromProjectLibrary = false;
  if (VF::FileSystem::IsFile(k_indexName, k_programData)) return;
  // The older files are copied, never moved: an older program may still
  // read them.
  try {
    if (VF::FileSystem::IsFile(k_olderIndexName, k_programData)) {
      VF::FileSystem::Copy(k_olderIndexName, k_programData, k_indexName, k_programData);
      return;
    }
    if (VF::FileSystem::IsFile(k_oldestIndexName, k_programData)) {
      VF::FileSystem::Copy(k_oldestIndexName, k_programData, k_indexName, k_programData);
      m_convertedFromProjectLibrary = true;
      return;
    }
  } catch (const std::exception& error) {
    Print(2, "The volume library could not be copied from its older index into %s: %s", m_file->Path().c_str(),
          error.what());
    Trailer(__LINE__);
    // Returning here keeps the empty document below from being written. With the index still
    // absent, the next call can try the copy again, whereas an empty index would hide the older
    // file from then on.
    return;
  }
  // What was found damaged is gone: there is nothing left to protect.
  if (m_file->IsDamaged()) m_file->MarkLoaded();
  m_file->Write("{}");
}

// Fills `state` member by member and stops at the first problem. On false, `state` may be partly
// filled and must be thrown away; the members of the library are not touched. Top-level members
// with other names are passed over, so they do not survive the next save.
bool VolumeLibrary::ParseIndex(const std::string& text, bool convertOldestLayout, State& state,
                               std::string& problem) const {
  Json::Value root;
  if (!LibraryJson::Parse(text, root, problem)) return false;
  LibraryJson::MemberReader reader;
  if (!root.isObject()) {
    problem = "the root: not an object";
    return false;
  }
  std::string version = "1.0";
  reader.ReadString(root, "Version", version);
  // Decided before the root is wrapped below, because the wrapper carries the version "1.0", which
  // alone would not ask for the old root folder to be stripped.
  const bool legacyFolders = version == "1.1" || convertOldestLayout;
  // The oldest layout is a bare object of project records. Wrapping it as "Projects" lets the loop
  // below read it like any other index.
  if (convertOldestLayout) {
    Json::Value converted(Json::objectValue);
    converted["Folders"] = Json::Value(Json::arrayValue);
    converted["Projects"] = root;
    converted["Version"] = "1.0";
    root = std::move(converted);
  }

  for (const std::string& key : root.getMemberNames()) {
    const Json::Value& member = root[key];
    if (key == "Projects") {
      if (member.isNull()) continue;
      reader.Enter(key);
      if (!member.isObject()) reader.FailHere("an object");
      // A value that is not an object yields an empty name list, since getMemberNames may not be
      // called on, say, a string or an array. The failure noted above then ends the parse.
      for (const std::string& recordName : member.isObject() ? member.getMemberNames() : std::vector<std::string>()) {
        const Json::Value& record = member[recordName];
        reader.Enter(recordName);
        if (!record.isObject()) {
          reader.FailHere("an object");
          reader.Leave();
          break;
        }
        LibraryEntry entry;
        reader.ReadString(record, "name", entry.name);
        reader.ReadString(record, "path", entry.path);
        reader.ReadString(record, "voxelSize", entry.voxelSize);
        reader.ReadString(record, "displayPath", entry.displayPath);
        reader.ReadString(record, "notes", entry.notes);
        std::string citation;
        reader.ReadString(record, "citation", citation);
        reader.ReadInt(record, "grade", entry.grade);
        reader.ReadString(record, "thumbnail", entry.thumbnail);
        // Old display paths begin at the root folder, present ones below it:
        // "Library\Bridges\North" becomes "\Bridges\North" and then "Bridges\North", and "Library"
        // alone becomes empty, the top level.
        if (legacyFolders) {
          if (entry.displayPath.starts_with(k_legacyRoot)) entry.displayPath.erase(0, k_legacyRoot.size());
          if (entry.displayPath.starts_with('\\')) entry.displayPath.erase(0, 1);
        }
        // A record without "signed" stays UNKNOWN without a look at its project. Only a stored 2
        // makes the project file be asked, and only if the path names a project; otherwise it
        // stays 2.
        int isSigned = LibraryEntry::UNKNOWN;
        if (reader.ReadInt(record, "signed", isSigned)) {
          if (isSigned < LibraryEntry::NOT_SIGNED || isSigned > LibraryEntry::UNKNOWN) {
            reader.Fail("signed", "0, 1 or 2");
          } else if (isSigned == LibraryEntry::UNKNOWN && ProjectIO::IsAProjectFile(VF::Path(entry.path))) {
            isSigned = ProjectIO::IsProjectSigned(VF::Path(entry.path)) ? LibraryEntry::SIGNED : LibraryEntry::NOT_SIGNED;
          }
        }
        // A value out of range is cast too, but it never reaches the library: the Ok check below
        // leaves the loop before the entry is stored.
        entry.isSigned = static_cast<LibraryEntry::Signed>(isSigned);
        reader.ReadBool(record, "local", entry.local);
        reader.ReadBool(record, "mandatory", entry.mandatory);
        std::string type;
        // Any other text, a missing member included, leaves the default DENSE.
        if (reader.ReadString(record, "type", type) && type == "sparse") entry.type = LibraryEntry::SPARSE;
        reader.ReadString(record, "creationDate", entry.creationDate);
        reader.ReadString(record, "dataType", entry.dataType);
        reader.Leave();
        if (!reader.Ok()) break;
        // Has to come before the next line, which moves the entry and its name away. Of two
        // records with the same name, the later one read replaces the earlier.
        if (!citation.empty()) state.unmovedCitations[entry.name] = citation;
        state.entries[entry.name] = std::move(entry);
      }
      reader.Leave();
    } else if (key == "Folders" || key == "SyncedFolders") {
      if (member.isNull()) continue;
      reader.Enter(key);
      if (!member.isArray()) reader.FailHere("an array");
      for (Json::ArrayIndex index = 0; member.isArray() && index < member.size() && reader.Ok(); ++index) {
        std::string folder;
        if (!reader.AsString(member[index], std::to_string(index), folder)) break;
        if (key == "SyncedFolders") {
          state.syncedFolders.push_back(folder);
          continue;
        }
        // The old root itself is no folder of its own any more, so it is dropped. Below it the
        // name and its separator go, 7 + 1 characters: "Library\Bridges" becomes "Bridges".
        if (legacyFolders && folder == k_legacyRoot) continue;
        if (legacyFolders && folder.starts_with(k_legacyRoot + "\\")) folder.erase(0, k_legacyRoot.size() + 1);
        state.folders.push_back(folder);
      }
      reader.Leave();
    } else if (key == "Hashes") {
      if (member.isNull()) continue;
      reader.Enter(key);
      if (!member.isObject()) reader.FailHere("an object");
      for (const std::string& hash : member.isObject() ? member.getMemberNames() : std::vector<std::string>()) {
        std::string name;
        if (!reader.AsString(member[hash], hash, name)) break;
        // An all-NUL hash has an empty text and is skipped; otherwise unsigned projects would all
        // share one key and look like the same project.
        if (!HashText(hash).empty()) state.hashes[HashText(hash)] = name;
      }
      reader.Leave();
    }
    if (!reader.Ok()) break;
  }
  if (!reader.Ok()) {
    problem = reader.Problem();
    return false;
  }
  return true;
}

void VolumeLibrary::Adopt(State state) {
  m_entries = std::move(state.entries);
  m_hashes = std::move(state.hashes);
  m_folders = std::move(state.folders);
  m_syncedFolders = std::move(state.syncedFolders);
  m_unmovedCitations = std::move(state.unmovedCitations);
}

// Runs after Adopt, because it looks up each project's path in m_entries. A citation that its
// project accepts leaves m_unmovedCitations, so BuildDocument stops writing it; one that fails
// stays there and goes back into the index.
void VolumeLibrary::MoveCitations(const std::map<std::string, std::string>& citations) {
  for (const auto& [name, citation] : citations) {
    const auto entry = m_entries.find(name);
    const std::string path = entry != m_entries.end() ? entry->second.path : std::string();
    std::string reason;
    try {
      ProjectIO::Project project = ProjectIO::OpenProject(VF::Path(path));
      if (project.GetStatus() == ProjectIO::PS_VALID) {
        project.GetDBAccessor().PutValue<std::string>("citation", citation);
        m_unmovedCitations.erase(name);
        continue;
      }
      reason = "it is not a project that opens";
    } catch (const std::exception& error) {
      reason = error.what();
    }
    Print(1, "The citation of the project %s stays in the volume library: its project %s cannot take it (%s)",
          name.c_str(), path.c_str(), reason.empty() ? "an unknown error" : reason.c_str());
    Trailer(__LINE__);
  }
}

void VolumeLibrary::ReloadLibrary() {
  // Outside the block below, because InitLibrary takes the mutex itself.
  InitLibrary();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The oldest layout is converted by this load only.
    const bool convertOldestLayout = std::exchange(m_convertedFromProjectLibrary, false);
    m_entries.clear();
    m_hashes.clear();
    m_folders.clear();
    m_syncedFolders.clear();
    m_unmovedCitations.clear();
    // Changes not yet saved are dropped together with the maps. Left in the journal, they could be
    // replayed by a later save over a list that no longer shows them.
    m_journal.clear();
    std::string bytes, problem;
    const LibraryFile::ReadResult read = m_file->Read(bytes, problem);
    // A missing index: creating it failed (already reported), so there is
    // nothing to load and nothing to protect.
    if (read == LibraryFile::ReadResult::Missing) return;
    State state;
    if (read == LibraryFile::ReadResult::Damaged || !ParseIndex(bytes, convertOldestLayout, state, problem)) {
      // The members were cleared above and `state` is discarded, so nothing of a half-read index
      // shows. Returning also skips the mandatory projects and the save.
      m_file->MarkDamaged(problem);
      return;
    }
    m_file->MarkLoaded();
    // A copy, for two reasons: the next line moves `state` away, and MoveCitations erases from
    // m_unmovedCitations while it walks this map.
    const std::map<std::string, std::string> citations = state.unmovedCitations;
    Adopt(std::move(state));
    MoveCitations(citations);
  }
  // The lock has been released by now, as both calls save and SaveLibrary locks again.
  AddMandatoryProjects();
  SaveLibrary();
}

// Lists each "*.vxg" file of the folder under its stem. A name that is already listed is skipped,
// so facts stored earlier, or a user's own project of that name, are not overwritten. A project
// that cannot be opened is still listed, only without creation date, data type and hash.
void VolumeLibrary::AddMandatoryProjects() {
  const VF::Path folder = VF::FileSystem::GetAbsolutePath(k_mandatoryFolder, k_programData);
  std::vector<std::string> names;
  if (!VF::FileSystem::IsDirectory(folder, VF::Location::WorkingDir)) return;
  VF::FileSystem::GetFileList(VF::FileSystem::GetNativePathString(folder) + "/*.vxg", names);
  for (const std::string& file : names) {
    // Only the file name of each result is used, so it does not matter whether the listing returns
    // bare names or whole paths.
    const VF::Path path = folder / VF::Path(file).filename();
    LibraryEntry entry;
    entry.name = path.stem().string();
    if (entry.name.empty() || m_entries.count(entry.name) != 0) continue;
    entry.type = LibraryEntry::DENSE;
    entry.path = path.string();
    entry.isSigned = LibraryEntry::SIGNED;
    entry.mandatory = true;
    std::string hash;
    std::string reason;
    try {
      ProjectIO::Project project = ProjectIO::OpenProject(path);
      if (project.GetStatus() == ProjectIO::PS_VALID) {
        entry.creationDate = project.GetProjectCreationTime();
        entry.dataType = ProjectIO::GetDataTypeAsString(project.GetDataType());
        hash = HashText(project.GetProjectHash());
      } else {
        reason = "it does not open as a project";
      }
    } catch (const std::exception& error) {
      reason = error.what();
    }
    if (!reason.empty()) {
      Print(1, "The mandatory project %s is listed without its facts: %s", entry.path.c_str(), reason.c_str());
      Trailer(__LINE__);
    }
    // The change holds copies, because it may be run again by a later save, long after these
    // locals are gone.
    Apply([entry, hash](VolumeLibrary& library) { library.Store(entry, hash); });
    SaveLibrary();
  }
}

// Does not journal or save, which is what lets a replay call it without adding the same change to
// the journal again.
void VolumeLibrary::Store(const LibraryEntry& entry, const std::string& hashText) {
  m_entries[entry.name] = entry;
  if (!hashText.empty()) m_hashes[hashText] = entry.name;
}

std::string VolumeLibrary::BuildDocument() const {
  Json::Value root(Json::objectValue);
  // Stays null for a library without entries; ParseIndex accepts null as "no projects". It is
  // replaced by an object further down when there are entries.
  root["Projects"] = Json::Value(Json::nullValue);
  root["Version"] = k_version;
  if (!m_hashes.empty()) {
    Json::Value& hashes = root["Hashes"];
    for (const auto& [hash, name] : m_hashes) hashes[hash] = name;
  }
  // The assignment returns the member inside `root`, so the appends below go straight into the
  // document. Both folder lists are written even when empty.
  Json::Value& folders = root["Folders"] = Json::Value(Json::arrayValue);
  for (const std::string& folder : m_folders) folders.append(folder);
  Json::Value& synced = root["SyncedFolders"] = Json::Value(Json::arrayValue);
  for (const std::string& folder : m_syncedFolders) synced.append(folder);
  if (!m_entries.empty()) {
    Json::Value& projects = root["Projects"] = Json::Value(Json::objectValue);
    for (const auto& [name, entry] : m_entries) {
      Json::Value record = EntryRecord(entry, name);
      const auto citation = m_unmovedCitations.find(name);
      if (citation != m_unmovedCitations.end()) record["citation"] = citation->second;
      projects[name] = std::move(record);
    }
  }
  return LibraryJson::Write(root);
}

// The file is read again only when it exists, was changed by someone else and is not marked
// damaged. Example: this instance has put A since its last save while another has written an index
// with B; B is adopted, the put of A is replayed, and the file written holds both.
bool VolumeLibrary::SaveLibrary() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_file->IsDamaged() && m_file->ChangedSinceLastUse() && m_file->CurrentIdentity().exists) {
    // Another instance replaced the index: take its view and apply this
    // instance's own changes over it, so that neither loses projects.
    std::string bytes, problem;
    State state;
    const LibraryFile::ReadResult read = m_file->Read(bytes, problem);
    // False for the oldest layout: only the load that follows the copy of that file converts it.
    if (read == LibraryFile::ReadResult::Read && ParseIndex(bytes, false, state, problem)) {
      Adopt(std::move(state));
      // Walking a copy keeps the loop valid whatever a change does to the journal. The changes run
      // with m_mutex held, so a change must not save or reload.
      const std::vector<Change> journal = m_journal;
      for (const Change& change : journal) change(*this);
    } else if (read != LibraryFile::ReadResult::Missing) {
      // The index that replaced ours cannot be read. Marking it damaged makes the write below
      // refuse, so this instance's list does not overwrite it. An index that vanished in the
      // meantime is simply written anew from memory.
      m_file->MarkDamaged(problem);
    }
  }
  if (!m_file->Write(BuildDocument())) return false;
  // Only after a successful write: after a failed one the changes must still be there to be
  // replayed over a newer index.
  m_journal.clear();
  return true;
}

std::string VolumeLibrary::GetFilePath() {
  InitLibrary();
  return IndexPath().string();
}

// `change` must capture by value and touch only the library passed to it, since it runs now and
// perhaps again during a save.
void VolumeLibrary::Apply(Change change) {
  change(*this);
  m_journal.push_back(std::move(change));
}

// An unknown name gives a default entry, which can be told by its empty name; its other fields
// look ordinary, for instance type DENSE and local true.
VolumeLibrary::LibraryEntry VolumeLibrary::GetEntry(const std::string& name) const {
  const auto found = m_entries.find(name);
  return found == m_entries.end() ? LibraryEntry() : found->second;
}

// The pointer leads into m_entries and is good only until that map changes. Any save may replace
// the map, so callers copy the entry or compare with null at once.
const VolumeLibrary::LibraryEntry* VolumeLibrary::FindByPath(const std::string& path) const {
  for (const auto& [name, entry] : m_entries)
    if (entry.path == path) return &entry;
  return nullptr;
}

VolumeLibrary::LibraryEntry VolumeLibrary::GetEntryFromPath(const std::string& path) const {
  const LibraryEntry* entry = FindByPath(path);
  return entry != nullptr ? *entry : LibraryEntry();
}

std::vector<VolumeLibrary::LibraryEntry> VolumeLibrary::GetLibraryEntries() const {
  std::vector<LibraryEntry> entries;
  entries.reserve(m_entries.size());
  for (const auto& [name, entry] : m_entries) entries.push_back(entry);
  return entries;
}

bool VolumeLibrary::HasEntry(const std::string& name) const { return m_entries.count(name) != 0; }

bool VolumeLibrary::HasProjectFile(const std::string& path) const { return FindByPath(path) != nullptr; }

void VolumeLibrary::PutEntry(const LibraryEntry& entry, const std::string& hash, bool save) {
  if (entry.name.empty()) return;
  // The hash is cut to its text once, at capture, so a replay stores the same key. With `save`
  // false the change waits in the journal and the next successful save writes it.
  Apply([entry, hash = HashText(hash)](VolumeLibrary& library) { library.Store(entry, hash); });
  if (save) SaveLibrary();
}

VolumeLibrary::LibraryEntry VolumeLibrary::CreateEntryFromPath(std::string path, std::string name, std::string folder,
                                                               bool synced) {
  LibraryEntry entry;
  entry.path = std::move(path);
  entry.name = std::move(name);
  entry.displayPath = folder;
  // AddFolder is called only for a folder that is not in the chosen list yet, and it is asked to
  // save, so this call can write the index although the entry itself is not stored.
  const std::vector<std::string>& list = List(synced);
  if (std::find(list.begin(), list.end(), folder) == list.end()) AddFolder(folder, synced, true);
  return entry;
}

void VolumeLibrary::DeleteEntry(const std::string& name) {
  VXASSERT(HasEntry(name), "No such entry in the volume library: %s", name.c_str());
  // `name` is captured by value: the change outlives the call, and the caller's string might
  // belong to the very entry being erased.
  Apply([name](VolumeLibrary& library) {
    library.m_entries.erase(name);
    for (auto hash = library.m_hashes.begin(); hash != library.m_hashes.end(); ++hash) {
      if (hash->second == name) {
        library.m_hashes.erase(hash);
        // Erasing invalidates the iterator, so the loop must end here rather than advance it.
        break;
      }
    }
  });
  // The save has to come first, because the reload clears memory and journal and reads the file
  // again. The reload also lists a deleted mandatory project once more if its file is still in the
  // folder.
  SaveLibrary();
  ReloadLibrary();
}

// The entry takes the file's stem as its name, "bridge" for "bridge.vxg", and replaces as a whole
// any entry of that name, notes and grade included. The empty hash text leaves the hash records as
// they are. The result tells only whether the path names a project, not whether the save
// succeeded.
bool VolumeLibrary::ImportProject(const VF::Path& path) {
  if (!ProjectIO::IsAProjectFile(path)) return false;
  LibraryEntry entry;
  entry.path = path.string();
  entry.name = path.stem().string();
  entry.isSigned = ProjectIO::IsProjectSigned(path) ? LibraryEntry::SIGNED : LibraryEntry::NOT_SIGNED;
  if (!entry.name.empty()) {
    Apply([entry](VolumeLibrary& library) { library.Store(entry, std::string()); });
    SaveLibrary();
  }
  return true;
}

bool VolumeLibrary::ImportProject(const std::string& path) { return ImportProject(VF::Path(path)); }

// m_hashes is keyed by hash, so this searches it linearly and returns the first match in hash
// order, or an empty string. The result is the text without NUL padding.
std::string VolumeLibrary::GetHashByProject(const std::string& name) const {
  for (const auto& [hash, project] : m_hashes)
    if (project == name) return hash;
  return std::string();
}

// Takes the hash with or without its padding. An unsigned project's empty text matches nothing,
// and a hash whose project is no longer listed gives the default entry of GetEntry.
VolumeLibrary::LibraryEntry VolumeLibrary::GetProjectByHash(const std::string& hash) const {
  const std::string text = HashText(hash);
  if (text.empty()) return LibraryEntry();
  const auto found = m_hashes.find(text);
  return found == m_hashes.end() ? LibraryEntry() : GetEntry(found->second);
}

void VolumeLibrary::SetRemoteProjectOpenedCallback(CSharpCallback* callback) {
  m_remoteProjectOpenedCallback = callback;
}

// Does nothing while no callback is set. The pointer is not owned, so the host has to clear it
// before its object goes away.
void VolumeLibrary::TriggerRemoteProjectOpenedCallback(const std::string& name) {
  if (m_remoteProjectOpenedCallback != nullptr) m_remoteProjectOpenedCallback->PerformVoidCallbackStringArg(name);
}

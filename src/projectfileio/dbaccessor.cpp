#include "projectfileio/dbaccessor.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <leveldb/write_batch.h>

#include "projectfileio/dbaccessorstate.h"

namespace ProjectIO {

namespace {

constexpr const char* k_currentExperimentKey = "currentExp";
constexpr const char* k_directoryPrefix = "::dirs::";

std::string ComposeExperimentKey(const std::string& experiment, const std::string& key) {
  char buffer[DBAccessor::k_maxComposedKeyLength + 1];
  std::snprintf(buffer, sizeof(buffer), "%s::%s", experiment.c_str(), key.c_str());
  return buffer;
}

// Adds a deletion of every key under `prefix` to the batch.
void AddRangeDeletion(leveldb::DB& database, const std::string& prefix, leveldb::WriteBatch& batch) {
  std::unique_ptr<leveldb::Iterator> it(database.NewIterator(leveldb::ReadOptions()));
  for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) batch.Delete(it->key());
}

// Adds a put of every record under `fromPrefix` of `source`, the first
// occurrence of `from` in its key replaced by `to`.
void AddRenamedCopies(leveldb::DB& source, const std::string& fromPrefix, const std::string& from,
                      const std::string& to, leveldb::WriteBatch& batch) {
  std::unique_ptr<leveldb::Iterator> it(source.NewIterator(leveldb::ReadOptions()));
  for (it->Seek(fromPrefix); it->Valid() && it->key().starts_with(fromPrefix); it->Next()) {
    std::string key = it->key().ToString();
    const std::size_t at = key.find(from);
    if (at != std::string::npos) key.replace(at, from.size(), to);
    batch.Put(key, it->value());
  }
}

// A key after every key the engine writes: a compaction of the range from
// it to itself compacts no table.
const std::string k_pastEveryKey(16, '\xff');

// Every write of the accessor goes through here. A write the file system
// refused (a full disk, a file size limit) can leave part of its record in
// the database's log, and the library goes on appending after it, out of
// step with the log's blocks: reopening then drops every later record as
// corrupt. So before the next write the memory table is stored as a table
// and a new log begun (the library does both for a compaction, here of a
// range that holds no table); the records after a refused one are kept
// whole. A flush that fails too leaves the library refusing every write,
// which each write then reports.
leveldb::Status Write(DBAccessorState& state, leveldb::WriteBatch& batch) {
  if (state.logMayBeTorn.exchange(false)) {
    const leveldb::Slice past(k_pastEveryKey);
    state.database->CompactRange(&past, &past);
  }
  const leveldb::Status status = state.database->Write(leveldb::WriteOptions(), &batch);
  if (status.IsIOError()) state.logMayBeTorn = true;
  return status;
}

// Writes the batch; one that holds anything counts as a change.
bool WriteNonEmptyBatch(DBAccessorState& state, leveldb::WriteBatch& batch) {
  if (batch.ApproximateSize() == leveldb::WriteBatch().ApproximateSize()) return true;
  state.changed = true;
  return Write(state, batch).ok();
}

// Replaces the records under `toPrefix` by the renamed records under
// `fromPrefix`. Both walks read the database before anything is written and
// the deletions precede the puts in one batch, so overlapping prefixes (an
// experiment copied onto itself) keep their records instead of losing them
// to the target's deletion.
bool ReplacePrefix(DBAccessorState& target, leveldb::DB& source, const std::string& fromPrefix,
                   const std::string& toPrefix, const std::string& from, const std::string& to) {
  leveldb::WriteBatch batch;
  AddRangeDeletion(*target.database, toPrefix, batch);
  AddRenamedCopies(source, fromPrefix, from, to, batch);
  return WriteNonEmptyBatch(target, batch);
}

// The database folders open in this process, by canonical path. LevelDB
// refuses a second opening of a folder only when its path is spelled the same
// way: under another spelling (a trailing separator, "." or "..", a symbolic
// link) a second instance would replay the log the first one is writing,
// store it as a table of its own and delete it, and the two would go on
// writing one folder.
struct ClaimedFolders {
  std::mutex mutex;
  std::set<std::string> folders;
};

ClaimedFolders& GetClaimedFolders() {
  static ClaimedFolders claimed;
  return claimed;
}

std::string CanonicalFolder(const VF::Path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute;
  std::string text = resolved.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Takes the folder for `state` before the library opens it; false (and the
// reason) when another state of this process has it.
bool Claim(DBAccessorState& state, std::string& problem) {
  const std::string folder = CanonicalFolder(state.path);
  ClaimedFolders& claimed = GetClaimedFolders();
  const std::lock_guard<std::mutex> lock(claimed.mutex);
  if (!claimed.folders.insert(folder).second) {
    problem = "the metadata database " + state.path.string() + " is already open in this process (as " + folder + ")";
    return false;
  }
  state.claimedFolder = folder;
  return true;
}

void Release(DBAccessorState& state) {
  if (state.claimedFolder.empty()) return;
  ClaimedFolders& claimed = GetClaimedFolders();
  const std::lock_guard<std::mutex> lock(claimed.mutex);
  claimed.folders.erase(state.claimedFolder);
  state.claimedFolder.clear();
}

}  // namespace

DBAccessorState::~DBAccessorState() {
  database.reset();
  Release(*this);
}

DBAccessor::DBAccessor() : m_state(std::make_shared<DBAccessorState>()) {}

void DBAccessor::SetPath(const VF::Path& path) { m_state->path = path; }

const VF::Path& DBAccessor::GetPath() const { return m_state->path; }

bool DBAccessor::IsOpen() const { return m_state->database != nullptr; }

bool DBAccessor::Open(bool createIfMissing, bool errorIfExists) {
  std::string problem;
  return Open(createIfMissing, errorIfExists, problem);
}

bool DBAccessor::Open(bool createIfMissing, bool errorIfExists, std::string& problem) {
  Close();
  if (!Claim(*m_state, problem)) return false;
  m_state->options.create_if_missing = createIfMissing;
  m_state->options.error_if_exists = errorIfExists;
  leveldb::DB* database = nullptr;
  const leveldb::Status status =
      leveldb::DB::Open(m_state->options, m_state->path.string(), &database);
  if (!status.ok()) {
    Release(*m_state);
    problem = status.ToString();
    return false;
  }
  m_state->database.reset(database);
  m_state->changed = false;
  AddDirectory("default");
  return true;
}

bool DBAccessor::OpenWhole(std::string& problem) {
  Close();
  if (!Claim(*m_state, problem)) return false;
  // Whatever refuses the database below gives the folder up again.
  struct ReleaseUnlessOpen {
    DBAccessorState& state;
    ~ReleaseUnlessOpen() {
      if (state.database == nullptr) Release(state);
    }
  } releaseUnlessOpen{*m_state};
  leveldb::Options options = m_state->options;
  options.create_if_missing = false;
  options.error_if_exists = false;
  options.paranoid_checks = true;
  leveldb::DB* opened = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, m_state->path.string(), &opened);
  if (!status.ok()) {
    problem = status.ToString();
    return false;
  }
  std::unique_ptr<leveldb::DB> database(opened);
  leveldb::ReadOptions reading;
  reading.verify_checksums = true;
  reading.fill_cache = false;
  {
    std::unique_ptr<leveldb::Iterator> it(database->NewIterator(reading));
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
    }
    status = it->status();
  }
  if (!status.ok()) {
    problem = status.ToString();
    return false;
  }
  std::string registry;
  if (!database->Get(reading, std::string(k_directoryPrefix) + "default", &registry).ok()) {
    problem = "it holds no record of the experiment \"default\"";
    return false;
  }
  m_state->options = options;
  m_state->database = std::move(database);
  m_state->changed = false;
  AddDirectory("default");
  return true;
}

void DBAccessor::Close() {
  m_state->database.reset();
  Release(*m_state);
  m_state->logMayBeTorn = false;
}

bool DBAccessor::HasChanged() const { return m_state->changed; }

std::string& DBAccessor::GetExperimentName() const { return m_state->experiment; }

std::string DBAccessor::ComposeKey(const std::string& key) const {
  return ComposeExperimentKey(m_state->experiment, key);
}

void DBAccessor::AddDirectory(const std::string& name) { PutValue<std::string>(k_directoryPrefix + name, name); }

bool DBAccessor::HasDirectory(const std::string& name) const {
  std::string bytes;
  return GetRaw(k_directoryPrefix + name, bytes);
}

void DBAccessor::SetExperiment(const std::string& name) {
  if (!HasDirectory(name)) return;
  m_state->experiment = name;
  // A database without the record reads as "default" already: writing it
  // there changes what the database holds but not what it says, and must
  // not make every opening count as a change.
  const bool said = LoadCurrentExperiment() == name;
  const bool changedBefore = m_state->changed.load();
  PutValue<std::string>(k_currentExperimentKey, name);
  if (said) m_state->changed = changedBefore;
}

std::string DBAccessor::LoadCurrentExperiment() const {
  return GetValue<std::string>(k_currentExperimentKey, "default");
}

std::vector<std::string> DBAccessor::GetDirectories() const {
  std::vector<std::pair<std::string, std::string>> records;
  GetAllWithPrefix(k_directoryPrefix, records);
  std::vector<std::string> names;
  names.reserve(records.size());
  for (auto& record : records) names.push_back(std::move(record.second));
  return names;
}

bool DBAccessor::DeleteDirectory(const std::string& name) {
  DeleteFullKey(k_directoryPrefix + name);
  return DeleteRange(name + "::");
}

void DBAccessor::Compact() {
  if (m_state->database != nullptr) m_state->database->CompactRange(nullptr, nullptr);
}

bool DBAccessor::GetRaw(const std::string& key, std::string& value) const {
  if (m_state->database == nullptr) return false;
  return m_state->database->Get(leveldb::ReadOptions(), key, &value).ok();
}

std::uint64_t DBAccessor::GetFailedWriteCount() const { return m_state->failedWrites.load(); }

std::string DBAccessor::GetLastWriteProblem() const {
  const std::lock_guard<std::mutex> lock(m_state->problemMutex);
  return m_state->lastWriteProblem;
}

bool DBAccessor::WriteFailed(const std::string& problem) const {
  {
    const std::lock_guard<std::mutex> lock(m_state->problemMutex);
    m_state->lastWriteProblem = problem;
  }
  ++m_state->failedWrites;
  return false;
}

bool DBAccessor::PutRaw(const std::string& key, const std::string& value) {
  if (m_state->database == nullptr)
    return WriteFailed("the metadata database " + m_state->path.string() + " is not open");
  std::string stored;
  if (m_state->database->Get(leveldb::ReadOptions(), key, &stored).ok() && stored == value) return true;
  m_state->changed = true;
  leveldb::WriteBatch batch;
  batch.Put(key, value);
  const leveldb::Status status = Write(*m_state, batch);
  return status.ok() || WriteFailed(status.ToString());
}

bool DBAccessor::DeleteFullKey(const std::string& key) {
  if (m_state->database == nullptr)
    return WriteFailed("the metadata database " + m_state->path.string() + " is not open");
  std::string stored;
  const leveldb::Status found = m_state->database->Get(leveldb::ReadOptions(), key, &stored);
  if (found.IsNotFound()) return true;
  m_state->changed = true;
  leveldb::WriteBatch batch;
  batch.Delete(key);
  const leveldb::Status status = Write(*m_state, batch);
  return status.ok() || WriteFailed(status.ToString());
}

bool DBAccessor::Delete(const std::string& key) { return DeleteFullKey(ComposeKey(key)); }

bool DBAccessor::DeleteAllWithPrefix(const std::string& prefix) { return DeleteRange(ComposeKey(prefix)); }

bool DBAccessor::DeleteRange(const std::string& prefix) {
  if (m_state->database == nullptr) return false;
  leveldb::WriteBatch batch;
  AddRangeDeletion(*m_state->database, prefix, batch);
  return WriteNonEmptyBatch(*m_state, batch);
}

bool DBAccessor::CopyPrefixBetweenExperiments(const std::string& prefix, const std::string& fromExperiment,
                                              const std::string& toExperiment) {
  if (m_state->database == nullptr) return false;
  return ReplacePrefix(*m_state, *m_state->database, fromExperiment + "::" + prefix, toExperiment + "::" + prefix,
                       fromExperiment, toExperiment);
}

bool DBAccessor::CopyPrefix(const std::string& fromPrefix, const std::string& toPrefix) {
  if (m_state->database == nullptr) return false;
  return ReplacePrefix(*m_state, *m_state->database, fromPrefix, toPrefix, fromPrefix, toPrefix);
}

bool DBAccessor::CopyPrefixFromDatabase(const std::string& key, const std::string& experiment,
                                        const DBAccessor& other) {
  if (m_state->database == nullptr || other.m_state->database == nullptr) return false;
  const std::string prefix = experiment + "::" + key;
  // Keys are copied unchanged: the "renaming" replaces the prefix by itself.
  return ReplacePrefix(*m_state, *other.m_state->database, prefix, prefix, prefix, prefix);
}

bool DBAccessor::ApplyBatch(const Batch& batch) {
  if (m_state->database == nullptr)
    return WriteFailed("the metadata database " + m_state->path.string() + " is not open");
  leveldb::WriteBatch write;
  for (const std::string& prefix : batch.deletedPrefixes) AddRangeDeletion(*m_state->database, prefix, write);
  for (const std::string& key : batch.deletedKeys) write.Delete(key);
  for (const auto& [key, value] : batch.puts) write.Put(key, value);
  if (write.ApproximateSize() == leveldb::WriteBatch().ApproximateSize()) return true;
  m_state->changed = true;
  const leveldb::Status status = Write(*m_state, write);
  return status.ok() || WriteFailed(status.ToString());
}

std::string DBAccessor::GetExperimentValue(const std::string& key, const std::string& defaultValue) const {
  return GetValue<std::string>(ComposeKey(key), defaultValue);
}

void DBAccessor::PutExperimentValue(const std::string& key, const std::string& value) {
  PutValue<std::string>(ComposeKey(key), value);
}

void DBAccessor::PutExperimentValue(const std::string& key, const glm::vec3& value) {
  PutValue<glm::vec3>(ComposeKey(key), value);
}

template <>
int DBAccessor::GetValue<int>(const std::string& key, const int& defaultValue) const {
  std::string bytes;
  if (!GetRaw(ComposeKey(key), bytes) || bytes.size() < 4) return defaultValue;
  const auto byte = [&bytes](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return static_cast<int>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

template <>
void DBAccessor::PutValue<int>(const std::string& key, const int& value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8 & 0xFF),
                         static_cast<char>(bits >> 16 & 0xFF), static_cast<char>(bits >> 24 & 0xFF)};
  PutRaw(ComposeKey(key), std::string(bytes, 4));
}

}  // namespace ProjectIO

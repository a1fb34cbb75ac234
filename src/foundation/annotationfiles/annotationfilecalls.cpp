/*
 * Stands in for annotation file operations: a call is described, stored and answered from a table
 * of preset results, and no file is touched. A manager's request goes through InjectedDatabase,
 * which fills in the accessor's details, to CallRecord::Answer. History, results and the last
 * graph share one mutex, and readers get copies.
 */
#include "foundation/annotationfiles/annotationfilecalls.h"

#include <mutex>
#include <utility>

#include "misc/boundedrecord.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace AnnotationFiles {
namespace {

// Two lifetimes under one lock: Clear drops the record and the graph, ClearResults only the preset
// answers.
struct Shared {
  std::mutex mutex;
  BoundedRecord<Call> record{CallRecord::k_limit};
  std::map<std::string, bool> results;
  std::optional<SWCP::Graph> graph;
};

Shared& GetShared() {
  static Shared shared;
  return shared;
}

}  // namespace

// The current experiment lives in the shared state, so its address tells
// the states apart without keeping one alive.
const void* DatabaseIdentity(const ProjectIO::DBAccessor& database) { return &database.GetExperimentName(); }

// Takes the call by value so that it can be moved into the record. The operation and the first
// path are copied beforehand, because the message needs them after the move.
bool CallRecord::Answer(Call call) {
  std::optional<bool> result;
  const std::string operation = call.operation;
  const std::string path = call.paths.empty() ? std::string() : call.paths.front().string();
  {
    Shared& shared = GetShared();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    const auto found = shared.results.find(operation);
    if (found != shared.results.end()) result = found->second;
    shared.record.Add(std::move(call));
  }
  // A preset false returns here silently too; only an operation with no preset is logged, outside
  // the lock.
  if (result) return *result;
  if (path.empty()) {
    Print(2, "%s is not available in this build; nothing was read or written.", operation.c_str());
  } else {
    Print(2, "%s is not available in this build; %s was not read or written.", operation.c_str(), path.c_str());
  }
  return false;
}

std::vector<Call> CallRecord::Entries() {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.record.Entries();
}

void CallRecord::Clear() {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.record.Clear();
  shared.graph.reset();
}

// The key must equal Call::operation exactly; setting it again replaces the earlier answer.
void CallRecord::SetResult(const std::string& operation, bool result) {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.results[operation] = result;
}

void CallRecord::ClearResults() {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.results.clear();
}

// Adds no entry to the record: the call itself must still go through Answer.
void CallRecord::KeepGraph(const SWCP::Graph& graph) {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.graph = graph;
}

std::optional<SWCP::Graph> CallRecord::LastGraph() {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.graph;
}

// Defined here, where DBAccessor is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
InjectedDatabase::InjectedDatabase() = default;
InjectedDatabase::~InjectedDatabase() = default;

// Stores an own copy of the accessor. A second Set destroys the previous copy, so a pointer
// obtained from Get earlier must not be used afterwards.
void InjectedDatabase::Set(const ProjectIO::DBAccessor& database) {
  m_database = std::make_unique<ProjectIO::DBAccessor>(database);
}

Call CallOver(const char* operation, const ProjectIO::DBAccessor& database) {
  Call call;
  call.operation = operation;
  // Copied as text, so a later switch of experiment does not alter calls already recorded. The
  // identity below is only for comparing, not for dereferencing.
  call.experiment = database.GetExperimentName();
  call.database = DatabaseIdentity(database);
  return call;
}

Call InjectedDatabase::MakeCall(const char* operation) const {
  if (m_database != nullptr) return CallOver(operation, *m_database);
  Call call;
  call.operation = operation;
  return call;
}

bool InjectedDatabase::AnswerFile(const char* operation, const VF::Path& path,
                                  const std::optional<ProjectIO::CoordinateFrame>& frame) const {
  Call call = MakeCall(operation);
  call.paths = {path};
  call.frame = frame;
  return CallRecord::Answer(std::move(call));
}

}  // namespace AnnotationFiles

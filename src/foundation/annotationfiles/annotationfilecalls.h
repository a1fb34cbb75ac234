#pragma once
// The file operations that the metadata layer asks of the annotation,
// skeleton and data-table managers, while those managers do not read or
// write their files yet: each call is recorded with what it was given (the
// accessor's current experiment at the call, which shared accessor state it
// used, the coordinate frame, the paths in order, the project name) and is
// answered with the result set for its operation. An operation without a
// set result answers false and says, on one line, that this build cannot
// do it, so that no caller reports success for a file that was never
// written or read.
//
// The record is process-wide and kept to the newest calls (BoundedRecord);
// it and the results are guarded by one mutex, so managers may be used
// from any thread.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/swcmanager/swcgraph.h"
#include "projectfileio/coordinateframe.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {
class DBAccessor;
}

namespace AnnotationFiles {

struct Call {
  std::string operation;  // "<Manager>::<operation>"
  // The accessor's current experiment when the operation ran; empty before
  // InjectDB.
  std::string experiment;
  // Identifies the accessor state the manager shared (copies of one
  // accessor give the same value); null before InjectDB.
  const void* database = nullptr;
  std::vector<VF::Path> paths;
  std::optional<ProjectIO::CoordinateFrame> frame;
  std::optional<std::string> projectName;
  std::optional<glm::vec3> offset;
  std::map<int, glm::vec3> series;
  // The call handed over a skeleton graph; the newest one is LastGraph.
  bool graph = false;
  std::optional<bool> header;
};

// Identifies the shared state of an accessor (see Call::database).
VOXMIRA_API const void* DatabaseIdentity(const ProjectIO::DBAccessor& database);
// A call of `operation` over the accessor, as it stands now.
VOXMIRA_API Call CallOver(const char* operation, const ProjectIO::DBAccessor& database);

class VOXMIRA_API CallRecord {
 public:
  static constexpr std::size_t k_limit = 256;

  // Records the call and returns its answer.
  static bool Answer(Call call);
  // Oldest first.
  static std::vector<Call> Entries();
  static void Clear();
  // The answer of every later call of `operation` ("<Manager>::<operation>").
  static void SetResult(const std::string& operation, bool result);
  static void ClearResults();
  // Graphs can be large: only the newest one handed over is kept.
  static void KeepGraph(const SWCP::Graph& graph);
  static std::optional<SWCP::Graph> LastGraph();
};

// The accessor a manager was given with InjectDB, kept out of line so that
// the managers' widely included headers do not pull in the database layer.
class VOXMIRA_API InjectedDatabase {
 public:
  InjectedDatabase();
  ~InjectedDatabase();
  InjectedDatabase(const InjectedDatabase&) = delete;
  InjectedDatabase& operator=(const InjectedDatabase&) = delete;

  // Shares the accessor's state from now on.
  void Set(const ProjectIO::DBAccessor& database);
  // Null before Set.
  ProjectIO::DBAccessor* Get() const { return m_database.get(); }
  // A call of `operation` over this database, as it stands now.
  Call MakeCall(const char* operation) const;
  // Records and answers a call of `operation` on one file, given in
  // `frame` when the operation takes one.
  bool AnswerFile(const char* operation, const VF::Path& path,
                  const std::optional<ProjectIO::CoordinateFrame>& frame = std::nullopt) const;

 private:
  std::unique_ptr<ProjectIO::DBAccessor> m_database;
};

}  // namespace AnnotationFiles

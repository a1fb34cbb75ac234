#pragma once
// Point traces of a project through its time frames.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h). Its file operations are recorded and answered
// as annotationfilecalls.h describes.
#include "misc/coretrace.h"
#include "foundation/annotationfiles/annotationfilecalls.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;

class PointTraceManager {
 public:
  PointTraceManager() {
    ShellTrace::Add("PointTraceManager");
  }
  ~PointTraceManager() { ShellTrace::Add("~PointTraceManager"); }
  PointTraceManager(const PointTraceManager&) = delete;
  PointTraceManager& operator=(const PointTraceManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& database) {
    ShellTrace::Add("PointTraceManager::InjectDB");
    m_database.Set(database);
  }
  // Files in the given frame.
  bool DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("PointTraceManager::DumpJSON", path, frame);
  }
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("PointTraceManager::DumpCSV", path, frame);
  }
  bool IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("PointTraceManager::IngestJSON", path, frame);
  }
  bool IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("PointTraceManager::IngestCSV", path, frame);
  }

  void Update(GeometryRenderer* /*renderer*/, BaseProject* /*project*/) {
    ShellTrace::Add("PointTraceManager::Update");
  }

 private:
  AnnotationFiles::InjectedDatabase m_database;
};

#pragma once
// Neuron skeletons of a project. Update runs on a worker into the back
// renderer of the project's double buffer; UpdateSynchronous on the frame
// thread into the front one.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h). Its file operations are recorded and answered
// as annotationfilecalls.h describes.
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/coretrace.h"
#include "foundation/annotationfiles/annotationfilecalls.h"
#include "foundation/swcmanager/swcgraph.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;

class SWCManager {
 public:
  SWCManager() {
    ShellTrace::Add("SWCManager");
  }
  ~SWCManager() { ShellTrace::Add("~SWCManager"); }
  SWCManager(const SWCManager&) = delete;
  SWCManager& operator=(const SWCManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& database) {
    ShellTrace::Add("SWCManager::InjectDB");
    m_database.Set(database);
  }
  // Files in the given frame; the Vaa3D form is placed against `offset`.
  bool DumpHOC(const VF::Path& path, const ProjectIO::CoordinateFrame& frame, const std::string& projectName) {
    return Answer("SWCManager::DumpHOC", {path}, frame, projectName);
  }
  bool DumpSWC(const VF::Path& path, const ProjectIO::CoordinateFrame& frame, const std::string& projectName) {
    return Answer("SWCManager::DumpSWC", {path}, frame, projectName);
  }
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("SWCManager::DumpCSV", path, frame);
  }
  bool DumpAdjListCSV(const VF::Path& path) { return m_database.AnswerFile("SWCManager::DumpAdjListCSV", path); }
  bool DumpPositionsCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("SWCManager::DumpPositionsCSV", path, frame);
  }
  bool IngestSWCs(const std::vector<VF::Path>& paths, const std::string& projectName,
                  const ProjectIO::CoordinateFrame& frame) {
    return Answer("SWCManager::IngestSWCs", paths, frame, projectName);
  }
  bool IngestHOCs(const std::vector<VF::Path>& paths, const std::string& projectName,
                  const ProjectIO::CoordinateFrame& frame) {
    return Answer("SWCManager::IngestHOCs", paths, frame, projectName);
  }
  bool IngestSWCFromVaa3D(const VF::Path& path, const glm::vec3& offset, const std::string& projectName) {
    AnnotationFiles::Call call = m_database.MakeCall("SWCManager::IngestSWCFromVaa3D");
    call.paths = {path};
    call.offset = offset;
    call.projectName = projectName;
    return AnnotationFiles::CallRecord::Answer(std::move(call));
  }
  bool IngestSWCGraph(const SWCP::Graph& graph, const ProjectIO::CoordinateFrame& frame) {
    AnnotationFiles::Call call = m_database.MakeCall("SWCManager::IngestSWCGraph");
    call.graph = true;
    AnnotationFiles::CallRecord::KeepGraph(graph);
    call.frame = frame;
    return AnnotationFiles::CallRecord::Answer(std::move(call));
  }
  // The project's skeleton transform (recorded).
  void SetSWCTransform(const glm::mat4& /*transform*/) { ShellTrace::Add("SWCManager::SetSWCTransform"); }

  void Update(GeometryRenderer* /*renderer*/, BaseProject* /*project*/) { ShellTrace::Add("SWCManager::Update"); }
  void UpdateSynchronous(GeometryRenderer* /*renderer*/, BaseProject* /*project*/) {
    ShellTrace::Add("SWCManager::UpdateSynchronous");
  }
  // The proofreading visits of the skeleton.
  int GetVisitedNodeCount() const { return 0; }
  int GetNodeCount() const { return 0; }

 private:
  bool Answer(const char* operation, std::vector<VF::Path> paths, const ProjectIO::CoordinateFrame& frame,
              const std::string& projectName) {
    AnnotationFiles::Call call = m_database.MakeCall(operation);
    call.paths = std::move(paths);
    call.frame = frame;
    call.projectName = projectName;
    return AnnotationFiles::CallRecord::Answer(std::move(call));
  }

  AnnotationFiles::InjectedDatabase m_database;
};

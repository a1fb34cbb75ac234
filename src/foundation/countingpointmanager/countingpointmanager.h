#pragma once
// Counting points of one project. Only the point record is here so far; the
// manager that stores, draws and shares the points builds on it. Its file
// operations are recorded and answered as annotationfilecalls.h describes.
#include <cstdint>
#include <utility>

#include <glm/vec3.hpp>

#include "misc/coretrace.h"
#include "foundation/annotationfiles/annotationfilecalls.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;
class RoomManager;

class CountingPointManager {
 public:
  // Until the manager itself exists, its construction, destruction and
  // the calls a project makes of it go to the shell trace.
  CountingPointManager() { ShellTrace::Add("CountingPointManager"); }
  ~CountingPointManager() { ShellTrace::Add("~CountingPointManager"); }
  CountingPointManager(const CountingPointManager&) = delete;
  CountingPointManager& operator=(const CountingPointManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& database) {
    ShellTrace::Add("CountingPointManager::InjectDB");
    m_database.Set(database);
  }
  // Files in the given frame; the Vaa3D form is placed against `offset`.
  bool DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("CountingPointManager::DumpJSON", path, frame);
  }
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("CountingPointManager::DumpCSV", path, frame);
  }
  bool IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("CountingPointManager::IngestJSON", path, frame);
  }
  bool IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("CountingPointManager::IngestCSV", path, frame);
  }
  bool IngestCSVFromVaa3D(const VF::Path& path, const glm::vec3& offset) {
    AnnotationFiles::Call call = m_database.MakeCall("CountingPointManager::IngestCSVFromVaa3D");
    call.paths = {path};
    call.offset = offset;
    return AnnotationFiles::CallRecord::Answer(std::move(call));
  }
  void InjectCore(Core* core) {
    ShellTrace::Add("CountingPointManager::InjectCore");
    m_core = core;
  }
  Core* GetCore() const { return m_core; }
  void Update(float /*dt*/, GeometryRenderer* /*renderer*/, RoomManager* /*room*/, BaseProject* /*project*/) {
    ShellTrace::Add("CountingPointManager::Update");
  }
  // 1 while the counts are proofread; what a test puts in `state`.
  int GetState() const { return state; }
  int state = 0;

  // One counting point. Its stream form (20 bytes) is the same in the
  // project store, the world state and multiplayer packets.
  struct ColorPoint {
    glm::vec3 position{0.0f};  // centre-relative, physical units in memory
    std::int32_t color = 0;    // colour id
    std::int32_t uniqueID = 0; // identity within the experiment
  };

 private:
  Core* m_core = nullptr;
  AnnotationFiles::InjectedDatabase m_database;
};

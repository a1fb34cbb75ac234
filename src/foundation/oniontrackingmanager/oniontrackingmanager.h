#pragma once
// Onion tracking of objects through time frames. Only the series record is
// here so far; the manager that edits, stores and shares the series builds
// on it. Its file operations are recorded and answered as
// annotationfilecalls.h describes.
#include <map>
#include <memory>
#include <utility>

#include <glm/vec3.hpp>

#include "misc/coretrace.h"
#include "foundation/annotationfiles/annotationfilecalls.h"

namespace ProjectIO {
class DBAccessor;
}
class InteractiveObject;
using InteractiveObjectPtr = std::shared_ptr<InteractiveObject>;

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

class OnionTrackingManager {
 public:
  // Until the manager itself exists, its construction, destruction and
  // the calls a project makes of it go to the shell trace.
  OnionTrackingManager() { ShellTrace::Add("OnionTrackingManager"); }
  ~OnionTrackingManager() { ShellTrace::Add("~OnionTrackingManager"); }
  OnionTrackingManager(const OnionTrackingManager&) = delete;
  OnionTrackingManager& operator=(const OnionTrackingManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& database) {
    ShellTrace::Add("OnionTrackingManager::InjectDB");
    m_database.Set(database);
  }
  // Files and series in the given frame.
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("OnionTrackingManager::DumpCSV", path, frame);
  }
  bool IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("OnionTrackingManager::IngestCSV", path, frame);
  }
  bool AddOnionSeries(const std::map<int, glm::vec3>& series, const ProjectIO::CoordinateFrame& frame) {
    AnnotationFiles::Call call = m_database.MakeCall("OnionTrackingManager::AddOnionSeries");
    call.series = series;
    call.frame = frame;
    return AnnotationFiles::CallRecord::Answer(std::move(call));
  }
  void InjectCore(Core* core) {
    ShellTrace::Add("OnionTrackingManager::InjectCore");
    m_core = core;
  }
  Core* GetCore() const { return m_core; }
  // Writes the series into the session's state (recorded).
  void UpdateWorldState() { ShellTrace::Add("OnionTrackingManager::UpdateWorldState"); }
  void Update(BaseProject* /*project*/, GeometryRenderer* /*renderer*/, LabelTextureFactory* /*labels*/) {
    ShellTrace::Add("OnionTrackingManager::Update");
  }

  // One tracked series: at most one point per time frame.
  struct OnionPointSeries {
    std::map<int, glm::vec3> m_framePositions;  // by time frame, ascending
    InteractiveObjectPtr m_grabHandle;          // local scene object; never stored or sent
    glm::ivec3 m_color{0};                      // each 0..255
    bool m_isGrabHandleDirty = true;            // local; never stored or sent
  };

 private:
  Core* m_core = nullptr;
  AnnotationFiles::InjectedDatabase m_database;
};

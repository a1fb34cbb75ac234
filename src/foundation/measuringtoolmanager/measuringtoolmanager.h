#pragma once
// Distance and angle measurements of a project. Only the two point records
// are here so far; the manager that edits, stores and shares them builds on
// them. Its file operations are recorded and answered as
// annotationfilecalls.h describes.
#include <memory>

#include <glm/vec3.hpp>

#include "misc/coretrace.h"
#include "foundation/annotationfiles/annotationfilecalls.h"
#include "interactiveobject/interactivepoint.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

class MeasuringToolManager {
 public:
  // Until the manager itself exists, its construction, destruction and
  // the calls a project makes of it go to the shell trace.
  MeasuringToolManager() { ShellTrace::Add("MeasuringToolManager"); }
  ~MeasuringToolManager() { ShellTrace::Add("~MeasuringToolManager"); }
  MeasuringToolManager(const MeasuringToolManager&) = delete;
  MeasuringToolManager& operator=(const MeasuringToolManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& database) {
    ShellTrace::Add("MeasuringToolManager::InjectDB");
    m_database.Set(database);
  }
  // Files in the given frame.
  bool DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("MeasuringToolManager::DumpJSON", path, frame);
  }
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("MeasuringToolManager::DumpCSV", path, frame);
  }
  bool IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("MeasuringToolManager::IngestJSON", path, frame);
  }
  bool IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
    return m_database.AnswerFile("MeasuringToolManager::IngestCSV", path, frame);
  }
  void InjectCore(Core* core) {
    ShellTrace::Add("MeasuringToolManager::InjectCore");
    m_core = core;
  }
  Core* GetCore() const { return m_core; }
  void Update(GeometryRenderer* /*renderer*/, BaseProject* /*project*/, LabelTextureFactory* /*labels*/) {
    ShellTrace::Add("MeasuringToolManager::Update");
  }

  // The scale bar as a scene object; made on first request, the same
  // object afterwards, so that the one added to a layer can be removed.
  std::shared_ptr<InteractiveObject> MakeScaleBar() {
    ShellTrace::Add("MeasuringToolManager::MakeScaleBar");
    if (m_scaleBar == nullptr) m_scaleBar = std::make_shared<InteractivePoint>();
    return m_scaleBar;
  }
  std::shared_ptr<InteractiveObject> GetScaleBar() const { return m_scaleBar; }

  // One point of a distance measurement (a polyline of anchors).
  struct Anchor {
    glm::vec3 position{0.0f};
    float segmentLength = 0.0f;     // from the previous anchor; 0 for the first
    float cumulativeLength = 0.0f;  // up to and including this anchor
  };

  // One angle measurement: a vertex and the ends of its two arms.
  struct AngleAnchor {
    glm::vec3 position{0.0f};  // the vertex
    glm::vec3 ref1{0.0f};
    glm::vec3 ref2{0.0f};
    float angle = 0.0f;        // degrees
  };

 private:
  Core* m_core = nullptr;
  std::shared_ptr<InteractiveObject> m_scaleBar;
  AnnotationFiles::InjectedDatabase m_database;
};

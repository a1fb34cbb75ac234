#pragma once
// Text labels placed in a project. Only the placed-label record is here so
// far; the manager that stores, renders and shares the labels builds on it.
// Its file operations are recorded and answered as annotationfilecalls.h
// describes.
#include <string>

#include <glm/vec3.hpp>

#include "misc/coretrace.h"
#include "foundation/annotationfiles/annotationfilecalls.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

class LabelManager {
 public:
  // Until the manager itself exists, its construction, destruction and
  // the calls a project makes of it go to the shell trace.
  explicit LabelManager(Core* core) : m_core(core) { ShellTrace::Add("LabelManager"); }
  // Without a scene: for the metadata layer's label files.
  LabelManager() : LabelManager(nullptr) {}
  Core* GetCore() const { return m_core; }
  ~LabelManager() { ShellTrace::Add("~LabelManager"); }
  LabelManager(const LabelManager&) = delete;
  LabelManager& operator=(const LabelManager&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& database) {
    ShellTrace::Add("LabelManager::InjectDB");
    m_database.Set(database);
  }
  bool DumpCSV(const VF::Path& path) { return m_database.AnswerFile("LabelManager::DumpCSV", path); }
  bool IngestCSV(const VF::Path& path) { return m_database.AnswerFile("LabelManager::IngestCSV", path); }
  void Update(BaseProject* /*project*/, GeometryRenderer* /*renderer*/, LabelTextureFactory* /*labels*/) {
    ShellTrace::Add("LabelManager::Update");
  }

  // One placed label; the store, the multiplayer labels item and the world
  // state share its stream form.
  struct PlacedLabelInfo {
    glm::vec3 position{0.0f};  // physical units of the project
    std::string text;
    float scale = 0.0f;        // relative to the magnification when placed
  };

 private:
  Core* m_core = nullptr;
  AnnotationFiles::InjectedDatabase m_database;
};

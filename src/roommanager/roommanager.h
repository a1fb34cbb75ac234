#pragma once
// The room as far as the shell asks of it today: its set-up, its frame step
// and the text lines of the room display, kept (the newest ones) for whoever
// checks them.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/coretrace.h"
#include "foundation/voxels/raster.h"
#include "misc/boundedrecord.h"
#include "vfframework/vfscene/vfscenenode.h"

class Core;
class ITransformation;

class RoomManager {
 public:
  RoomManager() {
    ShellTrace::Add("RoomManager");
  }
  ~RoomManager() {
    ShellTrace::Add("~RoomManager");
  }
  RoomManager(const RoomManager&) = delete;
  RoomManager& operator=(const RoomManager&) = delete;

  void Init(Core* core) {
    ShellTrace::Add("RoomManager::Init");
    m_core = core;
  }
  void Update(float /*dt*/) { ShellTrace::Add("RoomManager::Update"); }
  // printf-style; a line holds at most 1023 characters.
  __attribute__((format(printf, 2, 3))) void PushTextline(const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    ShellTrace::Add("RoomManager::PushTextline");
    m_lines.Add(line);
  }
  // The room's scene node, made on the first call: a model whose windows
  // are hidden while "skyboxID" is negative at that call. The model of the
  // room comes with the room; until then the node holds the intro
  // sequence's nine camera nodes "Camera_000" ... "Camera_008", one metre
  // apart along x.
  VF::SceneNode* GetNode() {
    ShellTrace::Add("RoomManager::GetNode");
    if (!m_node) {
      m_windowsHidden = ConfigManager::GetIntVariable("skyboxID") < 0;
      ShellTrace::Add(std::string("RoomManager::LoadModel(windows ") + (m_windowsHidden ? "hidden" : "shown") + ")");
      m_node = std::make_unique<VF::SceneNode>("Room", false);
      for (int i = 0; i < 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "Camera_%03d", i);
        auto* camera = new VF::SceneNode(name, m_node.get());
        camera->SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0.0f, 1.6f)));
        m_node->AddChild(camera);
      }
    }
    return m_node.get();
  }
  bool GetWindowsHidden() const { return m_windowsHidden; }
  // Shows a picture on the room display; the last one is kept in answers.
  void DisplayRaster(const Raster& raster, int slot) {
    const glm::ivec3 size = raster.GetSize();
    ShellTrace::AddFormat("RoomManager::DisplayRaster(%d,%d,%d)", size.x, size.y, slot);
    answers.lastRaster = raster;
  }
  struct Answers {
    Raster lastRaster;
  };
  Answers answers;

  // Moves a project's placement in front of the selected chair; recorded
  // until the room's chairs exist.
  void MoveTransformToFrontOfChair(ITransformation* /*transformation*/) {
    ShellTrace::Add("RoomManager::MoveTransformToFrontOfChair");
  }
  bool GetRoomVisibilityState() const { return m_roomVisible; }
  void SetRoomVisibleState(bool visible) {
    ShellTrace::AddFormat("RoomManager::SetRoomVisibleState(%d)", visible ? 1 : 0);
    m_roomVisible = visible;
  }

  // Oldest first.
  const std::vector<std::string>& GetTextLines() const { return m_lines.Entries(); }
  void ClearTextLines() { m_lines.Clear(); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core = nullptr;
  BoundedRecord<std::string> m_lines;
  std::unique_ptr<VF::SceneNode> m_node;
  bool m_windowsHidden = false;
  bool m_roomVisible = true;
};

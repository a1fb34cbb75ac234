#pragma once
// Test access to the tablet: where each hand's dot waits to be drawn, the
// drawing hand and last stroke point, and the placements tests need: the
// tablet put so that a controller's ray meets its screen at a chosen (u, v)
// and distance, or put out of every ray's way.
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/tabletgeometry.h"

class TabletProbe {
 public:
  static glm::vec2 PointerPosition(const Tablet& t, int hand) { return t.m_pointerPositions[hand != 0 ? 1 : 0]; }
  static int DrawingHand(const Tablet& t) { return t.m_drawingHand; }
  static glm::ivec2 LastStrokePoint(const Tablet& t) { return t.m_lastStrokePoint; }
  // The canvas as the last frame step read it back.
  static const Raster& WhiteboardPixels(const Tablet& t) { return t.m_whiteboardPixels; }

  // The transform (scale 1) that puts the screen's point (u, v) at
  // `distance` along the ray from `origin` along `direction`, facing it.
  static glm::mat4 OnRay(const glm::vec3& origin, const glm::vec3& direction, float distance, glm::vec2 uv) {
    const glm::vec3 n = glm::normalize(direction);
    const glm::vec3 helper = std::abs(n.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
    const glm::vec3 b = glm::normalize(helper - glm::dot(helper, n) * n);
    const glm::vec3 a = glm::cross(n, b);
    const float width = TabletGeometry::k_boxSize.x - 2.0f * TabletGeometry::k_screenBorder.x;
    const float height = TabletGeometry::k_boxSize.z - 2.0f * TabletGeometry::k_screenBorder.z;
    const glm::vec3 point = origin + distance * n;
    const glm::vec3 screenOrigin = point - 0.5f * (uv.x + 1.0f) * width * a - 0.5f * (uv.y + 1.0f) * height * b;
    const glm::vec3 position =
        screenOrigin - TabletGeometry::k_screenBorder.x * a - TabletGeometry::k_screenBorder.z * b;
    return glm::mat4(glm::vec4(a, 0.0f), glm::vec4(n, 0.0f), glm::vec4(b, 0.0f), glm::vec4(position, 1.0f));
  }
  // The controller's ray as the tablet takes it (through `world` when given).
  static void PlaceOnRay(Tablet& t, const VF::VR::IController& controller, const VF::VRWorldTransform* world,
                         float distance, glm::vec2 uv = glm::vec2(0.0f)) {
    const glm::mat4 pose = controller.GetPointerMatrix();
    glm::vec3 origin = controller.GetPointerPosition();
    glm::vec3 direction = -glm::vec3(pose[2]);
    if (world != nullptr) {
      origin = world->TransformPoint(origin);
      direction = -glm::vec3(world->ToWorld(pose)[2]);
    }
    t.SetTransform(OnRay(origin, direction, distance, uv));
  }
  // Far below the room, facing down: no ray of a test meets it.
  static void PlaceAway(Tablet& t) {
    t.SetTransform(glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, -1, 0), glm::vec4(0, 1, 0, 0),
                             glm::vec4(0, 0, -1000, 1)));
  }

  static const VF::GUI::Label* Label(const Tablet& t, const std::string& name) {
    return dynamic_cast<const VF::GUI::Label*>(VF::GUI::FindChild(t.GetPanel(), name));
  }
  // Whether option `index` of a radio list is shown.
  static bool OptionShown(const VF::GUI::RadioButton& radio, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < radio.m_children.size() &&
           radio.m_children[static_cast<std::size_t>(index)]->m_visible;
  }
  static const VF::GUI::Histogram* Histogram(const Tablet& t) {
    return dynamic_cast<const VF::GUI::Histogram*>(VF::GUI::FindChild(t.GetPanel(), "HistogramContent"));
  }
};

// What reaches the tablet's input group: presses, releases and pointer
// moves, in order, as the panel's elements receive them.
class TabletInputRecorder : public VF::EventReceiver<VF::BasicEvents::GUIPointerButton>,
                            public VF::EventReceiver<VF::BasicEvents::GUIPointerMove> {
 public:
  enum Kind { Down, Up, Move };
  struct Entry {
    Kind kind;
    int pointer;
    glm::vec2 at;
  };
  explicit TabletInputRecorder(VF::EventManager* manager) {
    manager->Subscribe<VF::BasicEvents::GUIPointerButton>(this, Tablet::k_inputGroup);
    manager->Subscribe<VF::BasicEvents::GUIPointerMove>(this, Tablet::k_inputGroup);
  }
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override {
    entries.push_back({event.pressed ? Down : Up, event.pointer, glm::vec2(0.0f)});
  }
  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override {
    entries.push_back({Move, event.pointer, glm::vec2(event.x, event.y)});
  }
  std::vector<Kind> Kinds() const {
    std::vector<Kind> kinds;
    for (const Entry& e : entries) kinds.push_back(e.kind);
    return kinds;
  }
  void Clear() { entries.clear(); }
  std::vector<Entry> entries;
};

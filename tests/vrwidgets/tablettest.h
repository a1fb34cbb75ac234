#pragma once
// The tablet on a session Core in a GL context, with its panel, model and
// whiteboard program from the resource archive, and what its tests ask of
// it: label texts, actions, hits at chosen panel points, the canvas read
// back and the numpy model of docs/whiteboard.md.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/roimanager/roimanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/openedprojectgltest.h"
#include "roommanager/roommanager.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/roommanagerprobe.h"
#include "support/scriptoracle.h"
#include "support/tabletprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vfserialisationwhiteboard.h"

class TabletTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    m_core.AddObjectScene();
    m_core.AddSupplementalFiles();
    RoomManagerProbe::InitDisplayTarget(*m_core.GetRoom());
    // The core's own tablet, which the projects ask about the tab shown.
    m_tablet = m_core.GetTablet();
    m_tablet->Init(glm::ivec2(780, 520), glm::ivec2(72, 72));
    ASSERT_NE(m_tablet->GetPanel(), nullptr);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }
  std::string Text(const std::string& name) const {
    const VF::GUI::Label* label = TabletProbe::Label(*m_tablet, name);
    return label != nullptr ? label->GetText() : "<no label " + name + ">";
  }
  void Act(const std::string& action, const std::string& argument = "") {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    m_core.GetEventManager()->Emit(event, 1);
  }
  static std::vector<std::uint8_t> ReadTexture(GLuint name, glm::ivec2 size) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.x) * size.y * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
  }
  // A one-channel project current, the whiteboard tab shown and cleared;
  // the blank canvas.
  std::vector<std::uint8_t> BlankWhiteboard() {
    EXPECT_NE(m_tablet->GetCanvas(), nullptr) << "the whiteboard is off";
    m_core.SetCurrentProject(Open(1));
    Act("whiteboardTab");
    Act("clearWhiteboard");
    return Canvas();
  }
  std::vector<std::uint8_t> Canvas() const {
    return ReadTexture(m_tablet->GetCanvas()->GetName(), m_tablet->GetCanvasSize());
  }
  // A hit of `hand` at panel coordinates (u, v).
  static TabletHit Hit(float u, float v, int hand = 0) {
    TabletHit hit;
    hit.distance = 0.5f;
    hit.u = u;
    hit.v = v;
    hit.kind = TabletHit::k_kindScreen;
    hit.hand = hand;
    return hit;
  }
  // The canvas the numpy model paints: strokes of [x1, y1, x2, y2, r, g, b,
  // a, radius] or "clear".
  std::vector<std::uint8_t> ModelCanvas(const Json::Value& strokes) const {
    Json::Value request(Json::objectValue);
    request["width"] = m_tablet->GetCanvasSize().x;
    request["height"] = m_tablet->GetCanvasSize().y;
    request["strokes"] = strokes;
    const Json::Value answer = TestSupport::RunScriptOracle("tablet_model.py", "canvas", request);
    std::vector<std::uint8_t> pixels;
    for (const Json::Value& v : answer["pixels"]) pixels.push_back(static_cast<std::uint8_t>(v.asInt()));
    return pixels;
  }
  // The texels the model maps each (u, v) to.
  std::vector<glm::ivec2> ModelPoints(const std::vector<glm::vec2>& uvs) const {
    Json::Value cases(Json::arrayValue);
    for (const glm::vec2& uv : uvs) {
      Json::Value c(Json::objectValue);
      c["u"] = static_cast<double>(uv.x);
      c["v"] = static_cast<double>(uv.y);
      c["width"] = m_tablet->GetCanvasSize().x;
      c["height"] = m_tablet->GetCanvasSize().y;
      cases.append(c);
    }
    Json::Value request(Json::objectValue);
    request["cases"] = cases;
    const Json::Value answer = TestSupport::RunScriptOracle("tablet_model.py", "point", request)["cases"];
    std::vector<glm::ivec2> points;
    for (const Json::Value& p : answer) points.emplace_back(p[0].asInt(), p[1].asInt());
    return points;
  }
  static Json::Value Stroke(glm::ivec2 a, glm::ivec2 b, glm::ivec4 colour, float radius = 1.0f) {
    Json::Value s(Json::arrayValue);
    for (int v : {a.x, a.y, b.x, b.y, colour.x, colour.y, colour.z, colour.w}) s.append(v);
    s.append(static_cast<double>(radius));
    return s;
  }
  static glm::ivec4 Accent() {
    const glm::vec4 c = GUILoader::GetInstance().GetColorVariable("AccentSolid");
    return {static_cast<int>(c.x * 255.0f), static_cast<int>(c.y * 255.0f), static_cast<int>(c.z * 255.0f),
            static_cast<int>(c.w * 255.0f)};
  }
  static int Mismatches(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
      if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3]) ++count;
    return count;
  }
  Tablet* m_tablet = nullptr;
};

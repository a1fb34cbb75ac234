// The tablet's tab colours, its pen's colour in and out of a session, what
// a participant sends (its strokes and the shared clear flag, read from the
// datagrams the client queues), and the tablet on a driver below OpenGL 4.3.
#include <GL/glew.h>

#include <cstdint>
#include <cstring>

#include "configsettings/configmanager.h"
#include "multiplayer/packettype.h"
#include "support/multiplayerclientprobe.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "tablettest.h"

namespace {

using State = MultiplayerClient::State;

constexpr std::uint32_t k_whiteboardStrokesItem = 512;
constexpr std::uint32_t k_shouldClearWhiteboardItem = 219;

template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// An item as a datagram carries it: the type id, then the payload, little
// endian (the machines this runs on are).
std::string StrokeItem(glm::ivec2 a, glm::ivec2 b, glm::ivec4 colour, float radius) {
  std::string out;
  Put(out, k_whiteboardStrokesItem);
  for (int v : {a.x, a.y, b.x, b.y, colour.x, colour.y, colour.z, colour.w}) Put<std::int32_t>(out, v);
  Put(out, radius);
  return out;
}

std::string ClearItem(bool clear) {
  std::string out;
  Put(out, k_shouldClearWhiteboardItem);
  out.push_back(clear ? '\x01' : '\x00');
  return out;
}

// How many of the queued datagrams' items equal `item`.
int TimesSent(const MultiplayerClient& client, const std::string& item) {
  int count = 0;
  for (const std::string& datagram : MultiplayerClientProbe::Queued(client))
    for (std::size_t at = datagram.find(item, k_datagramHeaderEnd); at != std::string::npos;
         at = datagram.find(item, at + 1))
      ++count;
  return count;
}

// "avatarColorARGB" for the test's lifetime.
class AvatarColour {
 public:
  explicit AvatarColour(std::int32_t argb) : m_saved(ConfigManager::GetIntVariable("avatarColorARGB")) {
    ConfigManager::SetIntVariable("avatarColorARGB", argb);
  }
  ~AvatarColour() { ConfigManager::SetIntVariable("avatarColorARGB", m_saved); }
  AvatarColour(const AvatarColour&) = delete;
  AvatarColour& operator=(const AvatarColour&) = delete;

 private:
  std::int32_t m_saved;
};

// What glewInit leaves on a driver below OpenGL 4.3, while it lives.
class WithoutOpenGl43 {
 public:
  WithoutOpenGl43() : m_saved(__GLEW_VERSION_4_3) { __GLEW_VERSION_4_3 = GL_FALSE; }
  ~WithoutOpenGl43() { __GLEW_VERSION_4_3 = m_saved; }
  WithoutOpenGl43(const WithoutOpenGl43&) = delete;
  WithoutOpenGl43& operator=(const WithoutOpenGl43&) = delete;

 private:
  GLboolean m_saved;
};

TEST_F(TabletTest, TheSelectedTabTakesTheBackgroundColourAndABoldLabel) {
  // The proxies hold their colours linear, as they draw them.
  const GUILoader& gui = GUILoader::GetInstance();
  VF::RenderProxy linear;
  const glm::vec4 selected = linear.SetColor(gui.GetColorVariable("Background"));
  const glm::vec4 other = linear.SetColor(gui.GetColorVariable("Transparent"));
  ASSERT_NE(selected, other);
  VoxelProject* three = Open(3);
  VoxelProject* one = Open(1);
  m_tablet->SetOpen(true);
  const char* const buttons[3] = {"HistogramTab", "ColocalizationTab", "WhiteboardTab"};
  const char* const names[3] = {"Histogram", "Colocalization", "Whiteboard"};
  struct Case {
    VoxelProject* project;
    const char* action;
    int tab;
  };
  // A one-channel project keeps the tab it shows.
  const Case cases[] = {{three, "colocalizationTab", 1}, {three, "whiteboardTab", 2}, {three, "histogramTab", 0},
                        {three, "whiteboardTab", 2},      {one, "colocalizationTab", 2}, {one, "histogramTab", 0},
                        {one, "colocalizationTab", 0},    {three, "colocalizationTab", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.project == one ? " on one channel" : " on three channels"));
    m_core.SetCurrentProject(c.project);
    Act(c.action);
    m_tablet->Update(0.016f);
    ASSERT_EQ(m_tablet->GetSelectedTab(), c.tab);
    for (int i = 0; i < 3; ++i) {
      const VF::GUI::Element* button = VF::GUI::FindChild(m_tablet->GetPanel(), buttons[i]);
      ASSERT_NE(button, nullptr) << buttons[i];
      EXPECT_EQ(button->GetProxy().GetColor(), i == c.tab ? selected : other) << buttons[i];
      const std::string name = names[i];
      EXPECT_EQ(Text(name + "TabLabel"), i == c.tab ? "<b>" + name + "</b>" : name);
    }
  }
}

// The pen's colour in every client state, and where the stroke goes: the
// accent colour outside a session, the avatar's (alpha 255) while the
// client is active or paused; connected as a user the strokes are sent as
// (previous point, point, colour, 1.0) and not painted.
TEST_F(TabletTest, ThePenTakesTheAvatarColourInASessionAndAParticipantSendsItsStrokes) {
  ASSERT_NE(m_tablet->GetCanvas(), nullptr) << "the whiteboard is off";
  const AvatarColour avatar(static_cast<std::int32_t>(0x80C83214u));
  const glm::ivec4 avatarColour(0xC8, 0x32, 0x14, 255);
  VoxelProject* project = Open(1);
  m_core.SetCurrentProject(project);
  Act("whiteboardTab");
  MultiplayerClient& client = *m_core.GetMultiplayerClient();
  const std::vector<glm::vec2> line = {{-0.2f, 0.1f}, {0.3f, -0.2f}, {0.6f, 0.5f}};
  const std::vector<glm::ivec2> points = ModelPoints(line);
  struct Case {
    State state;
    int userId;
    bool avatar;
    bool sent;
  };
  const Case cases[] = {{State::Idle, -1, false, false},     {State::Initialised, -1, false, false},
                        {State::Connected, 1, true, true},   {State::Recording, 0, true, false},
                        {State::Paused, 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("client state " + std::to_string(static_cast<int>(c.state)));
    MultiplayerClientProbe::Put(client, State::Idle, -1);
    Act("clearWhiteboard");
    MultiplayerClientProbe::Put(client, c.state, c.userId);
    m_tablet->OnPress(Hit(0, 0));
    for (const glm::vec2& uv : line) m_tablet->OnPointerMove(Hit(uv.x, uv.y));
    m_tablet->OnUnpress(Hit(0, 0));
    const glm::ivec4 colour = c.avatar ? avatarColour : Accent();
    Json::Value strokes(Json::arrayValue);
    strokes.append("clear");
    for (std::size_t i = 0; i < points.size(); ++i) {
      const glm::ivec2 previous = points[i == 0 ? 0 : i - 1];
      if (!c.sent) strokes.append(Stroke(previous, points[i], colour));
      EXPECT_EQ(TimesSent(client, StrokeItem(previous, points[i], colour, 1.0f)), c.sent ? 1 : 0) << i;
    }
    EXPECT_EQ(Mismatches(Canvas(), ModelCanvas(strokes)), 0);
  }
  MultiplayerClientProbe::Put(client, State::Idle, -1);
}

// Connected as a user, "clearWhiteboard" asks the room (the shared flag);
// the room's flag clears the canvas, and this client resets it.
TEST_F(TabletTest, AParticipantsClearGoesThroughTheSharedFlag) {
  ASSERT_NE(m_tablet->GetCanvas(), nullptr) << "the whiteboard is off";
  const std::vector<std::uint8_t> blank = BlankWhiteboard();
  m_tablet->OnPress(Hit(0, 0));
  m_tablet->OnPointerMove(Hit(0.1f, 0.1f));
  m_tablet->OnPointerMove(Hit(-0.4f, -0.3f));
  m_tablet->OnUnpress(Hit(0, 0));
  const std::vector<std::uint8_t> drawn = Canvas();
  ASSERT_NE(Mismatches(drawn, blank), 0);

  MultiplayerClient& client = *m_core.GetMultiplayerClient();
  MultiplayerClientProbe::Put(client, State::Connected, 1);
  StateSync::WorldState& world = *client.GetWorldState();
  world.SetShouldClearWhiteboard(false);
  Act("clearWhiteboard");
  EXPECT_EQ(TimesSent(client, ClearItem(true)), 1);
  EXPECT_EQ(TimesSent(client, ClearItem(false)), 0);
  m_tablet->Update(0.016f);
  EXPECT_EQ(Mismatches(Canvas(), drawn), 0) << "cleared before the room said so";
  EXPECT_EQ(TimesSent(client, ClearItem(false)), 0) << "a flag the room does not hold is reset";

  world.SetShouldClearWhiteboard(true);
  m_tablet->Update(0.016f);
  EXPECT_EQ(Mismatches(Canvas(), blank), 0);
  EXPECT_EQ(TimesSent(client, ClearItem(false)), 1);
  MultiplayerClientProbe::Put(client, State::Idle, -1);
  world.SetShouldClearWhiteboard(false);
}

// Below OpenGL 4.3 there is no compute program: the whiteboard paints
// nothing and says so once, the room's display is left alone, and the
// other tabs work.
TEST_F(TabletTest, WithoutOpenGl43TheWhiteboardPaintsNothingAndTheOtherTabsWork) {
  ASSERT_TRUE(GLEW_VERSION_4_3) << "the test driver itself lacks OpenGL 4.3";
  TestSupport::LogCapture log;
  // The core's own tablet, which the project asks about the tab shown,
  // made again as on such a driver.
  Tablet& tablet = *m_tablet;
  {
    const WithoutOpenGl43 older;
    tablet.Init(glm::ivec2(780, 520), glm::ivec2(72, 72));
  }
  ASSERT_NE(tablet.GetPanel(), nullptr);
  EXPECT_EQ(tablet.GetCanvas(), nullptr);
  EXPECT_EQ(tablet.GetCanvasSize(), glm::ivec2(0));

  VoxelProject* project = Open(3);
  m_core.SetCurrentProject(project);
  tablet.SetOpen(true);
  // The element's own texture, which a working whiteboard paints on.
  const VF::GUI::Element* element = VF::GUI::FindChild(tablet.GetPanel(), "Whiteboard");
  ASSERT_NE(element, nullptr);
  ASSERT_NE(element->GetProxy().GetMaterial(), nullptr);
  ASSERT_FALSE(element->GetProxy().GetMaterial()->GetTextures().empty());
  const VF::TexturePtr texture = element->GetProxy().GetMaterial()->GetTextures().front();
  const glm::ivec2 size(texture->GetWidth(), texture->GetHeight());
  const std::vector<std::uint8_t> before = ReadTexture(texture->GetName(), size);
  const VF::FBO& display = m_core.GetRoom()->GetDisplayFrameBuffer();
  const glm::ivec2 displaySize(display.m_width, display.m_height);
  const std::vector<std::uint8_t> shownBefore = ReadTexture(display.m_colorTexture->GetName(), displaySize);

  VF::BasicEvents::GUIAction action;
  action.action = "whiteboardTab";
  tablet.OnEvent(action);
  ASSERT_EQ(tablet.GetSelectedTab(), 2);
  tablet.OnPress(Hit(0, 0));
  tablet.OnPointerMove(Hit(-0.5f, -0.5f));
  tablet.OnPointerMove(Hit(0.5f, 0.5f));
  tablet.OnUnpress(Hit(0, 0));
  action.action = "clearWhiteboard";
  tablet.OnEvent(action);
  tablet.Update(0.016f);
  tablet.Update(0.016f);
  EXPECT_EQ(ReadTexture(texture->GetName(), size), before);
  EXPECT_EQ(ReadTexture(display.m_colorTexture->GetName(), displaySize), shownBefore);
  EXPECT_EQ(log.Count("needs OpenGL 4.3"), 1u) << log.Text();

  action.action = "colocalizationTab";
  tablet.OnEvent(action);
  EXPECT_EQ(tablet.GetSelectedTab(), 1);
  EXPECT_TRUE(project->GetOctree()->GetCalculateColoc());
  tablet.UpdatePorosity(0.123456f);
  const VF::GUI::Label* porosity = TabletProbe::Label(tablet, "PorosityText");
  ASSERT_NE(porosity, nullptr);
  EXPECT_EQ(porosity->GetText(), "<b><c#3C3C3C46>POROSITY </c></b> 12.34%");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

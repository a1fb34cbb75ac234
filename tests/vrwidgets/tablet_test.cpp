// The tablet on a session Core in a GL context, with its panel, model and
// whiteboard program from the resource archive: the readouts as its labels
// hold them, the tab and action table on one- and three-channel projects,
// the whiteboard's canvas after scripted strokes against the numpy model of
// docs/whiteboard.md (read back from the texture), the canvas the room's
// display gets, and the session rules.
#include "tablettest.h"

namespace {

TEST_F(TabletTest, ReadoutsAreTheLabelsTexts) {
  glm::mat4 colours(0.0f);
  colours[0] = glm::vec4(1.0f, 0.5f, 0.0f, 1.0f);
  colours[1] = glm::vec4(0.0f, 1.0f, 0.0f, 1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  m_tablet->UpdateAverageIntensity(glm::vec4(12.3456789f, 0.5f, -1.0f, nan), colours);
  EXPECT_EQ(Text("AverageIntenText_0"), "<c#ff7f00ff>\xE2\x96\xA0</c>12.345");
  EXPECT_EQ(Text("AverageIntenText_1"), "<c#00ff00ff>\xE2\x96\xA0</c>0.5000");
  EXPECT_EQ(Text("AverageIntenText_2"), "");
  EXPECT_EQ(Text("AverageIntenText_3"), "");
  m_tablet->UpdatePorosity(0.123456f);
  EXPECT_EQ(Text("PorosityText"), "<b><c#3C3C3C46>POROSITY </c></b> 12.34%");
  m_tablet->UpdatePorosity(nan);
  EXPECT_EQ(Text("PorosityText"), "<b><c#3C3C3C46>POROSITY </c></b> ");
  m_tablet->UpdateColocalization(glm::vec2(0.5f, std::numeric_limits<float>::infinity()));
  EXPECT_EQ(Text("coloc_result_1"), "<b><c#e89c38ff>50.00%</c></b> of the 1st channel's volume");
  EXPECT_EQ(Text("coloc_result_2"), "<b><c#e89c38ff>inf%</c></b> of the 2nd channel's volume");
  // A histogram of 65,536 bins is kept whole, with its colours.
  std::vector<glm::vec4> bins(65536, glm::vec4(1.0f, 2.0f, 3.0f, 4.0f));
  m_tablet->UpdateHistogram(bins, colours);
  ASSERT_NE(TabletProbe::Histogram(*m_tablet), nullptr);
  EXPECT_EQ(TabletProbe::Histogram(*m_tablet)->GetBins().size(), 65536u);
  EXPECT_EQ(TabletProbe::Histogram(*m_tablet)->GetColorMatrix(), colours);
}

TEST_F(TabletTest, TabsAndActionsFollowTheProjectsChannels) {
  // Without a project every action is ignored.
  Act("colocalizationTab");
  Act("whiteboardTab");
  EXPECT_EQ(m_tablet->GetSelectedTab(), 0);

  VoxelProject* one = Open(1);
  m_core.SetCurrentProject(one);
  m_core.GetRoom()->SetDisplayState(1);
  Act("colocalizationTab");
  EXPECT_EQ(m_tablet->GetSelectedTab(), 0) << "one channel keeps the histogram tab";
  EXPECT_EQ(m_core.GetRoom()->GetDisplayState(), 0) << "the display's reset still happens";

  VoxelProject* three = Open(3);
  three->GetROIManager()->SetColocChannels(0, 2);
  three->GetROIManager()->SetColocChannels(1, 1);
  m_core.SetCurrentProject(three);
  m_tablet->SetOpen(true);
  Act("colocalizationTab");
  EXPECT_EQ(m_tablet->GetSelectedTab(), 1);
  EXPECT_EQ(m_tablet->GetCurrentTabName(), "Colocalization");
  EXPECT_TRUE(three->GetOctree()->GetCalculateColoc()) << "the tab asks for a colocalisation";
  const int chosen[2] = {2, 1};
  const char* const radios[2] = {"coloc_1_radio_button", "coloc_2_radio_button"};
  for (int k = 0; k < 2; ++k) {
    auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(m_tablet->GetPanel(), radios[k]));
    ASSERT_NE(radio, nullptr);
    ASSERT_EQ(radio->GetOptionCount(), 4);
    EXPECT_EQ(radio->GetSelectedIndex(), chosen[k]);
    std::vector<bool> shown;
    for (int i = 0; i < 4; ++i) shown.push_back(TabletProbe::OptionShown(*radio, i));
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true, false})) << radios[k];
  }

  // The channel choices, one table: the current and the previous project
  // take the second choice; an argument without digits, one with trailing
  // text and a channel the project lacks change nothing.
  struct Case {
    const char* action;
    const char* argument;
    std::pair<int, int> expected;
    bool warned;
  };
  const Case cases[] = {
      {"select_coloc_2", "0", {2, 0}, false}, {"select_coloc_1", "1", {1, 0}, false},
      {"select_coloc_1", "", {1, 0}, true},   {"select_coloc_1", "x", {1, 0}, true},
      {"select_coloc_2", "2x", {1, 0}, true}, {"select_coloc_2", "3", {1, 0}, true},
      {"select_coloc_2", "-1", {1, 0}, true}, {"no_such_action", "2", {1, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " \"" + c.argument + "\"");
    TestSupport::LogCapture log;
    Act(c.action, c.argument);
    EXPECT_EQ(three->GetROIManager()->GetColocChannels(), c.expected);
    EXPECT_EQ(log.Has("ignores the colocalisation channel"), c.warned);
  }

  Act("whiteboardTab");
  EXPECT_EQ(m_tablet->GetSelectedTab(), 2);
  Act("histogramTab");
  EXPECT_EQ(m_tablet->GetSelectedTab(), 0);
}

TEST_F(TabletTest, StrokesPaintTheCanvasAsTheNumpyModelAndTheDisplayGetsItFlipped) {
  ASSERT_NE(m_tablet->GetCanvas(), nullptr) << "the whiteboard is off";
  ASSERT_EQ(m_tablet->GetCanvasSize(), glm::ivec2(512, 256));
  VoxelProject* project = Open(1);
  m_core.SetCurrentProject(project);
  Act("whiteboardTab");
  ASSERT_EQ(m_tablet->GetCurrentTabName(), "Whiteboard");
  Act("clearWhiteboard");

  // A first line of three reports, a report of the other hand, a release, a
  // second line at the canvas's corners (u = +-1, v = +-1), and reports on
  // another tab.
  const std::vector<glm::vec2> line1 = {{-0.5f, -0.5f}, {0.0f, 0.2f}, {0.3f, -0.1f}};
  const std::vector<glm::vec2> line2 = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 0.7f}, {-1.0f, 1.0f}};
  m_tablet->OnPress(Hit(0, 0));
  for (const glm::vec2& uv : line1) m_tablet->OnPointerMove(Hit(uv.x, uv.y));
  m_tablet->OnPointerMove(Hit(0.9f, 0.0f, 1));
  m_tablet->OnUnpress(Hit(0, 0));
  m_tablet->OnPointerMove(Hit(0.8f, 0.4f));  // after the release: nothing
  m_tablet->OnPress(Hit(0, 0));
  for (const glm::vec2& uv : line2) m_tablet->OnPointerMove(Hit(uv.x, uv.y));
  m_tablet->OnUnpress(Hit(0, 0));

  const glm::ivec4 accent = Accent();
  Json::Value strokes(Json::arrayValue);
  strokes.append("clear");
  for (const std::vector<glm::vec2>* line : {&line1, &line2}) {
    const std::vector<glm::ivec2> points = ModelPoints(*line);
    for (std::size_t i = 0; i < points.size(); ++i) strokes.append(Stroke(points[i == 0 ? 0 : i - 1], points[i], accent));
  }
  const std::vector<std::uint8_t> model = ModelCanvas(strokes);
  const std::vector<std::uint8_t> canvas = Canvas();
  EXPECT_EQ(Mismatches(canvas, model), 0);

  // Another tab: reports paint nothing, and the canvas keeps its strokes.
  Act("histogramTab");
  m_tablet->OnPress(Hit(0, 0));
  m_tablet->OnPointerMove(Hit(0.5f, 0.5f));
  m_tablet->OnUnpress(Hit(0, 0));
  Act("whiteboardTab");
  EXPECT_EQ(Mismatches(Canvas(), model), 0);

  // Each frame of the whiteboard tab hands the display the canvas, flipped.
  m_tablet->Update(0.016f);
  const Raster& readBack = TabletProbe::WhiteboardPixels(*m_tablet);
  ASSERT_EQ(readBack.GetSize(), glm::ivec3(512, 256, 1));
  EXPECT_EQ(Mismatches(std::vector<std::uint8_t>(readBack.GetData(), readBack.GetData() + readBack.GetDataSize()), model),
            0);
  const VF::FBO& display = m_core.GetRoom()->GetDisplayFrameBuffer();
  ASSERT_EQ(display.m_width, 512);
  ASSERT_EQ(display.m_height, 256);
  const std::vector<std::uint8_t> shown = ReadTexture(display.m_colorTexture->GetName(), {512, 256});
  std::vector<std::uint8_t> flipped(model.size());
  for (int y = 0; y < 256; ++y)
    std::copy_n(model.begin() + static_cast<std::ptrdiff_t>(y) * 512 * 4, 512 * 4,
                flipped.begin() + static_cast<std::ptrdiff_t>(255 - y) * 512 * 4);
  EXPECT_EQ(Mismatches(shown, flipped), 0);

  Act("clearWhiteboard");
  Json::Value cleared(Json::arrayValue);
  cleared.append("clear");
  EXPECT_EQ(Mismatches(Canvas(), ModelCanvas(cleared)), 0);
}

TEST_F(TabletTest, AParticipantSendsItsStrokesAndPaintsTheRoomsBounded) {
  ASSERT_NE(m_tablet->GetCanvas(), nullptr) << "the whiteboard is off";
  const std::vector<std::uint8_t> blank = BlankWhiteboard();
  MultiplayerClient& client = *m_core.GetMultiplayerClient();
  client.SetState(2);

  // Its own strokes are not painted here.
  m_tablet->OnPress(Hit(0, 0));
  m_tablet->OnPointerMove(Hit(0.1f, -0.2f));
  m_tablet->OnPointerMove(Hit(0.4f, 0.1f));
  m_tablet->OnUnpress(Hit(0, 0));
  EXPECT_EQ(Mismatches(Canvas(), blank), 0);

  // The room's strokes are, bounded: one in range, one with points past the
  // int32 range and colours outside 0..255, and far more than a frame
  // paints (the rest of the list repeats the first).
  std::vector<WhiteboardStroke> listed(100000);
  listed[0] = {{20, 30}, {200, 100}, {10, 200, 30, 255}, 3.0f};
  listed[1] = {{2147483647, -2147483647}, {-5, 40}, {-7, 300, 128, 999}, 1e9f};
  for (std::size_t i = 2; i < listed.size(); ++i) listed[i] = listed[0];
  StateSync::WorldState& world = *client.GetWorldState();
  ASSERT_TRUE(world.GetStateBuffer().Set(StateSync::StateBuffer::k_whiteboardStrokesSection, listed));
  TestSupport::LogCapture log;
  m_tablet->Update(0.016f);
  EXPECT_EQ(log.Count("whiteboard strokes"), 1u);
  Json::Value strokes(Json::arrayValue);
  strokes.append("clear");
  strokes.append(Stroke({20, 30}, {200, 100}, {10, 200, 30, 255}, 3.0f));
  strokes.append(Stroke({1024, -256}, {-5, 40}, {0, 255, 128, 255}, 16.0f));
  // The repeats of the first, painted after the second.
  strokes.append(Stroke({20, 30}, {200, 100}, {10, 200, 30, 255}, 3.0f));
  EXPECT_EQ(Mismatches(Canvas(), ModelCanvas(strokes)), 0);

  // A clear in a session is asked of the room; the room's flag clears the
  // canvas, and this client resets it.
  ASSERT_TRUE(world.GetStateBuffer().Set(StateSync::StateBuffer::k_whiteboardStrokesSection,
                                         std::vector<WhiteboardStroke>()));
  world.SetShouldClearWhiteboard(false);
  Act("clearWhiteboard");
  EXPECT_NE(Mismatches(Canvas(), blank), 0) << "not cleared before the room says so";
  world.SetShouldClearWhiteboard(true);
  m_tablet->Update(0.016f);
  EXPECT_EQ(Mismatches(Canvas(), blank), 0);
  client.SetState(0);
}

}  // namespace

namespace {

// The panel's target, read back (rows from the bottom).
std::vector<std::uint8_t> ReadPanel(const Tablet& tablet) {
  const VF::FBO* target = tablet.GetFramebuffer();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(target->m_width) * target->m_height * 4);
  glBindTexture(GL_TEXTURE_2D, target->m_colorTexture->GetName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return pixels;
}

TEST_F(TabletTest, APointerDotIsDrawnOncePerReportWhereNumpyPutsIt) {
  m_tablet->SetOpen(true);
  m_tablet->Update(0.016f);
  m_tablet->PreDrawGui();
  const std::vector<std::uint8_t> without = ReadPanel(*m_tablet);

  // A report of distance 0 changes nothing.
  TabletHit missed = Hit(0.3f, -0.4f);
  missed.distance = 0.0f;
  m_tablet->OnPointerMove(missed);
  EXPECT_EQ(TabletProbe::PointerPosition(*m_tablet, 0), glm::vec2(-1.0f));
  m_tablet->PreDrawGui();
  EXPECT_EQ(ReadPanel(*m_tablet), without);

  const glm::vec2 uv(0.3f, -0.4f);
  m_tablet->OnPointerMove(Hit(uv.x, uv.y));
  m_tablet->PreDrawGui();
  const std::vector<std::uint8_t> with = ReadPanel(*m_tablet);
  Json::Value request(Json::objectValue);
  request["u"] = static_cast<double>(uv.x);
  request["v"] = static_cast<double>(uv.y);
  request["width"] = 780;
  request["height"] = 520;
  const Json::Value model = TestSupport::RunScriptOracle("tablet_model.py", "dot", request);
  const glm::vec2 centre(model["centre"][0].asFloat(), model["centre"][1].asFloat());
  const glm::vec2 half(model["half"][0].asFloat(), model["half"][1].asFloat());
  // Every changed pixel lies in the dot's square; their middle is its centre.
  glm::dvec2 sum(0.0);
  int changed = 0;
  for (int y = 0; y < 520; ++y)
    for (int x = 0; x < 780; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * 780 + x) * 4;
      if (with[i] == without[i] && with[i + 1] == without[i + 1] && with[i + 2] == without[i + 2]) continue;
      ++changed;
      sum += glm::dvec2(x + 0.5, y + 0.5);
      EXPECT_LE(std::abs(x + 0.5f - centre.x), half.x + 1.0f) << x << "," << y;
      EXPECT_LE(std::abs(y + 0.5f - centre.y), half.y + 1.0f) << x << "," << y;
    }
  ASSERT_GT(changed, 100);
  EXPECT_NEAR(sum.x / changed, centre.x, 1.0);
  EXPECT_NEAR(sum.y / changed, centre.y, 1.0);

  // The next render without a report has no dot.
  m_tablet->PreDrawGui();
  EXPECT_EQ(ReadPanel(*m_tablet), without);
}

}  // namespace

namespace {

// A panel without one readout and a canvas without a texture: each is
// named once, the rest of the tablet works.
TEST_F(TabletTest, APanelLackingAnElementOrTheCanvasTextureSaysSoOnce) {
  TestSupport::TempDir resources;
  const std::filesystem::path gui = resources / "brokentablet";
  std::filesystem::create_directories(gui);
  for (const char* file : {"_ColorVariables.xml", "CheckBoxTemplate.xml"})
    std::filesystem::copy_file(std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/" + file, gui / file);
  std::string text = TestSupport::ReadFileBytes(std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/TabletMenu.xml");
  const std::string porosity = "name=\"PorosityText\"";
  const std::string texture = " texture0=\"Whiteboard.pvr\"";
  ASSERT_NE(text.find(porosity), std::string::npos);
  ASSERT_NE(text.find(texture), std::string::npos);
  text.replace(text.find(porosity), porosity.size(), "name=\"SomethingElse\"");
  text.erase(text.find(texture), texture.size());
  TestSupport::WriteFileBytes(gui / "TabletMenu.xml", text);
  VF::FileSystem::AddResourcesSearchPath(resources.Path());
  GUILoader::GetInstance().SetGUIDirectory("brokentablet/");

  TestSupport::LogCapture log;
  Tablet tablet(&m_core);
  tablet.Init(glm::ivec2(780, 520), glm::ivec2(72, 72));
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  ASSERT_NE(tablet.GetPanel(), nullptr);
  tablet.UpdatePorosity(0.5f);
  tablet.UpdatePorosity(0.25f);
  EXPECT_EQ(log.Count("TabletMenu.xml has no element \"PorosityText\""), 1u) << log.Text();
  EXPECT_EQ(log.Count("TabletMenu.xml: the element \"Whiteboard\" has no texture"), 1u) << log.Text();
  EXPECT_EQ(tablet.GetCanvas(), nullptr);
  EXPECT_EQ(tablet.GetCanvasSize(), glm::ivec2(0));
  // The other readouts and the whiteboard's steps still run.
  tablet.UpdateColocalization(glm::vec2(0.25f, 0.5f));
  const VF::GUI::Label* result = TabletProbe::Label(tablet, "coloc_result_1");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetText(), "<b><c#e89c38ff>25.00%</c></b> of the 1st channel's volume");
  VoxelProject* project = Open(1);
  m_core.SetCurrentProject(project);
  tablet.SelectTab("Whiteboard");
  tablet.OnPress(Hit(0, 0));
  tablet.OnPointerMove(Hit(0.2f, 0.2f));
  tablet.OnUnpress(Hit(0, 0));
  tablet.Update(0.016f);
  VF::BasicEvents::GUIAction clear;
  clear.action = "clearWhiteboard";
  tablet.OnEvent(clear);
}

}  // namespace

// The settings menu's Audio tab as a person sees it on view 0: its titles
// and controls read by tesseract (scripts/configmenu_ocr.py), each device
// row's shown name read in its own box (scripts/read_boxes.py), the current
// device's row lit while the others show the list's own colour, and the
// level bars filled to their heights (pixels read by PIL in
// scripts/configmenu_audio_pixels.py).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configmenutest.h"
#include "core/core.h"
#include "menuscreentest.h"
#include "support/scriptedalc.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using VF::GUI::Element;

class ConfigMenuAudioPictureTest : public ConfigMenuTest {
 protected:
  // In place before the Core: its selector opens these devices.
  TestSupport::ScriptedAlcScope m_alc;

  fs::path Draw(const std::string& name) {
    MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const fs::path picture = m_dir / (name + ".png");
    EXPECT_TRUE(MenuScreen::SaveViewPng(*m_display, 0, picture));
    return picture;
  }
  static std::string Ocr(const fs::path& picture, const Strings& phrases) {
    std::string command = std::string(VOXMIRA_PYTHON) + " " +
                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/configmenu_ocr.py") + " " +
                          TestSupport::ShellQuote(picture.string());
    for (const std::string& phrase : phrases) command += " " + TestSupport::ShellQuote(phrase);
    std::string output;
    TestSupport::RunCommand(command + " 2>&1", &output);
    return output;
  }
  // The colours at the points (x, y from the top-left), as PIL reads them.
  static std::vector<glm::ivec3> Pixels(const fs::path& picture, const std::vector<glm::ivec2>& points) {
    std::string command = std::string(VOXMIRA_PYTHON) + " " +
                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                  "/configmenu_audio_pixels.py") +
                          " " + TestSupport::ShellQuote(picture.string());
    for (const glm::ivec2& p : points) command += " " + std::to_string(p.x) + " " + std::to_string(p.y);
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    std::vector<glm::ivec3> colours;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
      glm::ivec3 c(-1);
      if (std::sscanf(output.c_str() + start, "%d %d %d", &c.x, &c.y, &c.z) != 3) ADD_FAILURE() << output;
      colours.push_back(c);
    }
    EXPECT_EQ(colours.size(), points.size()) << output;
    colours.resize(points.size(), glm::ivec3(-1));
    return colours;
  }
  static int Distance(const glm::ivec3& a, const glm::ivec3& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z);
  }
  Element* Container(bool input) const {
    return Find(input ? "audio_input_list_container" : "audio_output_list_container");
  }
  // The first row's button of a list, and the second's.
  Element* RowRoot(bool input, std::size_t row) const {
    Element* container = Container(input);
    if (container == nullptr || container->m_children.size() <= row) return nullptr;
    const auto& item = container->m_children[row];
    return item->m_children.empty() ? nullptr : item->m_children.front().get();
  }
};

TEST_F(ConfigMenuAudioPictureTest, TheTabReadsWithItsDevicesAndLightsTheCurrentOne) {
  AudioDeviceSelector* selector = m_core->GetAudioScene()->GetDeviceSelector();
  m_alc->inputNames = {"Microphone (USB Audio)", "Headset (Jabra Evolve)"};
  m_alc->outputNames = {"Speakers (HDMI Output)", "Speakers (Realtek Audio)"};
  m_alc->currentInput = "Headset (Jabra Evolve)";
  m_alc->currentOutput = "Speakers (HDMI Output)";
  m_core->GetAudioScene()->SetInputLevel(1000);
  PushMenu();
  Send("button_audioTab");
  m_machine->OnTick(0.25f);
  // Laid out once so that the rows have their places, then drawn.
  MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  fs::path picture = Draw("audio");

  std::string verdict = Ocr(picture, {"Audio", "Microphone", "Speakers", "Test the speakers"});
  EXPECT_EQ(verdict.rfind("OK", 0), 0u) << verdict;

  // Each row's name, read in its own box.
  std::vector<glm::ivec4> boxes;
  for (const bool input : {true, false}) {
    for (std::size_t row = 0; row < 2; ++row) {
      Element* root = RowRoot(input, row);
      ASSERT_NE(root, nullptr);
      auto* label = dynamic_cast<VF::GUI::Label*>(root->FindChild("item_name"));
      ASSERT_NE(label, nullptr);
      boxes.push_back(MenuScreen::LabelInkBox(*label));
    }
  }
  EXPECT_EQ(MenuScreen::ReadBoxes(picture, boxes),
            (Strings{"USB Audio", "Jabra Evolve", "HDMI Output", "Realtek Audio"}));

  // Beside the names (the right end of each row): the current row lit,
  // the other one the colour of the list's empty part below the rows.
  std::vector<glm::ivec2> points;
  for (const bool input : {true, false}) {
    for (std::size_t row = 0; row < 2; ++row) {
      const glm::ivec4 r = MenuScreen::PixelRect(*m_display, 0, *RowRoot(input, row));
      points.push_back({r.z - 12, (r.y + r.w) / 2});
    }
    const glm::ivec4 list = MenuScreen::PixelRect(*m_display, 0, *Container(input));
    points.push_back({list.z - 30, list.w - 8});
  }
  const std::vector<glm::ivec3> colours = Pixels(picture, points);
  // Inputs: row 1 is current; outputs: row 0.
  const glm::ivec3 inputLit = colours[1], inputPlain = colours[0], inputEmpty = colours[2];
  const glm::ivec3 outputLit = colours[3], outputPlain = colours[4], outputEmpty = colours[5];
  EXPECT_LE(Distance(inputPlain, inputEmpty), 6);
  EXPECT_LE(Distance(outputPlain, outputEmpty), 6);
  EXPECT_GE(Distance(inputLit, inputPlain), 30);
  EXPECT_GE(Distance(outputLit, outputPlain), 30);
  EXPECT_LE(Distance(inputLit, outputLit), 6);

  // Scrolled down to the switch and the volume.
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollingList"));
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 2; ++i) {
    list->SetScrollOffset(1.0f);
    m_menu->GetRoot()->Update(m_display->GetLayoutInfo(0), 0.0f, true);
  }
  verdict = Ocr(Draw("audio_lower"), {"Spatial audio", "Volume"});
  EXPECT_EQ(verdict.rfind("OK", 0), 0u) << verdict;
  list->SetScrollOffset(0.0f);
  MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  picture = Draw("audio");

  // The bars at level 1000: 35, 65, 95, 65 and 35 % of their frames. A
  // bar is lit a little below its top and dark a little above it.
  const float heights[5] = {0.35f, 0.65f, 0.95f, 0.65f, 0.35f};
  std::vector<glm::ivec2> barPoints;
  for (int bar = 1; bar <= 5; ++bar) {
    Element* frame = Find("input" + std::to_string(bar) + "_frame");
    ASSERT_NE(frame, nullptr);
    const glm::ivec4 f = MenuScreen::PixelRect(*m_display, 0, *frame);
    const int x = (f.x + f.z) / 2;
    const float height = static_cast<float>(f.w - f.y);
    const auto at = [&](float fraction) { return static_cast<int>(std::lround(f.w - fraction * height)); };
    barPoints.push_back({x, at(heights[bar - 1] - 0.08f)});
    if (heights[bar - 1] < 0.9f) barPoints.push_back({x, at(heights[bar - 1] + 0.08f)});
  }
  const std::vector<glm::ivec3> bars = Pixels(picture, barPoints);
  const glm::ivec3 lit = bars[0];
  const glm::ivec3 dark = bars[1];
  EXPECT_GE(Distance(lit, dark), 60);
  std::size_t next = 0;
  for (int bar = 1; bar <= 5; ++bar) {
    SCOPED_TRACE(bar);
    EXPECT_LE(Distance(bars[next++], lit), 12);
    if (heights[bar - 1] < 0.9f) {
      EXPECT_LE(Distance(bars[next++], dark), 12);
    }
  }
}

}  // namespace

// The transfer function editor on the application's full Core over a voxel
// project: the colour anchors' names, buttons and swatches through adding,
// editing and removing; the colour editor's opening state, the picker's
// clamp and the hue table; the exit from each panel; the picked pixel of a
// known-colour view; the drawn panels (the menu screen harness, labels
// read by tesseract); a project closed under the editor; opacity points
// dragged against a Python model (scripts/tf_model.py drag); the colour
// table against numpy (tf_model.py table) and as the programs hold it
// (glGetUniformfv); the lock, focus
// mode, the histogram's upload and the session's sharing rules; and the
// presets file: first start, pages, saving read back by Python's json,
// applying, clearing and bad files.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "menustates/transferfunctionmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguimultislider.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfshader/vfshader.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/narrationplayerprobe.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using Menu = TransferFunctionMenuState;
using ColorPoints = ::TransferFunction::ColorPoints;
using OpacityPoints = ::TransferFunction::OpacityPoints;

// Returns the interpreter path, a space and the shell-quoted script path. Model() and Saved()
// append the command word and their own quoted paths and redirections, so the text ends without a
// trailing space.
std::string Script() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tf_model.py");
}

std::string Number(double value) {
  std::ostringstream text;
  text.precision(9);
  text << value;
  return text.str();
}

// The script's lines for `command` with `input` on stdin.
std::vector<std::string> Model(const std::string& command, const std::string& input, const fs::path& folder) {
  // The input file is named after the command, so a second run of the same command in the same
  // folder overwrites it. The table test relies on this being harmless: each run has finished
  // before the next input is written.
  const fs::path file = folder / (command + ".json");
  TestSupport::WriteFileBytes(file, input);
  std::string output;
  // Standard error is folded into the output, so a Python traceback appears in the failure
  // message. The exit code is checked with a non-fatal EXPECT, so Model() still returns after a
  // failed run; callers must assert the number of lines before they index into them.
  EXPECT_EQ(TestSupport::RunCommand(Script() + " " + command + " < " + TestSupport::ShellQuote(file.string()) +
                                        " 2>&1",
                                    &output),
            0)
      << output;
  std::vector<std::string> lines;
  // getline drops the line breaks, and a final line break adds no empty entry, so the vector's
  // size is the number of lines the script printed.
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Writes the points as nested JSON arrays in their stored order, without sorting: one point (0.2,
// 0.3) becomes [[0.200000003, 0.300000012]] and an empty list becomes []. The order matters
// because the drag test compares points by position.
std::string OpacityText(const OpacityPoints& points) {
  std::string text = "[";
  for (std::size_t i = 0; i < points.size(); ++i)
    text += (i ? ", " : "") + std::string("[") + Number(points[i].first) + ", " + Number(points[i].second) + "]";
  return text + "]";
}

// A list of numbers out of a JSON line (every number in order).
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> numbers;
  std::string token;
  // The space added at the end flushes a number that is the last thing in the text. Without it
  // "0.5" alone would be gathered into the token and then dropped.
  for (char c : text + " ") {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == '+') {
      token += c;
    } else {
      // Words leave a lone "e" behind, as "true" does, and std::stod would throw on it. Signs and
      // exponents stay inside the token, so 1e-05 comes out as one number.
      if (!token.empty() && token != "e") numbers.push_back(std::stod(token));
      token.clear();
    }
  }
  return numbers;
}

// Gives the tests a real voxel project with one frame under the editor, and helpers that drive the
// menu through emitted GUI events and then read back widgets, GL uniforms and the presets file.
// The order is fixed: SetUp prepares the project and removes the user's presets, a test writes its
// own file or points if it needs them, and Open() pushes the menu, which reads both.
class TransferFunctionMenuTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before m_display and m_core are used.
    if (HasFatalFailure()) return;
    m_display->SetViewVisible(0, true);
    m_userFile = VF::FileSystem::GetAbsolutePath(Menu::k_userPresetsFile, VF::Location::ProgramData);
    std::error_code ignored;
    // A presets file left by an earlier test would keep the menu from copying the defaults on its
    // first start. The error code overload is used because the file is often not there, which is
    // no failure.
    fs::remove(m_userFile, ignored);
    const fs::path folder = m_dir / "project";
    fs::create_directories(folder);
    // The opened file is kept in a member so that it stays open for the whole test; AfterCore()
    // closes it.
    m_files.push_back(VoxelProjectTesting::FramesProject(folder, 1));
    m_project = new VoxelProject(m_core.get(), false);
    VoxelProjectTestAccess(*m_project).OpenWithStandIns(m_files.back());
    m_core->SetProject(m_project);
    m_function = m_project->GetRenderSchemes()->GetTransferFunction();
  }
  // Narration and session states are set back to 0 while the Core still exists. Doing it here as
  // well as in the tests matters because a failed ASSERT returns before a test reaches its own
  // reset. The null check covers a SetUp that stopped before there was a Core.
  void TearDown() override {
    if (m_core != nullptr) {
      NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
      m_core->GetMultiplayerClient()->SetState(0);
    }
    MenuCoreTest::TearDown();
  }
  // Closing the files is left to this hook of the base class instead of being done in TearDown()
  // before the base call, when the project opened from them may still be in the Core. With a SetUp
  // that stopped early the list is empty and nothing happens.
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  // The editor pushed over the project and laid out on view 0.
  Menu* Open() {
    // Returns null, after a non-fatal failure, when the front state is not this menu, so callers
    // assert the pointer before using it. The draw lays the widgets out, and the helpers that turn
    // widget positions into event positions depend on it.
    m_machine->PushState<Menu>();
    auto* menu = dynamic_cast<Menu*>(m_machine->GetFrontState());
    EXPECT_NE(menu, nullptr);
    if (menu != nullptr && menu->GetRoot() != nullptr) Draw(*menu);
    return menu;
  }
  void Draw(Menu& menu) { MenuScreen::DrawScreen(*m_display, 0, *menu.GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)); }
  static Element* Find(Menu& menu, const std::string& name) { return VF::GUI::FindChild(menu.GetRoot(), name); }
  // Reads the element's own flag and asks nothing about its parents. A name that is not found
  // fails the test and counts as hidden, so EXPECT_FALSE(Visible(...)) on a misspelt name cannot
  // pass unnoticed.
  static bool Visible(Menu& menu, const std::string& name) {
    Element* element = Find(menu, name);
    EXPECT_NE(element, nullptr) << name;
    return element != nullptr && element->m_visible;
  }
  // Emits the action on the screen layer, so the tests go through the menu's event handling and
  // not through its methods. Results are read straight after the call, without a frame, so the
  // handling has to finish inside Emit. A true inProgress means the pointer is still held, false
  // means it was released.
  void Act(const std::string& action, const std::string& argument = "", float value = 0.0f, float value2 = 0.0f,
           bool inProgress = false) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    event.value2 = value2;
    event.inProgress = inProgress;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }
  // A histogram event at (u, v) of the widget.
  void Histogram(Menu& menu, float u, float v, bool held) {
    // Maps u and v from 0..1 to canvas units as centre - half + 2 * half * u: with centre 0.2 and
    // half size 0.5, u = 0.25 gives -0.05. Values outside 0..1 are passed on as points beyond the
    // widget, which the drag test uses. If the widget is missing, the ASSERT leaves only this
    // helper and no event is sent.
    Element* h = Find(menu, "TransferFunctionHistogram");
    ASSERT_NE(h, nullptr);
    Act("dragHistogram", "", h->m_centre.x - h->m_halfSize.x + 2.0f * h->m_halfSize.x * u,
        h->m_centre.y - h->m_halfSize.y + 2.0f * h->m_halfSize.y * v, held);
  }
  // Reads the names in child order, which is the order the anchors have to keep in step with the
  // function's colour points.
  static std::vector<std::string> AnchorNames(Menu& menu) {
    std::vector<std::string> names;
    Find(menu, "ColorSlider")->ForEachChild([&](Element* child) { names.push_back(child->GetName()); });
    return names;
  }
  // The argument is the anchor number the button sends when pressed, so after a removal it has to
  // be renumbered along with the anchor's name. "(none)" equals no number, so a missing anchor or
  // button fails the comparison and does not crash.
  static std::string ButtonArgument(Menu& menu, const std::string& anchor) {
    Element* a = Find(menu, "ColorSlider")->FindChild(anchor);
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(a != nullptr ? a->FindChild("SliderButton") : nullptr);
    return button != nullptr ? button->m_argument : "(none)";
  }
  // A missing anchor or swatch gives -1 in all channels, which is outside the range of the
  // compared colours and so fails the check. The colour read from the proxy is the linear one, not
  // the sRGB value the picker returns.
  static glm::vec4 Swatch(Menu& menu, const std::string& anchor) {
    Element* a = Find(menu, "ColorSlider")->FindChild(anchor);
    Element* s = a != nullptr ? a->FindChild("SliderButtonBackground") : nullptr;
    return s != nullptr ? s->GetProxy().GetColor() : glm::vec4(-1.0f);
  }
  // The program's values of a vec4 or vec2 array, read back from GL.
  static std::vector<float> Uniforms(Element* widget, const char* name, int count, int width) {
    std::vector<float> values;
    VF::Shader* shader = widget->GetProxy().GetMaterial()->GetShader();
    for (int i = 0; i < count; ++i) {
      // GL hands back one array element per query, so each index asks for its own location under a
      // name such as "u_colors[3]".
      const GLint location =
          glGetUniformLocation(shader->GetProgram(), (std::string(name) + "[" + std::to_string(i) + "]").c_str());
      // NaN compares unequal to everything, so a uniform the program lacks, with location -1,
      // fails the caller's comparison instead of passing as zero. The buffer holds four floats,
      // and width picks how many of them are kept, two for a vec2 and four for a vec4.
      float v[4] = {NAN, NAN, NAN, NAN};
      if (location >= 0) glGetUniformfv(shader->GetProgram(), location, v);
      values.insert(values.end(), v, v + width);
    }
    return values;
  }
  // Lets the script compare the user's presets file with the expected document and returns what it
  // printed, without trailing line breaks. The tests compare this with "OK"; the exit code is not
  // looked at because an error text already differs from that.
  std::string Saved(const fs::path& expected) {
    std::string output;
    TestSupport::RunCommand(Script() + " saved " + TestSupport::ShellQuote(m_userFile.string()) + " " +
                                TestSupport::ShellQuote(expected.string()) + " 2>&1",
                            &output);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  std::vector<ProjectIO::Project> m_files;
  // A borrowed pointer, handed to the Core by SetProject() and not deleted by the fixture.
  // m_function points into this project, so neither may be used once the Core has closed its
  // projects.
  VoxelProject* m_project = nullptr;
  ::TransferFunction* m_function = nullptr;
  // Resolved from the same constant the menu uses, so a test can put its own file here before
  // Open() and read the menu's file afterwards.
  fs::path m_userFile;
};

// ---- 21.116: anchors, editor, exit, picker -------------------------------

TEST_F(TransferFunctionMenuTest, AnchorsAreNamedInSliderOrderThroughAddingAndRemoving) {
  m_function->SetPoints({{0.0f, glm::vec3(0.0f)}, {0.5f, glm::vec3(0.25f)}, {0.8f, glm::vec3(1.0f)}}, {});
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(AnchorNames(*menu), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(ButtonArgument(*menu, "2"), "2");
  // The slider holds each anchor at its point's position.
  auto* slider = dynamic_cast<VF::GUI::MultiSlider*>(Find(*menu, "ColorSlider"));
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->GetValue(1), 0.5f);

  // Removing anchor 1 of 3 leaves "0" and "1", the second's button "1".
  Act("openEditColorMenu", "1");
  // removeColor carries no argument: it acts on the anchor named by the openEditColorMenu event
  // before it, so the two must come in this order.
  Act("removeColor");
  EXPECT_EQ(AnchorNames(*menu), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(ButtonArgument(*menu, "1"), "1");
  EXPECT_EQ(menu->GetAnchorCount(), 2);
  ASSERT_EQ(m_function->GetColors().size(), 2u);
  // The point at 0.8 has moved from index 2 to index 1. The function, the slider value and the
  // anchor name all have to shift together, or a later edit would reach the wrong colour.
  EXPECT_FLOAT_EQ(m_function->GetColors()[1].first, 0.8f);
  EXPECT_FLOAT_EQ(slider->GetValue(1), 0.8f);
  EXPECT_TRUE(Visible(*menu, "TransferFunctionMenu"));

  // An added colour sits at 1.0, named by the previous count.
  Act("openColorMenu");
  // The picker has not been touched since the editor opened, so the added colour is the opening
  // red checked below.
  Act("addColor");
  EXPECT_EQ(AnchorNames(*menu), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_FLOAT_EQ(slider->GetValue(2), 1.0f);
  ASSERT_EQ(m_function->GetColors().size(), 3u);
  EXPECT_FLOAT_EQ(m_function->GetColors()[2].first, 1.0f);
  EXPECT_EQ(m_function->GetColors()[2].second, glm::vec3(1.0f, 0.0f, 0.0f));
}

// Two colour spaces meet here. The picker returns sRGB values, while the function stores them
// raised to the power 2.2, so 0.6, 0.4 and 0.2 become about 0.325, 0.133 and 0.029. The swatch
// must match the stored value whether it was made from a picked colour or rebuilt from the
// function; converting twice, or not at all, would make the two differ.
TEST_F(TransferFunctionMenuTest, SwatchesShowThePickedColourBothPickedAndRebuilt) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  // A known colour on view 0 under the cursor, then picked and added.
  Act("openColorMenu");
  Draw(*menu);

  VF::FBO* target = m_display->GetFrameBuffer(0);
  ASSERT_NE(target, nullptr);
  target->Bind();
  // With sRGB writing on, GL would encode the clear colour and the pixel would read brighter than
  // 0.6. Switched off, the clear stores 0.6, 0.4 and 0.2 as they are, which in eight bits are
  // exactly 153, 102 and 51.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glClearColor(0.6f, 0.4f, 0.2f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  target->UnbindAll();
  Element* picker = Find(*menu, "ColorPicker");
  // The drag reads the pixel now in view 0's buffer. No Draw() may come between the clear and this
  // event, or the drawn picker would replace the known colour.
  Act("dragColor", "", picker->m_centre.x, picker->m_centre.y, true);
  const glm::vec3 picked = menu->GetPickedColor();
  EXPECT_NEAR(picked.x, 0.6f, 0.003f);
  EXPECT_NEAR(picked.y, 0.4f, 0.003f);
  EXPECT_NEAR(picked.z, 0.2f, 0.003f);
  Act("addColor");
  // Stored linear, the swatch given the sRGB colour (so it stores it linear).
  ASSERT_EQ(m_function->GetColors().size(), 1u);
  const glm::vec3 stored = m_function->GetColors()[0].second;
  // The expected value is computed from the picked colour and not from 0.6, so the rounding of the
  // pixel does not enter this check and the tolerance can be tight.
  EXPECT_NEAR(stored.x, std::pow(picked.x, 2.2f), 1e-5f);
  const glm::vec4 pickedSwatch = Swatch(*menu, "0");
  EXPECT_NEAR(pickedSwatch.x, stored.x, 1e-4f);
  EXPECT_NEAR(pickedSwatch.z, stored.z, 1e-4f);
  // Rebuilt (a cleared and re-applied function), the swatch looks the same.
  menu->RebuildAnchors();
  const glm::vec4 rebuilt = Swatch(*menu, "0");
  EXPECT_NEAR(rebuilt.x, pickedSwatch.x, 1e-4f);
  EXPECT_NEAR(rebuilt.y, pickedSwatch.y, 1e-4f);
  EXPECT_NEAR(rebuilt.z, pickedSwatch.z, 1e-4f);
  // The edit preview shows the swatch's colour, not a darker one.
  Act("openEditColorMenu", "0");
  // A preview given the linear colour where the sRGB one belongs would be converted a second time:
  // 0.325 would drop to about 0.084.
  const glm::vec4 preview = Find(*menu, "EditColorPreview")->GetProxy().GetColor();
  EXPECT_NEAR(preview.x, pickedSwatch.x, 1e-4f);
  EXPECT_NEAR(preview.y, pickedSwatch.y, 1e-4f);
}

// Runs the opening twice, with hue and cursor moved in between, because the first round alone
// would also pass if the editor merely kept its initial values and never reset them.
TEST_F(TransferFunctionMenuTest, TheEditorOpensAtRedTwiceInARowAndTheExitGoesBackFirst) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  Element* picker = Find(*menu, "ColorPicker");
  auto* cursor = dynamic_cast<VF::GUI::Draggable*>(Find(*menu, "ColorPickerCursor"));
  auto* hue = dynamic_cast<VF::GUI::Slider*>(Find(*menu, "HueSlider"));
  ASSERT_NE(cursor, nullptr);
  ASSERT_NE(hue, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Act("openColorMenu");
    EXPECT_EQ(menu->GetPickedColor(), glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(hue->GetValue(), 0.0f);
    // Full saturation and brightness lie in the top right corner. The cursor is held 0.02 canvas
    // units inside the field, so that is where it starts.
    const glm::vec2 corner = picker->m_centre + picker->m_halfSize - glm::vec2(0.02f);
    EXPECT_FLOAT_EQ(cursor->GetPosition().x, corner.x);
    EXPECT_FLOAT_EQ(cursor->GetPosition().y, corner.y);
    // The cursor takes no input of its own; the menu moves it while handling dragColor. If it took
    // input, it could be dragged without passing through the clamp.
    EXPECT_FALSE(cursor->m_inputEnabled);
    EXPECT_TRUE(Visible(*menu, "TransferFunctionColorMenu"));
    EXPECT_FALSE(Visible(*menu, "TransferFunctionMenu"));
    EXPECT_TRUE(Visible(*menu, "AddButton"));
    EXPECT_FALSE(Visible(*menu, "EditSliderButtons"));
    // Away from red before the next opening.
    Act("slide_hue", "", 200.0f);
    Act("dragColor", "", picker->m_centre.x, picker->m_centre.y, true);
    // The exit with the editor open goes back to the main panel.
    Act("transferFunction_exit");
    EXPECT_TRUE(Visible(*menu, "TransferFunctionMenu"));
    EXPECT_FALSE(Visible(*menu, "TransferFunctionColorMenu"));
    EXPECT_EQ(m_machine->GetFrontState(), menu);
  }
  Act("openPresetMenu");
  EXPECT_TRUE(Visible(*menu, "TransferFunctionPresetMenu"));
  EXPECT_FALSE(Visible(*menu, "TransferFunctionMenu"));
  Act("transferFunction_exit");
  EXPECT_TRUE(Visible(*menu, "TransferFunctionMenu"));
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  // On the main panel it closes the editor.
  Act("transferFunction_exit");
  // The state is looked for after a frame, so the check does not depend on the pop taking effect
  // inside the event.
  Frame();
  // With no state left there is no type to ask for, so 99 takes its place, a number used here only
  // because it must differ from TransferFunction.
  EXPECT_NE(m_machine->GetFrontState() != nullptr ? m_machine->GetFrontState()->GetType() : 99,
            IState::TransferFunction);
}

TEST_F(TransferFunctionMenuTest, ThePickerCursorStaysInsideItsFieldAndTheHueTableHolds) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  Act("openColorMenu");
  Element* picker = Find(*menu, "ColorPicker");
  auto* cursor = dynamic_cast<VF::GUI::Draggable*>(Find(*menu, "ColorPickerCursor"));
  ASSERT_NE(cursor, nullptr);
  const glm::vec2 c = picker->m_centre;
  const glm::vec2 h = picker->m_halfSize;
  struct Case {
    glm::vec2 at;
    glm::vec2 expected;
  };
  // Two points lie far outside opposite corners, one is outside on y alone, and the last is the
  // middle. The third shows that each axis is clamped by itself: y moves to the bottom margin
  // while x keeps its offset of 0.1.
  const Case cases[] = {
      {{c.x + 5.0f, c.y + 5.0f}, {c.x + h.x - 0.02f, c.y + h.y - 0.02f}},
      {{c.x - 5.0f, c.y - 5.0f}, {c.x - h.x + 0.02f, c.y - h.y + 0.02f}},
      {{c.x + 0.1f, c.y - 9.0f}, {c.x + 0.1f, c.y - h.y + 0.02f}},
      {{c.x, c.y}, {c.x, c.y}},
  };
  for (const Case& k : cases) {
    Act("dragColor", "", k.at.x, k.at.y, true);
    EXPECT_NEAR(cursor->GetPosition().x, k.expected.x, 1e-6f);
    EXPECT_NEAR(cursor->GetPosition().y, k.expected.y, 1e-6f);
  }
  // A position that is not a number changes nothing.
  Act("dragColor", "", NAN, 0.0f, true);
  // The last case left the cursor in the middle, so an x that still equals c.x shows that the
  // event was dropped and not clamped to an edge.
  EXPECT_NEAR(cursor->GetPosition().x, c.x, 1e-6f);

  struct Hue {
    float degrees;
    glm::vec3 rgb;
  };
  // Between the six pure hues one channel moves linearly. 90 lies halfway from yellow at 60 to
  // green at 120, so red is 0.5; 330 lies halfway from magenta at 300 to red at 360, so blue is
  // 0.5. 360 must give the same red as 0, since the slider can reach both ends.
  const Hue hues[] = {{0.0f, {1, 0, 0}},     {60.0f, {1, 1, 0}},   {90.0f, {0.5f, 1, 0}}, {120.0f, {0, 1, 0}},
                      {150.0f, {0, 1, 0.5f}}, {240.0f, {0, 0, 1}},  {270.0f, {0.5f, 0, 1}}, {330.0f, {1, 0, 0.5f}},
                      {360.0f, {1, 0, 0}}};
  for (const Hue& k : hues) {
    const glm::vec3 rgb = Menu::HueColor(k.degrees);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], k.rgb[i], 1e-5f) << k.degrees << " channel " << i;
  }
  // The picker's material takes the hue.
  Act("slide_hue", "", 60.0f);
  const auto& instance = picker->GetProxy().GetMaterial();
  ASSERT_TRUE(instance);
  const VF::Parameter* parameter = instance->GetMaterial()->FindParameter("u_color");
  ASSERT_NE(parameter, nullptr);
  glm::vec3 stored;
  // The instance keeps its parameters in one array of words, and the word index says where this
  // one starts. memcpy takes the three floats from there whatever the array's element type is. Hue
  // 60 is yellow, so green must be 1 and blue 0.
  std::memcpy(&stored, &instance->GetValues()[parameter->GetWordIndex()], sizeof stored);
  EXPECT_NEAR(stored.y, 1.0f, 1e-5f);
  EXPECT_NEAR(stored.z, 0.0f, 1e-5f);
}

// Paints the framebuffer directly and calls PickColor() with canvas points, so the mapping from
// canvas to pixel is tested apart from the picker's clamp and drawing.
TEST_F(TransferFunctionMenuTest, PickColorReadsViewZerosPixelUnderThePointClampedToTheLastOne) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  VF::FBO* target = m_display->GetFrameBuffer(0);
  ASSERT_NE(target, nullptr);
  const ViewSurface surface = m_display->GetSurface(0);
  // Left half blue, right half green; the top-right pixel white.
  target->Bind();
  glDisable(GL_FRAMEBUFFER_SRGB);
  // glClear respects the scissor box, so three clears with different boxes paint the two halves
  // and the single pixel without a shader.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, surface.width / 2, surface.height);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Subtracting the left half from the width keeps the last column covered when the width is odd:
  // 101 pixels split into 50 and 51.
  glScissor(surface.width / 2, 0, surface.width - surface.width / 2, surface.height);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(surface.width - 1, surface.height - 1, 1, 1);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Left on, the one-pixel scissor box would cut later clears and drawing down to that corner.
  glDisable(GL_SCISSOR_TEST);
  target->UnbindAll();
  // Canvas positions run from -half to half around the middle. A quarter of the way across is -0.5
  // * half.x, in the blue half, and three quarters is 0.5 * half.x, in the green one.
  const glm::vec2 half = menu->GetRoot()->m_halfSize;
  menu->PickColor({-half.x * 0.5f, 0.0f});
  EXPECT_EQ(menu->GetPickedColor(), glm::vec3(0.0f, 0.0f, 1.0f));
  menu->PickColor({half.x * 0.5f, 0.0f});
  EXPECT_EQ(menu->GetPickedColor(), glm::vec3(0.0f, 1.0f, 0.0f));
  // u = v = 1 reads the last pixel, not past it.
  menu->PickColor({half.x, half.y});
  // At the far edge u times the width equals the width itself, one more than the last column
  // index, and v does the same for the rows. The white pixel is found only when both are limited
  // to the last index.
  EXPECT_EQ(menu->GetPickedColor(), glm::vec3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The drawn field under the cursor: hue 60 at the top right corner reads
// yellow, hue 0 and 360 red; the added colour is stored linear.
TEST_F(TransferFunctionMenuTest, TheDrawnPickerGivesTheHueAtItsCornerAndAddsIt) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  Act("openColorMenu");
  Element* picker = Find(*menu, "ColorPicker");
  struct Case {
    float hue;
    glm::vec3 rgb;
  };
  for (const Case& k : {Case{60.0f, {1, 1, 0}}, Case{0.0f, {1, 0, 0}}, Case{360.0f, {1, 0, 0}},
                        Case{240.0f, {0, 0, 1}}}) {
    // The picked colour comes from the drawn pixels, so the field has to be drawn again after the
    // hue changes. Without the Draw() the next drag would read the previous hue.
    Act("slide_hue", "", k.hue);
    Draw(*menu);
    // The drag aims beyond the top right corner and the clamp brings it back to 0.02 inside. The
    // pixel there can fall slightly short of the pure hue, which the tolerance of 0.01 allows.
    Act("dragColor", "", picker->m_centre.x + 1.0f, picker->m_centre.y + 1.0f, true);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(menu->GetPickedColor()[c], k.rgb[c], 0.01f) << k.hue << " " << c;
    // The bottom edge is black, the left edge white, whatever the hue.
    Act("dragColor", "", picker->m_centre.x, picker->m_centre.y - 1.0f, true);
    // The three channels are added up, so one bound covers them together: below 0.05 for black,
    // and above 2.95 out of 3 for white.
    EXPECT_LT(menu->GetPickedColor().x + menu->GetPickedColor().y + menu->GetPickedColor().z, 0.05f) << k.hue;
    Act("dragColor", "", picker->m_centre.x - 1.0f, picker->m_centre.y + 1.0f, true);
    EXPECT_GT(menu->GetPickedColor().x + menu->GetPickedColor().y + menu->GetPickedColor().z, 2.95f) << k.hue;
  }
  Act("slide_hue", "", 60.0f);
  Draw(*menu);
  Act("dragColor", "", picker->m_centre.x + 1.0f, picker->m_centre.y + 1.0f, true);
  // The preview shows what was picked.
  const glm::vec4 preview = Find(*menu, "ColorPreview")->GetProxy().GetColor();
  EXPECT_NEAR(preview.x, std::pow(menu->GetPickedColor().x, 2.2f), 1e-4f);
  Act("addColor");
  ASSERT_EQ(m_function->GetColors().size(), 1u);
  const glm::vec3 stored = m_function->GetColors()[0].second;
  // The tolerance is wider than for the picked colour because the power of 2.2 enlarges a small
  // shortfall: a picked 0.99 is stored as about 0.978.
  EXPECT_NEAR(stored.x, 1.0f, 0.03f);
  EXPECT_NEAR(stored.y, 1.0f, 0.03f);
  EXPECT_NEAR(stored.z, 0.0f, 0.01f);
  // VOXMIRA_KEEP_PICTURES names a folder for the three panels as drawn, to
  // look at.
  if (const char* shots = std::getenv("VOXMIRA_KEEP_PICTURES")) {
    std::vector<float> values(256 * 4, 0.0f);
    // A bell-shaped histogram for the pictures, in the first channel of each bin: 1020 at its peak
    // in bin 80, about 388 thirty bins away, and a floor of 20 elsewhere.
    for (int i = 0; i < 256; ++i) values[4 * i] = 1000.0f * std::exp(-std::pow((i - 80) / 30.0f, 2.0f)) + 20.0f;
    OctreeDriverTestAccess(*m_project->GetOctree()).SetHistogramResults(values, glm::vec4(0.0f), 0.0f);
    // The menu takes up a new histogram during a frame, so one has to pass before the drawing can
    // show it.
    Frame();
    Act("applyPreset", "Hot");
    Draw(*menu);
    MenuScreen::SaveViewPng(*m_display, 0, fs::path(shots) / "transferfunction_main.png");
    Act("openColorMenu");
    Act("slide_hue", "", 200.0f);
    Draw(*menu);
    Draw(*menu);
    MenuScreen::SaveViewPng(*m_display, 0, fs::path(shots) / "transferfunction_colour.png");
    Act("closeMenu");
    Act("openEditColorMenu", "1");
    Draw(*menu);
    MenuScreen::SaveViewPng(*m_display, 0, fs::path(shots) / "transferfunction_edit.png");
    Act("openPresetMenu");
    Act("closeMenu");
    Act("openPresetMenu");
    Draw(*menu);
    MenuScreen::SaveViewPng(*m_display, 0, fs::path(shots) / "transferfunction_presets.png");
  }
}

// The function holds one point, so index 7 is past its end. The edit and the removal are both sent
// after such a refused opening, to show that neither falls back to some other anchor.
TEST_F(TransferFunctionMenuTest, EditingOrRemovingAnAnchorThatIsNotThereChangesNothing) {
  m_function->SetPoints({{0.2f, glm::vec3(0.5f)}}, {});
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  TestSupport::LogCapture log;
  Act("openEditColorMenu", "7");
  EXPECT_TRUE(log.Has("colour point 7"));
  // The refused opening must not leave an anchor selected, or this event would write the picker's
  // colour over the only point.
  Act("editColor");
  Act("openEditColorMenu", "7");
  Act("removeColor");
  ASSERT_EQ(m_function->GetColors().size(), 1u);
  EXPECT_EQ(m_function->GetColors()[0].second, glm::vec3(0.5f));
  EXPECT_EQ(AnchorNames(*menu), (std::vector<std::string>{"0"}));
  EXPECT_TRUE(Visible(*menu, "TransferFunctionMenu"));
  // Not a number edits anchor 0.
  Act("openEditColorMenu", "x");
  EXPECT_EQ(menu->GetEditedAnchor(), 0);
}

// What a person sees on view 0: the main panel's buttons in their theme
// colour where the layout puts them (the menu screen harness), the editor
// and the preset menu hidden, and each label's text read by tesseract where
// it stands; then the preset menu with the default presets' names read
// inside the buttons the code added.
TEST_F(TransferFunctionMenuTest, TheDrawnPanelsShowTheirButtonsAndTheirTexts) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  // A label's text stands on its rectangle's bottom edge: the box reaches
  // as far below it as the rectangle is high.
  const auto textBox = [&](const std::string& name) {
    // The rectangle holds its top in y and its bottom in w, counted downwards, so the box grows by
    // its own height: 100 to 130 becomes 100 to 160.
    glm::ivec4 box = MenuScreen::PixelRect(*m_display, 0, *Find(*menu, name));
    box.w += box.w - box.y;
    return box;
  };
  // Reads the label boxes in one go and compares them by position, so boxes and labels must keep
  // the same order. The ASSERT on the sizes guards the indexing, but it returns only from this
  // lambda; the test goes on after it.
  const auto expectTexts = [&](const fs::path& picture, const std::vector<std::pair<std::string, std::string>>& labels) {
    std::vector<glm::ivec4> boxes;
    for (const auto& label : labels) boxes.push_back(textBox(label.first));
    const std::vector<std::string> read = MenuScreen::ReadBoxes(picture, boxes);
    ASSERT_EQ(read.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(read[i], labels[i].second) << labels[i].first;
  };
  Draw(*menu);
  {
    const fs::path folder = m_dir / "main";
    fs::create_directories(folder);
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/TransferFunctionMenu.xml");
    screen.hidden = {"RemoveOpacityAnchorLabel", "TransferFunctionColorMenu", "TransferFunctionPresetMenu"};
    screen.check = {"AddColorButton", "RemoveOpacityButton", "PresetsButton"};
    // The sample is taken at 97 % of the button's width and half its height, near its end, so that
    // it reads the button's colour and not a letter of its text.
    for (const std::string& name : screen.check) screen.samples[name] = glm::vec2(0.97f, 0.5f);
    // Check() leaves view0.png in the folder, and the text reading below uses that picture, so it
    // has to run first.
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, 0, folder);
    MenuScreen::ExpectShown(screen, verdicts);
    expectTexts(folder / "view0.png", {{"TitleLabel", "Transfer function"},
                                       {"AddColorLabel", "Add colour"},
                                       {"RemoveOpacityLabel", "Remove opacity point"},
                                       {"PresetsLabel", "Presets"}});
  }
  Act("openPresetMenu");
  Draw(*menu);
  {
    const fs::path folder = m_dir / "presets";
    fs::create_directories(folder);
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/TransferFunctionMenu.xml");
    // PresetOptions belongs among the hidden ones because no preset has been applied yet; applying
    // one shows it and clearing hides it again.
    screen.hidden = {"TransferFunctionMenu", "TransferFunctionColorMenu", "PresetOptions"};
    screen.check = {"PreviousPresetPageButton", "NextPresetPageButton"};
    for (const std::string& name : screen.check) screen.samples[name] = glm::vec2(0.97f, 0.5f);
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, 0, folder);
    MenuScreen::ExpectShown(screen, verdicts);
    expectTexts(folder / "view0.png", {{"PresetListLabel", "Presets"}, {"NextPresetPageLabel", "Next page"}});
    // The preset buttons the code added: each name read inside its button.
    std::vector<std::pair<std::string, std::string>> labels;
    int k = 0;
    Find(*menu, "PresetWindow")->ForEachChild([&](Element* button) {
      Element* label = button->FindChild("ButtonLabel");
      // The label inside each added button has the same name, while textBox() looks widgets up by
      // name and would find the first one every time. Numbered names make them distinct. The
      // button's own name is the preset's name, which is the text expected in the picture.
      label->SetName("PresetLabel" + std::to_string(k++));
      labels.emplace_back(label->GetName(), button->GetName());
    });
    // Without a lower bound an empty list would pass, as there would be no label to compare.
    ASSERT_GE(labels.size(), 3u);
    // The picture made before the renaming is used again, since a widget's name does not change
    // what was drawn.
    expectTexts(folder / "view0.png", labels);
  }
}

// The Core closes its projects before its menus: the editor left on the
// stack touches the closed project's function no more, and its exit still
// pops it.
TEST_F(TransferFunctionMenuTest, AProjectClosedUnderTheEditorLeavesOnlyTheWayOut) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  Act("openColorMenu");
  // The colour editor is open at this point, so the events below come to a menu with a panel in
  // use and a project that is gone. m_function is not cleared, and the rest of the test must leave
  // it alone.
  m_core->CloseProjects();
  m_project = nullptr;
  TestSupport::LogCapture log;
  // An event from the colour panel, one from the histogram and a frame update each take their own
  // way to the function, so all three are tried without a project.
  Act("addColor");
  Histogram(*menu, 0.5f, 0.5f, true);
  Frame();
  EXPECT_TRUE(log.Has("project is closed")) << log.Text();
  EXPECT_EQ(menu->GetTransferFunction(), nullptr);
  // One exit is enough here, although the colour editor was opened before the project closed. With
  // a live project the same event would first go back to the main panel.
  Act("transferFunction_exit");
  Frame();
  EXPECT_NE(m_machine->GetFrontState() != nullptr ? m_machine->GetFrontState()->GetType() : 99,
            IState::TransferFunction);
}

// ---- 21.117: opacity points, colour table, focus, sharing ----------------

TEST_F(TransferFunctionMenuTest, OpacityDragsFollowThePythonModel) {
  // The first two points are 0.06 apart at the same height, so the events at u = 0.23 are equally
  // far from both and show which one a tie picks. The third stands alone for the removals.
  m_function->SetPoints({}, {{0.2f, 0.3f}, {0.26f, 0.3f}, {0.9f, 0.8f}});
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  // One step of the script. With toggle set, the step switches the remove mode and u, v and held
  // are not used. Otherwise it is a histogram event, where held false is the release.
  struct Event {
    bool toggle;
    float u;
    float v;
    bool held;
  };
  // Adding, dragging past the edges, equal distances, a far click in
  // remove mode, a held removal, a completed one.
  const std::vector<Event> events = {
      {false, 0.5f, 0.5f, true},   {false, 0.55f, 0.6f, true}, {false, 1.4f, -0.3f, true},
      {false, 1.0f, 0.0f, false},  {false, 0.23f, 0.3f, true}, {false, 0.23f, 0.3f, false},
      {true, 0, 0, false},         {false, 0.6f, 0.6f, false}, {false, 0.9f, 0.75f, true},
      {false, 0.9f, 0.75f, false}, {false, 0.05f, 0.95f, true}, {false, 0.07f, 0.9f, true},
      {false, 0.07f, 0.9f, false}, {true, 0, 0, false},         {true, 0, 0, false},
      {false, 0.3f, 0.1f, false},  {false, 0.24f, 0.31f, true}, {false, -2.0f, 2.0f, true},
      {false, -2.0f, 2.0f, false}};
  // The input has to be written before the events are replayed, since they change the very points
  // the model must start from.
  std::string input = "{\"opacity\": " + OpacityText(m_function->GetOpacities()) + ", \"events\": [";
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    input += i ? ", " : "";
    input += e.toggle ? std::string("{\"op\": \"toggle\"}")
                      : "{\"op\": \"drag\", \"u\": " + Number(e.u) + ", \"v\": " + Number(e.v) +
                            ", \"held\": " + (e.held ? "true" : "false") + "}";
  }
  input += "]}";
  // The model gets the whole list in one run and prints one line per event. Line i therefore
  // describes the state after event i, with earlier drags still counting.
  const std::vector<std::string> expected = Model("drag", input, m_dir.Path());
  ASSERT_EQ(expected.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.toggle) {
      Act("removeOpacityAnchor");
    } else {
      Histogram(*menu, e.u, e.v, e.held);
    }
    const std::string line = expected[i];
    const bool remove = line.find("\"remove\": true") != std::string::npos;
    // The line is cut before the "remove" field, which leaves the points as a flat list u, v, u, v
    // to compare with the one built from the function.
    const std::vector<double> want = Numbers(line.substr(0, line.find("\"remove\"")));
    std::vector<double> got;
    for (const auto& [u, v] : m_function->GetOpacities()) {
      got.push_back(u);
      got.push_back(v);
    }
    ASSERT_EQ(got.size(), want.size()) << "after event " << i << ": " << line;
    // The positions pass through canvas units as floats on their way to the function, while the
    // script works on u and v directly, so the last digits may differ.
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 2e-6) << "event " << i;
    EXPECT_EQ(menu->IsRemoveOpacityMode(), remove) << "event " << i;
    EXPECT_EQ(Visible(*menu, "RemoveOpacityAnchorLabel"), remove) << "event " << i;
    // Held, the function is locked and the menu in focus mode.
    EXPECT_EQ(m_function->IsLocked(), !e.toggle && e.held) << "event " << i;
  }
  // Without opacity points the remove mode does not start.
  m_function->SetPoints({}, {});
  // With no points there is nothing to remove, and a mode that started anyway would keep later
  // clicks from adding the first point.
  Act("removeOpacityAnchor");
  EXPECT_FALSE(menu->IsRemoveOpacityMode());
}

// The points are given out of order on purpose, colours at 0.7, 0.1 and 0.45, so the table is
// right only if it is built from them in position order. The function's own list must keep the
// given order, as the uploaded anchors are compared with it index by index.
TEST_F(TransferFunctionMenuTest, TheColourTableAndTheUploadedUniformsEqualTheNumpyModel) {
  const ColorPoints colors = {{0.7f, glm::vec3(1.0f, 0.5f, 0.0f)}, {0.1f, glm::vec3(0.0f, 0.2f, 1.0f)},
                              {0.45f, glm::vec3(0.3f, 0.9f, 0.1f)}};
  const OpacityPoints opacities = {{0.8f, 0.9f}, {0.15f, 0.0f}, {0.5f, 0.35f}};
  struct Case {
    ColorPoints colors;
    OpacityPoints opacities;
  };
  // Besides the full case there is one without colours and one without opacities, so the table's
  // values for a missing half are compared with the model as well.
  const Case cases[] = {{colors, opacities}, {{}, opacities}, {colors, {}}};
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  Element* histogram = Find(*menu, "TransferFunctionHistogram");
  Element* slider = Find(*menu, "ColorSlider");
  for (const Case& k : cases) {
    m_function->SetPoints(k.colors, k.opacities);
    // The points were set behind the menu's back, so the display has to be refreshed before the
    // table and the uniforms can be compared.
    menu->RefreshDisplay(true);
    std::string input = "{\"colors\": [";
    for (std::size_t i = 0; i < k.colors.size(); ++i) {
      const auto& [p, c] = k.colors[i];
      input += (i ? ", [" : "[") + Number(p) + ", " + Number(c.x) + ", " + Number(c.y) + ", " + Number(c.z) + "]";
    }
    input += "], \"opacity\": " + OpacityText(k.opacities) + "}";
    const std::vector<std::string> lines = Model("table", input, m_dir.Path());
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<double> model = Numbers(lines[0]);
    ASSERT_EQ(model.size(), 256u * 4u);
    const std::vector<glm::vec4>& table = menu->GetShaderColors();
    ASSERT_EQ(table.size(), 256u);
    // The last entry repeats the one before it, so the table has 255 distinct steps at most. A
    // change to how positions map to entries has to keep this or change the model too.
    EXPECT_EQ(table[255], table[254]);
    // The histogram and the colour bar are drawn with the table each in its own widget, so both
    // are read back; an upload to one alone would show here.
    const std::vector<float> onHistogram = Uniforms(histogram, "u_colors", 256, 4);
    const std::vector<float> onSlider = Uniforms(slider, "u_colors", 256, 4);
    for (std::size_t i = 0; i < 256; ++i) {
      for (int c = 0; c < 4; ++c) {
        // A byte's truncation may differ by one between float and double.
        EXPECT_NEAR(table[i][c], model[4 * i + static_cast<std::size_t>(c)], 1.0 / 255.0 + 1e-6)
            << "entry " << i << " channel " << c;
        EXPECT_FLOAT_EQ(onHistogram[4 * i + static_cast<std::size_t>(c)], table[i][c]) << i;
        EXPECT_FLOAT_EQ(onSlider[4 * i + static_cast<std::size_t>(c)], table[i][c]) << i;
      }
    }
    const std::vector<float> anchors = Uniforms(histogram, "u_opacityAnchors", static_cast<int>(k.opacities.size()), 2);
    for (std::size_t i = 0; i < k.opacities.size(); ++i) {
      EXPECT_FLOAT_EQ(anchors[2 * i], k.opacities[i].first);
      EXPECT_FLOAT_EQ(anchors[2 * i + 1], k.opacities[i].second);
    }
    // Starting at -1 shows a query that wrote nothing. In the case without opacities the loop
    // above compares nothing, and a count of 0 is what keeps points of the previous case from
    // being used.
    GLint count = -1;
    VF::Shader* shader = histogram->GetProxy().GetMaterial()->GetShader();
    glGetUniformiv(shader->GetProgram(), glGetUniformLocation(shader->GetProgram(), "u_numOpacityAnchors"), &count);
    EXPECT_EQ(count, static_cast<GLint>(k.opacities.size()));
  }
}

TEST_F(TransferFunctionMenuTest, FocusModeShowsOnlyTheHistogramAndTheColourBar) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  // Two further views are switched on first, so that their hiding in focus mode and their return
  // afterwards can be seen.
  m_display->SetViewVisible(1, true);
  m_display->SetViewVisible(4, true);
  menu->SetFocusMode(true);
  EXPECT_TRUE(Visible(*menu, "TransferFunctionHistogram"));
  EXPECT_TRUE(Visible(*menu, "ColorSlider"));
  for (const char* hidden : {"TitleLabel", "ExitButton", "HistogramHint", "PresetsButton", "AddColorButton",
                             "TransferFunctionColorMenu", "TransferFunctionPresetMenu", "RemoveOpacityAnchorLabel"})
    EXPECT_FALSE(Visible(*menu, hidden)) << hidden;
  // The background is made transparent through its alpha and is not hidden, so its colour has to
  // be put back when the mode ends.
  EXPECT_EQ(Find(*menu, "Background")->GetProxy().GetColor().w, 0.0f);
  EXPECT_FALSE(m_display->IsViewVisible(1));
  EXPECT_FALSE(m_display->IsViewVisible(4));
  menu->SetFocusMode(false);
  for (const char* shown : {"TitleLabel", "ExitButton", "HistogramHint", "PresetsButton", "ColorSlider"})
    EXPECT_TRUE(Visible(*menu, shown)) << shown;
  // Leaving focus mode brings back the earlier state and does not simply show everything: the
  // panels that were hidden before stay hidden.
  EXPECT_FALSE(Visible(*menu, "TransferFunctionColorMenu"));
  EXPECT_FALSE(Visible(*menu, "RemoveOpacityAnchorLabel"));
  EXPECT_GT(Find(*menu, "Background")->GetProxy().GetColor().w, 0.5f);
  EXPECT_TRUE(m_display->IsViewVisible(1));
  EXPECT_TRUE(m_display->IsViewVisible(4));
}

TEST_F(TransferFunctionMenuTest, TheLockKeepsPresetsOutDuringADrag) {
  m_function->SetPoints({}, {{0.5f, 0.5f}});
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  // The press lands 0.02 beside the only point and takes hold of it, so the count stays at one and
  // the function is locked until the release.
  Histogram(*menu, 0.52f, 0.5f, true);
  EXPECT_TRUE(m_function->IsLocked());
  EXPECT_TRUE(menu->IsFocusMode());
  // The locked function refuses the new points, which would otherwise remove the one being
  // dragged. This is how a preset is kept out while the pointer is held.
  m_function->SetPoints({}, {});
  EXPECT_EQ(m_function->GetOpacities().size(), 1u);
  Histogram(*menu, 0.52f, 0.5f, false);
  EXPECT_FALSE(m_function->IsLocked());
  EXPECT_FALSE(menu->IsFocusMode());
  // A release whose position is not a number still ends the drag.
  Histogram(*menu, 0.52f, 0.5f, true);
  // The position is useless but the release still counts. If the whole event were dropped, the
  // lock and the focus mode would stay on with no pointer held to end them.
  Act("dragHistogram", "", NAN, NAN, false);
  EXPECT_FALSE(m_function->IsLocked());
  EXPECT_FALSE(menu->IsOpacityDragActive());
  EXPECT_FALSE(menu->IsFocusMode());
}

TEST_F(TransferFunctionMenuTest, AnEmptyHistogramShowsOneZeroBinUntilTheFirstFrameFindsOne) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->IsWaitingForHistogram());
  // Before there are results the shader is given a single zero bin, so it has an entry to read and
  // draws an empty histogram.
  ASSERT_EQ(menu->GetUploadedBins().size(), 1u);
  EXPECT_EQ(menu->GetUploadedBins()[0], glm::vec4(0.0f));
  // A frame without results must leave the menu waiting; if it stopped here, the histogram
  // arriving later would not be taken up.
  Frame();
  EXPECT_TRUE(menu->IsWaitingForHistogram());
  // 65,536 bins merged down to the program's 256 entries, the total kept.
  std::vector<float> values(65536 * 4, 0.0f);
  // The values repeat 0 to 6, which adds up to 196,603 over the 65,536 bins. Each merged bin sums
  // 256 of them, small whole numbers that a float holds exactly, so the totals can be compared
  // without a tolerance.
  for (std::size_t i = 0; i < 65536; ++i) values[4 * i] = static_cast<float>(i % 7);
  OctreeDriverTestAccess(*m_project->GetOctree()).SetHistogramResults(values, glm::vec4(0.0f), 0.0f);
  Frame();
  EXPECT_FALSE(menu->IsWaitingForHistogram());
  ASSERT_EQ(menu->GetUploadedBins().size(), 256u);
  double total = 0.0;
  for (const glm::vec4& bin : menu->GetUploadedBins()) total += bin.x;
  double expected = 0.0;
  for (std::size_t i = 0; i < 65536; ++i) expected += static_cast<double>(i % 7);
  EXPECT_DOUBLE_EQ(total, expected);
  const std::vector<float> first = Uniforms(Find(*menu, "TransferFunctionHistogram"), "u_histogram", 2, 4);
  EXPECT_FLOAT_EQ(first[0], menu->GetUploadedBins()[0].x);
  // The uniforms come back as four floats per bin, so index 4 is the first channel of the second
  // bin.
  EXPECT_FLOAT_EQ(first[4], menu->GetUploadedBins()[1].x);
  // Table cases of the merge.
  EXPECT_EQ(Menu::MergeBins({}, 256).size(), 0u);
  EXPECT_EQ(Menu::MergeBins(std::vector<glm::vec4>(1, glm::vec4(3.0f)), 256).size(), 1u);
  // Bins are merged in groups of one whole size. 257 bins do not fit in 256, so the group size
  // becomes 2, which gives 128 pairs and one single bin: 129.
  EXPECT_EQ(Menu::MergeBins(std::vector<glm::vec4>(257, glm::vec4(1.0f)), 256).size(), 129u);
}

// A mouse click that never moves reaches the menu only as its release:
// on an empty spot it adds the point under the pointer and shares it; in
// remove mode, or on a point, it adds nothing.
TEST_F(TransferFunctionMenuTest, AClickThatNeverMovedAddsAPointUnderThePointerAndSharesIt) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  m_function->SetPoints({}, {});
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->SetState(2);
  // Emptying the list makes the count below start with this click.
  client->ClearSentItems();
  Histogram(*menu, 0.4f, 0.7f, false);
  ASSERT_EQ(m_function->GetOpacities().size(), 1u);
  // The position went to canvas units and back, so it is compared with a small tolerance.
  EXPECT_NEAR(m_function->GetOpacities()[0].first, 0.4f, 1e-5f);
  EXPECT_NEAR(m_function->GetOpacities()[0].second, 0.7f, 1e-5f);
  int shared = 0;
  // The comparison yields 0 or 1, so the sum counts the opacity updates and passes over other
  // kinds of item.
  for (const auto& item : client->GetSentItems()) shared += item.writer == "UpdateTransferFunctionOpacity";
  EXPECT_EQ(shared, 1);
  EXPECT_FALSE(m_function->IsLocked());

  Histogram(*menu, 0.42f, 0.72f, false);  // on the point: moves it, adds none
  EXPECT_EQ(m_function->GetOpacities().size(), 1u);
  Act("removeOpacityAnchor");
  ASSERT_TRUE(menu->IsRemoveOpacityMode());
  Histogram(*menu, 0.9f, 0.1f, false);  // far from it, in remove mode
  EXPECT_EQ(m_function->GetOpacities().size(), 1u);
  // A click that hit no point removes nothing, and the mode stays on so the user can try again.
  EXPECT_TRUE(menu->IsRemoveOpacityMode());
  client->SetState(0);
}

TEST_F(TransferFunctionMenuTest, ASessionGetsOnlyTheReleaseWhileANarrationRecordsEveryStep) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  // Counts the opacity updates queued since the last ClearSentItems(), so each part of the test
  // clears the list before its own events.
  const auto sent = [&] {
    int n = 0;
    for (const auto& item : client->GetSentItems()) n += item.writer == "UpdateTransferFunctionOpacity";
    return n;
  };
  client->SetState(2);
  client->ClearSentItems();
  Histogram(*menu, 0.3f, 0.3f, true);   // adds
  Histogram(*menu, 0.32f, 0.35f, true);  // drags
  Histogram(*menu, 0.34f, 0.4f, true);
  // The adding press and two drag steps are held events and send nothing; the others in the
  // session get the final position once, with the release.
  EXPECT_EQ(sent(), 0);
  Histogram(*menu, 0.34f, 0.4f, false);
  EXPECT_EQ(sent(), 1);
  // Playing a narration sends nothing, recording sends every step.
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 2);
  client->ClearSentItems();
  Histogram(*menu, 0.34f, 0.4f, true);
  Histogram(*menu, 0.34f, 0.4f, false);
  // The client is still at state 2 here, so it is the playing narration alone that stops the
  // release from being sent.
  EXPECT_EQ(sent(), 0);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 1);
  // The client goes back to 0, so the items counted next are there because of the recording and
  // not because of a session.
  client->SetState(0);
  client->ClearSentItems();
  Histogram(*menu, 0.34f, 0.4f, true);
  Histogram(*menu, 0.36f, 0.45f, true);
  Histogram(*menu, 0.36f, 0.45f, false);
  // Two held steps and the release make three, so a recording keeps the movement and not just its
  // result.
  EXPECT_EQ(sent(), 3);
}

TEST_F(TransferFunctionMenuTest, OpacityPointsPastTheProgramsArrayAreRefusedWithANotice) {
  OpacityPoints many;
  // The points lie along the bottom at u = i / 70 and v = 0, which leaves the upper part of the
  // histogram free for the presses further down.
  for (int i = 0; i < 70; ++i) many.emplace_back(static_cast<float>(i) / 70.0f, 0.0f);
  m_function->SetPoints({}, many);
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  Element* histogram = Find(*menu, "TransferFunctionHistogram");
  VF::Shader* shader = histogram->GetProxy().GetMaterial()->GetShader();
  // GL reports an array uniform under the name of its first element, and the size it gives is the
  // number of elements. Reading it from the program ties the limit to what the shader declares.
  const int declared = shader->GetUniform("u_opacityAnchors[0]").size;
  ASSERT_EQ(declared, 64);
  GLint count = -1;
  glGetUniformiv(shader->GetProgram(), glGetUniformLocation(shader->GetProgram(), "u_numOpacityAnchors"), &count);
  EXPECT_EQ(count, declared);
  const std::vector<float> anchors = Uniforms(histogram, "u_opacityAnchors", declared, 2);
  // Index 126 is the u of the 64th point, 63 / 70 = 0.9. The first 64 points in stored order are
  // uploaded and the other six are left out, while the function itself keeps them.
  EXPECT_FLOAT_EQ(anchors[2 * 63], many[63].first);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // At the program's length a press far from every point adds nothing.
  many.resize(64);
  m_function->SetPoints({}, many);
  TestSupport::LogCapture log;
  Histogram(*menu, 0.5f, 0.9f, true);
  // The release has to refuse as well, because a release on an empty spot adds a point when no
  // press came before it.
  Histogram(*menu, 0.5f, 0.9f, false);
  EXPECT_EQ(m_function->GetOpacities().size(), 64u);
  EXPECT_TRUE(log.Has("at most 64 opacity points")) << log.Text();
  // One fewer, and the press adds one.
  many.resize(63);
  m_function->SetPoints({}, many);
  Histogram(*menu, 0.5f, 0.9f, true);
  Histogram(*menu, 0.5f, 0.9f, false);
  EXPECT_EQ(m_function->GetOpacities().size(), 64u);
}

// ---- 21.118: presets ------------------------------------------------------

TEST_F(TransferFunctionMenuTest, FirstStartCopiesTheDefaultsAndListsThemInByteOrder) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(fs::is_regular_file(m_userFile));
  // The copy is compared byte for byte, so a file that was parsed and written out again would
  // fail.
  EXPECT_EQ(TestSupport::ReadFileBytes(m_userFile),
            TestSupport::ReadFileBytes(MenuScreen::ResourceFile(Menu::k_defaultPresetsFile)));
  std::vector<std::string> listed;
  Find(*menu, "PresetWindow")->ForEachChild([&](Element* b) { listed.push_back(b->GetName()); });
  std::vector<std::string> names = menu->GetPresets().getMemberNames();
  ASSERT_GE(names.size(), 3u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // A page holds six presets, so the listed buttons are compared with the first six names only.
  names.resize(std::min<std::size_t>(names.size(), 6));
  EXPECT_EQ(listed, names);
  // Applying one sets its points and shows the options.
  Act("openPresetMenu");
  Act("applyPreset", names[0]);
  EXPECT_EQ(menu->GetCurrentPreset(), names[0]);
  EXPECT_FALSE(m_function->GetColors().empty());
  // The anchors are rebuilt from the applied points, one for each colour; a different count would
  // leave buttons whose numbers match no point.
  EXPECT_EQ(menu->GetAnchorCount(), static_cast<int>(m_function->GetColors().size()));
  EXPECT_TRUE(Visible(*menu, "PresetOptions"));
  EXPECT_TRUE(Visible(*menu, "TransferFunctionMenu"));
  Act("clearPreset");
  EXPECT_TRUE(m_function->GetColors().empty());
  EXPECT_TRUE(m_function->GetOpacities().empty());
  EXPECT_EQ(menu->GetAnchorCount(), 0);
  EXPECT_EQ(menu->GetCurrentPreset(), "");
  EXPECT_FALSE(Visible(*menu, "PresetOptions"));
}

TEST_F(TransferFunctionMenuTest, SevenPresetsMakeTwoPagesAndThePageButtonsStopAtTheEnds) {
  // The names are written out of order, and the size check puts a comma before each member except
  // the first, when the text is still just the opening brace.
  std::string text = "{";
  for (const char* name : {"b", "A", "c", "Z", "a", "d", "e"})
    text += std::string(text.size() > 1 ? ", " : "") + "\"" + name + "\": {\"colors\": []}";
  TestSupport::WriteFileBytes(m_userFile, text + "}");
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  const auto listed = [&] {
    std::vector<std::string> names;
    Find(*menu, "PresetWindow")->ForEachChild([&](Element* b) { names.push_back(b->GetName()); });
    return names;
  };
  // The order is by byte value, so the capitals A and Z come before a. The seventh name, e, is
  // left for the second page.
  EXPECT_EQ(listed(), (std::vector<std::string>{"A", "Z", "a", "b", "c", "d"}));
  Act("previousPresetPage");
  EXPECT_EQ(menu->GetPresetPage(), 0);
  Act("nextPresetPage");
  EXPECT_EQ(menu->GetPresetPage(), 1);
  EXPECT_EQ(listed(), (std::vector<std::string>{"e"}));
  Act("nextPresetPage");
  EXPECT_EQ(menu->GetPresetPage(), 1);
  Frame();
  // Buttons replaced by a page change are counted as retired until they are let go. After one
  // frame none may be left, or turning pages would pile them up.
  EXPECT_EQ(menu->GetRetiredWidgetCount(), 0u);
  Act("previousPresetPage");
  EXPECT_EQ(listed().size(), 6u);
  // Buttons 0.17 canvas units apart.
  Element* window = Find(*menu, "PresetWindow");
  Element* second = window->FindChild("Z");
  ASSERT_NE(second, nullptr);
  // The last layout entry holds the button's offset in the list. "Z" is the second button, so its
  // offset is one step of 0.17.
  EXPECT_FLOAT_EQ(second->m_layout.back().value, 0.17f);
}

TEST_F(TransferFunctionMenuTest, SavingWritesWhatPythonsJsonReadsBackAsTheFunction) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  const std::string name = menu->GetPresets().getMemberNames()[0];
  // savePreset carries no name and writes to the current preset, so one has to be applied first.
  Act("applyPreset", name);
  // The colours are given with 0.3 before 0.05, and the checks below find them in that order:
  // saving keeps the stored order and does not sort.
  m_function->SetPoints({{0.3f, glm::vec3(0.1f, 0.7f, 0.33f)}, {0.05f, glm::vec3(1.0f, 0.0f, 0.5f)}},
                        {{0.9f, 0.123f}, {0.1f, 0.0f}});
  Act("savePreset");
  // The expected document: the defaults with this preset replaced.
  Json::Value expected = menu->GetPresets();
  std::ostringstream document;
  document.precision(17);
  document << Menu::PresetsText(expected);
  const fs::path expectedFile = m_dir / "expected.json";
  TestSupport::WriteFileBytes(expectedFile, document.str());
  EXPECT_EQ(Saved(expectedFile), "OK");
  const Json::Value& saved = expected[name];
  EXPECT_FLOAT_EQ(saved["colors"][0]["step"].asFloat(), 0.3f);
  EXPECT_EQ(saved["colors"][1]["color"][0].asDouble(), 1.0);
  // The float is widened to a double without rounding to short decimals, so the document holds
  // about 0.1230000034 and not 0.123. That makes the comparison exact and brings the same float
  // back on loading.
  EXPECT_EQ(saved["opacity"][0]["value"].asDouble(), static_cast<double>(0.123f));
  // A preset only the user file has: the default version clears the function.
  m_function->SetPoints({}, {});
  menu->SavePreset("mine only");
  Act("applyPreset", "mine only");
  m_function->SetPoints({{0.3f, glm::vec3(1.0f)}}, {});
  Act("applyDefaultPreset");
  EXPECT_TRUE(m_function->GetColors().empty());
  EXPECT_EQ(menu->GetCurrentPreset(), "mine only");
  // No temporary file is left beside it.
  EXPECT_FALSE(fs::exists(m_userFile.string() + ".writing"));
}

// A name is a member name and a button's text, never a path.
TEST_F(TransferFunctionMenuTest, PresetNamesOfAnyBytesStayNames) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  const fs::path folder = m_userFile.parent_path();
  // Lists the folder with everything below it, sorted because a directory iterator promises no
  // order. The same list before and after the save shows that the name created no file or folder.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder)) names.push_back(item.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  // The zero byte is added as a string of its own because a string built from a literal stops at
  // the first zero. The name thus holds path separators, a line break, a control byte, a two-byte
  // character and a zero with text after it.
  const std::string name = std::string("../../x/..\\evil\n\x01 \xc3\xa9") + std::string(1, '\0') + "tail";
  m_function->SetPoints({{0.5f, glm::vec3(0.5f)}}, {});
  ASSERT_TRUE(menu->SavePreset(name));
  EXPECT_EQ(entries(), before);
  const fs::path expectedFile = m_dir / "expected.json";
  TestSupport::WriteFileBytes(expectedFile, Menu::PresetsText(menu->GetPresets()));
  EXPECT_EQ(Saved(expectedFile), "OK");
  // Read again, the name lists and applies as it was saved.
  m_machine->PopState();
  // The old menu has to be gone before the next one opens, so that the presets come from the file
  // and not from what the first menu still held.
  Frame();
  menu = Open();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->GetPresets().isMember(name));
  m_function->SetPoints({}, {});
  Act("applyPreset", name);
  ASSERT_EQ(m_function->GetColors().size(), 1u);
  EXPECT_EQ(menu->GetCurrentPreset(), name);
}

// Each case puts a bad file in place before the menu opens, looks for the reason and the path in
// the log, and then saves once to show that the result is a complete new file with no trace of the
// bad one.
TEST_F(TransferFunctionMenuTest, BadPresetFilesGiveAnEmptyListAndTheNextSaveWritesAWholeFile) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", "empty"},
      {"broken", "{\"a\": {\"colors\": [", "not JSON"},
      {"deep", std::string(5000, '[') + std::string(5000, ']'), "not JSON"},
      {"array root", "[1, 2]", "root is not an object"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestSupport::WriteFileBytes(m_userFile, k.bytes);
    TestSupport::LogCapture log;
    Menu* menu = Open();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(log.Has(k.reason)) << log.Text();
    EXPECT_TRUE(log.Has(m_userFile.string())) << log.Text();
    EXPECT_EQ(menu->GetPresets().size(), 0u);
    EXPECT_EQ(Find(*menu, "PresetWindow")->m_children.size(), 0u);
    // With no presets there is no second page, so the page number has to stay at 0.
    Act("nextPresetPage");
    EXPECT_EQ(menu->GetPresetPage(), 0);
    m_function->SetPoints({{0.5f, glm::vec3(0.25f)}}, {});
    ASSERT_TRUE(menu->SavePreset("new"));
    Json::Value expected(Json::objectValue);
    // 0.5 and 0.25 are exact in binary, so the float widened by the menu and the double written
    // here give the same number.
    expected["new"]["colors"][0]["step"] = 0.5;
    expected["new"]["colors"][0]["color"].append(0.25);
    expected["new"]["colors"][0]["color"].append(0.25);
    expected["new"]["colors"][0]["color"].append(0.25);
    // A function without opacity points is saved with an empty list, not without the member.
    expected["new"]["opacity"] = Json::Value(Json::arrayValue);
    const fs::path expectedFile = m_dir / "expected.json";
    TestSupport::WriteFileBytes(expectedFile, Menu::PresetsText(expected));
    EXPECT_EQ(Saved(expectedFile), "OK");
    // The menu reads the file when it opens, so it is popped here and the next case starts with a
    // fresh one.
    m_machine->PopState();
    Frame();
  }
  // A file past the size bound is refused unread (sparse, 100 MB).
  {
    std::ofstream big(m_userFile, std::ios::binary | std::ios::trunc);
    // Seeking to one byte before 100 MB and writing a single byte gives a file of exactly
    // 104,857,600 bytes without writing the rest.
    big.seekp(100 * 1024 * 1024 - 1);
    big.put('}');
  }
  TestSupport::LogCapture log;
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(log.Has("more than the")) << log.Text();
  EXPECT_EQ(menu->GetPresets().size(), 0u);
}

TEST_F(TransferFunctionMenuTest, PresetPointsThatCannotBeReadAreSkippedAndNamed) {
  const std::string text = R"({"odd \u00e9 name": {
      "colors": [{"step": "0.25 trailing", "color": [0.1, "0.2", 0.3]},
                 {"step": "x", "color": [1, 1, 1]},
                 {"step": 1e39, "color": [1, 1, 1]},
                 {"step": 0.5, "color": [1, 1]},
                 {"step": 2.5, "color": [-1, 0.5, 3]},
                 {"color": [1, 1, 1]}],
      "opacity": [{"step": 0.1, "value": 0.2}, {"step": true, "value": 1}]},
    "colours only": {"colors": [{"step": 0.4, "color": [0, 0, 1]}]}})";
  std::string problem;
  const Json::Value presets = Menu::ParsePresets(text, &problem);
  ASSERT_TRUE(presets.isObject()) << problem;
  ColorPoints colors;
  OpacityPoints opacities;
  std::vector<std::string> warnings;
  Menu::PresetPoints(presets["odd \xc3\xa9 name"], "odd \xc3\xa9 name", &colors, &opacities, &warnings);
  // Two of the six colours survive. The first has its numbers as text, read up to where they stop
  // being a number. The fifth is out of range and is clamped: step 2.5 becomes 1, and the colour
  // (-1, 0.5, 3) becomes (0, 0.5, 1).
  ASSERT_EQ(colors.size(), 2u);
  EXPECT_FLOAT_EQ(colors[0].first, 0.25f);
  EXPECT_FLOAT_EQ(colors[0].second.y, 0.2f);
  EXPECT_FLOAT_EQ(colors[1].first, 1.0f);
  EXPECT_EQ(colors[1].second, glm::vec3(0.0f, 0.5f, 1.0f));
  ASSERT_EQ(opacities.size(), 1u);
  // Four colours are skipped: a step that is no number, 1e39, which is beyond the range of a
  // float, a colour with two channels, and a point without a step. The fifth warning is for the
  // opacity whose step is true.
  EXPECT_EQ(warnings.size(), 5u);
  for (const std::string& w : warnings) EXPECT_NE(w.find("odd \xc3\xa9 name"), std::string::npos) << w;
  // A preset without "opacity" applies its colours only.
  TestSupport::WriteFileBytes(m_userFile, text);
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  m_function->SetPoints({}, {{0.5f, 0.5f}});
  Act("applyPreset", "colours only");
  EXPECT_EQ(m_function->GetColors().size(), 1u);
  // The point set before is gone: a missing "opacity" list counts as an empty one and does not
  // leave the old opacities in place.
  EXPECT_TRUE(m_function->GetOpacities().empty());
}

// The new text goes to a file ending in ".writing" first, so a failure there must leave the
// presets file byte for byte as it was.
TEST_F(TransferFunctionMenuTest, AFailedSaveKeepsTheOldFileAndTheList) {
  Menu* menu = Open();
  ASSERT_NE(menu, nullptr);
  const std::string before = TestSupport::ReadFileBytes(m_userFile);
  const std::size_t count = menu->GetPresets().size();
  // A folder where the temporary file would go makes the write fail.
  fs::create_directories(m_userFile.string() + ".writing");
  TestSupport::LogCapture log;
  EXPECT_FALSE(menu->SavePreset("lost"));
  EXPECT_TRUE(log.Has("was not saved")) << log.Text();
  EXPECT_EQ(TestSupport::ReadFileBytes(m_userFile), before);
  // The new preset must not stay in the menu's list either, or the menu would offer a preset that
  // the file does not hold.
  EXPECT_EQ(menu->GetPresets().size(), count);
  // The folder lies beside the user's presets file and not in the test's own directory, so leaving
  // it would make the saves of later tests fail.
  fs::remove_all(m_userFile.string() + ".writing");
}

}  // namespace

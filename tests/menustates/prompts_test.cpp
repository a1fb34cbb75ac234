// The prompt panel on view 7 inside a full Core: which option buttons a
// question shows and how they are laid out (read back from the layout), the
// panel heights against the display's sizing rule, a second show in one
// frame refused, timed notices closing in the frame their time runs out,
// answers clicked through the display running their callbacks as main-
// thread jobs (also one that shows the next prompt), setter prompts and
// their parameters, the voice prompt, texts that are too long or broken,
// callbacks of a state popped before they run (AddressSanitizer), and the
// exit question as a person reads it (tesseract).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <pugixml.hpp>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menuscreentest.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "misc/coretrace.h"
#include "projects/fullcoretest.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/voiceprompt.h"

namespace {

using VF::GUI::Element;

constexpr int k_promptView = 7;
constexpr std::uint64_t k_promptLayer = 128;

// The exit question's texts, as the machine's own exit prompt words them.
constexpr const char* k_exitTitle = "Exit the project?";
constexpr const char* k_exitMessage =
    "Annotations are saved automatically. You can also save changes<n>to visualization settings before exiting "
    "the current project.";

// A setter prompt's screen: one control of each kind the parameters address.
constexpr const char* k_setterScreen = R"(<?xml version="1.0" encoding="utf-8"?>
<SetterTest>
  <body name="SetterTest" class="Static">
    <proxy shader="guiPanel" color="$Background"/>
    <element name="Value" class="Label" font="Medium" align0="LEFT" align1="VCENTER" text="1">
      <position left.pt="40" width.pt="200" top.pt="40" height.pt="20"/>
    </element>
    <element name="HueSlider" class="Slider" action="prompt_setter" argument="slide_hue" min="0" max="1">
      <proxy shader="guiSlider" color="$Button"/>
      <position left.pt="40" width.pt="400" top.pt="100" height.pt="40"/>
    </element>
    <element name="Cursor" class="Draggable" action="prompt_setter">
      <proxy shader="guiPanel" color="$White"/>
      <position left.pt="40" width.pt="20" top.pt="200" height.pt="20"/>
    </element>
    <element name="Picker" class="Static">
      <proxy shader="promptTestHue" color="$White"/>
      <position left.pt="500" width.pt="200" top.pt="100" height.pt="200"/>
    </element>
    <element name="Preview" class="Static">
      <proxy shader="guiPanel" color="$Button"/>
      <position left.pt="750" width.pt="100" top.pt="100" height.pt="100"/>
    </element>
    <element name="Apply" class="Button" action="promptOption1">
      <proxy shader="guiPanel" color="$Button"/>
      <position left.pt="40" width.pt="300" bottom.pt="30" height.pt="72"/>
    </element>
  </body>
</SetterTest>
)";

// A picker's program whose "u_color" is a hue, three components.
constexpr const char* k_hueProgram = R"(#version 330
uniform vec3 u_color;
in vec2 v_local;
out vec4 fragColor;
void main() { fragColor = vec4(u_color * (0.5 + 0.5 * v_local.x), 1.0); }
)";

// A state that answers a prompt with its own member.
class AskingState : public IState {
 public:
  static constexpr const char* k_name = "AskingState";
  explicit AskingState(MenuStateMachine* machine) : IState(machine) {}
  void Init() override {}
  std::uint8_t GetType() const override { return IState::Main; }
  // What the option does: counts into the state and reports the count.
  std::function<void()> Answer(int* report) {
    return WhileAlive([this, report] { *report = ++m_answers; });
  }

 private:
  int m_answers = 0;
};

class PromptTest : public FullCoreTest {
 protected:
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    // The application gives the text engine its program at start-up; the
    // Core alone does not.
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_machine->PushState<RootMenuState>();
    m_display->SetViewVisible(k_promptView, false);
  }
  void TearDown() override {
    TextEngine::GetInstance().SetShader(nullptr);
    FullCoreTest::TearDown();
  }

  // The main-thread part of a frame as the application runs it: the shared
  // pool's callbacks and jobs, then the machine's update.
  void Frame(float dt) {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_machine->OnTick(dt);
  }

  Element* Prompt(const std::string& name) const {
    Element* root = m_machine->GetPromptRoot();
    return root != nullptr ? root->FindChild(name) : nullptr;
  }
  std::string Text(const std::string& name) const {
    auto* label = dynamic_cast<VF::GUI::Label*>(Prompt(name));
    return label != nullptr ? label->GetText() : "(no label " + name + ")";
  }
  bool Shown(const std::string& name) const {
    Element* element = Prompt(name);
    return element != nullptr && element->m_visible;
  }
  bool Takes(const std::string& name) const {
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(Prompt(name));
    return button != nullptr && button->m_inputEnabled;
  }
  // Laid out against view 7 as the frame draws it.
  void LayOut() { m_machine->GetPromptRoot()->Update(m_display->GetLayoutInfo(k_promptView), 0.0f, true); }
  // Pixels from the panel's left edge, and width in pixels.
  float LeftPixels(const std::string& name) const {
    const Element* element = Prompt(name);
    const Element* root = m_machine->GetPromptRoot();
    return (element->m_centre.x - element->m_halfSize.x - (root->m_centre.x - root->m_halfSize.x)) /
           element->m_unitsPerPixelX;
  }
  float WidthPixels(const std::string& name) const { return 2.0f * Prompt(name)->m_halfSizePixels.x; }
  static float LayoutValue(const Element* element, VF::GUI::LayoutSide side) {
    for (const VF::GUI::LayoutValue& value : element->m_layout) {
      if (value.side == side && value.unit == VF::GUI::LayoutUnit::Pt) return value.value;
    }
    return -1.0f;
  }

  // What a user does: the pointer's ray at the element's centre on the
  // placed panel, moved there, pressed and released through the display.
  void Click(const std::string& name) {
    Element* element = Prompt(name);
    ASSERT_NE(element, nullptr) << name;
    LayOut();
    const PanelRectangle panel = m_display->GetPanelRectangle(k_promptView);
    const glm::vec2 point(element->m_centre.x / m_display->GetAspect(k_promptView), element->m_centre.y);
    const glm::vec3 spot(panel.matrix * glm::vec4(point.x * panel.halfWidth, point.y * panel.halfHeight, 0.0f, 1.0f));
    const glm::vec3 front = glm::normalize(glm::vec3(panel.matrix[2]));
    const MenuViewIntersection hit = m_display->GetIntersection(spot + 0.3f * front, -front, 0, true);
    ASSERT_EQ(hit.view, k_promptView) << name;
    m_display->CursorMove(hit);
    m_display->CursorDown(hit);
    m_display->CursorUp(hit);
  }

  void Answer(const std::string& action) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, k_promptLayer);
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
};

// The size view 7's target gets for a half height: P, view 0's width, is
// int(aspect0 x 1024) with aspect0 = W k / H; the prompt is int(0.65 P)
// wide and as high as its aspect 0.65 W k / h leaves. W, H and k are what
// the Core builds its display with.
glm::ivec2 PromptTargetFor(float halfHeight) {
  const float w = 1.175f;
  const float h = 0.4f;
  const float k = 0.5f;
  const int p = static_cast<int>(w * k / h * 1024.0f);
  const float aspect = 0.65f * w * k / halfHeight;
  return {static_cast<int>(static_cast<float>(p) * 0.65f), static_cast<int>(static_cast<float>(p) * 0.65f / aspect)};
}

glm::ivec2 TargetSize(const VirtualDisplay& display, int view) {
  const VF::FBO* target = display.GetFrameBuffer(view);
  return target != nullptr ? glm::ivec2(target->m_width, target->m_height) : glm::ivec2(-1, -1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("<n>", start)) != std::string::npos; start = at + 3)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

// The question's XML as the code lays it out for three options (the widths
// and the second button's left edge), for the screen check to place the
// buttons where they are.
std::filesystem::path LaidOutForThree(const std::filesystem::path& folder) {
  pugi::xml_document document;
  EXPECT_TRUE(document.load_file(MenuScreen::ResourceFile("Menus/Prompt.xml").c_str()));
  for (const char* button : {"Option1Button", "Option2Button"}) {
    const std::string path = "//element[@name='" + std::string(button) + "']/position";
    pugi::xml_node position = document.select_node(path.c_str()).node();
    position.attribute("width.pt").set_value("270");
    if (std::string(button) == "Option2Button") position.attribute("left.pt").set_value("355");
  }
  const std::filesystem::path file = folder / "Prompt.xml";
  EXPECT_TRUE(document.save_file(file.c_str()));
  return file;
}

// Each template loads with nothing logged above information, names only
// theme colours and no texture (the pack holds none for them), and holds
// the elements and actions the prompt code and the action table look up.
TEST_F(PromptTest, TheTemplatesLoadCleanlyWithTheirElementsAndActions) {
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> buttons;  // name, action
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"Prompt.xml",
       {{"Option1Button", "promptOption1"}, {"Option2Button", "promptOption2"}, {"Option3Button", "promptOption3"}},
       {"promptTitle", "promptLabel", "option1Label", "option2Label", "option3Label"}},
      {"VoicePrompt.xml",
       {{"Option1Button", "promptOption1"},
        {"Option2Button", "promptOption2"},
        {"RecordButton", "promptRecord"},
        {"RemoveTextButton", "prompt_remove_voice_text"}},
       {"promptLabel", "option1Label", "option2Label"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestSupport::LogCapture log;
    const std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(c.file);
    ASSERT_NE(root, nullptr) << log.Text();
    EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    for (const auto& [name, action] : c.buttons) {
      auto* button = dynamic_cast<VF::GUI::Button*>(root->FindChild(name));
      ASSERT_NE(button, nullptr) << name;
      EXPECT_EQ(button->m_action, action) << name;
    }
    for (const std::string& name : c.labels) EXPECT_NE(dynamic_cast<VF::GUI::Label*>(root->FindChild(name)), nullptr);
    if (std::string(c.file) == "Prompt.xml") {
      EXPECT_NE(root->FindChild("Icon"), nullptr);
    }

    pugi::xml_document document;
    const std::string path = MenuScreen::ResourceFile(std::string("Menus/") + c.file).string();
    ASSERT_TRUE(document.load_file(path.c_str())) << path;
    for (const pugi::xpath_node& proxy : document.select_nodes("//proxy")) {
      const std::string owner = proxy.parent().attribute("name").as_string();
      EXPECT_EQ(proxy.node().attribute("color").as_string()[0], '$') << "a literal colour in " << owner;
      EXPECT_FALSE(proxy.node().attribute("texture0")) << "a texture named in " << owner;
    }
  }
}

// The buttons a question shows follow its callbacks: two options share the
// row as two wide buttons, a third narrows them and moves the second left;
// an empty second and a full third show buttons 1 and 3, laid out for
// three. Hidden buttons take no input. Texts land in their labels.
TEST_F(PromptTest, TheOptionButtonsFollowTheCallbacks) {
  const std::function<void()> some = [] {};
  const std::function<void()> none;
  struct Case {
    const char* what;
    bool first, second, third;
    float width, secondLeft;
  };
  const Case cases[] = {
      {"two options", true, true, false, 400.0f, 500.0f},
      {"three options", true, true, true, 270.0f, 355.0f},
      {"first and third", true, false, true, 270.0f, 355.0f},
      {"a notice with one button", true, false, false, 400.0f, 500.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_machine->ShowPrompt("Message", "Title", "One", "Two", "Three", c.first ? some : none,
                                      c.second ? some : none, c.third ? some : none));
    EXPECT_TRUE(m_display->IsViewVisible(k_promptView));
    const bool shown[] = {c.first, c.second, c.third};
    for (int i = 0; i < 3; ++i) {
      const std::string button = "Option" + std::to_string(i + 1) + "Button";
      EXPECT_EQ(Shown(button), shown[i]) << button;
      EXPECT_EQ(Takes(button), shown[i]) << button;
    }
    LayOut();
    for (const char* button : {"Option1Button", "Option2Button"}) {
      EXPECT_EQ(LayoutValue(Prompt(button), VF::GUI::LayoutSide::Width), c.width) << button;
      EXPECT_NEAR(WidthPixels(button), c.width, 0.5f) << button;  // 72 dots per inch: a point is a pixel
    }
    EXPECT_EQ(LayoutValue(Prompt("Option2Button"), VF::GUI::LayoutSide::Left), c.secondLeft);
    EXPECT_NEAR(LeftPixels("Option2Button"), c.secondLeft, 0.5f);
    EXPECT_EQ(Text("promptTitle"), "Title");
    EXPECT_EQ(Text("promptLabel"), "Message");
    EXPECT_EQ(Text("option1Label"), "One");
    EXPECT_EQ(Text("option2Label"), "Two");
    EXPECT_EQ(Text("option3Label"), "Three");
    EXPECT_FALSE(Shown("Icon"));
    m_display->SetViewVisible(k_promptView, false);
    Frame(0.0f);
  }
}

// Every show sizes view 7 by the display's rule for its half height and
// places the panel anew (the prompt is not drawn until the display's task
// has run); an icon goes into the "Icon" element and makes the panel taller.
TEST_F(PromptTest, EachPromptSizesViewSevenByTheDisplaysRule) {
  const VF::TexturePtr icon = TextureManager::GetInstance().GetTexture("noise.pvr", false);
  ASSERT_NE(icon, nullptr);
  const auto question = [&] { return m_machine->ShowPrompt("M", "T", "A", "B", "", [] {}, [] {}, {}); };
  const auto withIcon = [&] { return m_machine->ShowPrompt("M", "T", "A", "B", "", [] {}, [] {}, {}, icon); };
  const auto notice = [&] { return m_machine->ShowPrompt("Settings saved", 1.0f); };
  const auto voice = [&] { return m_machine->ShowVoicePrompt("Say it", "Done", "Cancel", [] {}, [] {}); };
  const auto setter = [&] { return m_machine->ShowSetterPrompt("Prompt.xml", [] {}, [] {}, {}); };
  struct Case {
    const char* what;
    std::function<bool()> show;
    float halfHeight;
  };
  const Case cases[] = {
      {"question", question, 0.175f}, {"with an icon", withIcon, 0.2625f}, {"voice prompt", voice, 0.14f},
      {"timed notice", notice, 0.06f}, {"setter prompt", setter, 0.2625f},
  };
  ASSERT_EQ(TargetSize(*m_display, 0).x, 1503);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.show());
    EXPECT_EQ(TargetSize(*m_display, k_promptView), PromptTargetFor(c.halfHeight));
    EXPECT_TRUE(m_display->IsViewVisible(k_promptView));
    EXPECT_TRUE(m_display->IsPromptPending());
    Frame(0.0f);
    EXPECT_FALSE(m_display->IsPromptPending());
    m_display->SetViewVisible(k_promptView, false);
  }
  ASSERT_TRUE(withIcon());
  EXPECT_TRUE(Shown("Icon"));
  const auto& material = Prompt("Icon")->GetProxy().GetMaterial();
  ASSERT_NE(material, nullptr);
  ASSERT_FALSE(material->GetTextures().empty());
  EXPECT_EQ(material->GetTextures()[0], icon);
}

// While a prompt is shown every other show returns false and leaves it as
// it was: the same screen, its time-out and its callbacks.
TEST_F(PromptTest, ASecondShowInOneFrameChangesNothing) {
  std::vector<std::string> ran;
  ASSERT_TRUE(m_machine->ShowPrompt("First", "First title", "A", "B", "C", [&] { ran.push_back("first 1"); },
                                    [&] { ran.push_back("first 2"); }, [&] { ran.push_back("first 3"); }));
  const Element* root = m_machine->GetPromptRoot();
  const glm::ivec2 size = TargetSize(*m_display, k_promptView);
  const auto other = [&](const char* which) { return [&ran, which] { ran.push_back(which); }; };
  EXPECT_FALSE(m_machine->ShowPrompt("Second", "Second title", "X", "Y", "Z", other("second 1"), other("second 2"),
                                     other("second 3"),
                                     TextureManager::GetInstance().GetTexture("noise.pvr", false)));
  EXPECT_FALSE(m_machine->ShowPrompt("A notice", 3.0f));
  EXPECT_FALSE(m_machine->ShowVoicePrompt("Voice", "X", "Y", other("voice 1"), other("voice 2")));
  bool setterRan = false;
  EXPECT_FALSE(m_machine->ShowSetterPrompt("Prompt.xml", other("setter 1"), other("setter 2"),
                                           [&](const VF::BasicEvents::GUIAction&) { setterRan = true; }));
  EXPECT_EQ(m_machine->GetPromptRoot(), root);
  EXPECT_EQ(m_machine->GetPromptTimeout(), -1.0f);
  EXPECT_EQ(TargetSize(*m_display, k_promptView), size);
  EXPECT_EQ(Text("promptTitle"), "First title");
  Answer("prompt_setter");
  EXPECT_FALSE(setterRan);
  for (const char* option : {"promptOption1", "promptOption2", "promptOption3"}) Answer(option);
  Frame(0.0f);
  EXPECT_EQ(ran, (std::vector<std::string>{"first 1", "first 2", "first 3"}));

  // A notice's time-out stays as well.
  ASSERT_TRUE(m_machine->ShowPrompt("Working", 5.0f));
  EXPECT_FALSE(m_machine->ShowPrompt("Other", 1.0f));
  EXPECT_FALSE(m_machine->ShowPrompt("M", "T", "A", "", "", [] {}, {}, {}));
  EXPECT_EQ(m_machine->GetPromptTimeout(), 5.0f);
  EXPECT_EQ(Text("promptTitle"), "Working");
}

// A timed notice shows its title alone and closes in the first frame whose
// summed time step reaches its time-out; 0 and -1 never count down.
TEST_F(PromptTest, ATimedNoticeClosesInTheFrameItsTimeRunsOut) {
  struct Case {
    float seconds;
    std::vector<float> steps;  // binary fractions, so the sums are exact
    int closingFrame;          // 1-based; 0: stays open
  };
  const Case cases[] = {
      {2.0f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 4},
      {2.0f, {0.75f, 0.75f, 0.25f, 0.125f, 0.125f, 0.5f}, 5},
      {2.0f, {1.5f, 0.25f, 1.0f}, 3},
      {2.0f, {0.0f, 0.0f, 2.0f}, 3},
      {0.0f, std::vector<float>(50, 0.5f), 0},
      {-1.0f, std::vector<float>(50, 0.5f), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s over " << c.steps.size() << " frames");
    ASSERT_TRUE(m_machine->ShowPrompt("Settings saved", c.seconds));
    EXPECT_EQ(Text("promptTitle"), "Settings saved");
    EXPECT_EQ(Text("promptLabel"), "");
    for (const char* hidden : {"Option1Button", "Option2Button", "Option3Button", "Icon"})
      EXPECT_FALSE(Shown(hidden)) << hidden;
    for (const char* button : {"Option1Button", "Option2Button", "Option3Button"})
      EXPECT_FALSE(Takes(button)) << button;
    double sum = 0.0;
    int closed = 0;
    for (std::size_t frame = 0; frame < c.steps.size() && closed == 0; ++frame) {
      sum += c.steps[frame];
      Frame(c.steps[frame]);
      if (!m_display->IsViewVisible(k_promptView)) closed = static_cast<int>(frame) + 1;
    }
    EXPECT_EQ(closed, c.closingFrame);
    m_display->SetViewVisible(k_promptView, false);
  }
}

// Pressing an option closes the panel at once; its callback runs later, as
// a main-thread job, outside the event delivery and with the panel closed.
// A callback may show the next prompt (as "Save & Exit" does); the screen it
// replaces answers nothing more and is deleted by the next frame.
TEST_F(PromptTest, OptionCallbacksRunAsMainThreadJobsAfterTheClick) {
  for (int option = 1; option <= 3; ++option) {
    SCOPED_TRACE(option);
    std::vector<std::string> ran;
    const auto answer = [&](int which) {
      return [&, which] {
        ran.push_back("option " + std::to_string(which) +
                      (m_core->GetEventManager()->IsEmitting() ? " inside the delivery" : "") +
                      (m_display->IsViewVisible(k_promptView) ? " with the panel open" : ""));
      };
    };
    ASSERT_TRUE(m_machine->ShowPrompt("Message", "Title", "One", "Two", "Three", answer(1), answer(2), answer(3)));
    Frame(0.0f);  // placed in front of the user
    Click("Option" + std::to_string(option) + "Button");
    EXPECT_FALSE(m_display->IsViewVisible(k_promptView));
    EXPECT_TRUE(ran.empty()) << ran.front();
    Frame(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"option " + std::to_string(option)}));
    Frame(0.0f);
    EXPECT_EQ(ran.size(), 1u) << "the job ran twice";
  }

  // An empty callback closes the panel and queues nothing.
  std::vector<std::string> ran;
  ASSERT_TRUE(m_machine->ShowPrompt("Message", "Title", "One", "", "", [] {}, {}, {}));
  Answer("promptOption2");
  EXPECT_FALSE(m_display->IsViewVisible(k_promptView));
  Frame(0.0f);

  // The next prompt shown from a callback.
  bool shownNext = false;
  ASSERT_TRUE(m_machine->ShowPrompt("Message", "Title", "Save", "", "",
                                    [&] { shownNext = m_machine->ShowPrompt("Settings saved", 1.0f); }, {}, {}));
  Frame(0.0f);
  Click("Option1Button");
  Frame(0.0f);
  EXPECT_TRUE(shownNext);
  EXPECT_TRUE(m_display->IsViewVisible(k_promptView));
  EXPECT_EQ(Text("promptTitle"), "Settings saved");
  EXPECT_EQ(m_machine->GetPromptTimeout(), 1.0f);
  Frame(0.5f);
  EXPECT_TRUE(m_display->IsViewVisible(k_promptView));
  Frame(0.5f);
  EXPECT_FALSE(m_display->IsViewVisible(k_promptView));
}

// A screen replaced while its own button is being handled answers nothing
// more: one press is one answer, even when the handler shows a new prompt
// whose button sits at the same place.
TEST_F(PromptTest, AReplacedScreenAnswersNothingMore) {
  int firsts = 0;
  int seconds = 0;
  ASSERT_TRUE(m_machine->ShowPrompt("First", "First", "One", "", "", [&] { ++firsts; }, {}, {}));
  Element* first = m_machine->GetPromptRoot();
  m_display->SetViewVisible(k_promptView, false);
  ASSERT_TRUE(m_machine->ShowPrompt("Second", "Second", "One", "", "", [&] { ++seconds; }, {}, {}));
  ASSERT_NE(m_machine->GetPromptRoot(), first);
  // Before the frame that deletes the first screen.
  Click("Option1Button");
  Frame(0.0f);
  EXPECT_EQ(firsts, 0);
  EXPECT_EQ(seconds, 1);
}

// A setter prompt shows any screen; its parameters reach the controls by
// name and kind, and a name the screen lacks, a control of another kind
// or too few values change nothing, with one warning naming the element.
TEST_F(PromptTest, SetterPromptParametersAndLabels) {
  TestSupport::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "Menus");
  std::filesystem::create_directories(dir.Path() / "shaders");
  TestSupport::WriteFileBytes(dir.Path() / "Menus" / "SetterTest.xml", k_setterScreen);
  TestSupport::WriteFileBytes(dir.Path() / "shaders" / "promptTestHue.fs", k_hueProgram);
  std::filesystem::copy_file(MenuScreen::ResourceFile("shaders/guiPanel.vs"),
                             dir.Path() / "shaders" / "promptTestHue.vs");
  VF::FileSystem::AddResourcesSearchPath(dir.Path());
  std::vector<std::string> heard;
  ASSERT_TRUE(m_machine->ShowSetterPrompt(
      "SetterTest.xml", [&] { heard.push_back("apply"); }, [&] { heard.push_back("cancel"); },
      [&](const VF::BasicEvents::GUIAction& event) {
        heard.push_back(event.argument + " " + std::to_string(event.value));
      }));
  EXPECT_EQ(TargetSize(*m_display, k_promptView), PromptTargetFor(0.2625f));
  EXPECT_EQ(m_machine->GetPromptTimeout(), -1.0f);

  auto* slider = dynamic_cast<VF::GUI::Slider*>(Prompt("HueSlider"));
  auto* cursor = dynamic_cast<VF::GUI::Draggable*>(Prompt("Cursor"));
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(cursor, nullptr);
  m_machine->UpdateSetterPromptParameter({"HueSlider", {0.25f}}, 0);
  EXPECT_FLOAT_EQ(slider->GetValue(), 0.25f);
  m_machine->UpdateSetterPromptParameter({"Cursor", {0.125f, -0.5f}}, 1);
  EXPECT_EQ(cursor->GetPosition(), glm::vec2(0.125f, -0.5f));
  m_machine->UpdateSetterPromptParameter({"Picker", {0.2f, 0.4f, 0.6f}}, 2);
  const auto& material = Prompt("Picker")->GetProxy().GetMaterial();
  const VF::Parameter* colour = material->GetMaterial()->FindParameter("u_color");
  ASSERT_NE(colour, nullptr);
  float stored[3];
  std::memcpy(stored, material->GetValues().data() + colour->GetWordIndex(), sizeof(stored));
  EXPECT_EQ(glm::vec3(stored[0], stored[1], stored[2]), glm::vec3(0.2f, 0.4f, 0.6f));
  const glm::vec4 before = Prompt("Preview")->GetProxy().GetColor();
  m_machine->UpdateSetterPromptParameter({"Preview", {1.0f, 0.5f, 0.0f, 1.0f}}, 3);
  const glm::vec4 after = Prompt("Preview")->GetProxy().GetColor();
  EXPECT_NE(after, before);
  {
    // The proxy keeps what SetColor keeps for the same colour.
    VF::RenderProxy same;
    EXPECT_EQ(after, same.SetColor(glm::vec4(1.0f, 0.5f, 0.0f, 1.0f)));
  }

  struct Bad {
    const char* name;
    std::vector<float> values;
    int kind;
    const char* warning;  // empty: nothing is said
  };
  const Bad bad[] = {
      {"NoSuchElement", {0.5f}, 0, "no element \"NoSuchElement\""},
      {"Preview", {0.5f}, 0, "\"Preview\" is not a slider"},
      {"HueSlider", {0.5f, 0.5f}, 1, "\"HueSlider\" is not a draggable"},
      {"Apply", {0.5f, 0.5f}, 1, "\"Apply\" is not a draggable"},
      {"Cursor", {0.5f}, 1, "needs 2 values, 1 given"},
      {"Picker", {0.5f, 0.5f}, 2, "needs 3 values, 2 given"},
      {"Preview", {0.5f, 0.5f, 0.5f}, 2, "\"u_color\" of \"Preview\" is no vec3"},
      {"Value", {0.5f, 0.5f, 0.5f}, 2, ""},
      {"Preview", {}, 3, "needs 4 values, 0 given"},
      {"Preview", {0.0f, 0.0f, 0.0f, 0.0f}, 4, ""},
      {"HueSlider", {0.9f}, -1, ""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(testing::Message() << b.name << " kind " << b.kind);
    TestSupport::LogCapture log;
    m_machine->UpdateSetterPromptParameter({b.name, b.values}, b.kind);
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.25f);
    EXPECT_EQ(cursor->GetPosition(), glm::vec2(0.125f, -0.5f));
    EXPECT_EQ(Prompt("Preview")->GetProxy().GetColor(), after);
    if (*b.warning == '\0') {
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
      EXPECT_EQ(log.Count(b.warning), 1u) << log.Text();
    }
  }

  m_machine->UpdateSetterPromptLabels({"Value", "7"});
  EXPECT_EQ(Text("Value"), "7");
  {
    TestSupport::LogCapture log;
    m_machine->UpdateSetterPromptLabels({"NoSuchLabel", "8"});
    m_machine->UpdateSetterPromptLabels({"HueSlider", "8"});
    EXPECT_EQ(log.Text(), "");
  }

  // The screen's own answers.
  VF::BasicEvents::GUIAction slide;
  slide.action = "prompt_setter";
  slide.argument = "slide_hue";
  slide.value = 0.5f;
  m_core->GetEventManager()->Emit(slide, k_promptLayer);
  EXPECT_EQ(heard, (std::vector<std::string>{"slide_hue 0.500000"}));
  Click("Apply");
  Frame(0.0f);
  EXPECT_EQ(heard, (std::vector<std::string>{"slide_hue 0.500000", "apply"}));
  EXPECT_FALSE(m_display->IsViewVisible(k_promptView));

  // A screen that does not load shows nothing and keeps the last prompt.
  Element* kept = m_machine->GetPromptRoot();
  TestSupport::LogCapture log;
  EXPECT_FALSE(m_machine->ShowSetterPrompt("NoSuchScreen.xml", [] {}, [] {}, {}));
  EXPECT_FALSE(m_display->IsViewVisible(k_promptView));
  EXPECT_EQ(m_machine->GetPromptRoot(), kept);
  EXPECT_EQ(log.Count("\"NoSuchScreen.xml\" could not be loaded"), 1u) << log.Text();
}

// The voice prompt: its texts, the panel's height, the clear button hidden
// until the voice prompt object shows it, and the record and clear answers
// reaching the Core's voice prompt.
TEST_F(PromptTest, TheVoicePromptHidesItsClearButtonAndReachesTheVoicePrompt) {
  std::vector<std::string> ran;
  ASSERT_TRUE(m_machine->ShowVoicePrompt("Name the cell", "Done", "Cancel", [&] { ran.push_back("done"); },
                                         [&] { ran.push_back("cancel"); }));
  EXPECT_EQ(Text("promptLabel"), "Name the cell");
  EXPECT_EQ(Text("option1Label"), "Done");
  EXPECT_EQ(Text("option2Label"), "Cancel");
  EXPECT_FALSE(Shown("RemoveTextButton"));
  EXPECT_FALSE(Takes("RemoveTextButton"));
  EXPECT_TRUE(Takes("RecordButton"));
  EXPECT_EQ(TargetSize(*m_display, k_promptView), PromptTargetFor(0.14f));

  VoicePrompt* voice = m_core->GetVoicePrompt();
  ASSERT_NE(voice, nullptr);
  Frame(0.0f);
  const bool recording = voice->IsRecording();
  Click("RecordButton");
  EXPECT_NE(voice->IsRecording(), recording);
  EXPECT_TRUE(m_display->IsViewVisible(k_promptView));
  ShellTrace::Clear();
  Answer("prompt_remove_voice_text");
  const std::vector<std::string> trace = ShellTrace::Entries();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "VoicePrompt::Init"), trace.end());
  Click("Option2Button");
  Frame(0.0f);
  EXPECT_EQ(ran, (std::vector<std::string>{"cancel"}));
}

// Texts that do not fit: every line of what the label gets fits its room,
// and there are no more lines than the room holds; a text cut short ends in
// "..."; runs of breaks stay breaks. Drawn, the long message stays inside
// its area: the title and the buttons still show as they should.
TEST_F(PromptTest, LongAndBrokenTextsAreWrappedAndBounded) {
  std::string words;
  while (words.size() < 10000) words += "Annotations are saved automatically ";
  words.resize(10000);
  const std::string oneWord(10000, 'm');
  std::string breaks;
  for (int i = 0; i < 40; ++i) breaks += "<n>";
  // Whether the message (eight lines), the title and an option (one line
  // each) are cut short.
  struct Case {
    const char* what;
    std::string text;
    bool cut[3];
  };
  const Case cases[] = {
      {"10,000 characters of words", words, {true, true, true}},
      {"one word of 10,000 characters", oneWord, {true, true, true}},
      {"a run of breaks between two words", "Before" + breaks + "After", {true, true, true}},
      {"three breaks", "One<n><n><n>Four", {false, true, true}},
      {"breaks at the end", "Short" + breaks, {false, false, false}},
  };
  TextEngine& engine = TextEngine::GetInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_machine->ShowPrompt(c.text, c.text, c.text, "No", "", [] {}, [] {}, {}));
    const char* const names[] = {"promptLabel", "promptTitle", "option1Label"};
    for (int n = 0; n < 3; ++n) {
      const char* name = names[n];
      SCOPED_TRACE(name);
      auto* label = dynamic_cast<VF::GUI::Label*>(Prompt(name));
      ASSERT_NE(label, nullptr);
      const std::string& fitted = label->GetText();
      EXPECT_LT(fitted.size(), 4000u);
      const bool centred = (label->m_alignment & VF::GUI::Label::k_hcenter) != 0;
      const int width = static_cast<int>(2.0f * label->m_halfSizePixels.x * (centred ? 2.0f : 1.0f));
      const int room = static_cast<int>(4.0f * label->m_halfSizePixels.y);  // centred on its bottom edge
      const std::vector<std::string> lines = Lines(fitted);
      for (const std::string& line : lines)
        EXPECT_LE(engine.MeasureText(line, label->m_colour, label->m_fontStyle).x, width) << line;
      EXPECT_LE(engine.MeasureText(fitted, label->m_colour, label->m_fontStyle).y, room + 1) << fitted;
      EXPECT_EQ(fitted.size() >= 3 && fitted.compare(fitted.size() - 3, 3, "...") == 0, c.cut[n]) << fitted;
    }
    m_display->SetViewVisible(k_promptView, false);
    Frame(0.0f);
  }

  // A break written by the caller stays where it is.
  ASSERT_TRUE(m_machine->ShowPrompt("One<n><n><n>Four", "T", "A", "", "", [] {}, {}, {}));
  EXPECT_EQ(Text("promptLabel"), "One<n><n><n>Four");
  m_display->SetViewVisible(k_promptView, false);

  // On screen.
  TestSupport::TempDir dir;
  ASSERT_TRUE(m_machine->ShowPrompt(words, "Long message", "Keep", "Drop", "", [] {}, [] {}, {}));
  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/Prompt.xml");
  screen.hidden = {"Icon", "Option3Button"};
  screen.texts = {{"promptTitle", "Long message"}, {"promptLabel", Text("promptLabel")},
                  {"option1Label", "Keep"}, {"option2Label", "Drop"}};
  screen.samples = {{"Option1Button", glm::vec2(0.05f, 0.2f)}, {"Option2Button", glm::vec2(0.05f, 0.2f)}};
  screen.check = {"promptTitle", "Option1Button", "Option2Button"};
  MenuScreen::DrawScreen(*m_display, k_promptView, *m_machine->GetPromptRoot(), screen.clear);
  MenuScreen::ExpectShown(screen, MenuScreen::Check(screen, *m_display, k_promptView, dir.Path()));
}

// The exit question as a person sees it: title, the message's two lines and
// the three options, read by tesseract where the texts stand, on the panel
// laid out for three buttons.
TEST_F(PromptTest, TheExitQuestionReadsAsWritten) {
  ASSERT_TRUE(m_machine->ShowPrompt(k_exitMessage, k_exitTitle, "Cancel", "Exit", "Save & Exit", [] {}, [] {}, [] {}));
  EXPECT_EQ(Text("promptLabel"), k_exitMessage);  // it fits as its caller broke it
  EXPECT_EQ(Lines(Text("promptLabel")).size(), 2u);
  TestSupport::TempDir dir;
  MenuScreen::Screen screen;
  screen.menu = LaidOutForThree(dir.Path());
  screen.hidden = {"Icon"};
  // The script splits words at spaces only: a space before the break (which
  // draws nothing) keeps "changes" and "to" two words.
  std::string message = k_exitMessage;
  message.replace(message.find("<n>"), 3, " <n>");
  screen.texts = {{"promptTitle", k_exitTitle},
                  {"promptLabel", message},
                  {"option1Label", "Cancel"},
                  {"option2Label", "Exit"},
                  {"option3Label", "Save & Exit"}};
  for (const char* button : {"Option1Button", "Option2Button", "Option3Button"})
    screen.samples[button] = glm::vec2(0.05f, 0.2f);
  screen.samples["Prompt"] = glm::vec2(0.02f, 0.5f);
  // The options are single words, which tesseract's page analysis loses
  // on a dark page: each button is read on its own below.
  screen.check = {"Prompt", "promptTitle", "promptLabel", "Option1Button", "Option2Button", "Option3Button"};
  ASSERT_GE(TargetSize(*m_display, k_promptView).y, 300);  // tall enough for tesseract
  MenuScreen::DrawScreen(*m_display, k_promptView, *m_machine->GetPromptRoot(), screen.clear);
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, k_promptView, dir.Path());
  MenuScreen::ExpectShown(screen, verdicts);
  // The script's placement of the buttons is where the layout put them.
  LayOut();
  std::vector<glm::ivec4> buttons;
  for (const char* button : {"Option1Button", "Option2Button", "Option3Button"}) {
    ASSERT_EQ(verdicts.rects.count(button), 1u) << button;
    const glm::ivec4 rect = verdicts.rects.at(button);
    EXPECT_NEAR(rect.z - rect.x, WidthPixels(button), 1.0f) << button;
    EXPECT_NEAR(rect.x, LeftPixels(button), 1.0f) << button;
    buttons.push_back(rect);
  }
  EXPECT_EQ(MenuScreen::ReadBoxes(dir.Path() / "view7.png", buttons),
            (std::vector<std::string>{"Cancel", "Exit", "Save & Exit"}));
}

// A callback that captures a state does nothing once the state is deleted,
// also when it was queued before the state was popped; while the state
// lives it runs. (AddressSanitizer catches a use after the state is freed.)
TEST_F(PromptTest, ACallbackOfAPoppedStateDoesNothing) {
  int report = 0;
  AskingState* state = m_machine->PushState<AskingState>();
  const std::weak_ptr<void> token = state->GetLifeToken();
  ASSERT_TRUE(m_machine->ShowPrompt("Keep it?", "Question", "Yes", "", "", state->Answer(&report), {}, {}));
  Answer("promptOption1");
  Frame(0.0f);
  EXPECT_EQ(report, 1);

  ASSERT_TRUE(m_machine->ShowPrompt("Keep it?", "Question", "Yes", "", "", state->Answer(&report), {}, {}));
  Answer("promptOption1");  // queued
  m_machine->PopState();
  m_machine->OnTick(0.0f);  // the state is deleted here
  EXPECT_TRUE(token.expired());
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(report, 1);
  // The machine still stores the callback (a notice keeps the callbacks):
  // answered again, it is as harmless as the queued copy.
  ASSERT_TRUE(m_machine->ShowPrompt("Notice", 0.0f));
  Answer("promptOption1");
  Frame(0.0f);
  EXPECT_EQ(report, 1);
}

}  // namespace

// The volume menu's slider and channel actions over converted projects
// opened from the main menu: what each handler writes into the current
// render, its labels and the session; the quarter-second pacing of a drag
// and the statistics at its release; the channel boxes of the menu and the
// wrist menu mirroring each other; step buttons of one native unit; the
// threshold of one channel kept on the programs' scale; narration; and
// arguments or values that must be ignored.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/rootmenustate.h"
#include "menustates/wristmenu.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "volumemenutest.h"
#include "support/narrationplayerprobe.h"

namespace {

using VF::GUI::Element;
using Render = RenderSchemes::Render;
using Action = VF::BasicEvents::GUIAction;
using Calls = std::vector<VoxelProject::Call>;

// Only WristLayerRecorder listens with this mask. The events the tests emit themselves go to
// k_screenLayer.
constexpr std::uint64_t k_wristMask = 32;

// What reaches the wrist menu's layer.
class WristLayerRecorder : public VF::EventReceiver<Action> {
 public:
  // Recording starts at construction, so a test builds the recorder after opening the menu to keep
  // the opening's own events out of the counts.
  explicit WristLayerRecorder(VF::EventManager* events) { events->Subscribe<Action>(this, k_wristMask); }
  // Keeps a copy, so a test that reuses or changes its event afterwards does not alter what was
  // recorded.
  void OnEvent(Action& event) override { heard.push_back(event); }
  // Returns the matching events in the order they arrived, or an empty list when none did.
  std::vector<Action> Named(const std::string& name) const {
    std::vector<Action> found;
    for (const Action& e : heard)
      if (e.action == name) found.push_back(e);
    return found;
  }
  std::vector<Action> heard;
};

// A null pointer and an element of another type both fail the cast and give "<no label>", so a
// missing label shows up as a readable mismatch instead of a crash.
std::string LabelText(const Element* element) {
  const auto* label = dynamic_cast<const VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : std::string("<no label>");
}

int Count(const Calls& calls, VoxelProject::Call call) {
  int n = 0;
  for (VoxelProject::Call c : calls) n += c == call ? 1 : 0;
  return n;
}

// The element's proxy holds linear colour while the loader's colour variables are sRGB, so the
// expected value is raised to 2.2 before comparing: 0.5 becomes about 0.218. Alpha is not gamma
// coded and passes through.
glm::vec4 Linear(const glm::vec4& srgb) {
  return glm::vec4(std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w);
}

// Drives the menu through emitted events rather than direct handler calls. A test calls OpenMenu
// first, because the helpers that look up elements or the render dereference m_menu and m_project
// without checking. Channels are numbered two ways: from 1 in SelectChannel and Box, from 0 in
// SendChannelBox, WristBox and the render's own channel calls.
class SliderActionsTest : public ConvertedVolumeMenuTest {
 protected:
  void SetUp() override {
    ConvertedVolumeMenuTest::SetUp();
    // A failed ASSERT in the base only leaves the base's function, so without this check the next
    // line could use a core that was not set up.
    if (HasFatalFailure()) return;
    m_client = m_core->GetMultiplayerClient();
  }
  void TearDown() override {
    // SetUp can stop before there is a core, and TearDown still runs. The narration state and the
    // key frames that single tests change are put back here, before the base's TearDown, while
    // m_core can still be used.
    if (m_core != nullptr) {
      NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
      m_core->GetKeyFrameManager()->SetAreKeyFramesActive(false);
      KeyFrameManagerProbe::Reset(*m_core->GetKeyFrameManager());
    }
    ConvertedVolumeMenuTest::TearDown();
  }

  // Returns null when the project's menu did not open, and leaves m_project as it was, so each
  // test asserts on the result before going on.
  DenseVoxelActionMenuState* OpenMenu(const std::string& name) {
    m_menu = Open(name);
    if (m_menu != nullptr) m_project = m_menu->GetProject();
    // In a session from here on: what the menu shares is recorded.
    m_client->SetState(2);
    // Cleared after the state change, so a test counts only what its own actions send.
    m_client->ClearSentItems();
    return m_menu;
  }
  // Looks the render up on each call, so the result follows the project's current one. A test that
  // keeps the reference relies on the current render staying the same.
  Render& CurrentRender() { return *m_project->GetRenderSchemes()->GetCurrentRender(); }
  Element* Find(const std::string& name) { return VF::GUI::FindChild(m_menu->GetRoot(), name); }
  // The number starts at 1, as in the element's name: Box(3) is the box that SendChannelBox(2,
  // ...) changes.
  VF::GUI::CheckBox* Box(int channel) {
    return dynamic_cast<VF::GUI::CheckBox*>(Find("Channel" + std::to_string(channel) + "CheckBox"));
  }
  // The number starts at 0, so WristBox(1) is the partner of Box(2). The result is null when there
  // is no wrist menu or it has no such box, and callers then skip the check.
  VF::GUI::CheckBox* WristBox(int channel) {
    Element* root = m_machine->GetWristMenuRoot();
    return root == nullptr ? nullptr
                           : dynamic_cast<VF::GUI::CheckBox*>(root->FindChild("Checkbox" + std::to_string(channel)));
  }
  // Selects a channel as its button does and lets the menu rebuild.
  void SelectChannel(int state) {
    // States 1 to 4 select a channel, so state 2 is the channel stored in the y component. The
    // regeneration is only requested by the event and takes effect in the frame that follows.
    // Elements should be looked up after this call, since the panel is rebuilt.
    m_project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(state));
    Send("volaction_regen_content");
    Frame();
  }
  // The value v is the single slider's value or the first handle, and w is the second handle,
  // which only the double slider needs. An event with held set is a drag in progress; one without
  // it is the release, which is when statistics are measured.
  void SendSlider(const std::string& action, const std::string& name, float v, bool held, float w = 0.0f) {
    Action event;
    event.action = action;
    event.argument = name;
    event.value = v;
    event.value2 = w;
    event.inProgress = held;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }
  // The channel counts from 0. A w of -999 marks the event as a mirror of a change made in the
  // wrist menu.
  void SendChannelBox(int channel, bool checked, float w = 0.0f) {
    Action event;
    event.action = "checkbox_channel_select";
    event.argument = std::to_string(channel);
    event.checked = checked;
    event.value2 = w;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }
  int SentCount(const std::string& writer) const {
    int n = 0;
    for (const MultiplayerClient::SentItem& item : m_client->GetSentItems()) n += item.writer == writer ? 1 : 0;
    return n;
  }
  // Two different placeholders tell the failures apart: "<unregistered>" means the menu has no
  // label under this key, "<no label>" that the registered element is not a label.
  std::string Label(const std::string& key) {
    const auto found = m_menu->GetSliderValueLabels().find(key);
    return found != m_menu->GetSliderValueLabels().end() ? LabelText(found->second) : std::string("<unregistered>");
  }

  // Set in SetUp, while the menu and the project stay null until OpenMenu succeeds.
  MultiplayerClient* m_client = nullptr;
  DenseVoxelActionMenuState* m_menu = nullptr;
  VoxelProject* m_project = nullptr;
};

// Every slider handler begins the same way: unsaved changes shown, the
// slider isolated while held, the settings offered to the session and the
// project told that uniforms are being adjusted.
TEST_F(SliderActionsTest, EverySliderHandlerMarksTheChangeIsolatesAndShares) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  struct Case {
    const char* action;
    const char* name;
  };
  const Case cases[] = {{"slider_action", "Brightness"},
                        {"slider_action_inverted", "Contrast"},
                        {"double_slider_action", "Window"}};
  const glm::vec4 white = Linear(GUILoader::GetInstance().GetColorVariable("White"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // The icon goes back to another colour before each case. Otherwise the white left by the
    // previous handler would let a handler that marks nothing pass.
    MenuElements::SetColourVariable(Find("Save icon"), "OffWhite");
    m_client->ClearSentItems();
    SendSlider(c.action, c.name, 0.5f, true, 0.75f);
    const glm::vec4 colour = Find("Save icon")->GetProxy().GetColor();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(colour[i], white[i], 1e-5f) << i;
    EXPECT_TRUE(DenseVoxelActionMenuState::IsIsolating());
    EXPECT_TRUE(m_project->GetIsAdjustingUniforms());
    SendSlider(c.action, c.name, 0.5f, false, 0.75f);
    EXPECT_FALSE(DenseVoxelActionMenuState::IsIsolating());
    EXPECT_FALSE(m_project->GetIsAdjustingUniforms());
    // The release always goes out, whatever the timer says.
    EXPECT_GE(SentCount("UpdateShaderUniforms"), 1);
  }
}

TEST_F(SliderActionsTest, ADragIsSentFourTimesASecondAndMeasuredOnceAtTheRelease) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  Frame();
  // The project's call list keeps growing, so the test remembers its length here and later looks
  // only at the entries added after it.
  const std::size_t callsBefore = m_project->GetCalls().size();
  m_client->ClearSentItems();
  // Two seconds of 25 ms frames, the slider moving in each.
  for (int frame = 0; frame < 80; ++frame) {
    SendSlider("slider_action", "Brightness", -2.0f + 0.01f * static_cast<float>(frame), true);
    m_machine->OnTick(0.025f);
  }
  // 80 frames of 0.025 s make 2 s, which holds eight quarter seconds. Seven is accepted too, so
  // the test does not depend on where the timer stood when the drag began.
  const int whileHeld = SentCount("UpdateShaderUniforms");
  EXPECT_GE(whileHeld, 7);
  EXPECT_LE(whileHeld, 8);
  const Calls held(m_project->GetCalls().begin() + static_cast<long>(callsBefore), m_project->GetCalls().end());
  EXPECT_EQ(Count(held, VoxelProject::Call::UpdateHistogram), 0);
  EXPECT_EQ(Count(held, VoxelProject::Call::CalculateColoc), 0);

  // The drag ended at -1.21, so the release carries a value no earlier message had. It must add
  // exactly one message, even if the timer has not run out again.
  SendSlider("slider_action", "Brightness", -1.0f, false);
  EXPECT_EQ(SentCount("UpdateShaderUniforms"), whileHeld + 1);
  // Counted from the same starting point as the held calls. Those had no measurement, so the
  // single one found here belongs to the release.
  const Calls all(m_project->GetCalls().begin() + static_cast<long>(callsBefore), m_project->GetCalls().end());
  EXPECT_EQ(Count(all, VoxelProject::Call::UpdateHistogram), 1);
  EXPECT_EQ(Count(all, VoxelProject::Call::CalculateColoc), 1);
  // The release's message holds the released value.
  const std::string& last = m_client->GetSentShaderUniforms().back();
  EXPECT_NE(last.find("u_brightness"), std::string::npos) << last;
  // The render stores the slider's value, while the label shows its exponential: -1 gives 0.36788,
  // shown as 0.367.
  EXPECT_FLOAT_EQ(CurrentRender().GetFloatUniform("Brightness")->value, -1.0f);
  // The label shows the shader value, cut to five characters.
  EXPECT_EQ(Label("Brightness"), DenseVoxelActionMenuState::FormatValue(std::exp(-1.0f)));
}

// Ten thousand moves inside one frame: at most one message goes out, nothing
// is measured until the release, and the last value stands.
TEST_F(SliderActionsTest, TenThousandMovesInOneFrameSendAtMostOnce) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  // Longer than the quarter-second interval, so a send is already due when the burst begins. No
  // tick happens during the burst, so the timer cannot come due a second time.
  m_machine->OnTick(0.3f);
  const std::size_t before = m_project->GetCalls().size();
  m_client->ClearSentItems();
  for (int i = 0; i < 10000; ++i)
    SendSlider("slider_action", "Contrast", 0.5f + 0.0001f * static_cast<float>(i), true);
  EXPECT_LE(SentCount("UpdateShaderUniforms"), 1);
  const Calls calls(m_project->GetCalls().begin() + static_cast<long>(before), m_project->GetCalls().end());
  EXPECT_EQ(Count(calls, VoxelProject::Call::UpdateHistogram), 0);
  // The last move has i = 9999, which gives 1.4999. Limiting the messages must not delay or drop
  // the local change.
  EXPECT_FLOAT_EQ(CurrentRender().GetFloatUniform("Contrast")->value, 0.5f + 0.0001f * 9999.0f);
  SendSlider("slider_action", "Contrast", 1.25f, false);
  // One message from the burst at most, plus the one for the release.
  EXPECT_LE(SentCount("UpdateShaderUniforms"), 2);
  EXPECT_FALSE(DenseVoxelActionMenuState::IsIsolating());
}

TEST_F(SliderActionsTest, QualityAndOpacityAreNeverMeasured) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  for (const char* name : {"Quality", "Opacity"}) {
    SCOPED_TRACE(name);
    const std::size_t before = m_project->GetCalls().size();
    // Sent as a release, the moment at which other sliders are measured, so a zero count really
    // depends on the slider's name.
    SendSlider("slider_action", name, 0.5f, false);
    const Calls calls(m_project->GetCalls().begin() + static_cast<long>(before), m_project->GetCalls().end());
    EXPECT_EQ(Count(calls, VoxelProject::Call::UpdateHistogram), 0);
    EXPECT_EQ(Count(calls, VoxelProject::Call::CalculateColoc), 0);
  }
  // The counter-check: a Contrast release is counted in the same way and does measure, so the
  // zeros above are not due to the way of counting.
  const std::size_t before = m_project->GetCalls().size();
  SendSlider("slider_action", "Contrast", 2.0f, false);
  const Calls calls(m_project->GetCalls().begin() + static_cast<long>(before), m_project->GetCalls().end());
  EXPECT_EQ(Count(calls, VoxelProject::Call::UpdateHistogram), 1);
}

TEST_F(SliderActionsTest, AChannelsBrightnessAtItsMinimumHidesItAndAboveShowsIt) {
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  SelectChannel(2);
  VF::GUI::CheckBox* box = Box(2);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->IsChecked());
  Render& render = CurrentRender();
  // State 2 is the second channel, so its values sit in the y component of each vector uniform.
  const float minimum = render.GetVec3Uniform("Brightness")->min.y;
  // Both limits are noted before the channel is hidden, because showing it again must bring back
  // exactly these.
  const float low = render.GetVec4Uniform("RGBA Threshold Low")->value.y;
  const float high = render.GetVec4Uniform("RGBA Threshold High")->value.y;
  // A copy of the whole vector, so that x and z can be compared after y has changed twice.
  const glm::vec3 others = render.GetVec3Uniform("Brightness")->value;

  // Reaching the minimum exactly is enough to untick the box; no value below it is needed.
  SendSlider("slider_action", "Brightness", minimum, false);
  EXPECT_FALSE(box->IsChecked());
  EXPECT_FLOAT_EQ(render.GetVec3Uniform("Brightness")->value.y, minimum);
  if (VF::GUI::CheckBox* wrist = WristBox(1)) EXPECT_FALSE(wrist->IsChecked());
  // Hidden from elsewhere, its threshold off too.
  render.ToggleThresholdByChannel(1, false);

  SendSlider("slider_action", "Brightness", -1.0f, false);
  EXPECT_TRUE(box->IsChecked());
  EXPECT_FLOAT_EQ(render.GetVec3Uniform("Brightness")->value.y, -1.0f);
  EXPECT_FLOAT_EQ(render.GetVec4Uniform("RGBA Threshold Low")->value.y, low);
  EXPECT_FLOAT_EQ(render.GetVec4Uniform("RGBA Threshold High")->value.y, high);
  if (VF::GUI::CheckBox* wrist = WristBox(1)) EXPECT_TRUE(wrist->IsChecked());
  // The other channels did not move.
  EXPECT_FLOAT_EQ(render.GetVec3Uniform("Brightness")->value.x, others.x);
  EXPECT_FLOAT_EQ(render.GetVec3Uniform("Brightness")->value.z, others.z);
  EXPECT_EQ(Label("Brightness"), DenseVoxelActionMenuState::FormatValue(std::exp(-1.0f)));
}

// Crossed handles: with no channel the pair swaps so the lower shader value
// comes first; with a channel the smaller goes to Low and the larger to
// High, on the channel pair's own scale.
TEST_F(SliderActionsTest, CrossedHandlesSwapOrGoToLowAndHigh) {
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  // The first handle is sent above the second, 0.8 against 0.3, and the pair must be stored as 0.3
  // and 0.8.
  SendSlider("double_slider_action", "Window", 0.8f, false, 0.3f);
  const glm::vec2 window = CurrentRender().GetVec2Uniform("Window")->value;
  EXPECT_FLOAT_EQ(window.x, 0.3f);
  EXPECT_FLOAT_EQ(window.y, 0.8f);
  // 16-bit labels: the shader value times 65535, rounded.
  EXPECT_EQ(Label("WindowMin"), std::to_string(static_cast<int>(std::lround(0.3 * 65535.0))));
  // With 0.8 the label reads 52428.
  EXPECT_EQ(Label("WindowMax"), std::to_string(static_cast<int>(std::lround(0.8 * 65535.0))));

  SelectChannel(2);
  for (const char* name : {"Window", "Threshold"}) {
    SCOPED_TRACE(name);
    // Crossed again, now with a channel selected. The two numbers go to separate uniforms, for
    // example "RGBA Window Low" and "RGBA Window High", in the y component.
    SendSlider("double_slider_action", name, 0.7f, false, 0.2f);
    Render& render = CurrentRender();
    const Render::Vec4Uniform& lows = *render.GetVec4Uniform(std::string("RGBA ") + name + " Low");
    const Render::Vec4Uniform& highs = *render.GetVec4Uniform(std::string("RGBA ") + name + " High");
    // What the programs receive equals the handles' shader values.
    EXPECT_NEAR(lows.GetShaderValue().y, 0.2f, 1e-5f);
    EXPECT_NEAR(highs.GetShaderValue().y, 0.7f, 1e-5f);
    EXPECT_EQ(Label(std::string(name) + "Min"), std::to_string(static_cast<int>(std::lround(0.2 * 65535.0))));
    // The rebuilt panel shows the channel's handles where they were left.
    Send("volaction_regen_content");
    Frame();
    // Looked up again in each pass, because the frame before it rebuilt the panel. The handles
    // come back in order, 0.2 below 0.7, though they were sent crossed.
    auto* pair = dynamic_cast<VF::GUI::DoubleSlider*>(Find(name));
    ASSERT_NE(pair, nullptr);
    EXPECT_NEAR(pair->GetLowerValue(), 0.2f, 1e-5f);
    EXPECT_NEAR(pair->GetUpperValue(), 0.7f, 1e-5f);
  }
}

TEST_F(SliderActionsTest, AThresholdOnAHiddenChannelShowsItAgain) {
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  SelectChannel(3);
  // Channel index 2 is the channel that state 3 selected, so the threshold sent below acts on the
  // hidden one.
  SendChannelBox(2, false);
  Frame();
  ASSERT_FALSE(Box(3)->IsChecked());
  SendSlider("double_slider_action", "Threshold", 0.1f, false, 0.9f);
  EXPECT_TRUE(Box(3)->IsChecked());
  EXPECT_TRUE(CurrentRender().IsChannelEnabled(2));
}

TEST_F(SliderActionsTest, StepButtonsMoveByOneNativeUnitAndMeasure) {
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  auto* pair = dynamic_cast<VF::GUI::DoubleSlider*>(Find("Threshold"));
  ASSERT_NE(pair, nullptr);
  const Render::Vec2Uniform& threshold = *CurrentRender().GetVec2Uniform("Threshold");
  // Read into a float before the step, because the reference above shows the changed value
  // afterwards.
  const float upper = threshold.GetShaderValue().y;
  const std::size_t before = m_project->GetCalls().size();
  Send("decrease_max_increment", "Threshold");
  // One unit of 16-bit data is 1/65535, about 0.0000153. The tolerance is well below that, so a
  // step that did nothing would fail.
  EXPECT_NEAR(CurrentRender().GetVec2Uniform("Threshold")->GetShaderValue().y, upper - 1.0f / 65535.0f, 1e-6f);
  Send("increase_min_increment", "Threshold");
  // The expected value is the step alone, so this also relies on the lower handle starting at 0.
  EXPECT_NEAR(CurrentRender().GetVec2Uniform("Threshold")->GetShaderValue().x, 1.0f / 65535.0f, 1e-6f);
  const Calls calls(m_project->GetCalls().begin() + static_cast<long>(before), m_project->GetCalls().end());
  EXPECT_EQ(Count(calls, VoxelProject::Call::UpdateHistogram), 2);

  // A single slider's steps go through "slider_action".
  auto* contrast = dynamic_cast<VF::GUI::Slider*>(Find("Contrast"));
  ASSERT_NE(contrast, nullptr);
  const float value = contrast->GetValue();
  Send("increase_increment", "Contrast");
  EXPECT_GT(contrast->GetValue(), value);
  // A step has to move the slider on screen and the render setting together; checking one alone
  // would miss a difference between them.
  EXPECT_FLOAT_EQ(CurrentRender().GetFloatUniform("Contrast")->value, contrast->GetValue());
  // A name no slider has changes nothing.
  const std::string before2 = CurrentRender().Serialize().toStyledString();
  Send("decrease_increment", "No such slider");
  EXPECT_EQ(CurrentRender().Serialize().toStyledString(), before2);
}

TEST_F(SliderActionsTest, TheFourthChannelsBrightnessHasItsOwnSetting) {
  ASSERT_NE(OpenMenu("four8"), nullptr);
  Action event;
  event.action = "wrist_slider_action";
  // Wrist arguments count from 0, so "3" is the fourth channel. The three-component brightness has
  // no place for it, which is why it is a separate float. Its name has two spaces before "Ch.",
  // and a lookup must spell it that way.
  event.argument = "3";
  event.value = 1.5f;
  m_core->GetEventManager()->Emit(event, k_screenLayer);
  EXPECT_FLOAT_EQ(CurrentRender().GetFloatUniform("Brightness  Ch. 4")->value, 1.5f);
  EXPECT_TRUE(m_menu->IsRebuildRequested());
  // Only decimal channel numbers 0 to 3 count.
  const std::string before = CurrentRender().Serialize().toStyledString();
  // The whole text has to be a number: a leading or trailing space, a trailing letter and a
  // fraction are all refused. The last entry is too large for a 32-bit int and has to be ignored
  // like the rest.
  for (const char* argument : {"4", "-1", "x", "", "1.5", " 2", "2 ", "03x", "99999999999"}) {
    SCOPED_TRACE(argument);
    event.argument = argument;
    // Differs from the 1.5 stored above, so an argument taken by mistake would show in the
    // comparison at the end.
    event.value = 0.25f;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
    Action box;
    box.action = "checkbox_channel_select";
    box.argument = argument;
    box.inProgress = false;
    m_core->GetEventManager()->Emit(box, k_screenLayer);
  }
  // Here the channel is valid and only the value is bad, which tests the refusal of the value by
  // itself.
  event.argument = "1";
  event.value = NAN;
  m_core->GetEventManager()->Emit(event, k_screenLayer);
  EXPECT_EQ(CurrentRender().Serialize().toStyledString(), before);

  // With channel 4 selected, the channel slider writes that setting.
  SelectChannel(4);
  // The event still names the slider "Brightness". The selected channel decides that the fourth
  // channel's float is written, and the label is registered under that setting's name.
  SendSlider("slider_action", "Brightness", 0.5f, false);
  EXPECT_FLOAT_EQ(CurrentRender().GetFloatUniform("Brightness  Ch. 4")->value, 0.5f);
  EXPECT_EQ(Label("Brightness  Ch. 4"), DenseVoxelActionMenuState::FormatValue(std::exp(0.5f)));
}

TEST_F(SliderActionsTest, UntickingAChannelHidesItAndTickingRestoresIt) {
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  WristLayerRecorder recorder(m_core->GetEventManager());
  Render& render = CurrentRender();
  // A recognisable value, written directly, which must survive the channel being hidden.
  render.GetVec3Uniform("Brightness")->value.z = 0.75f;

  SendChannelBox(2, false);
  EXPECT_FALSE(Box(3)->IsChecked());
  // Hiding moves the brightness to -19 in the uniform, while the slider values keep the 0.75 that
  // ticking the box puts back.
  EXPECT_FLOAT_EQ(render.GetSliderValues().z, 0.75f);
  EXPECT_FLOAT_EQ(render.GetVec3Uniform("Brightness")->value.z, -19.0f);
  EXPECT_FALSE(render.IsChannelEnabled(2));
  const std::vector<Action> toggles = recorder.Named("ToggleChn");
  ASSERT_EQ(toggles.size(), 1u);
  EXPECT_EQ(toggles[0].argument, "2");
  EXPECT_FALSE(toggles[0].checked);
  // The number -999 marks the message as a mirror. Without such a mark, each menu would answer the
  // other's update with another one.
  EXPECT_EQ(toggles[0].value, -999.0f);
  const std::vector<Action> brightness = recorder.Named("wrist_slider_action");
  ASSERT_EQ(brightness.size(), 1u);
  EXPECT_EQ(brightness[0].value, -19.0f);
  if (VF::GUI::CheckBox* wrist = WristBox(2)) EXPECT_FALSE(wrist->IsChecked());

  SendChannelBox(2, true);
  EXPECT_TRUE(Box(3)->IsChecked());
  EXPECT_FLOAT_EQ(render.GetVec3Uniform("Brightness")->value.z, 0.75f);
  EXPECT_TRUE(render.IsChannelEnabled(2));

  // A mirror from the wrist menu only sets the box and the brightness.
  recorder.heard.clear();
  // The marked event must still hide the channel's box and pass on the brightness, but must not
  // send ToggleChn back to where it came from.
  SendChannelBox(1, false, -999.0f);
  EXPECT_FALSE(Box(2)->IsChecked());
  EXPECT_TRUE(recorder.Named("ToggleChn").empty());
  EXPECT_EQ(recorder.Named("wrist_slider_action").size(), 1u);
}

TEST_F(SliderActionsTest, AutomaticThresholdShowsTheSelectedChannelFirst) {
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  std::size_t before = m_project->GetCalls().size();
  // With no channel selected, the request goes straight to the project.
  Send("auto_threshold");
  Calls calls(m_project->GetCalls().begin() + static_cast<long>(before), m_project->GetCalls().end());
  EXPECT_EQ(Count(calls, VoxelProject::Call::AutoThreshold), 1);

  SelectChannel(1);
  SendChannelBox(0, false);
  ASSERT_FALSE(Box(1)->IsChecked());
  // Taken again after the channel is hidden, so only calls made by the second request are counted.
  before = m_project->GetCalls().size();
  Send("auto_threshold");
  calls.assign(m_project->GetCalls().begin() + static_cast<long>(before), m_project->GetCalls().end());
  EXPECT_EQ(Count(calls, VoxelProject::Call::AutoThreshold), 1);
  EXPECT_TRUE(Box(1)->IsChecked());
  EXPECT_TRUE(CurrentRender().IsChannelEnabled(0));
}

TEST_F(SliderActionsTest, AChannelButtonSelectsItsChannel) {
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  Element* anchor = Find("ChannelButtonsAnchor");
  ASSERT_NE(anchor, nullptr);
  // The arguments come from the buttons the menu built, not from fixed text. The third one has to
  // select state 2, so at least three are needed.
  const std::vector<std::string> arguments = VolumeMenuFixtures::ChannelButtonArguments(anchor);
  ASSERT_GE(arguments.size(), 3u);
  Send("channel_select", arguments[2]);
  EXPECT_EQ(static_cast<int>(m_project->GetChannelControlState()), 2);
  EXPECT_TRUE(m_menu->IsRebuildRequested());
  Frame();
  // The rebuilt sliders are channel 2's.
  auto* brightness = dynamic_cast<VF::GUI::Slider*>(Find("Brightness"));
  ASSERT_NE(brightness, nullptr);
  EXPECT_FLOAT_EQ(brightness->GetValue(), CurrentRender().GetVec3Uniform("Brightness")->value.y);
}

TEST_F(SliderActionsTest, WhileANarrationPlaysChangesStayLocal) {
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 2);
  m_client->ClearSentItems();
  // A release, which is otherwise always sent. The zero counts below therefore come from the
  // narration and not from the timer.
  SendSlider("slider_action", "Opacity", 0.5f, false);
  SendSlider("double_slider_action", "Window", 0.1f, false, 0.6f);
  SendChannelBox(1, false);
  EXPECT_FLOAT_EQ(CurrentRender().GetVec2Uniform("Window")->value.y, 0.6f);
  EXPECT_FALSE(CurrentRender().IsChannelEnabled(1));
  EXPECT_EQ(SentCount("UpdateShaderUniforms"), 0);
  EXPECT_EQ(SentCount("UpdateAttachedShaderUniforms"), 0);
}

TEST_F(SliderActionsTest, ValuesThatAreNotNumbersAreNeitherTakenNorSent) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  const std::string before = CurrentRender().Serialize().toStyledString();
  m_client->ClearSentItems();
  SendSlider("slider_action", "Brightness", NAN, false);
  // One handle is valid and the other infinite. The pair is refused as a whole, so the 0.2 must
  // not be stored either.
  SendSlider("double_slider_action", "Window", 0.2f, false, INFINITY);
  SendSlider("slider_action_inverted", "Contrast", -INFINITY, false);
  EXPECT_EQ(CurrentRender().Serialize().toStyledString(), before);
  EXPECT_EQ(SentCount("UpdateShaderUniforms"), 0);

  // A stored setting that is not a number stays local, with a warning.
  TestSupport::LogCapture log;
  // Written straight into the render, since the handlers would refuse it. The brightness sent next
  // is a normal number, yet the bad contrast alone holds back the whole message.
  CurrentRender().GetFloatUniform("Contrast")->value = NAN;
  SendSlider("slider_action", "Brightness", 0.5f, false);
  EXPECT_EQ(SentCount("UpdateShaderUniforms"), 0);
  EXPECT_NE(log.Text().find("not a number; the settings are not sent to the session"), std::string::npos)
      << log.Text();
}

// The histograms read the render settings the menu published; a closed
// project's must not be read any more, and the next project's menu
// publishes its own.
TEST_F(SliderActionsTest, AClosedProjectsSettingsAreNotReadByTheHistograms) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  ASSERT_TRUE(VF::GUI::HasRenderSchemes());
  // The menu goes first and the project after it, so no menu is left working on a closed project.
  m_machine->Reset();
  m_core->CloseProjects();
  EXPECT_FALSE(VF::GUI::HasRenderSchemes());
  // Undoes the state OpenMenu set before the main menu is pushed; the second OpenMenu sets it
  // again.
  m_client->SetState(0);
  m_machine->PushState<RootMenuState>();
  ASSERT_NE(OpenMenu("rgb16"), nullptr);
  Send("volaction_regen_content");
  Frame();
  // Searched for below the generated sliders' root, so a histogram of the same name elsewhere in
  // the menu is not taken by mistake.
  auto* histogram = dynamic_cast<VF::GUI::Histogram*>(
      VF::GUI::FindChild(VF::GUI::FindChild(m_menu->GetRoot(), "RootAutoGeneratedSliders"), "SliderHistogram"));
  ASSERT_NE(histogram, nullptr);
  // Compares pointers: equal settings in another object would not do, since the first project's
  // are gone.
  EXPECT_EQ(histogram->GetRenderSchemes(), m_project->GetRenderSchemes());
  // A held slider draws its histogram from them.
  SendSlider("slider_action", "Contrast", 1.5f, true);
  Frame();
  // The release ends the isolation. That state belongs to the class and not to one menu, so it
  // could otherwise carry over into a later test.
  SendSlider("slider_action", "Contrast", 1.5f, false);
}

TEST_F(SliderActionsTest, KeyFramesRecordOnlyWhileActiveAtASetTime) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = KeyFrameManagerProbe::RefreshLog();
  ASSERT_NE(track, nullptr);
  const std::size_t before = track->GetRecordings().size();
  // Neither this change nor the next may be recorded: here key frames are inactive, and there they
  // are active but no time has been set.
  SendSlider("slider_action", "Brightness", 0.25f, false);
  keyFrames->SetAreKeyFramesActive(true);
  SendSlider("slider_action", "Brightness", 0.25f, false);
  EXPECT_EQ(track->GetRecordings().size(), before);
  // With a time set and key frames active, the next change adds one recording that carries this
  // same pair.
  KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, {3, 1500});
  SendSlider("slider_action", "Brightness", 0.25f, false);
  ASSERT_EQ(track->GetRecordings().size(), before + 1);
  EXPECT_EQ(track->GetRecordings().back().time, (std::pair<int, int>(3, 1500)));
  EXPECT_FALSE(track->GetRecordings().back().keepCurrentCamera);
  // The time stays set, so the unchanged count shows that being active is needed as well.
  keyFrames->SetAreKeyFramesActive(false);
  SendSlider("slider_action", "Brightness", 0.25f, false);
  EXPECT_EQ(track->GetRecordings().size(), before + 1);
}

}  // namespace

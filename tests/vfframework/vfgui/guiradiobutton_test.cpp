// Check boxes and radio buttons with their real programs and item template
// from data.vf: the check box's state uniforms seen on screen, and radio
// button groups built from "Menus/CheckBoxTemplate.xml" (grid places,
// colours, texts, hiding, label sides, refused input) and driven by
// synthetic pointer events (the click exchange between the check boxes and
// the group).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "vfframework/shadertestsupport.h"
#include "pixeltarget.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::BasicEvents::GUIAction;
using VF::BasicEvents::GUIPointerButton;
using VF::BasicEvents::GUIPointerMove;
using VF::GUI::CheckBox;
using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::RadioButton;

// Used for the subscriptions and for the emitted events alike, so that the two meet.
constexpr std::uint64_t k_mask = 0x2;

// A screen's root fills the canvas, as the loader makes it.
void FillCanvas(Element& root) {
  for (LayoutSide side : {LayoutSide::Top, LayoutSide::Left, LayoutSide::Right, LayoutSide::Bottom}) {
    root.AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
  }
}

// Raises the colour channels to the power 2.2 and leaves alpha alone: 0.5 becomes about 0.218. 0
// and 1 map to themselves, which is why tests with pure colours compare without it.
glm::vec4 Linear(const glm::vec4& srgb) {
  return {std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w};
}

// The value a float uniform parameter holds in the element's instance.
float FloatParameter(Element& element, const char* name) {
  const auto& instance = element.GetProxy().GetMaterial();
  // NaN equals nothing, so a missing material or parameter fails the caller's EXPECT_EQ instead of
  // passing as 0.
  if (!instance) return NAN;
  const VF::Parameter* parameter = instance->GetMaterial()->FindParameter(name);
  if (parameter == nullptr) return NAN;
  float value = 0.0f;
  // Copies the bytes of the parameter's word into a float, without reading it through a pointer of
  // another type.
  std::memcpy(&value, &instance->GetValues()[parameter->GetWordIndex()], sizeof(value));
  return value;
}

// The last layout value of a side, as the layout uses it.
VF::GUI::LayoutValue LastValue(const Element& element, LayoutSide side) {
  // Later entries override earlier ones. An option with a template Left and a grid Left yields the
  // grid's. A side that is absent yields a default LayoutValue.
  VF::GUI::LayoutValue found;
  for (const VF::GUI::LayoutValue& value : element.m_layout) {
    if (value.side == side) found = value;
  }
  return found;
}

// Turns each action into one line of text, for example "pick 2 checked done p0" for action pick,
// argument 2, pointer 0. Comparing the whole list also checks the number and order of the actions.
class ActionLog : public VF::EventReceiver<GUIAction> {
 public:
  void OnEvent(GUIAction& e) override {
    lines.push_back(e.action + " " + e.argument + (e.checked ? " checked" : " unchecked") +
                    (e.inProgress ? " going" : " done") + " p" + std::to_string(e.pointer));
  }
  std::vector<std::string> lines;
};

class GuiRadioTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    VF::Shader::ResetCurrentProgram();
    // The canvas is 4 units wide and 2 high. 512 x 256 pixels keep the same 2:1 shape, so a unit
    // is 128 pixels both ways. At 0.75 points per pixel, 60 points are 80 pixels or 0.625 units.
    m_info.halfHeight = 1.0f;
    m_info.aspect = 2.0f;
    m_info.widthPixels = 512;
    m_info.heightPixels = 256;
    m_info.pointsPerPixelX = m_info.pointsPerPixelY = 0.75f;
  }

  // A screen holding one radio button over its left 80 % and top 60 %.
  RadioButton* MakeScreen() {
    m_root = std::make_unique<Element>();
    m_root->Init("screen", nullptr);
    FillCanvas(*m_root);
    // "pick" is the action that the option boxes emit, and "radio" is the name that appears in the
    // group's error messages.
    auto radio = std::make_unique<RadioButton>("pick", "radio");
    radio->AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 0.0f);
    radio->AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 80.0f);
    radio->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 0.0f);
    radio->AddLayoutValue(LayoutSide::Height, LayoutUnit::Rel, 60.0f);
    // Taken before the move, which empties the unique_ptr. The screen owns the button, so the
    // pointer lasts as long as m_root keeps it.
    RadioButton* pointer = radio.get();
    m_root->AddChild(std::move(radio));
    return pointer;
  }

  // The button events carry no position, so the move has to come first to put the pointer over its
  // target. The pointer stays there after the release.
  void Click(glm::vec2 at, int pointer) {
    GUIPointerMove move{at.x, at.y, pointer};
    m_manager.Emit(move, k_mask);
    GUIPointerButton press{true, false, pointer};
    m_manager.Emit(press, k_mask);
    GUIPointerButton release{false, false, pointer};
    m_manager.Emit(release, k_mask);
  }

  // Returns one flag for each option, so comparing with a full list shows both that the right box
  // is marked and that no other is.
  static std::vector<bool> Marks(RadioButton& radio) {
    std::vector<bool> marks;
    for (int i = 0; i < radio.GetOptionCount(); ++i) {
      CheckBox* box = radio.GetOptionCheckBox(i);
      marks.push_back(box != nullptr && box->IsChecked());
      // The shown state must agree with the field.
      if (box != nullptr) {
        EXPECT_EQ(FloatParameter(*box, "u_checked"), box->IsChecked() ? 1.0f : 0.0f) << i;
      }
    }
    return marks;
  }

  LayoutInfo m_info;
  VF::EventManager m_manager;
  // Declared after the manager and therefore destroyed before it, so elements that are still
  // subscribed do not outlive their manager.
  std::unique_ptr<Element> m_root;
};

TEST_F(GuiRadioTest, CheckBoxStateIsSeenOnScreen) {
  // One check box over the middle of a 64 x 64 target, drawn with the
  // check-box program the item template names.
  VF::Shader* shader = ShaderManager::GetInstance().GetShader("guiCheckBox.fs", "guiCheckBox.vs", "");
  // Without a linked program the pixel checks further down would say nothing about the box, so the
  // test stops here.
  ASSERT_NE(shader->GetProgram(), VF::Shader::k_noProgram);
  const VF::MaterialPtr material = VF::MaterialLibrary::GetInstance().CreateMaterial("box", shader);
  ASSERT_NE(material->FindParameter("u_checked"), nullptr);
  ASSERT_NE(material->FindParameter("u_enabled"), nullptr);
  auto quad = std::make_shared<VF::QuadDrawable>();
  quad->Build({0.0f, 0.0f}, {1.0f, 1.0f});
  VF::RenderProxy proxy;
  proxy.SetMesh(quad);
  proxy.SetMaterial(material->CreateInstance("box"));

  Element root;
  root.Init("root", nullptr);
  FillCanvas(root);
  auto owned = std::make_unique<CheckBox>();
  CheckBox* box = owned.get();
  box->Init("box", nullptr);
  box->BindProxyUniforms(proxy);
  // A strong red with low green and blue: it cannot pass for the near-white mark, and greying
  // shows as a smaller gap between red and green. It is set on the box's own proxy, after binding.
  box->GetProxy().SetColor({0.8f, 0.3f, 0.3f, 1.0f});
  box->m_action = "toggle";
  for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
    // A 10 % inset on each side of 64 pixels puts the box from about 6.4 to 57.6. Pixel 10 is thus
    // just inside its left edge and pixel 32 in its middle.
    box->AddLayoutValue(side, LayoutUnit::Rel, 10.0f);
  }
  root.AddChild(std::move(owned));
  root.Subscribe(&m_manager, k_mask);
  // A square canvas from -1 to 1, the same area as the projection in draw, so the box appears
  // where the layout puts it.
  const LayoutInfo info{1.0f, 1.0f, 64, 64, 1.0f, 1.0f};

  TestSupport::PixelTarget target(64, 64);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // With culling off, the quad is drawn whichever way its corners wind.
  glDisable(GL_CULL_FACE);

  struct Pixels {
    std::uint8_t centre[4];
    std::uint8_t rim[4];  // inside the box, outside the mark
  };
  // Lays out and draws the screen on a cleared target, then reads one pixel in the middle and one
  // near the left edge. The cleared target keeps an earlier mark from being read again.
  auto draw = [&]() {
    target.Clear();
    root.Update(info, 0.0f, true);
    root.Draw(glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f), true);
    Pixels p{};
    const std::vector<std::uint8_t> centre = target.Read(32, 32, 1, 1);
    const std::vector<std::uint8_t> rim = target.Read(10, 32, 1, 1);
    std::memcpy(p.centre, centre.data(), 4);
    std::memcpy(p.rim, rim.data(), 4);
    return p;
  };
  auto isMark = [](const std::uint8_t* px) { return px[0] > 200 && px[1] > 200 && px[2] > 200; };
  // Allows a difference of 2 per channel for rounding. The bytes are promoted to int before
  // subtracting, so a negative difference does not wrap.
  auto same = [](const std::uint8_t* a, const std::uint8_t* b) {
    for (int i = 0; i < 4; ++i)
      if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
  };

  // Fresh: unchecked and enabled once subscribed.
  Pixels p = draw();
  EXPECT_EQ(FloatParameter(*box, "u_enabled"), 1.0f);
  EXPECT_FALSE(isMark(p.centre));
  // An unchecked box has one colour throughout.
  EXPECT_TRUE(same(p.centre, p.rim));
  EXPECT_EQ(p.rim[3], 255);
  // Copied, because p is overwritten by the next draw.
  const std::uint8_t enabledRim[4] = {p.rim[0], p.rim[1], p.rim[2], p.rim[3]};

  // A click through the pointer events puts the mark in the middle.
  const glm::vec2 centre = box->m_centre;
  GUIPointerMove move{centre.x, centre.y, 0};
  m_manager.Emit(move, k_mask);
  GUIPointerButton press{true, false, 0};
  m_manager.Emit(press, k_mask);
  GUIPointerButton release{false, false, 0};
  m_manager.Emit(release, k_mask);
  EXPECT_TRUE(box->IsChecked());
  move = {0.99f, 0.99f, 0};  // away, so hover does not lighten the rim
  m_manager.Emit(move, k_mask);
  p = draw();
  EXPECT_TRUE(isMark(p.centre)) << int(p.centre[0]) << " " << int(p.centre[1]) << " " << int(p.centre[2]);
  // Checking adds the mark and leaves the box's own colour as it was.
  EXPECT_TRUE(same(p.rim, enabledRim));

  // Disabled: greyed and half transparent, the mark kept.
  box->SetEnabled(false);
  EXPECT_EQ(FloatParameter(*box, "u_enabled"), 0.0f);
  p = draw();
  // Half of 255 is 127.5, hence 128 with a little room.
  EXPECT_NEAR(p.rim[3], 128, 2);
  // Grey has equal channels, so a narrower gap between red and green shows that the colour was
  // washed out.
  EXPECT_LT(std::abs(p.rim[0] - p.rim[1]), std::abs(enabledRim[0] - enabledRim[1]));
  EXPECT_TRUE(isMark(p.centre));

  // SetActive(false) blocks clicks but shows the box enabled.
  box->SetEnabled(true);
  box->SetActive(false);
  EXPECT_EQ(FloatParameter(*box, "u_enabled"), 1.0f);
  move = {centre.x, centre.y, 0};
  m_manager.Emit(move, k_mask);
  press = {true, false, 0};
  m_manager.Emit(press, k_mask);
  release = {false, false, 0};
  m_manager.Emit(release, k_mask);
  // A click that got through would have toggled the box to unchecked.
  EXPECT_TRUE(box->IsChecked());

  // SetChecked(false) clears the mark.
  box->SetChecked(false);
  p = draw();
  EXPECT_FALSE(isMark(p.centre));

  // The root and the box are locals while the manager belongs to the fixture, so the subscription
  // ends before they are destroyed.
  root.Unsubscribe();
}

TEST_F(GuiRadioTest, GridOfThreeRowsAndTwoColumnsIsFilledColumnByColumn) {
  TestSupport::LogCapture log;
  RadioButton* radio = MakeScreen();
  // The grid is given as rows, then columns. Five options in six places leave the last one empty,
  // and an alpha of -1 asks for the accent colour.
  radio->SetOptions({3, 2}, 1, {"a", "b", "c", "d", "e"}, glm::vec4(-1.0f));
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  ASSERT_EQ(radio->GetOptionCount(), 5);
  ASSERT_EQ(radio->m_children.size(), 5u);
  EXPECT_EQ(radio->GetSelectedIndex(), 1);

  struct Place {
    float left;
    float top;
  };
  // Left and top in percent of the group. Option i sits in column i / 3 and row i % 3: option 4 is
  // in column 1, row 1, so left is 50 and top 33.3.
  const Place k_places[5] = {{0, 0}, {0, 100.0f / 3}, {0, 200.0f / 3}, {50, 0}, {50, 100.0f / 3}};
  const char* k_labels[5] = {"a", "b", "c", "d", "e"};
  const glm::vec4 accent = Linear(GUILoader::GetInstance().GetColorVariable("AccentDark"));
  // Centres and half sizes are read below, so the layout has to be updated first.
  m_root->Update(m_info, 0.0f, true);
  const float radioLeft = radio->m_centre.x - radio->m_halfSize.x;
  // The y axis points up, so the top edge is the centre plus half the height, and distances down
  // from it are positive.
  const float radioTop = radio->m_centre.y + radio->m_halfSize.y;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("option " + std::to_string(i));
    Element& option = *radio->m_children[static_cast<std::size_t>(i)];
    const VF::GUI::LayoutValue left = LastValue(option, LayoutSide::Left);
    const VF::GUI::LayoutValue top = LastValue(option, LayoutSide::Top);
    EXPECT_EQ(left.unit, LayoutUnit::Rel);
    EXPECT_EQ(top.unit, LayoutUnit::Rel);
    EXPECT_NEAR(left.value, k_places[i].left, 1e-4f);
    EXPECT_NEAR(top.value, k_places[i].top, 1e-4f);
    // On the canvas, from the group's top-left corner.
    EXPECT_NEAR(option.m_centre.x - option.m_halfSize.x - radioLeft, 2 * radio->m_halfSize.x * k_places[i].left / 100,
                1e-5f);
    EXPECT_NEAR(radioTop - (option.m_centre.y + option.m_halfSize.y), 2 * radio->m_halfSize.y * k_places[i].top / 100,
                1e-5f);

    CheckBox* box = radio->GetOptionCheckBox(i);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_action, "pick");
    // The argument is the option's index as text, so an action tells which option was clicked.
    EXPECT_EQ(box->m_argument, std::to_string(i));
    EXPECT_EQ(box->IsChecked(), i == 1);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(box->GetProxy().GetColor()[c], accent[c], 1e-5f);
    auto* label = dynamic_cast<VF::GUI::Label*>(option.FindChild("CheckBoxLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), k_labels[i]);
    // Nothing has been drawn yet, so the label must still be waiting to rebuild with its new text.
    EXPECT_TRUE(label->m_rebuild);
  }
}

TEST_F(GuiRadioTest, AColourWithAlphaNotMinusOneIsUsedAsGiven) {
  RadioButton* radio = MakeScreen();
  // An alpha of 0 shows that only -1 stands for the accent colour, not just any alpha without
  // opacity. The alpha itself passes through unchanged.
  radio->SetOptions({2, 1}, 0, {"x", "y"}, glm::vec4(0.2f, 0.4f, 0.6f, 0.0f));
  for (int i = 0; i < 2; ++i) {
    const glm::vec4 colour = radio->GetOptionCheckBox(i)->GetProxy().GetColor();
    const glm::vec4 expected = Linear({0.2f, 0.4f, 0.6f, 0.0f});
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(colour[c], expected[c], 1e-6f) << i;
  }
  // One colour for each option this time. The second call also has to move the selection from 0 to
  // 1.
  radio->SetOptionsWithColours({2, 1}, 1, {"x", "y"}, {{1, 0, 0, 1}, {0, 1, 0, 1}});
  EXPECT_NEAR(radio->GetOptionCheckBox(0)->GetProxy().GetColor().x, 1.0f, 1e-6f);
  EXPECT_NEAR(radio->GetOptionCheckBox(1)->GetProxy().GetColor().y, 1.0f, 1e-6f);
  EXPECT_EQ(Marks(*radio), (std::vector<bool>{false, true}));
}

TEST_F(GuiRadioTest, SameNumberOfOptionsUpdatesTextsColoursAndPlaces) {
  RadioButton* radio = MakeScreen();
  radio->SetOptions({3, 1}, 0, {"one", "two", "three"}, glm::vec4(1, 0, 0, 1));
  // Kept only to compare addresses, which tells reused options from rebuilt ones.
  const Element* first = radio->m_children[0].get();
  radio->SetOptions({1, 3}, 2, {"uno", "dos", "tres"}, glm::vec4(0, 0, 1, 1));
  ASSERT_EQ(radio->m_children.size(), 3u);
  EXPECT_EQ(radio->m_children[0].get(), first);  // not rebuilt
  const char* k_texts[3] = {"uno", "dos", "tres"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Element& option = *radio->m_children[static_cast<std::size_t>(i)];
    EXPECT_EQ(dynamic_cast<VF::GUI::Label*>(option.FindChild("CheckBoxLabel"))->GetText(), k_texts[i]);
    EXPECT_NEAR(radio->GetOptionCheckBox(i)->GetProxy().GetColor().z, 1.0f, 1e-6f);
    EXPECT_NEAR(radio->GetOptionCheckBox(i)->GetProxy().GetColor().x, 0.0f, 1e-6f);
    // One row of three columns: lefts of 0, 33.3 and 66.7, each with top 0. The tops of the
    // earlier single column must not remain in force.
    EXPECT_NEAR(LastValue(option, LayoutSide::Left).value, 100.0f * i / 3, 1e-4f);
    EXPECT_NEAR(LastValue(option, LayoutSide::Top).value, 0.0f, 1e-6f);
    // One grid place each, not one more per call.
    int lefts = 0;
    for (const VF::GUI::LayoutValue& v : option.m_layout) lefts += v.side == LayoutSide::Left ? 1 : 0;
    // SetOptions has run twice by now, so adding a new place on each call would give 3.
    EXPECT_EQ(lefts, 2);  // the template's and the grid's
  }
  EXPECT_EQ(Marks(*radio), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(radio->m_rows, 1);
  EXPECT_EQ(radio->m_columns, 3);
}

TEST_F(GuiRadioTest, BadGridsAndIndicesAreRefusedAndChangeNothing) {
  RadioButton* radio = MakeScreen();
  // This is the state that each refused call must leave as it is: three options in a 2 x 2 grid,
  // with the first one selected.
  radio->SetOptions({2, 2}, 0, {"a", "b", "c"}, glm::vec4(-1.0f));
  struct Case {
    const char* name;
    glm::ivec2 grid;
    // Has to be below the number of labels, not of grid places: with three labels, index 3 is
    // refused although a 2 x 2 grid has a fourth place.
    int selected;
    int labels;
    int colours;  // -1: one colour for all
  };
  const Case k_cases[] = {
      {"no rows", {0, 2}, 0, 3, -1},        {"no columns", {2, 0}, 0, 3, -1},
      {"negative rows", {-1, 1}, 0, 3, -1}, {"index past the end", {2, 2}, 3, 3, -1},
      {"negative index", {2, 2}, -1, 3, -1}, {"index past a longer list", {2, 2}, 4, 4, -1},
      {"too few colours", {2, 2}, 0, 3, 2},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, so the error count starts from zero.
    TestSupport::LogCapture log;
    std::vector<std::string> labels;
    // The texts differ from the old ones, so a call that was refused only after changing the
    // labels would show in the last check.
    for (int i = 0; i < c.labels; ++i) labels.push_back("new" + std::to_string(i));
    if (c.colours < 0) {
      radio->SetOptions(c.grid, c.selected, labels, glm::vec4(1.0f));
    } else {
      radio->SetOptionsWithColours(c.grid, c.selected, labels, std::vector<glm::vec4>(c.colours, glm::vec4(1.0f)));
    }
    // One error for each refused call, and it names the group.
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("\"radio\"")) << log.Text();
    EXPECT_EQ(radio->GetOptionCount(), 3);
    EXPECT_EQ(radio->m_rows, 2);
    EXPECT_EQ(radio->m_columns, 2);
    EXPECT_EQ(radio->GetSelectedIndex(), 0);
    EXPECT_EQ(dynamic_cast<VF::GUI::Label*>(radio->m_children[0]->FindChild("CheckBoxLabel"))->GetText(), "a");
  }
  for (int index : {-1, 3, 100}) {
    TestSupport::LogCapture log;
    radio->Select(index);
    EXPECT_EQ(log.Count("E: "), 1u) << index;
    EXPECT_EQ(radio->GetSelectedIndex(), 0);
  }
  // A valid index still works after the refusals and moves the single mark.
  radio->Select(2);
  EXPECT_EQ(Marks(*radio), (std::vector<bool>{false, false, true}));
}

TEST_F(GuiRadioTest, HideLastAndLabelSides) {
  RadioButton* radio = MakeScreen();
  radio->SetOptions({5, 1}, 0, {"a", "b", "c", "d", "e"}, glm::vec4(-1.0f));
  radio->HideLast(2);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(radio->m_children[static_cast<std::size_t>(i)]->m_visible, i < 3) << i;
    // A hidden option must not take clicks either, so its box's input is switched off along with
    // its visibility.
    EXPECT_EQ(radio->GetOptionCheckBox(i)->m_inputEnabled, i < 3) << i;
  }
  // The count is not added to the previous one: 0 shows all five again.
  radio->HideLast(0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(radio->m_children[static_cast<std::size_t>(i)]->m_visible) << i;

  struct Side {
    int side;
    float left;
    float top;
  };
  // Offsets in points, where a positive left moves the label right and a positive top moves it
  // down. Sides 2 and 0 give the same place.
  const Side k_sides[] = {{1, -75, 0}, {4, 0, -60}, {5, 0, 60}, {2, 75, 0}, {0, 75, 0}};
  for (const Side& s : k_sides) {
    SCOPED_TRACE(s.side);
    // The sides are set one after another on the same options, so each call has to override the
    // offsets of the one before.
    radio->SetLabelSide(s.side);
    m_root->Update(m_info, 0.0f, true);
    for (const auto& option : radio->m_children) {
      Element* label = option->FindChild("CheckBoxLabel");
      const VF::GUI::LayoutValue left = LastValue(*label, LayoutSide::Left);
      const VF::GUI::LayoutValue top = LastValue(*label, LayoutSide::Top);
      EXPECT_EQ(left.unit, LayoutUnit::Pt);
      EXPECT_EQ(top.unit, LayoutUnit::Pt);
      EXPECT_FLOAT_EQ(left.value, s.left);
      EXPECT_FLOAT_EQ(top.value, s.top);
      // On the canvas: the label's top edge moved by that many points.
      const float optionTop = option->m_centre.y + option->m_halfSize.y;
      const float labelTop = label->m_centre.y + label->m_halfSize.y;
      // Units per pixel divided by points per pixel: (2 / 256) / 0.75 is about 0.0104, so a top of
      // 60 moves the label down 0.625 units.
      const float unitsPerPoint = label->m_unitsPerPixelY / m_info.pointsPerPixelY;
      EXPECT_NEAR(optionTop - labelTop, s.top * unitsPerPoint, 1e-5f);
    }
  }
}

TEST_F(GuiRadioTest, ClickingAnOptionMovesTheSelection) {
  RadioButton* radio = MakeScreen();
  radio->SetOptions({3, 2}, 0, {"a", "b", "c", "d", "e"}, glm::vec4(-1.0f));
  m_root->Subscribe(&m_manager, k_mask);
  ActionLog actions;
  m_manager.Subscribe<GUIAction>(&actions, k_mask);
  m_root->Update(m_info, 0.0f, true);
  // Looked up on each call, because the boxes and their centres change when new options are set.
  auto boxCentre = [&](int i) { return radio->GetOptionCheckBox(i)->m_centre; };

  struct Case {
    const char* name;
    int option;
    int pointer;
    std::vector<std::string> actions;
    int selected;
  };
  // The cases run in order on one group, each starting from the selection the previous one left.
  // Clicking the selected option switches its box off and reports "unchecked", yet the group marks
  // it again. The single line in each list shows that the group's own marking and clearing emit no
  // further actions.
  const Case k_cases[] = {
      {"option 2 while 0 is selected", 2, 0, {"pick 2 checked done p0"}, 2},
      {"the selected option again", 2, 1, {"pick 2 unchecked done p1"}, 2},
      {"option 4 in the second column", 4, 1, {"pick 4 checked done p1"}, 4},
      {"pointer 2 does nothing", 0, 2, {}, 4},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.name);
    actions.lines.clear();
    Click(boxCentre(c.option), c.pointer);
    EXPECT_EQ(actions.lines, c.actions);
    EXPECT_EQ(radio->GetSelectedIndex(), c.selected);
    // The selected option is marked and the other four are not.
    std::vector<bool> expected(5, false);
    expected[static_cast<std::size_t>(c.selected)] = true;
    EXPECT_EQ(Marks(*radio), expected);
  }

  // Outside every option: the group is not hovered and nothing changes.
  actions.lines.clear();
  // This is the point (1.8, -0.9). The group ends at x = 1.2 and y = -0.2, so the click lands to
  // the right of it and below.
  Click({0.9f * m_info.aspect, -0.9f}, 0);
  EXPECT_TRUE(actions.lines.empty());
  EXPECT_FALSE(radio->m_hovered[0]);
  EXPECT_EQ(radio->GetSelectedIndex(), 4);

  // Inactive: clicks do nothing.
  radio->SetActive(false);
  // Option 1 is not the selected one, so a click that got through would change the selection.
  Click(boxCentre(1), 0);
  EXPECT_TRUE(actions.lines.empty());
  EXPECT_EQ(radio->GetSelectedIndex(), 4);
  radio->SetActive(true);

  // New options built while subscribed answer at once, the group after them.
  radio->SetOptions({2, 2}, 0, {"p", "q", "r", "s"}, glm::vec4(-1.0f));
  // The new boxes have no usable centre until the layout has run.
  m_root->Update(m_info, 0.0f, true);
  Click(boxCentre(3), 0);
  // The list was empty after the inactive click, so this one line comes from the new option alone.
  EXPECT_EQ(actions.lines, (std::vector<std::string>{"pick 3 checked done p0"}));
  EXPECT_EQ(radio->GetSelectedIndex(), 3);
  EXPECT_EQ(Marks(*radio), (std::vector<bool>{false, false, false, true}));
  m_root->Unsubscribe();
}

}  // namespace

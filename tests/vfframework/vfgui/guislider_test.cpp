// The value sliders against scripts/slider_model.py, a model written from
// the sliders' rules alone: every case is a table of pointer moves, presses,
// releases, scroll events and setter calls, each followed by the model's
// value, "u_value", handle position, drag state and emitted events. Then
// the fixed numbers (the scrubbing factor, one-percent steps), the loader's
// attributes, and the filled part of a drawn track. Rows cloned from one
// template each keep their own value: read back from their material
// instances and drawn against the numpy fills of scripts/slider_fills.py.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "guiscreens.h"
#include "pixeltarget.h"
#include "widgettestsupport.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::ScrubbingSlider;
using VF::GUI::Slider;
namespace Events = VF::BasicEvents;

using WidgetTests::Near;

// Holds one slider mounted in the test canvas. Build makes and lays it out, the inherited Move and
// Button or RunStep drive it, and ExpectState compares value, material parameter, handle layout,
// press state and recorded events with one JSON expectation. The recorder and the mounted tree
// come from the base fixture, so Build has to run before any other helper here, as they all read
// through m_slider.
class GuiSliderTest : public WidgetTests::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the material would be loaded on a half-made fixture.
    if (HasFatalFailure()) return;
    m_material = LoadMaterial("guiSlider", "sliderTest");
    ASSERT_NE(m_material->FindParameter("u_value"), nullptr) << "the slider program lacks u_value";
  }

  // One slider placed by (left, top, width, height) abs from the canvas's
  // top-left corner, with a handle of the given width.
  void Build(bool scrubbing, const float place[4], float handleWidth) {
    // Both classes go through the Slider pointer, so the rest of the fixture treats a scrubbing
    // slider and a plain one alike.
    std::unique_ptr<Slider> slider = scrubbing ? std::make_unique<ScrubbingSlider>() : std::make_unique<Slider>();
    slider->Init("slider", nullptr);
    slider->AddChild(WidgetTests::MakeHandle("handle", handleWidth));
    // Ownership leaves this function with the move; m_slider is only a raw pointer into the
    // mounted tree.
    m_slider = Mount(std::move(slider), place, m_material);
    // Lays the tree out once, since tests read m_centre and m_halfSize of slider and handle right
    // after Build.
    Update();
  }

  // Reads what the slider wrote into its own material instance, so a value that never reached the
  // shader parameter shows up even when GetValue is right.
  float UValue() const { return MaterialFloatOf(*m_slider); }
  static float MaterialFloatOf(const Slider& slider) { return WidgetTests::MaterialFloat(slider, "u_value"); }
  // Both handle readers go by position: the handle must stay the first child, its left side the
  // first layout value and its constant aspect the fifth. Another child or layout value put in
  // front makes them read something else without an error.
  float HandleLeft() const { return m_slider->m_children[0]->m_layout[0].value; }
  float HandleConstAspect() const { return m_slider->m_children[0]->m_layout[4].value; }

  // Pointer, button and scroll steps are consumed by RunEventStep, which returns true for them;
  // what is left must be one of the setter calls below, and an unknown name fails instead of being
  // skipped.
  void RunStep(const Json::Value& step) {
    if (RunEventStep(step)) return;
    const std::string op = step["op"].asString();
    if (op == "setValue") {
      m_slider->SetValue(step["value"].asFloat());
    } else if (op == "stepUp") {
      m_slider->StepUp();
    } else if (op == "stepDown") {
      m_slider->StepDown();
    } else if (op == "setActive") {
      m_slider->SetActive(step["active"].asBool());
    } else {
      FAIL() << "unknown op " << op;
    }
  }

  // Compares the slider with one expectation of the model. The floats go through Near, while the
  // flags, texts and pointer numbers must match exactly.
  void ExpectState(const Json::Value& expect) {
    EXPECT_PRED2(Near, m_slider->GetValue(), expect["value"].asDouble()) << "value";
    EXPECT_PRED2(Near, UValue(), expect["uValue"].asDouble()) << "u_value";
    EXPECT_PRED2(Near, HandleLeft(), expect["handle"].asDouble()) << "handle position";
    EXPECT_PRED2(Near, HandleConstAspect(), expect["constAspect"].asDouble()) << "handle constAspect";
    EXPECT_EQ(m_slider->IsDragging(), expect["dragging"].asBool());
    EXPECT_EQ(m_slider->m_pressed, expect["pressed"].asBool());
    // Finiteness is a check of its own, so it does not depend on how a tolerance comparison treats
    // NaN.
    EXPECT_TRUE(std::isfinite(m_slider->GetValue()) && std::isfinite(UValue()) && std::isfinite(HandleLeft()));
    // The recorder keeps actions and hovers in separate lists, which loses their order relative to
    // each other. The string keeps it: a hover followed by two actions reads "haa".
    std::string order;
    Json::Value actions(Json::arrayValue);
    Json::Value hovers(Json::arrayValue);
    for (const Json::Value& e : expect["events"]) {
      const bool action = e[0].asString() == "action";
      order += action ? 'a' : 'h';
      (action ? actions : hovers).append(e);
    }
    // Fatal on purpose: equal strings mean equally many hovers on both sides, and the loop below
    // indexes the recorded hovers by the model's count.
    ASSERT_EQ(m_recorder->order, order) << "event kinds in order";
    WidgetTests::ExpectActions(m_recorder->actions, actions);
    for (Json::ArrayIndex h = 0; h < hovers.size(); ++h) {
      // A hover row of the model is kind, text, pointer, entered flag, value, so the fields start
      // at index 1.
      const Events::GUIHover& got = m_recorder->hovers[h];
      EXPECT_EQ(got.text, hovers[h][1].asString());
      EXPECT_EQ(got.pointer, hovers[h][2].asInt());
      EXPECT_EQ(got.entered, hovers[h][3].asBool());
      EXPECT_PRED2(Near, got.value, hovers[h][4].asDouble()) << "hover value";
    }
  }

  VF::MaterialPtr m_material;
  // Not owned, and replaced by each Build; null until the first one.
  Slider* m_slider = nullptr;
};

TEST_F(GuiSliderTest, EveryStepAgreesWithTheModel) {
  // The three callbacks set a case up, perform one step and check one expectation. Build makes a
  // new slider for each case, so no drag state or range carries over from the case before.
  PlayModelCases(
      "slider_model.py",
      [&](const Json::Value& c) {
        const float place[4] = {c["slider"][0].asFloat(), c["slider"][1].asFloat(), c["slider"][2].asFloat(),
                                c["slider"][3].asFloat()};
        Build(c["scrubbing"].asBool(), place, c["handleWidth"].asFloat());
        // The settings come after Build, so the slider under test is already mounted and laid out
        // when its range changes.
        m_slider->SetRange(c["min"].asFloat(), c["max"].asFloat());
        m_slider->SetIncrement(c["increment"].asFloat());
        m_slider->SetAction(c["action"].asString());
        m_slider->SetArgument(c["argument"].asString());
      },
      [&](const Json::Value& step) { RunStep(step); }, [&](const Json::Value& expect) { ExpectState(expect); });
}

// The track is 0.125 high, so hh is 0.0625 and 6 * hh is 0.375, three track heights above the
// centre line. Half a height of that lies inside the track, which leaves the 2.5 named below.
TEST_F(GuiSliderTest, ScrubbingThreeTrackHeightsAboveMovesAtTheFactorAndNarrowsTheHandle) {
  const float place[4] = {0.25f, 0.5f, 1.5f, 0.125f};
  Build(/*scrubbing=*/true, place, 0.125f);
  m_slider->SetRange(0.0f, 1.0f);
  const float left = m_slider->m_centre.x - m_slider->m_halfSize.x;
  const float y = m_slider->m_centre.y;
  const float hh = m_slider->m_halfSize.y;
  Move(left + 0.5f, y, 0);
  Button(true, 0);
  Move(left + 0.5f, y + 6.0f * hh, 0);  // three track heights above: b = 2.5
  // Taken after the vertical move, so the difference below holds the horizontal move alone, made
  // wholly at the reduced factor.
  const float before = HandleLeft();
  Move(left + 0.7f, y + 6.0f * hh, 0);
  // The pointer moves 0.2 and the handle should follow by 0.84375 * 0.2 = 0.16875; a plain slider
  // would follow by the full 0.2.
  EXPECT_NEAR(HandleLeft() - before, 0.84375f * 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(HandleConstAspect(), 0.84375f);
  Button(false, 0);
  // The narrowing belongs to the drag: the release gives the handle its full aspect back.
  EXPECT_FLOAT_EQ(HandleConstAspect(), 1.0f);
  ASSERT_FALSE(m_recorder->actions.empty());
  // The last action must be the final one, which listeners can tell from those sent during the
  // drag by inProgress being false.
  EXPECT_FALSE(m_recorder->actions.back().inProgress);
}

TEST_F(GuiSliderTest, TheDrawnTrackIsFilledUpToTheValue) {
  const float place[4] = {0.25f, 0.5f, 1.5f, 0.25f};
  Build(/*scrubbing=*/false, place, 0.125f);
  m_slider->SetRange(0.0f, 10.0f);
  // A dark grey track leaves room for the filled part to be clearly lighter, which is what
  // LightSpan looks for.
  m_slider->GetProxy().SetColor(glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
  const LayoutInfo info = WidgetTests::CanvasInfo();
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  const WidgetTests::TrackPixels track = WidgetTests::TrackPixelsOf(*m_slider);
  // Dragged to 0.25, 0.5 and 0.75 of the track: the lighter part ends where
  // "u_value" puts it across the track's width.
  for (float fraction : {0.25f, 0.5f, 0.75f}) {
    SCOPED_TRACE(fraction);
    // Half the handle's width. The handle's centre can only travel between e from the left end and
    // e from the right end.
    const float e = m_slider->m_children[0]->m_halfSize.x;
    // Turns a fraction into the pointer position that yields it. With a track 1.5 wide and a
    // handle 0.125 wide the travel is 1.375, so 0.25 lies 0.0625 + 0.34375 = 0.40625 from the left
    // end.
    const float x = m_slider->m_centre.x - m_slider->m_halfSize.x + e + fraction * (2.0f * m_slider->m_halfSize.x - 2.0f * e);
    Move(x, m_slider->m_centre.y, 0);
    Button(true, 0);
    Button(false, 0);
    EXPECT_NEAR(m_slider->GetValue(), 10.0f * fraction, 1e-4f);
    Update();
    target.Clear();
    // The handle is left out because it would cover the very edge being measured.
    m_slider->Draw(WidgetTests::CanvasToClip(), /*drawChildren=*/false);
    const std::vector<std::uint8_t> pixels = target.Read(0, track.row, info.widthPixels, 1);
    // The fill is a share of the whole track, not of the handle's travel: at 0.25 it ends 0.375
    // from the left while the handle's centre is at 0.40625. On a canvas of 256 pixels per unit
    // that is 8 pixels apart, well beyond the tolerance of 1.5.
    EXPECT_NEAR(WidgetTests::LightSpan(pixels).second, track.left + fraction * track.width, 1.5f);
    // The unfilled part: 0.2 in sRGB is about 7 of 255 once linear.
    EXPECT_GT(pixels[static_cast<std::size_t>(track.left + track.width - 3) * 4], 3) << "the unfilled track is drawn";
    // Three pixels in from the right end, where even the 0.75 fill does not reach. The upper bound
    // shows that this part did not get the lighter colour.
    EXPECT_LT(pixels[static_cast<std::size_t>(track.left + track.width - 3) * 4], 20);
  }
}

// Clones of one template (the rows of a list) are drawn each with its own
// values: a parameter set on one row, or on the template after cloning,
// must not show up on another. The clone starts with the template's values
// and textures.
TEST_F(GuiSliderTest, ClonesOfOneTemplateKeepTheirOwnParameters) {
  const float place[4] = {0.25f, 0.5f, 1.5f, 0.125f};
  Build(/*scrubbing=*/false, place, 0.125f);
  m_slider->SetRange(0.0f, 10.0f);
  m_slider->SetValue(3.0f);
  const VF::TexturePtr texture = VF::Texture::Create();
  // Added before cloning, so the clones have a texture to take over.
  m_slider->GetProxy().GetMaterial()->AddTexture(texture);
  std::unique_ptr<Element> first = m_slider->Clone();
  std::unique_ptr<Element> second = m_slider->Clone();
  // Clone returns an Element; the cast shows that the copy kept its real class and was not cut
  // down to the base.
  auto* a = dynamic_cast<Slider*>(first.get());
  auto* b = dynamic_cast<Slider*>(second.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (const Slider* clone : {a, b}) {
    const auto& instance = clone->GetProxy().GetMaterial();
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance.get(), m_slider->GetProxy().GetMaterial().get()) << "the clone shares the template's instance";
    // The material itself is shared; only the instance holding the parameter values is separate
    // for each clone.
    EXPECT_EQ(instance->GetMaterial().get(), m_material.get());
    EXPECT_EQ(instance->GetValues(), m_slider->GetProxy().GetMaterial()->GetValues());
    ASSERT_EQ(instance->GetTextures().size(), 1u);
    EXPECT_EQ(instance->GetTextures()[0].get(), texture.get());
    // 3 on the range 0 to 10, taken over from the template without a SetValue on the clone.
    EXPECT_FLOAT_EQ(MaterialFloatOf(*clone), 0.3f);
  }
  // Three different values, written before any is read back: with shared storage the last write,
  // 0.9, would show on all three.
  a->SetValue(0.0f);
  b->SetValue(6.2f);
  m_slider->SetValue(9.0f);
  m_slider->SetFloatParameter("u_radius", 4.0f);
  EXPECT_FLOAT_EQ(MaterialFloatOf(*a), 0.0f);
  EXPECT_FLOAT_EQ(MaterialFloatOf(*b), 0.62f);
  EXPECT_FLOAT_EQ(MaterialFloatOf(*m_slider), 0.9f);
  // The radius was set on the template after the cloning, so the clone must still have the 0 it
  // was copied with.
  EXPECT_FLOAT_EQ(WidgetTests::MaterialFloat(*a, "u_radius"), 0.0f);
  // A texture given to one row stays that row's.
  a->GetProxy().GetMaterial()->SetTexture(0, VF::Texture::Create());
  // Slot 0 of the first clone now holds a new texture; the other clone and the template must still
  // point at the original object.
  EXPECT_EQ(b->GetProxy().GetMaterial()->GetTextures()[0].get(), texture.get());
  EXPECT_EQ(m_slider->GetProxy().GetMaterial()->GetTextures()[0].get(), texture.get());
}

// The picture of a list: the template's track and two clones below it at
// 0 and 62 %, each drawn filled up to its own value, as the numpy model of
// the slider program's fill says, pixel for pixel.
TEST_F(GuiSliderTest, ClonedTracksAreDrawnFilledToTheirOwnValues) {
  const float place[4] = {0.25f, 0.5f, 1.5f, 0.125f};
  Build(/*scrubbing=*/false, place, 0.125f);
  m_slider->SetRange(0.0f, 10.0f);
  m_slider->GetProxy().SetColor(glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
  // The first row is the template itself, at the top it was built with. The rows are 0.25 apart
  // and 0.125 high, so the tracks do not overlap and each can be judged alone.
  const struct {
    float top;
    float value;
  } rows[] = {{0.5f, 3.0f}, {0.75f, 0.0f}, {1.0f, 6.2f}};
  std::vector<Slider*> sliders{m_slider};
  for (int row = 1; row < 3; ++row) {
    std::unique_ptr<Element> clone = m_slider->Clone();
    clone->SetLayoutValue(LayoutSide::Top, LayoutUnit::Abs, rows[row].top);
    // The raw pointer is taken before the move below. It stays valid, as moving the unique_ptr
    // hands over the element without relocating it.
    sliders.push_back(dynamic_cast<Slider*>(clone.get()));
    ASSERT_NE(sliders.back(), nullptr);
    m_root->AddChild(std::move(clone));
  }
  // The clones were given a new top and a new parent, so they need a layout pass before they are
  // drawn in their own places.
  Update();
  // All values are set before the first draw. If the tracks shared a parameter, all three would be
  // drawn at the last value, 6.2.
  for (std::size_t row = 0; row < sliders.size(); ++row) sliders[row]->SetValue(rows[row].value);
  const LayoutInfo info = WidgetTests::CanvasInfo();
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  for (Slider* slider : sliders) slider->Draw(WidgetTests::CanvasToClip(), /*drawChildren=*/false);
  const std::vector<std::uint8_t> pixels = target.ReadAll();

  // Lives to the end of the test, because the script reads the picture from this directory while
  // it runs below.
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "pixels.rgba", std::string(pixels.begin(), pixels.end()));
  Json::Value request(Json::objectValue);
  request["pixels"] = (dir / "pixels.rgba").string();
  request["width"] = info.widthPixels;
  request["height"] = info.heightPixels;
  // The script gets the canvas extent in canvas units next to its pixel size, so it can map the
  // tracks to pixels by itself.
  request["halfWidth"] = info.aspect * info.halfHeight;
  request["halfHeight"] = info.halfHeight;
  for (const auto& row : rows) {
    Json::Value track(Json::objectValue);
    track["left"] = place[0];
    track["top"] = row.top;
    track["width"] = place[2];
    track["height"] = place[3];
    // The shader parameter is a fraction, so the value is divided by the range of 10 set above:
    // 0.3, 0 and 0.62.
    track["value"] = row.value / 10.0f;
    track["colour"] = 0.2;
    request["tracks"].append(track);
  }
  const Json::Value answer = TestSupport::RunScriptOracle("slider_fills.py", "", request);
  // Fatal, since the loop below indexes three answers; the whole answer is printed if the script
  // returned something else.
  ASSERT_EQ(answer["tracks"].size(), 3u) << answer;
  for (Json::ArrayIndex row = 0; row < 3; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const Json::Value& track = answer["tracks"][row];
    EXPECT_EQ(track["mismatched"].asInt(), 0) << track;
    // Compares the count of filled columns as well, so a wrong fill can be read off as a width and
    // not only as a number of bad pixels.
    EXPECT_EQ(track["filledColumns"], track["modelColumns"]) << track;
  }
  EXPECT_EQ(answer["outside"].asInt(), 0);
}

TEST_F(GuiSliderTest, TheLoaderHandsOverRangeStepActionAndArgument) {
  TestSupport::TempDir dir;
  {
    // The stream lives in its own block, so the file is flushed and closed before the loader opens
    // it.
    std::ofstream xml(dir.Path() / "sliders.xml");
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="plain" class="Slider" min="-2" max="6" increment="0.5" action="zoom" argument="x">
    <proxy shader="guiSlider" color="40,40,40,255"/>
    <position left.abs="0.25" top.abs="0.5" width.abs="1.5" height.abs="0.125"/>
    <element name="h" class="Static"><position left.abs="0" width.abs="0.125" top.abs="0" bottom.abs="0"/></element>
  </element>
  <element name="scrub" class="ScrubbingSlider" action="fine">
    <proxy shader="guiSlider"/>
    <position left.abs="0.25" top.abs="1.0" width.abs="1.5" height.abs="0.125"/>
    <element name="h2" class="Static"><position left.abs="0" width.abs="0.125" top.abs="0" bottom.abs="0"/></element>
  </element>
</body></gui>)";
  }
  // The path is split in two: the parent directory becomes a search path and the directory's own
  // name the GUI directory. For a directory /tmp/abc that is /tmp and "abc/", and LoadDOC then
  // needs only the file name.
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("sliders.xml");
  ASSERT_NE(root, nullptr);
  auto* plain = dynamic_cast<Slider*>(root->FindChild("plain"));
  auto* scrub = dynamic_cast<ScrubbingSlider*>(root->FindChild("scrub"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(scrub, nullptr);
  // A ScrubbingSlider is also a Slider, so the cast to Slider alone would not show that the plain
  // class was built.
  EXPECT_EQ(dynamic_cast<ScrubbingSlider*>(plain), nullptr);
  EXPECT_EQ(plain->GetMinimum(), -2.0f);
  EXPECT_EQ(plain->GetMaximum(), 6.0f);
  EXPECT_EQ(plain->GetAction(), "zoom");
  EXPECT_EQ(plain->GetArgument(), "x");
  // The increment is checked through its effect: one step from 1 has to give 1.5, inside the range
  // -2 to 6.
  plain->SetValue(1.0f);
  plain->StepUp();
  EXPECT_FLOAT_EQ(plain->GetValue(), 1.5f);
  // No "min" or "max": a zero range. Dragging and scrolling keep every
  // value finite.
  EXPECT_EQ(scrub->GetMinimum(), 0.0f);
  EXPECT_EQ(scrub->GetMaximum(), 0.0f);
  EXPECT_EQ(scrub->GetAction(), "fine");
  VF::EventManager manager;
  root->Subscribe(&manager, 1);
  // The layout has to be done before the scrubbing slider's centre is used as the pointer
  // position.
  root->Update(WidgetTests::CanvasInfo(), 0.016f, true);
  Events::GUIPointerMove move;
  move.x = scrub->m_centre.x;
  move.y = scrub->m_centre.y;
  manager.Emit(move, 1);
  Events::GUIPointerButton button;
  button.pressed = true;
  manager.Emit(button, 1);
  // Drags with the button held. With minimum and maximum equal, turning the value into a fraction
  // of the range by plain division would be 0 / 0, so the move, the release and the scroll all go
  // through this case.
  move.x += 0.3f;
  manager.Emit(move, 1);
  button.pressed = false;
  manager.Emit(button, 1);
  Events::GUIScroll scroll;
  scroll.amount = 1.0f;
  scroll.pointerBound = true;
  manager.Emit(scroll, 1);
  // Runs the layout again, so that a NaN in the handle's left value would reach its centre, which
  // is checked too.
  root->Update(WidgetTests::CanvasInfo(), 0.016f, true);
  EXPECT_EQ(scrub->GetValue(), 0.0f);
  EXPECT_TRUE(std::isfinite(scrub->m_children[0]->m_layout[0].value));
  EXPECT_TRUE(std::isfinite(scrub->m_children[0]->m_centre.x));
  // The manager is declared after the root and so destroyed before it; the elements leave it here
  // while both exist.
  root->Unsubscribe();
}

// Uses no fixture, as copying needs neither a canvas nor a material.
TEST(GuiSliderCopy, CloneKeepsTheClassAndTheSettingsButNotTheSubscription) {
  Slider slider;
  slider.Init("s", nullptr);
  slider.SetRange(1.0f, 3.0f);
  slider.SetIncrement(0.5f);
  slider.SetAction("a");
  slider.SetValue(2.0f);
  slider.AddChild(std::make_unique<Element>());
  VF::EventManager manager;
  slider.Subscribe(&manager, 1);
  std::unique_ptr<Element> copy = slider.Clone();
  auto* clone = dynamic_cast<Slider*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetValue(), 2.0f);
  EXPECT_EQ(clone->GetMaximum(), 3.0f);
  EXPECT_EQ(clone->GetAction(), "a");
  EXPECT_EQ(clone->m_children.size(), 1u);
  // One receiver is the original alone; a clone that had copied the subscription would make it
  // two.
  EXPECT_EQ(manager.GetChannel<Events::GUIPointerMove>().Receivers().size(), 1u);
  ScrubbingSlider scrubbing;
  // The temporary copy lives until the end of the full expression, long enough for the cast to be
  // tested.
  EXPECT_NE(dynamic_cast<ScrubbingSlider*>(scrubbing.Clone().get()), nullptr);
  slider.Unsubscribe();
}

}  // namespace

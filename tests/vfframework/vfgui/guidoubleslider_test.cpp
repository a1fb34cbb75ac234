// The double sliders against scripts/doubleslider_model.py, a model written
// from the widget's rules alone: tables of pointer moves, presses, releases,
// scroll events and setter calls, each followed by the model's values,
// "u_valueA"/"u_valueB", handle positions and widths, drag state and
// emitted actions. Then the loader's attributes and the drawn range.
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
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::GUI::DoubleScrubbingSlider;
using VF::GUI::DoubleSlider;
using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
namespace Events = VF::BasicEvents;

using WidgetTests::Near;

// Plays one model case at a time: Build mounts a new slider, RunStep applies an input or setter
// call, and ExpectState compares the slider, its material and its handles with the model's answer
// for that step.
class GuiDoubleSliderTest : public WidgetTests::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this test the
    // code below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    m_material = LoadMaterial("guiDoubleSlider", "doubleSliderTest");
    // ExpectState reads both uniforms by name, so a material lacking one is reported here instead
    // of at every step.
    ASSERT_NE(m_material->FindParameter("u_valueA"), nullptr);
    ASSERT_NE(m_material->FindParameter("u_valueB"), nullptr);
  }

  void Build(bool scrubbing, const float place[4], float lowerWidth, float upperWidth) {
    // Both kinds are held as a DoubleSlider, so all steps and checks work on either through the
    // same calls.
    std::unique_ptr<DoubleSlider> slider =
        scrubbing ? std::make_unique<DoubleScrubbingSlider>() : std::make_unique<DoubleSlider>();
    slider->Init("double", nullptr);
    // The order matters: child 0 is taken as the lower handle and child 1 as the upper one, here
    // as well as in HandleLeft and HandleAspect.
    slider->AddChild(WidgetTests::MakeHandle("lower", lowerWidth));
    slider->AddChild(WidgetTests::MakeHandle("upper", upperWidth));
    // Mount takes over the slider and returns a plain pointer to it. Each Build replaces m_slider,
    // so a pointer kept from an earlier case must not be used.
    m_slider = Mount(std::move(slider), place, m_material);
    Update();
  }

  float Uniform(const char* name) const { return WidgetTests::MaterialFloat(*m_slider, name); }
  // Reads the layout value that the slider writes to move its handle, not the position laid out
  // from it. Index 0 is the left entry and index 4 the constAspect entry; j is 0 for the lower
  // handle and 1 for the upper.
  float HandleLeft(int j) const { return m_slider->m_children[j]->m_layout[0].value; }
  float HandleAspect(int j) const { return m_slider->m_children[j]->m_layout[4].value; }

  void RunStep(const Json::Value& step) {
    // Pointer and scroll steps are handled by the shared base, which returns true for them. What
    // is left must be a call on the slider.
    if (RunEventStep(step)) return;
    const std::string op = step["op"].asString();
    if (op == "setLower") {
      m_slider->SetLowerValue(step["value"].asFloat());
    } else if (op == "setUpper") {
      m_slider->SetUpperValue(step["value"].asFloat());
    } else if (op == "stepLowerUp") {
      m_slider->StepLowerUp();
    } else if (op == "stepLowerDown") {
      m_slider->StepLowerDown();
    } else if (op == "stepUpperUp") {
      m_slider->StepUpperUp();
    } else if (op == "stepUpperDown") {
      m_slider->StepUpperDown();
    } else if (op == "setActive") {
      m_slider->SetActive(step["active"].asBool());
    } else {
      // An operation that the model knows and this function does not fails the test, where
      // skipping it would blame the wrong state on the slider. FAIL returns from this function
      // only.
      FAIL() << "unknown op " << op;
    }
  }

  void ExpectState(const Json::Value& expect) {
    // The model's numbers are doubles and the slider's are floats, so they are compared with the
    // tolerance in Near. EXPECT_PRED2 prints both values on failure.
    EXPECT_PRED2(Near, m_slider->GetLowerValue(), expect["lower"].asDouble()) << "lower";
    EXPECT_PRED2(Near, m_slider->GetUpperValue(), expect["upper"].asDouble()) << "upper";
    EXPECT_PRED2(Near, Uniform("u_valueA"), expect["uA"].asDouble()) << "u_valueA";
    EXPECT_PRED2(Near, Uniform("u_valueB"), expect["uB"].asDouble()) << "u_valueB";
    EXPECT_PRED2(Near, HandleLeft(0), expect["handleA"].asDouble()) << "lower handle";
    EXPECT_PRED2(Near, HandleLeft(1), expect["handleB"].asDouble()) << "upper handle";
    EXPECT_PRED2(Near, HandleAspect(0), expect["aspectA"].asDouble()) << "lower constAspect";
    EXPECT_PRED2(Near, HandleAspect(1), expect["aspectB"].asDouble()) << "upper constAspect";
    // The model lists the drag flags in the order lower, upper, range.
    EXPECT_EQ(m_slider->IsDraggingLower(), expect["dragging"][0].asBool());
    EXPECT_EQ(m_slider->IsDraggingUpper(), expect["dragging"][1].asBool());
    EXPECT_EQ(m_slider->IsDraggingRange(), expect["dragging"][2].asBool());
    EXPECT_EQ(m_slider->m_pressed, expect["pressed"].asBool());
    // Checked separately so that a division by zero, say for an empty range, is named as such and
    // not shown as a mere mismatch.
    for (float v : {m_slider->GetLowerValue(), m_slider->GetUpperValue(), Uniform("u_valueA"), Uniform("u_valueB"),
                    HandleLeft(0), HandleLeft(1)}) {
      EXPECT_TRUE(std::isfinite(v)) << "no NaN or infinity reaches a value, uniform or layout value";
    }
    EXPECT_TRUE(m_recorder->hovers.empty()) << "the double slider sends no hover events";
    // The actions must match the list that the model gives for this step.
    WidgetTests::ExpectActions(m_recorder->actions, expect["events"]);
  }

  VF::MaterialPtr m_material;
  DoubleSlider* m_slider = nullptr;
};

TEST_F(GuiDoubleSliderTest, EveryStepAgreesWithTheModel) {
  // The three callbacks set up a case, apply one step and check the state after it. The captures
  // are by reference, so they use whatever slider the latest Build mounted.
  PlayModelCases(
      "doubleslider_model.py",
      [&](const Json::Value& c) {
        // The model supplies the placement and the handle widths too, because the expected handle
        // positions depend on them.
        const float place[4] = {c["slider"][0].asFloat(), c["slider"][1].asFloat(), c["slider"][2].asFloat(),
                                c["slider"][3].asFloat()};
        Build(c["scrubbing"].asBool(), place, c["handleWidths"][0].asFloat(), c["handleWidths"][1].asFloat());
        m_slider->SetRange(c["min"].asFloat(), c["max"].asFloat());
        // "Min" in the setter names refers to the lower value and "Max" to the upper one;
        // increment and decrement are separate for each, which makes four step sizes.
        m_slider->SetMinIncrement(c["steps_"]["lowerInc"].asFloat());
        m_slider->SetMinDecrement(c["steps_"]["lowerDec"].asFloat());
        m_slider->SetMaxIncrement(c["steps_"]["upperInc"].asFloat());
        m_slider->SetMaxDecrement(c["steps_"]["upperDec"].asFloat());
        m_slider->SetAction(c["action"].asString());
        m_slider->SetArgument(c["argument"].asString());
      },
      [&](const Json::Value& step) { RunStep(step); }, [&](const Json::Value& expect) { ExpectState(expect); });
}

TEST_F(GuiDoubleSliderTest, TheDrawnTrackIsFilledBetweenTheValues) {
  const float place[4] = {0.25f, 0.5f, 1.5f, 0.25f};
  Build(/*scrubbing=*/false, place, 0.125f, 0.125f);
  // With the range 0 to 10, the values 2.5 and 7.5 lie at 0.25 and 0.75 of the track, the
  // fractions expected at the end.
  m_slider->SetRange(0.0f, 10.0f);
  m_slider->SetLowerValue(2.5f);
  m_slider->SetUpperValue(7.5f);
  m_slider->GetProxy().SetColor(glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
  Update();
  const LayoutInfo info = WidgetTests::CanvasInfo();
  TestSupport::PixelTarget target(info.widthPixels, info.heightPixels);
  target.Clear();
  // The handles are left out, since they would cover the very ends of the filled part that are
  // being measured.
  m_slider->Draw(WidgetTests::CanvasToClip(), /*drawChildren=*/false);
  const WidgetTests::TrackPixels track = WidgetTests::TrackPixelsOf(*m_slider);
  // Reads a single row of pixels across the whole target and finds where its light part starts and
  // ends.
  const auto [firstLight, endLight] = WidgetTests::LightSpan(target.Read(0, track.row, info.widthPixels, 1));
  // The tolerance of 1.5 pixels leaves room for an edge that falls between two pixels.
  EXPECT_NEAR(firstLight, track.left + 0.25f * track.width, 1.5f);
  EXPECT_NEAR(endLight, track.left + 0.75f * track.width, 1.5f);
}

TEST_F(GuiDoubleSliderTest, TheLoaderHandsOverRangeStepsActionAndArgument) {
  TestSupport::TempDir dir;
  {
    // The stream closes with its block, so the file is complete before it is loaded.
    std::ofstream xml(dir.Path() / "doubles.xml");
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="plain" class="DoubleSlider" min="0" max="10" minDecrement="0.5" action="window" argument="w">
    <proxy shader="guiDoubleSlider" color="40,40,40,255"/>
    <position left.abs="0.25" top.abs="0.5" width.abs="2" height.abs="0.125"/>
    <element name="lo" class="Static"><position left.abs="0" width.abs="0.1" top.abs="0" bottom.abs="0"/></element>
    <element name="hi" class="Static"><position left.abs="0" width.abs="0.1" top.abs="0" bottom.abs="0"/></element>
  </element>
  <element name="scrub" class="DoubleScrubbingSlider" min="-1" max="1" minIncrement="0.2" maxIncrement="0.3"
           maxDecrement="0.4" action="fine">
    <proxy shader="guiDoubleSlider"/>
    <position left.abs="0.25" top.abs="1.0" width.abs="2" height.abs="0.125"/>
    <element name="lo2" class="Static"><position left.abs="0" width.abs="0.1" top.abs="0" bottom.abs="0"/></element>
    <element name="hi2" class="Static"><position left.abs="0" width.abs="0.1" top.abs="0" bottom.abs="0"/></element>
  </element>
</body></gui>)";
  }
  // The file is looked up through the parent folder as search path plus the folder's own name as
  // GUI directory.
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("doubles.xml");
  ASSERT_NE(root, nullptr);
  auto* plain = dynamic_cast<DoubleSlider*>(root->FindChild("plain"));
  auto* scrub = dynamic_cast<DoubleScrubbingSlider*>(root->FindChild("scrub"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(scrub, nullptr);
  // The scrubbing slider is a DoubleSlider too, so the first cast alone would not show that
  // "plain" is of the plain class.
  EXPECT_EQ(dynamic_cast<DoubleScrubbingSlider*>(plain), nullptr);
  EXPECT_EQ(plain->GetAction(), "window");
  EXPECT_EQ(plain->GetArgument(), "w");
  EXPECT_EQ(scrub->GetAction(), "fine");
  // The steps show through the step operations: "minDecrement" alone moves
  // the lower value down by 0.5 and up by 1 % of the range.
  plain->SetLowerValue(2.0f);
  // 2.0 less the given 0.5 is 1.5. The step up has no attribute and falls back to 1 % of the range
  // 0 to 10, so 1.5 plus 0.1 gives 1.6.
  plain->StepLowerDown();
  EXPECT_FLOAT_EQ(plain->GetLowerValue(), 1.5f);
  plain->StepLowerUp();
  EXPECT_FLOAT_EQ(plain->GetLowerValue(), 1.6f);
  scrub->SetLowerValue(0.0f);
  scrub->SetUpperValue(0.0f);
  // The lower value rises to 0.2 while the upper one is still 0. The upper then steps from 0 to
  // 0.3, so it was not pushed along to 0.2 before.
  scrub->StepLowerUp();
  scrub->StepUpperUp();
  EXPECT_FLOAT_EQ(scrub->GetLowerValue(), 0.2f);
  EXPECT_FLOAT_EQ(scrub->GetUpperValue(), 0.3f);
  // 0.3 less 0.4 is -0.1, below the lower value of 0.2. The steps let the two values cross and
  // leave the other one alone: the lower still starts from 0.2 in the next step and ends at 0.18.
  scrub->StepUpperDown();
  // The subtraction nearly cancels, so the rounding error is large compared with the result; a
  // fixed tolerance is used in place of EXPECT_FLOAT_EQ.
  EXPECT_NEAR(scrub->GetUpperValue(), -0.1f, 1e-6f);
  scrub->StepLowerDown();  // minDecrement absent: 1 % of 2
  EXPECT_NEAR(scrub->GetLowerValue(), 0.18f, 1e-6f);
  // A clone keeps its settings.
  std::unique_ptr<Element> copy = scrub->Clone();
  // Clone returns an Element, and the cast shows that the derived class was kept.
  auto* cloned = dynamic_cast<DoubleScrubbingSlider*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->GetAction(), "fine");
  // The values were changed by the steps above to 0.18 and -0.1, so a clone that started again
  // from defaults or from the XML would differ.
  EXPECT_FLOAT_EQ(cloned->GetLowerValue(), scrub->GetLowerValue());
  EXPECT_FLOAT_EQ(cloned->GetUpperValue(), scrub->GetUpperValue());
}

}  // namespace

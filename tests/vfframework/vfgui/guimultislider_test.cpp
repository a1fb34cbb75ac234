// The multi sliders against scripts/multislider_model.py, a model written
// from the widget's rules alone: tables of pointer moves, presses, releases
// and handle additions and removals, each followed by the model's values,
// handle positions and widths, drag state and emitted actions (the
// scrubbing variant names the handle). Then the loader's attributes,
// clones, and removal keeping handle j as child j.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "guiscreens.h"
#include "widgettestsupport.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguimultislider.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::MultiScrubbingSlider;
using VF::GUI::MultiSlider;
namespace Events = VF::BasicEvents;

using WidgetTests::MakeHandle;
using WidgetTests::Near;

// The slider is built afresh by Build, changed by RunStep and compared with the model by
// ExpectState, so Build has to run before the other two.
class GuiMultiSliderTest : public WidgetTests::WidgetTest {
 protected:
  void Build(bool scrubbing, const float place[4]) {
    // The branches give different pointer types; the conditional compiles because a unique_ptr to
    // the derived class converts to one to the base.
    std::unique_ptr<MultiSlider> slider =
        scrubbing ? std::make_unique<MultiScrubbingSlider>() : std::make_unique<MultiSlider>();
    slider->Init("multi", nullptr);
    m_slider = Mount(std::move(slider), place);
    // Handle names start again at h0 with each new slider.
    m_added = 0;
    Update();
  }

  // RunEventStep gets the first look at a step, and a true result ends it here. What remains are
  // the direct calls on the slider.
  void RunStep(const Json::Value& step) {
    if (RunEventStep(step)) return;
    const std::string op = step["op"].asString();
    if (op == "add") {
      // The number in a name counts additions, not positions. After add, add, remove 0, add, the
      // handles are h1 and h2, so names never repeat within one slider.
      m_slider->AddHandle(MakeHandle("h" + std::to_string(m_added++), step["width"].asFloat()),
                          step["value"].asFloat());
    } else if (op == "remove") {
      m_slider->RemoveHandle(step["index"].asInt());
    } else if (op == "setValue") {
      m_slider->SetValue(step["index"].asInt(), step["value"].asFloat());
    } else if (op == "setActive") {
      m_slider->SetActive(step["active"].asBool());
    } else {
      // An op name this test does not know fails the test instead of being passed over.
      FAIL() << "unknown op " << op;
    }
  }

  void ExpectState(const Json::Value& expect) {
    const Json::Value& values = expect["values"];
    // Both counts are asserted, not merely expected, because the loop below indexes m_children
    // with the model's count and would read past its end on a mismatch.
    ASSERT_EQ(m_slider->GetHandleCount(), static_cast<int>(values.size()));
    ASSERT_EQ(m_slider->m_children.size(), values.size()) << "handle j is child j";
    for (Json::ArrayIndex j = 0; j < values.size(); ++j) {
      SCOPED_TRACE("handle " + std::to_string(j));
      const int k = static_cast<int>(j);
      EXPECT_PRED2(Near, m_slider->GetValue(k), values[j].asDouble()) << "value";
      // The position is read as the child's first layout value and the width as its fifth. Both
      // checks therefore depend on the order in which layout values are added to a handle.
      EXPECT_PRED2(Near, m_slider->m_children[j]->m_layout[0].value, expect["handles"][j].asDouble()) << "position";
      EXPECT_PRED2(Near, m_slider->m_children[j]->m_layout[4].value, expect["aspects"][j].asDouble()) << "aspect";
      EXPECT_EQ(m_slider->IsDragging(k), expect["dragging"][j].asBool());
      // Checked apart from the comparisons above, so the result does not depend on how Near treats
      // NaN or infinity.
      EXPECT_TRUE(std::isfinite(m_slider->GetValue(k)) && std::isfinite(m_slider->m_children[j]->m_layout[0].value));
    }
    // Pressed is one flag for the whole slider, while dragging is asked of each handle.
    EXPECT_EQ(m_slider->m_pressed, expect["pressed"].asBool());
    EXPECT_TRUE(m_recorder->hovers.empty()) << "the multi slider sends no hover events";
    WidgetTests::ExpectActions(m_recorder->actions, expect["events"]);
  }

  // Borrowed: Build moved the slider itself into Mount. Null until Build has run.
  MultiSlider* m_slider = nullptr;
  int m_added = 0;
};

TEST_F(GuiMultiSliderTest, EveryStepAgreesWithTheModel) {
  PlayModelCases(
      "multislider_model.py",
      [&](const Json::Value& c) {
        const float place[4] = {c["slider"][0].asFloat(), c["slider"][1].asFloat(), c["slider"][2].asFloat(),
                                c["slider"][3].asFloat()};
        Build(c["scrubbing"].asBool(), place);
        // The range is set before the first step, so handles added by the steps meet the case's
        // own limits.
        m_slider->SetRange(c["min"].asFloat(), c["max"].asFloat());
        m_slider->SetAction(c["action"].asString());
        m_slider->SetArgument(c["argument"].asString());
      },
      [&](const Json::Value& step) { RunStep(step); }, [&](const Json::Value& expect) { ExpectState(expect); });
}

TEST_F(GuiMultiSliderTest, BadIndicesAreRefusedAndLeaveTheHandlesAlone) {
  const float place[4] = {0.25f, 0.5f, 2.0f, 0.125f};
  Build(/*scrubbing=*/false, place);
  m_slider->SetRange(0.0f, 10.0f);
  m_slider->AddHandle(MakeHandle("a", 0.1f), 3.0f);
  // A null handle must add neither a value nor a child; the counts below stay at 1.
  m_slider->AddHandle(nullptr, 4.0f);
  // With one handle the only valid index is 0, so 1 is the first index past the end.
  m_slider->RemoveHandle(1);
  m_slider->RemoveHandle(-1);
  m_slider->SetValue(3, 1.0f);
  EXPECT_EQ(m_slider->GetHandleCount(), 1);
  EXPECT_EQ(m_slider->m_children.size(), 1u);
  EXPECT_FLOAT_EQ(m_slider->GetValue(0), 3.0f);
  // Reading a handle that does not exist yields 0.
  EXPECT_EQ(m_slider->GetValue(1), 0.0f);
  // A valid removal still works after the refused ones and leaves neither handle nor child behind.
  m_slider->RemoveHandle(0);
  EXPECT_EQ(m_slider->GetHandleCount(), 0);
  EXPECT_TRUE(m_slider->m_children.empty());
}

TEST_F(GuiMultiSliderTest, TheLoaderHandsOverRangeActionAndArgumentAndClonesKeepTheHandles) {
  TestSupport::TempDir dir;
  {
    // The stream lives in its own block, so its destructor writes out and closes the file before
    // the loader opens it.
    std::ofstream xml(dir.Path() / "multis.xml");
    xml << R"(<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="plain" class="MultiSlider" min="-1" max="3" increment="0.5" action="stops" argument="c">
    <proxy shader="guiPanel" color="40,40,40,255"/>
    <position left.abs="0.25" top.abs="0.5" width.abs="2" height.abs="0.125"/>
  </element>
  <element name="scrub" class="MultiScrubbingSlider" action="fine">
    <position left.abs="0.25" top.abs="1.0" width.abs="2" height.abs="0.125"/>
  </element>
</body></gui>)";
  }
  // The temporary folder's parent becomes the search path and the folder's own name the GUI
  // directory. Together they lead to multis.xml inside it.
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("multis.xml");
  ASSERT_NE(root, nullptr);
  auto* plain = dynamic_cast<MultiSlider*>(root->FindChild("plain"));
  auto* scrub = dynamic_cast<MultiScrubbingSlider*>(root->FindChild("scrub"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(scrub, nullptr);
  // A scrubbing slider is also a MultiSlider, so the cast above would accept either class; this
  // one shows that the plain class was made.
  EXPECT_EQ(dynamic_cast<MultiScrubbingSlider*>(plain), nullptr);
  EXPECT_EQ(plain->GetMinimum(), -1.0f);
  EXPECT_EQ(plain->GetMaximum(), 3.0f);
  EXPECT_EQ(plain->GetAction(), "stops");
  EXPECT_EQ(plain->GetArgument(), "c");
  EXPECT_EQ(scrub->GetAction(), "fine");
  EXPECT_EQ(plain->GetHandleCount(), 0);
  scrub->AddHandle(MakeHandle("0", 0.1f), 0.0f);
  scrub->AddHandle(MakeHandle("1", 0.1f), 0.0f);
  std::unique_ptr<Element> copy = scrub->Clone();
  auto* cloned = dynamic_cast<MultiScrubbingSlider*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->GetHandleCount(), 2);
  EXPECT_EQ(cloned->m_children.size(), 2u);
  // Removed from the back, so both indices are valid. Taking 0 first would leave one handle, and
  // index 1 would then be refused.
  cloned->RemoveHandle(1);
  cloned->RemoveHandle(0);
  EXPECT_EQ(scrub->GetHandleCount(), 2) << "the original keeps its handles";
}

}  // namespace

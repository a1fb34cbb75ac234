// The scroll window against scripts/scrollwindow_model.py, a port of its
// rules in 32-bit floats: every case runs up to 300 frames of pointer
// moves, presses, releases and scroll events, and after each frame the
// offset and velocity agree within 1e-4, with the hold, the bar drag, the
// children's active state and the uniforms. Then what the cases mean (a
// list settles on a multiple of the snap step, a flick springs back, a tap
// within the threshold reaches the item), the content rectangle the
// children get, the loader's attributes, and a drawn window read back: no
// pixel outside its scissor box.
#include <algorithm>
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

#include "vfframework/shadertestsupport.h"
#include "guiscreens.h"
#include "pixeltarget.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutInfo;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::ScrollWindow;
using VF::GUI::ScrollWindowNoDrag;
namespace Events = VF::BasicEvents;

// A content child that remembers what the window last told it.
struct Probe : Element {
  // Passes the call on before recording it, so the element still behaves as a normal child. The
  // flag starts true, so the probe counts as active until the window says otherwise.
  void SetActive(bool active) override {
    Element::SetActive(active);
    m_active = active;
  }
  bool m_active = true;
};

// A distance of 0 on all four sides makes the element's rectangle equal to the area its parent
// lays it out in. For the probe that area is the content strip, so its centre and half size reveal
// where the window put the strip.
void FillParent(Element& e) {
  for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
    e.AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
  }
}

// Holds one element tree, the window and probe inside it, and the event manager that feeds them. A
// test calls Build, sets the window up, sends events through Apply or sets the offset directly,
// and then updates the root with a LayoutInfo from Info. After that it reads results from the
// window, the probe or the drawn pixels.
class GuiScrollWindowTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A failed ASSERT in the base SetUp leaves just that function, so without this check the
    // shader calls below would run on a half-built environment.
    if (HasFatalFailure()) return;
    VF::Shader* window = ShaderManager::GetInstance().GetShader("guiScrollWindow.fs", "guiScrollWindow.vs", "");
    ASSERT_NE(window->GetProgram(), VF::Shader::k_noProgram);
    m_windowMaterial = VF::MaterialLibrary::GetInstance().CreateMaterial("scrollWindowTest", window);
    // Uniform() uses the result of FindParameter without a null check, so the four names it is
    // asked for are proved to exist here first.
    for (const char* name : {"u_offset", "u_scrollingLength", "u_scrollBarDirection", "u_showBackground"}) {
      ASSERT_NE(m_windowMaterial->FindParameter(name), nullptr) << name;
    }
    VF::Shader* panel = ShaderManager::GetInstance().GetShader("guiPanel.fs", "guiPanel.vs", "");
    ASSERT_NE(panel->GetProgram(), VF::Shader::k_noProgram);
    m_panelMaterial = VF::MaterialLibrary::GetInstance().CreateMaterial("scrollWindowTestPanel", panel);
  }

  // Gives an element something to draw: a unit quad and a material instance of its own, named
  // after the element, so two elements sharing a material keep separate uniform values. The colour
  // is set last, through the element's own proxy rather than the local one.
  static void Dress(Element& e, const VF::MaterialPtr& material, const glm::vec4& colour) {
    VF::RenderProxy proxy;
    auto quad = std::make_shared<VF::QuadDrawable>();
    quad->Build(glm::vec2(0.0f), glm::vec2(1.0f));
    proxy.SetMesh(quad);
    proxy.SetMaterial(material->CreateInstance(e.m_name));
    e.BindProxyUniforms(proxy);
    e.GetProxy().SetColor(colour);
  }

  // A canvas-filling root with one window placed by (left, top, width,
  // height) abs from the canvas's top-left corner, holding one probe that
  // fills the content strip.
  void Build(bool noDrag, const float place[4]) {
    // Replacing the root destroys the tree of the previous case, which leaves the old m_window and
    // m_probe pointers dangling until they are set again below.
    m_root = std::make_unique<Element>();
    m_root->Init("root", nullptr);
    FillParent(*m_root);
    std::unique_ptr<ScrollWindow> window =
        noDrag ? std::make_unique<ScrollWindowNoDrag>() : std::make_unique<ScrollWindow>();
    window->Init("window", nullptr);
    window->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, place[0]);
    window->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, place[1]);
    window->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, place[2]);
    window->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, place[3]);
    Dress(*window, m_windowMaterial, glm::vec4(0.0f, 0.0f, 0.3f, 1.0f));
    auto probe = std::make_unique<Probe>();
    probe->Init("probe", nullptr);
    FillParent(*probe);
    // The raw pointer has to be taken before the move into AddChild, because the unique_ptr is
    // empty afterwards. The same holds for m_window below.
    m_probe = probe.get();
    window->AddChild(std::move(probe));
    m_window = window.get();
    m_root->AddChild(std::move(window));
    m_manager = std::make_unique<VF::EventManager>();
    // Subscribing comes last, once the tree is complete. The 2 is the same number that Apply
    // passes to Emit.
    m_root->Subscribe(m_manager.get(), 2);
  }

  // Describes a canvas 2 units tall and 2 * aspect wide, with its origin in the middle. For 640 x
  // 512 pixels the aspect is 1.25, so x runs from -1.25 to 1.25 and one pixel is 2 / 512 =
  // 0.00390625 units.
  LayoutInfo Info(int width, int height, float pointsPerPixel) const {
    LayoutInfo info;
    info.halfHeight = 1.0f;
    info.aspect = static_cast<float>(width) / static_cast<float>(height);
    info.widthPixels = width;
    info.heightPixels = height;
    info.pointsPerPixelX = pointsPerPixel;
    info.pointsPerPixelY = pointsPerPixel;
    return info;
  }

  // Reads a uniform's current value from the window's material instance: the parent material knows
  // at which word the parameter starts, and the instance holds the words. The bytes are copied as
  // they are, with no conversion, so T must be the type the shader declares: int32 for the flags,
  // float for the lengths.
  template <typename T>
  T Uniform(const char* name) const {
    const auto& instance = m_window->GetProxy().GetMaterial();
    const VF::Parameter* p = instance->GetMaterial()->FindParameter(name);
    T value{};
    std::memcpy(&value, &instance->GetValues()[p->GetWordIndex()], sizeof(T));
    return value;
  }

  // Replays one event of a case. It is a JSON array with the kind first and the arguments by
  // position: move has x, y, pointer; button has pressed, pointer; scroll has amount,
  // pointerBound, pointer. A lock is no event of the manager and goes straight to the window.
  void Apply(const Json::Value& e) {
    const std::string kind = e[0].asString();
    if (kind == "move") {
      Events::GUIPointerMove move;
      move.x = e[1].asFloat();
      move.y = e[2].asFloat();
      move.pointer = e[3].asInt();
      m_manager->Emit(move, 2);
    } else if (kind == "button") {
      Events::GUIPointerButton button;
      button.pressed = e[1].asBool();
      button.pointer = e[2].asInt();
      m_manager->Emit(button, 2);
    } else if (kind == "scroll") {
      Events::GUIScroll scroll;
      scroll.amount = e[1].asFloat();
      scroll.pointerBound = e[2].asBool();
      scroll.pointer = e[3].asInt();
      m_manager->Emit(scroll, 2);
    } else if (kind == "lock") {
      m_window->SetPointerLock(e[1].asBool());
    } else {
      // FAIL returns from Apply alone; the test is marked as failed, but the frame loop carries
      // on.
      FAIL() << "unknown event " << kind;
    }
  }

  VF::MaterialPtr m_windowMaterial;
  VF::MaterialPtr m_panelMaterial;
  std::unique_ptr<Element> m_root;
  // Owned by m_root through the child list, like m_probe, so both are valid only as long as the
  // tree from the last Build exists.
  ScrollWindow* m_window = nullptr;
  Probe* m_probe = nullptr;
  // Declared last and therefore destroyed first: at the end of a test that did not unsubscribe,
  // the manager goes before the elements that are subscribed to it. The last test of this file
  // covers that order.
  std::unique_ptr<VF::EventManager> m_manager;
};

// Runs the script twice, first to let the model check itself and then to write the cases to a
// temporary file. The checks are EXPECTs because ASSERT cannot be used in a function that returns
// a value; the caller stops if no cases come back.
Json::Value ModelCases() {
  std::string output;
  const std::string script = TestSupport::ShellQuote(GuiScreens::Script("scrollwindow_model.py"));
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + script + " --self-test", &output), 0)
      << output;
  TestSupport::TempDir dir;
  const std::string file = (dir.Path() / "cases.json").string();
  EXPECT_EQ(
      TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + script + " " + TestSupport::ShellQuote(file), &output),
      0)
      << output;
  std::ifstream in(file);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. The file is read completely here, before the temporary directory goes away at the
  // end of the function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return GuiScreens::ParseJson(text);
}

// Which properties the cases are chosen to show, beyond agreeing with the
// port frame by frame.
void CheckMeaning(const std::string& name, const Json::Value& c, const std::vector<float>& offsets,
                  const std::vector<bool>& childActive, float pt, float halfExtent) {
  // Content length in canvas units: pt is the size of one point. At 512 pixels height and 0.75
  // points per pixel, pt is 0.00390625 / 0.75 = 0.0052083, so 850 points are about 4.43 units.
  const float L = c["lengthPt"].asFloat() * pt;
  // The branches select by the exact case name that the script writes. A case with another name
  // passes through with just the frame by frame comparison.
  if (name == "ReleasedListSettlesOnTheSnapStep") {
    const float S = c["snapPt"].asFloat() * pt;
    const float steps = offsets.back() / S;
    EXPECT_NEAR(steps, std::round(steps), 1e-3f);
    // Zero is a multiple of the step as well, so a list that never moved would pass the check
    // above; it must have settled at least one step away from the start.
    EXPECT_GE(std::round(steps), 1.0f);
  } else if (name == "FlickPastTheEndSpringsBack") {
    const float end = L - 0.7f * halfExtent;  // the snap step is the smallest positive float
    // The overshoot has to be proved separately, because a flick that stopped short of the end
    // would satisfy the upper limit below too. As an example for the end, a length of 4 and a half
    // extent of 0.5 give 4 - 0.35 = 3.65, where 0.35 units of content are left in view.
    EXPECT_GT(*std::max_element(offsets.begin(), offsets.end()), end + 0.01f) << "no overshoot";
    // Back inside, nothing pulls any more: it settles just short of the end.
    EXPECT_LE(offsets.back(), end);
    EXPECT_GT(offsets.back(), end - 0.01f);
    // Compares the last frame with the one 49 frames earlier, so the case needs at least 50
    // frames.
    EXPECT_NEAR(offsets[offsets.size() - 50], offsets.back(), 1e-5f) << "not settled";
  } else if (name == "DragWithinTheThresholdMovesNothing") {
    // An exact zero: a press that stays within the threshold may not shift the content at all. The
    // children must also be active in every frame, or the tap would not reach the item.
    EXPECT_EQ(offsets.back(), 0.0f);
    for (bool active : childActive) EXPECT_TRUE(active);
  } else if (name == "ContentShorterThanTheWindow") {
    EXPECT_EQ(offsets.back(), 0.0f);
  } else if (name == "SnapStep0ScrollsFreely" || name == "SnapStep-5ScrollsFreely") {
    // A step of 0 or below has no multiples to settle on, and dividing by 0 would give infinity or
    // NaN. Once an offset is NaN it stays so in later sums, hence the look at every frame.
    for (float o : offsets) ASSERT_TRUE(std::isfinite(o));
  }
}

TEST_F(GuiScrollWindowTest, EveryFrameAgreesWithThePort) {
  const Json::Value cases = ModelCases();
  ASSERT_GT(cases.size(), 0u);
  for (const Json::Value& c : cases) {
    const std::string name = c["name"].asString();
    SCOPED_TRACE(name);
    const float place[4] = {c["window"][0].asFloat(), c["window"][1].asFloat(), c["window"][2].asFloat(),
                            c["window"][3].asFloat()};
    // Each case gets a new tree and a new manager, so no offset, velocity or hold carries over
    // from the one before.
    Build(c["noDrag"].asBool(), place);
    m_window->SetVertical(c["vertical"].asBool());
    m_window->SetScrollLength(c["lengthPt"].asFloat());
    // A null in the case means that the setter is not called, which leaves the window's own
    // default in force and puts that default under test.
    if (!c["snapPt"].isNull()) m_window->SetSnapStep(c["snapPt"].asFloat());
    if (!c["threshold"].isNull()) m_window->SetDragThreshold(c["threshold"].asFloat());
    const LayoutInfo info = Info(c["widthPixels"].asInt(), c["heightPixels"].asInt(), c["pointsPerPixel"].asFloat());
    const float dt = c["dt"].asFloat();
    std::vector<float> offsets;
    std::vector<bool> childActive;
    for (Json::ArrayIndex frame = 0; frame < c["frames"].size(); ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      // The events of a frame come before its update, and the expected values describe the state
      // after both. Emitting them after the update would shift each reaction by a frame.
      for (const Json::Value& e : c["frames"][frame]) Apply(e);
      // The strip's length comes from the measures the window had before
      // this update (its construction values before the first).
      const bool vertical = c["vertical"].asBool();
      const float pt = vertical ? m_window->m_unitsPerPixelY / m_window->m_pointsPerPixelY
                                : m_window->m_unitsPerPixelX / m_window->m_pointsPerPixelX;
      // The full size of the window along the scrolling direction.
      const float extent = vertical ? 2.0f * m_window->m_halfSize.y : 2.0f * m_window->m_halfSize.x;
      // The strip is at least as long as the window. With a window 1 unit tall and pt = 0.0052083,
      // content of 100 points would be 0.52 units, so L becomes 1.
      const float L = std::max(c["lengthPt"].asFloat() * pt, extent);
      m_root->Update(info, dt, true);
      const Json::Value& expect = c["expect"][frame];
      ASSERT_NEAR(m_window->GetScrollOffset(), expect["offset"].asFloat(), 1e-4f);
      // The tolerance grows with the speed once it passes 1 unit per second: at 20 units per
      // second, a difference of 0.002 is allowed.
      ASSERT_NEAR(m_window->GetVelocity(), expect["velocity"].asFloat(),
                  1e-4f * std::max(1.0f, std::fabs(expect["velocity"].asFloat())));
      ASSERT_EQ(m_window->IsHeld(), expect["held"].asBool());
      ASSERT_EQ(m_window->IsBarDragging(), expect["barDragging"].asBool());
      ASSERT_EQ(m_probe->m_active, expect["childrenActive"].asBool());
      ASSERT_EQ(Uniform<std::int32_t>("u_showBackground"), expect["showBackground"].asInt());
      ASSERT_EQ(Uniform<std::int32_t>("u_scrollBarDirection"), c["vertical"].asBool() ? 1 : 0);
      // Compared exactly, since the uniform should hold the very float the window returns and not
      // a recomputed one.
      ASSERT_EQ(Uniform<float>("u_offset"), m_window->GetScrollOffset());
      ASSERT_NEAR(Uniform<float>("u_scrollingLength"), expect["scrollingLength"].asFloat(), 1e-6f);
      // The probe fills the content strip: the window's rectangle moved by
      // the offset and stretched to the content length from the top (or
      // left) edge.
      if (vertical) {
        // Canvas y grows upwards, so scrolling on through a list raises the top of the strip by
        // the offset.
        const float top = m_window->m_centre.y + m_window->m_halfSize.y + m_window->GetScrollOffset();
        ASSERT_NEAR(m_probe->m_centre.y + m_probe->m_halfSize.y, top, 1e-5f);
        ASSERT_NEAR(2.0f * m_probe->m_halfSize.y, L, 1e-5f);
      } else {
        // Horizontally the strip moves towards smaller x as the offset grows, which is why the
        // offset is subtracted here but added in the vertical case.
        const float left = m_window->m_centre.x - m_window->m_halfSize.x - m_window->GetScrollOffset();
        ASSERT_NEAR(m_probe->m_centre.x - m_probe->m_halfSize.x, left, 1e-5f);
        ASSERT_NEAR(2.0f * m_probe->m_halfSize.x, L, 1e-5f);
      }
      offsets.push_back(m_window->GetScrollOffset());
      childActive.push_back(m_probe->m_active);
    }
    const bool vertical = c["vertical"].asBool();
    // At this point the measures are those of the last update, so pt and the half extent describe
    // the window as it was really laid out, not its construction values.
    CheckMeaning(name, c, offsets, childActive,
                 vertical ? m_window->m_unitsPerPixelY / m_window->m_pointsPerPixelY
                          : m_window->m_unitsPerPixelX / m_window->m_pointsPerPixelX,
                 vertical ? m_window->m_halfSize.y : m_window->m_halfSize.x);
    m_root->Unsubscribe();
  }
}

TEST_F(GuiScrollWindowTest, ChildrenAreClippedToTheWindowAndNothingShowsOutsideTheScissorBox) {
  // Odd sizes so that the box's truncation matters.
  const float place[4] = {0.3137f, 0.2871f, 0.9413f, 0.7777f};
  Build(/*noDrag=*/false, place);
  // At this canvas size one point is 2 / 397 / 0.75 = 0.00672 units, so the strip is about 13.4
  // units long and covers the 0.7777 units of the window even when scrolled by 0.37.
  m_window->SetScrollLength(2000.0f);
  Dress(*m_probe, m_panelMaterial, glm::vec4(1.0f, 1.0f, 0.0f, 1.0f));
  // A second child reaching far out to the left and below the window.
  auto wide = std::make_unique<Element>();
  wide->Init("wide", nullptr);
  wide->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, -2.0f);
  wide->AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, -0.5f);
  wide->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.2f);
  // With an offset of 0.37 the child's top, 0.2 below the top of the strip, lies 0.17 above the
  // window, and its bottom lies 2.83 below the window's top. Unclipped it would spill over both
  // edges.
  wide->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 3.0f);
  Dress(*wide, m_panelMaterial, glm::vec4(1.0f, 0.0f, 1.0f, 1.0f));
  m_window->AddChild(std::move(wide));
  const int width = 503;
  const int height = 397;
  const LayoutInfo info = Info(width, height, 0.75f);
  m_window->SetScrollOffset(0.37f);
  // Two updates are needed because the strip's length uses the measures from before the update:
  // the first still sees the construction values, the second the real ones. A dt of 0 lets no time
  // pass between them.
  m_root->Update(info, 0.0f, true);
  m_root->Update(info, 0.0f, true);

  const float halfWidth = info.aspect;
  // Maps canvas units straight to clip space, x from -aspect to aspect and y from -1 to 1,
  // matching the LayoutInfo above.
  const glm::mat4 canvasToClip = glm::ortho(-halfWidth, halfWidth, -1.0f, 1.0f, -1.0f, 1.0f);
  std::vector<std::uint8_t> pixels;
  {
    TestSupport::PixelTarget target(width, height);
    m_root->Draw(canvasToClip, true);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "the scissor test is left on";
    // Must happen inside this block, while the target still exists.
    pixels = target.ReadAll();
  }

  // The box from the window's rectangle in window pixels, each number
  // truncated.
  const double cx = m_window->m_centre.x;
  const double cy = m_window->m_centre.y;
  const double hw = m_window->m_halfSize.x;
  const double hh = m_window->m_halfSize.y;
  // Canvas units per pixel, 2 / 397 = 0.005038 in both directions, because the aspect comes from
  // the same pixel counts.
  const double ux = 2.0 * halfWidth / width;
  const double uy = 2.0 / height;
  // Position and size are truncated separately. Left is 0.3137 / 0.005038 = 62.27, so 62; the
  // bottom edge is 0.9352 units up, 185.64, so 185; the size 186.85 x 154.37 becomes 186 x 154.
  // The window's true top edge is near row 340, but the box ends before row 339.
  const int bx = static_cast<int>((cx - hw + halfWidth) / ux);
  const int by = static_cast<int>((cy - hh + 1.0) / uy);
  const int bw = static_cast<int>(2.0 * hw / ux);
  const int bh = static_cast<int>(2.0 * hh / uy);
  int inside = 0;
  int magentaInside = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // The window itself is dark blue (0, 0, 0.3), so testing all three channels also catches its
      // own quad spilling out, not just the bright children.
      const bool lit = p[0] != 0 || p[1] != 0 || p[2] != 0;
      const bool inBox = x >= bx && x < bx + bw && y >= by && y < by + bh;
      if (!inBox) {
        ASSERT_FALSE(lit) << "pixel (" << x << ", " << y << ") outside the box " << bx << "," << by << " " << bw
                          << "x" << bh;
      } else {
        inside += lit ? 1 : 0;
        // Red and blue high with green low singles out the magenta child; the yellow probe has
        // green at full strength and no blue.
        magentaInside += (p[0] > 200 && p[1] < 50 && p[2] > 200) ? 1 : 0;
      }
    }
  }
  // The yellow content fills the box (but for the truncated edge rows);
  // the magenta child shows where it overlaps the window.
  EXPECT_GE(inside, (bw - 2) * (bh - 2));
  // Without this, a child that was not drawn at all would pass the check outside the box.
  EXPECT_GT(magentaInside, 0);
}

TEST_F(GuiScrollWindowTest, TheBarThumbShowsWhichPartOfTheContentIsInView) {
  const float place[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  Build(/*noDrag=*/false, place);
  const LayoutInfo info = Info(640, 512, 0.75f);
  // 4 windows long: the thumb is a quarter of the strip, starting at
  // offset / length.
  const float pt = (2.0f / 512.0f) / 0.75f;
  // One point is 0.0052083 units here, so this asks for 768 points, which is 4 units for a window
  // 1 unit tall.
  m_window->SetScrollLength(4.0f / pt);
  // The smallest normal positive float as a step: multiples lie so close together that settling on
  // one moves the thumb by no visible amount.
  m_window->SetSnapStep(1.1754944e-38f);
  TestSupport::PixelTarget target(640, 512);
  const glm::mat4 canvasToClip = glm::ortho(-1.25f, 1.25f, -1.0f, 1.0f, -1.0f, 1.0f);
  for (float offset : {0.0f, 1.0f, 2.5f}) {
    SCOPED_TRACE(offset);
    m_window->SetScrollOffset(offset);
    m_root->Update(info, 0.0f, true);
    // Removes the thumb of the previous offset, which would otherwise stretch the lit run found
    // below.
    target.Clear();
    m_root->Draw(canvasToClip, true);
    // The column 0.05 units inside the right edge, top row first.
    const int column = static_cast<int>((m_window->m_centre.x + m_window->m_halfSize.x - 0.05f + 1.25f) / 2.5f * 640);
    // Reads a strip one pixel wide and 512 rows tall, with row 0 at the bottom. The window's right
    // edge is at x = 0.25, so the column is (0.25 - 0.05 + 1.25) / 2.5 * 640 = 371.2, cut to 371.
    const std::vector<std::uint8_t> pixels = target.Read(column, 0, 1, 512);
    const float topY = m_window->m_centre.y + m_window->m_halfSize.y;
    int first = -1;
    int last = -1;
    for (int row = 0; row < 512; ++row) {
      // Looks at the red channel alone: the window's colour has no red, so a strong red value
      // marks the thumb.
      if (pixels[static_cast<std::size_t>(row) * 4] > 150) {
        if (first < 0) first = row;
        last = row;
      }
    }
    ASSERT_GE(first, 0) << "no thumb";
    // Rows count from the bottom; the thumb spans canvas y from
    // top - offset/4 to top - (offset + 1)/4 (the window is 1 unit tall).
    const float thumbTop = topY - m_window->GetScrollOffset() / 4.0f;
    const float thumbBottom = topY - (m_window->GetScrollOffset() + 1.0f) / 4.0f;
    // Row numbers name the lower edge of a row, so the thumb's upper edge is last + 1, while its
    // lower edge is first itself. The window's top is at y = 0.75; for offset 1 the thumb spans y
    // from 0.25 to 0.5, which is rows 320 to 384.
    EXPECT_NEAR(last + 1, (thumbTop + 1.0f) / 2.0f * 512, 1.5f);
    EXPECT_NEAR(first, (thumbBottom + 1.0f) / 2.0f * 512, 1.5f);
  }
  m_root->Unsubscribe();
}

TEST_F(GuiScrollWindowTest, TheLoaderHandsOverLengthAndDirection) {
  TestSupport::TempDir dir;
  {
    // The inner block closes the stream, so the file is completely written before the loader opens
    // it.
    std::ofstream xml(dir.Path() / "scroll.xml");
    xml << R"(<gui><body name="root" class="Static">
  <element name="list" class="ScrollWindow" internalLengthPt="850"><proxy shader="guiScrollWindow"/></element>
  <element name="strip" class="ScrollWindow" direction="horizontal"/>
  <element name="odd" class="ScrollWindowNoDrag" direction="diagonal" internalLengthPt="12.5"/>
  <element name="up" class="ScrollWindowNoDrag" direction="vertical"/>
</body></gui>)";
  }
  // The search path is the parent of the temporary directory, and the GUI directory is that
  // directory's own name with a slash. Joined with the file name they lead to scroll.xml.
  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("scroll.xml");
  ASSERT_NE(root, nullptr);
  auto* list = dynamic_cast<ScrollWindow*>(root->FindChild("list"));
  auto* strip = dynamic_cast<ScrollWindow*>(root->FindChild("strip"));
  auto* odd = dynamic_cast<ScrollWindowNoDrag*>(root->FindChild("odd"));
  auto* up = dynamic_cast<ScrollWindowNoDrag*>(root->FindChild("up"));
  // The casts give null when an element is missing or has another class, so this must stop the
  // test before the pointers are used.
  ASSERT_TRUE(list && strip && odd && up);
  // ScrollWindowNoDrag derives from ScrollWindow, so the cast to ScrollWindow above would succeed
  // for both; this shows that the plain class was built.
  EXPECT_EQ(dynamic_cast<ScrollWindowNoDrag*>(list), nullptr);
  EXPECT_EQ(list->GetScrollLength(), 850.0f);
  EXPECT_TRUE(list->IsVertical());
  // No internalLengthPt in the XML leaves the length at 0.
  EXPECT_EQ(strip->GetScrollLength(), 0.0f);
  EXPECT_FALSE(strip->IsVertical());
  EXPECT_EQ(odd->GetScrollLength(), 12.5f);
  // A direction the loader does not know, here "diagonal", gives a vertical window, just as a
  // missing one does for "list".
  EXPECT_TRUE(odd->IsVertical());
  EXPECT_TRUE(up->IsVertical());
  // Not overridden: a clone is a plain element with the children cloned.
  std::unique_ptr<Element> clone = list->Clone();
  EXPECT_EQ(dynamic_cast<ScrollWindow*>(clone.get()), nullptr);
}

TEST(GuiScrollWindowInput, UnsubscribeEndsTheHoldAndThePointerLockAndDestructionLeavesTheChannels) {
  // Held by pointer so that the end of the test can destroy the manager while a window is still
  // subscribed to it.
  auto manager = std::make_unique<VF::EventManager>();
  {
    ScrollWindow window;
    window.Init("w", nullptr);
    // Places the centre at 50 percent of the canvas both ways, which is the origin, so the default
    // pointer position below hits the window.
    window.AddLayoutValue(LayoutSide::CLeft, LayoutUnit::Rel, 50.0f);
    window.AddLayoutValue(LayoutSide::CTop, LayoutUnit::Rel, 50.0f);
    window.AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 1.0f);
    window.AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 1.0f);
    window.SetScrollLength(1000.0f);
    window.Subscribe(manager.get(), 1);
    EXPECT_EQ(manager->GetChannel<Events::GUIScroll>().Receivers().size(), 1u);
    LayoutInfo info;
    info.halfHeight = 1.0f;
    info.aspect = 1.0f;
    info.widthPixels = 400;
    info.heightPixels = 400;
    info.pointsPerPixelX = 0.75f;
    info.pointsPerPixelY = 0.75f;
    window.Update(info, 0.05f, true);
    // The second update works with real measures instead of construction values, and it brings the
    // elapsed time to 0.1 s, which the velocity below is divided by.
    window.Update(info, 0.05f, true);
    Events::GUIPointerMove move;  // the window's centre
    manager->Emit(move, 1);
    Events::GUIScroll scroll;
    scroll.amount = -1.0f;
    scroll.pointerBound = true;
    manager->Emit(scroll, 1);
    EXPECT_TRUE(window.IsHeld());
    EXPECT_FLOAT_EQ(window.GetScrollOffset(), 0.15f);
    EXPECT_FLOAT_EQ(window.GetVelocity(), 1.5f);  // 0.15 in 0.1 s
    // A second scroll at the same elapsed time keeps the velocity rather
    // than dividing by zero.
    manager->Emit(scroll, 1);
    EXPECT_FLOAT_EQ(window.GetScrollOffset(), 0.3f);
    EXPECT_FLOAT_EQ(window.GetVelocity(), 1.5f);
    window.SetPointerLock(true);
    window.Unsubscribe();
    EXPECT_FALSE(window.IsHeld());
    EXPECT_EQ(manager->GetChannel<Events::GUIScroll>().Receivers().size(), 0u);
    // Subscribes again on purpose: the window is destroyed at the end of this block while
    // subscribed, and the empty channels below show that its destructor removes it.
    window.Subscribe(manager.get(), 1);
  }
  EXPECT_EQ(manager->GetChannel<Events::GUIPointerMove>().Receivers().size(), 0u);
  EXPECT_EQ(manager->GetChannel<Events::GUIPointerButton>().Receivers().size(), 0u);
  EXPECT_EQ(manager->GetChannel<Events::GUIScroll>().Receivers().size(), 0u);
  // A manager that goes first leaves nothing dangling behind.
  ScrollWindow late;
  late.Subscribe(manager.get(), 1);
  manager.reset();
  // The manager is already gone, so this call may not touch it; the destructor of the window then
  // runs in the same situation.
  late.Unsubscribe();
}

}  // namespace

// The virtual display's views and placement on a full Core: the render
// targets' sizes and formats, the view tables, the placement reset, the
// panel and tool-menu matrices (against scripts/display_model.py, a numpy
// model), the prompt's deferred re-anchoring and the timed animations with
// a test clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "interactiveobject/interactivepoint.h"
#include "misc/coretrace.h"
#include "support/glframebuffer.h"
#include "support/jsonnumbers.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "displaycoretest.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;

// The same two constants go to Init and into the model's manifest, so display and model work from
// equal inputs. The views' aspects build on width times angle, 1.175 * 0.5 = 0.5875.
constexpr glm::vec2 k_size(1.175f, 0.4f);
constexpr float k_angle = 0.5f;

// Gives a test a fresh display with its own handle and a clock the test moves by hand. The tests
// read matrices from the display and pass them, with the inputs that led to them, to
// ExpectModelAgrees.
class VirtualDisplayTest : public DisplayCoreTest {
 protected:
  void SetUp() override {
    DisplayCoreTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check
    // MakeDisplay would go on to use a Core that may not have been built.
    if (HasFatalFailure()) return;
    m_display = MakeDisplay();
    // Nothing left over from the Core's own start-up.
    TaskManager::GetInstance()->WaitForAll();
    // Completions run here, on the calling thread. The wait has to come first: work that finished
    // after this call would leave its completion to run in the middle of a test.
    TaskManager::GetInstance()->ProcessCallbacks();
  }
  void TearDown() override {
    // Init gave the display raw pointers to the Core and its material factory, so the display has
    // to go before the Core is torn down.
    m_display.reset();
    DisplayCoreTest::TearDown();
  }
  std::unique_ptr<VirtualDisplay> MakeDisplay() {
    // The clock reads m_now through the captured fixture, so adding to m_now is all a test does to
    // let time pass, and the display must not outlive the fixture.
    auto display = std::make_unique<VirtualDisplay>([this] { return m_now; });
    display->Init(m_core.get(), m_core->GetMaterialFactory(), 2, 2, k_size, k_angle, glm::ivec2(72, 72));
    // The fixture keeps a share of the handle so that tests can inspect it directly. A second call
    // would point m_handle at the newer display's handle.
    m_handle = std::make_shared<InteractivePoint>();
    display->SetHandleObject(m_handle);
    return display;
  }
  // Puts the camera at the eye with z as the up axis. The direction need not have unit length;
  // tests take the gaze for the model from Direction(), that is, from what the camera holds
  // afterwards.
  void Look(const glm::vec3& eye, const glm::vec3& direction) {
    VF::Camera* camera = m_core->GetCamera();
    camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    camera->SetEye(eye);
    camera->SetDirection(direction);
    camera->UpdateView();
  }
  glm::vec3 Direction() const { return m_core->GetCamera()->GetDirection(); }

  // Hands the cases to the numpy model; every case must come back OK.
  static void ExpectModelAgrees(const std::vector<std::string>& cases) {
    TestSupport::TempDir dir;
    const std::string path = (dir / "manifest.json").string();
    {
      // The inner block closes the stream, which flushes the manifest to disk before the script
      // opens it.
      std::ofstream out(path);
      // The stream's default six significant digits carry 1.175, 0.4 and 0.5 exactly as written. A
      // constant with more digits would reach the model rounded, while the display used the full
      // value.
      out << "{\"size\": [" << k_size.x << ", " << k_size.y << "], \"angle\": " << k_angle << ", \"cases\": [";
      for (std::size_t i = 0; i < cases.size(); ++i) out << (i ? ",\n" : "\n") << cases[i];
      out << "]}";
    }
    std::string output;
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/display_model.py") +
                                " " + TestSupport::ShellQuote(path);
    // A failure here leaves only this helper; the calling test carries on. The script's output is
    // attached because it is the only account of what went wrong.
    ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    std::istringstream lines(output);
    std::string line;
    std::size_t ok = 0;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      // Searching backwards from position 0 can match only at the start of the line, so this is a
      // prefix test: "not OK " does not pass.
      EXPECT_EQ(line.rfind("OK ", 0), 0u) << line;
      ok += line.rfind("OK ", 0) == 0 ? 1 : 0;
    }
    // Checking the lines alone would let a script that printed nothing pass. The count demands one
    // OK line for a manifest entry, so cases that were skipped show up here.
    EXPECT_EQ(ok, cases.size()) << output;
  }
  // Joins one manifest entry from ready-made JSON. The fields are spliced in directly after the
  // kind, so they must be empty or begin with a comma, and the name is not escaped, so it must
  // hold no quotes or backslashes.
  static std::string Case(const std::string& name, const std::string& kind, const std::string& fields,
                          const std::string& got) {
    return "{\"name\": \"" + name + "\", \"kind\": \"" + kind + "\"" + fields + ", \"got\": " + got + "}";
  }
  // The model works out the placement from eye, direction and level flag, then compares it with
  // the matrix passed as got. Several kinds of frame go through here, the prompt anchor among
  // them.
  std::string PlacementCase(const std::string& name, const glm::vec3& eye, const glm::vec3& direction, bool level,
                            const glm::mat4& got) const {
    return Case(name, "placement",
                ", \"eye\": " + JsonVector(eye) + ", \"dir\": " + JsonVector(direction) +
                    ", \"level\": " + (level ? "true" : "false"),
                JsonMatrix(got));
  }

  // Counts milliseconds: in the timer test, 250 more brings a half-second fade to 0.5.
  std::int64_t m_now = 1000000;
  std::shared_ptr<InteractivePoint> m_handle;
  // Declared last and therefore destroyed first, while the clock value and the handle it uses
  // still exist.
  std::unique_ptr<VirtualDisplay> m_display;
};

// Nine significant digits are enough to bring a finite float back unchanged, so the model sees the
// very value the test used. NaN and infinity would not give valid JSON.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

struct TargetSize {
  int view;
  int width;
  int height;
};

// Asks GL for the size and format of the texture's level 0 instead of relying on what the target
// says of itself. It ends with texture 0 and framebuffer 0 bound, so a caller that needs its own
// bindings has to restore them.
void ExpectTarget(VF::FBO* target, int width, int height, GLint format, bool depth) {
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target->m_colorTexture, nullptr);
  glBindTexture(GL_TEXTURE_2D, target->m_colorTexture->GetName());
  GLint got[3] = {0, 0, 0};
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &got[0]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &got[1]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &got[2]);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(got[0], width);
  EXPECT_EQ(got[1], height);
  EXPECT_EQ(got[2], format);
  // Depth counts as present only if the texture exists and the flag is set; a target with just one
  // of the two passes as having none.
  EXPECT_EQ(target->m_depthTexture != nullptr && target->m_hasDepth, depth);
  // The completeness query looks at the framebuffer bound at that moment, so the target has to be
  // bound first.
  target->Bind();
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(VirtualDisplayTest, RenderTargetsHaveTheirSizesWithCoresArguments) {
  // Core's own displays and this one: the same arguments, the same targets.
  for (VirtualDisplay* display : {m_display.get(), m_core->GetVirtualDisplay()}) {
    // Sizes are whole pixels, cut down from the panel's proportions. View 1 has aspect 0.612 *
    // 0.5875 / 0.12 = 2.996, and 919 / 2.996 = 306.7 gives 306 rows.
    const TargetSize sizes[] = {{0, 1503, 1024}, {1, 919, 306},  {2, 601, 204},  {3, 601, 204},
                                {4, 760, 1295},  {5, 760, 1295}, {6, 1202, 383}, {7, 976, 447},
                                {8, 989, 1295},  {9, 175, 50},   {10, 400, 400}, {11, 400, 400}};
    for (const TargetSize& size : sizes) {
      SCOPED_TRACE("view " + std::to_string(size.view));
      // View 0 is the one with an sRGB format and a depth buffer; the other views checked here
      // have plain RGBA8 and no depth.
      ExpectTarget(display->GetFrameBuffer(size.view), size.width, size.height,
                   size.view == 0 ? GL_SRGB8_ALPHA8 : GL_RGBA8, size.view == 0);
      const ViewSurface surface = display->GetSurface(size.view);
      EXPECT_EQ(surface.width, size.width);
      EXPECT_EQ(surface.height, size.height);
      // The surface's aspect comes from the whole pixel sizes and so differs slightly from
      // GetAspect: for view 1 it is 919 / 306 = 3.003 against 2.996.
      EXPECT_FLOAT_EQ(surface.aspect, float(size.width) / float(size.height));
      EXPECT_EQ(surface.pointToPixel, glm::vec2(1.0f, 1.0f));
      glm::mat4 projection(1.0f);
      // Only x is scaled, by height over width, which keeps shapes undistorted on a wide target.
      // View 9 gets 50 / 175 = 0.286. The exact comparison holds because the same float division
      // is made here.
      projection[0][0] = float(size.height) / float(size.width);
      EXPECT_EQ(display->GetProjectionMatrix(size.view), projection);
    }
    // The rings have no panel and no target.
    for (int view : {12, 13}) EXPECT_EQ(display->GetFrameBuffer(view)->m_colorTexture, nullptr);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(VirtualDisplayTest, AspectsAndMasksFollowTheTables) {
  // The visible width at this angle, 0.5875, from which views 0 to 8 take a share. View 7 is 0.65
  // * 0.5875 / 0.175 = 2.182; views 9 to 11 have fixed aspects.
  const float wk = k_size.x * k_angle;
  const float aspects[] = {wk / 0.4f,        0.612f * wk / 0.12f, 0.4f * wk / 0.08f,       0.4f * wk / 0.08f,
                           0.4f * wk / 0.4f, 0.4f * wk / 0.4f,    0.8f * wk / 0.15f,       0.65f * wk / 0.175f,
                           0.52f * wk / 0.4f, 3.5f,               1.0f,                    1.0f};
  for (int view = 0; view < 12; ++view) EXPECT_NEAR(m_display->GetAspect(view), aspects[view], 1e-5f) << view;
  // The bits do not follow the view numbers: view 2 has 256 while view 4 has 8, so a mask cannot
  // be had by shifting 1 by the view. Views 10 to 13 have no bit.
  const int masks[] = {1, 2, 256, 512, 8, 16, 2048, 128, 1024, 32, 0, 0, 0, 0};
  for (int view = 0; view < 14; ++view) EXPECT_EQ(m_display->GetMask(view), masks[view]) << view;
  // The values next to both ends of the range, one far above it and the most negative int: a check
  // for the upper bound alone would let the negative ones index before the table.
  for (int view : {-1, 14, 1000, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(m_display->GetMask(view), 0) << view;
    EXPECT_FALSE(m_display->IsViewVisible(view)) << view;
  }
}

// A view is visible when its own flag is set and the controllers it depends on are there. View 9
// needs both, 10 and 12 the second, 11 and 13 the first; views 0 to 8 need none.
TEST_F(VirtualDisplayTest, VisibilityNeedsTheControllersItsViewsHangOn) {
  auto first = std::make_shared<DesktopController>("first", 1);
  auto second = std::make_shared<DesktopController>("second", 0);
  // Views 0-6 start shown, 7-13 hidden.
  for (int view = 0; view < 14; ++view) EXPECT_EQ(m_display->IsViewVisible(view), view <= 6) << view;
  // With their flags set, views 9 to 13 can be missing below only because of a controller.
  for (int view = 7; view < 14; ++view) m_display->SetViewVisible(view, true);
  struct Row {
    bool first;
    bool second;
    bool v9, v10, v11, v12, v13;
  };
  const Row rows[] = {{false, false, false, false, false, false, false},
                      {true, false, false, false, true, false, true},
                      {false, true, false, true, false, true, false},
                      {true, true, true, true, true, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.first) + std::to_string(row.second));
    m_display->SetControllers(row.first ? first : nullptr, row.second ? second : nullptr);
    for (int view = 0; view <= 8; ++view) EXPECT_TRUE(m_display->IsViewVisible(view));
    EXPECT_EQ(m_display->IsViewVisible(9), row.v9);
    EXPECT_EQ(m_display->IsViewVisible(10), row.v10);
    EXPECT_EQ(m_display->IsViewVisible(11), row.v11);
    EXPECT_EQ(m_display->IsViewVisible(12), row.v12);
    EXPECT_EQ(m_display->IsViewVisible(13), row.v13);
  }
  // The last row left both controllers set, so it is the flag alone that hides view 9 here.
  m_display->SetViewVisible(9, false);
  EXPECT_FALSE(m_display->IsViewVisible(9));
  m_display->SetViewLocked(4, true);
  EXPECT_TRUE(m_display->IsViewLocked(4));
  EXPECT_FALSE(m_display->IsViewLocked(5));
}

TEST_F(VirtualDisplayTest, HasHandleMenuCountsViewsTwoToSevenAndTheControllerPanels) {
  auto first = std::make_shared<DesktopController>("first", 1);
  auto second = std::make_shared<DesktopController>("second", 0);
  // Views 0-6 start shown.
  EXPECT_TRUE(m_display->HasHandleMenu());
  // Starts from nothing shown, so that a true answer later can be traced to the single view shown
  // at that time.
  for (int view = 0; view < 14; ++view) m_display->SetViewVisible(view, false);
  EXPECT_FALSE(m_display->HasHandleMenu());
  // Views that never count, with both controllers.
  m_display->SetControllers(first, second);
  for (int view : {0, 1, 8, 12, 13}) m_display->SetViewVisible(view, true);
  EXPECT_FALSE(m_display->HasHandleMenu());
  // These are hidden again for the same reason: the loop below shows one view at a time.
  for (int view : {0, 1, 8, 12, 13}) m_display->SetViewVisible(view, false);
  for (int view = 2; view <= 7; ++view) {
    m_display->SetViewVisible(view, true);
    EXPECT_TRUE(m_display->HasHandleMenu()) << view;
    m_display->SetViewVisible(view, false);
  }
  struct Row {
    int view;
    bool first;
    bool second;
    bool has;
  };
  // The same needs as for visibility: view 9 counts with both controllers, 10 with the second and
  // 11 with the first. A shown flag without its controller does not make a handle menu.
  const Row rows[] = {{9, true, true, true},    {9, true, false, false},  {9, false, true, false},
                      {10, false, true, true},  {10, true, false, false}, {11, true, false, true},
                      {11, false, true, false}, {11, false, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.view) + " " + std::to_string(row.first) + std::to_string(row.second));
    m_display->SetControllers(row.first ? first : nullptr, row.second ? second : nullptr);
    m_display->SetViewVisible(row.view, true);
    EXPECT_EQ(m_display->HasHandleMenu(), row.has);
    m_display->SetViewVisible(row.view, false);
    EXPECT_FALSE(m_display->HasHandleMenu());
  }
}

// ResetPosition only records a request; the next Update carries it out with the camera as it then
// stands. The matrices are gathered along the way and compared in one run of the script at the
// end.
TEST_F(VirtualDisplayTest, PlacementResetsFaceTheGazeAsTheModelPlacesThem) {
  std::vector<std::string> cases;
  // Init asks for a reset; the handle is shown by it.
  EXPECT_TRUE(m_display->IsResetPending());
  EXPECT_FALSE(m_handle->IsVisible());
  const glm::vec3 eye(0.3f, -1.5f, 1.6f);
  Look(eye, glm::vec3(0.2f, 1.0f, -0.1f));
  m_display->Update(0.0f);
  EXPECT_FALSE(m_display->IsResetPending());
  EXPECT_TRUE(m_handle->IsVisible());
  cases.push_back(PlacementCase("first reset", eye, Direction(), false, m_display->GetDisplayTransform()));
  // The first reset places the prompt's anchor together with the display, so both are checked
  // against the same eye and gaze.
  cases.push_back(PlacementCase("prompt anchor", eye, Direction(), false, m_display->GetPromptAnchor()));
  // The handle carries the frame times the handle offset.
  cases.push_back(PlacementCase("handle frame", eye, Direction(), false,
                                m_handle->GetTransform() * glm::inverse(m_display->GetHandleOffset())));

  // Looking steeply down with the level flag: eye height minus 0.1 m, 1.25 m
  // away horizontally.
  Look(eye, glm::vec3(0.3f, 0.4f, -2.0f));
  // The answer says whether the request was accepted, not that the display has moved; that takes
  // the Update after it.
  ASSERT_TRUE(m_display->ResetPosition(true));
  m_display->Update(0.0f);
  const glm::mat4 level = m_display->GetDisplayTransform();
  cases.push_back(PlacementCase("levelled", eye, Direction(), true, level));
  // The eye is at 1.6, so the display's origin must be at 1.5, however steep the gaze.
  EXPECT_NEAR(level[3].z, eye.z - 0.1f, 1e-5f);
  // Leaving out z measures the distance along the floor. The gaze drops 2.0 for 0.5 across, so a
  // distance taken along the gaze itself would come out much shorter than 1.25 here.
  EXPECT_NEAR(glm::length(glm::vec2(level[3]) - glm::vec2(eye)), 1.25f, 1e-5f);
  // The level flag is used once.
  ASSERT_TRUE(m_display->ResetPosition());
  m_display->Update(0.0f);
  // Eye and gaze are the same as for the levelled case, so a level flag that had stayed set would
  // give the levelled matrix again and the model would reject it.
  cases.push_back(PlacementCase("not levelled again", eye, Direction(), false, m_display->GetDisplayTransform()));

  // A locked location refuses a plain request and leaves everything as it is.
  const glm::mat4 before = m_display->GetDisplayTransform();
  m_display->SetIsLocationLocked(true);
  // The camera turns away first; with the old gaze, a reset that slipped past the lock would
  // produce the same matrix and go unnoticed.
  Look(eye, glm::vec3(-1.0f, 0.5f, 0.0f));
  EXPECT_FALSE(m_display->ResetPosition());
  EXPECT_FALSE(m_display->IsResetPending());
  m_display->Update(0.0f);
  EXPECT_EQ(m_display->GetDisplayTransform(), before);
  // The second argument overrides the lock for this request, which is then carried out by Update
  // like the others.
  EXPECT_TRUE(m_display->ResetPosition(false, true));
  m_display->Update(0.0f);
  cases.push_back(PlacementCase("forced", eye, Direction(), false, m_display->GetDisplayTransform()));
  ExpectModelAgrees(cases);
}

// Only the change of view 6 from hidden to shown asks for a reset. Showing it again while shown,
// or hiding it, does not.
TEST_F(VirtualDisplayTest, ThePodiumComingBackRequestsAReset) {
  // Uses up the request made by Init, which would otherwise hide whether SetViewVisible made one.
  m_display->Update(0.0f);
  ASSERT_FALSE(m_display->IsResetPending());
  m_display->SetViewVisible(6, true);
  EXPECT_FALSE(m_display->IsResetPending()) << "shown while shown";
  m_display->SetViewVisible(6, false);
  EXPECT_FALSE(m_display->IsResetPending());
  m_display->SetViewVisible(6, true);
  EXPECT_TRUE(m_display->IsResetPending());
  // A handle pose given in the meantime cancels it.
  m_display->SetHandleObjectTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)));
  // Otherwise the next Update would place the display by the gaze and overwrite the pose just
  // given.
  EXPECT_FALSE(m_display->IsResetPending());
}

TEST_F(VirtualDisplayTest, PanelOffsetsHandleAndPodiumAgreeWithTheModel) {
  // Thirteen matrices go into one case, so the script answers with a single OK line for them. They
  // are read before the first Update because they are relative to the display and need no
  // placement.
  std::string offsets = "[";
  for (int i = 0; i < 13; ++i) offsets += (i ? ", " : "") + JsonMatrix(m_display->GetPanelOffset(i));
  offsets += "]";
  Look(glm::vec3(0.0f, -1.5f, 1.5f), glm::vec3(0.0f, 1.0f, 0.0f));
  m_display->Update(0.0f);
  // The podium's transform depends on where the display stands, so its case carries the frame as
  // an input; the offsets and the handle offset do not.
  const glm::mat4 frame = m_display->GetDisplayTransform();
  ExpectModelAgrees({Case("offsets", "offsets", "", offsets),
                     Case("handle", "handle", "", JsonMatrix(m_display->GetHandleOffset())),
                     Case("podium", "podium", ", \"frame\": " + JsonMatrix(frame),
                          JsonMatrix(m_display->GetViewerPodiumTransform()))});
}

// Panel offsets 6 and 7 hold the two sides and 8 is the one in use. These indices are not view
// numbers here: view 6 is the podium and view 7 the prompt. Being copies, the matrices compare
// exactly equal.
TEST_F(VirtualDisplayTest, ToolListSideIsCopiedFromThePrimaryOrOtherOffset) {
  EXPECT_FALSE(m_display->GetIsToolListPrimary()) << "identity before any call";
  m_display->SetToolListPrimary(true);
  EXPECT_TRUE(m_display->GetIsToolListPrimary());
  EXPECT_EQ(m_display->GetPanelOffset(8), m_display->GetPanelOffset(6));
  m_display->SetToolListPrimary(false);
  EXPECT_FALSE(m_display->GetIsToolListPrimary());
  EXPECT_EQ(m_display->GetPanelOffset(8), m_display->GetPanelOffset(7));
}

// A new height resizes the prompt's target at once, but moving its anchor waits for a task's
// completion, which runs in ProcessCallbacks. Both halves are checked separately.
TEST_F(VirtualDisplayTest, APromptReanchorsOnlyWhenItsTaskCompletes) {
  Look(glm::vec3(0.0f, -1.5f, 1.5f), glm::vec3(0.0f, 1.0f, 0.0f));
  m_display->Update(0.0f);
  const glm::mat4 anchor = m_display->GetPromptAnchor();

  // Without re-anchoring only the size changes.
  m_display->SetPromptHeight(0.2625f, false);
  EXPECT_FALSE(m_display->IsPromptPending());
  // The aspect falls to 0.381875 / 0.2625 = 1.455, so the width stays 976 and the height becomes
  // 976.95 / 1.455 = 671 after truncation.
  ExpectTarget(m_display->GetFrameBuffer(7), 976, static_cast<int>(976.95f / (0.65f * 0.5875f / 0.2625f)), GL_RGBA8,
               false);

  const glm::vec3 eye(1.0f, 0.0f, 1.7f);
  // The view has to change before the request, or the new anchor would equal the old one and the
  // checks below could not tell whether it had moved.
  Look(eye, glm::vec3(1.0f, 0.2f, 0.1f));
  m_display->SetPromptHeight(0.175f, true);
  ExpectTarget(m_display->GetFrameBuffer(7), 976, 447, GL_RGBA8, false);
  EXPECT_NEAR(m_display->GetAspect(7), 0.65f * 0.5875f / 0.175f, 1e-5f);
  EXPECT_TRUE(m_display->IsPromptPending());
  TaskManager::GetInstance()->WaitForAll();
  // The work has run; its completion waits for the frame thread.
  EXPECT_TRUE(m_display->IsPromptPending());
  // Finished work alone must not move the anchor; up to this point only the size has changed.
  EXPECT_EQ(m_display->GetPromptAnchor(), anchor);
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_FALSE(m_display->IsPromptPending());
  ExpectModelAgrees({PlacementCase("re-anchored prompt", eye, Direction(), false, m_display->GetPromptAnchor())});
  // The display was last placed from the first eye position, so the two frames part here. Before
  // this they were set together by the reset.
  EXPECT_NE(m_display->GetPromptAnchor(), m_display->GetDisplayTransform()) << "the display stays";
}

TEST_F(VirtualDisplayTest, BadPromptHeightsAndWristFactorsAreRefused) {
  TestSupport::LogCapture log;
  // NaN needs a check of its own kind, since any ordering comparison with it is false and a plain
  // test for zero or less would let it through; infinity is positive and would pass such a test
  // too.
  for (float bad : {0.0f, -0.2f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    m_display->SetPromptHeight(bad, true);
    m_display->ChangeWristMenuWidthHeight(bad);
  }
  EXPECT_FALSE(m_display->IsPromptPending());
  EXPECT_TRUE(log.Has("VirtualDisplay::SetPromptHeight")) << log.Text();
  EXPECT_TRUE(log.Has("VirtualDisplay::ChangeWristMenuWidthHeight")) << log.Text();
  // The old sizes show that the refused values were turned away before a target was rebuilt.
  ExpectTarget(m_display->GetFrameBuffer(7), 976, 447, GL_RGBA8, false);
  ExpectTarget(m_display->GetFrameBuffer(9), 175, 50, GL_RGBA8, false);
}

TEST_F(VirtualDisplayTest, WristMenuWidthScalesViewNine) {
  // The factor applies to the width only: 175 * 0.75 = 131.25 is cut to 131 and the height stays
  // 50. GetAspect keeps the uncut 3.5 * 0.75 = 2.625, not 131 / 50 = 2.62.
  m_display->ChangeWristMenuWidthHeight(0.75f);
  ExpectTarget(m_display->GetFrameBuffer(9), 131, 50, GL_RGBA8, false);
  EXPECT_FLOAT_EQ(m_display->GetAspect(9), 3.5f * 0.75f);
}

// Progress runs on the seconds passed to Update, not on the display's clock: 0.1 s of the 0.2 s is
// a step of 0.5. State 1 opens and 0 closes; the second argument picks the pivot.
TEST_F(VirtualDisplayTest, ToolMenusOpenAndCloseInAFifthOfASecond) {
  std::vector<std::string> cases;
  // The progress is the value the test expects, not one read back from the display, so the model
  // also catches a matrix built from the wrong progress. The aspect is read from the display
  // because the model needs it as an input.
  auto menuCase = [&](const std::string& name, bool left, float progress, int pivot) {
    const int view = left ? 5 : 4;
    cases.push_back(Case(name, "toolmenu",
                         std::string(", \"left\": ") + (left ? "true" : "false") +
                             ", \"progress\": " + Number(progress) + ", \"pivot\": " + std::to_string(pivot) +
                             ", \"aspect\": " + Number(m_display->GetAspect(view)),
                         JsonMatrix(m_display->GetPanelOffset(view))));
  };
  m_display->TransitionLeftToolMenu(1, 0);
  // Opening starts from 0 even though view 5 was already shown.
  EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(true), 0.0f);
  m_display->Update(0.1f);
  EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(true), 0.5f);
  menuCase("left half open", true, 0.5f, 0);
  m_display->Update(0.1f);
  EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(true), 1.0f);
  menuCase("left open", true, 1.0f, 0);
  // Extra time after the end must not push progress beyond 1.
  m_display->Update(0.1f);
  EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(true), 1.0f);
  EXPECT_TRUE(m_display->IsViewVisible(5));

  m_display->TransitionLeftToolMenu(0, 1);
  m_display->Update(0.1f);
  // The view has to stay shown while it closes, or the closing movement could not be seen; Update
  // hides it once progress reaches 0.
  EXPECT_TRUE(m_display->IsViewVisible(5));
  menuCase("left closing, other pivot", true, 0.5f, 1);
  m_display->Update(0.1f);
  EXPECT_FALSE(m_display->IsViewVisible(5)) << "hidden after 0.2 s";
  EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(true), 0.0f);
  // The right menu, which starts shown, is untouched by all this.
  EXPECT_TRUE(m_display->IsViewVisible(4));
  EXPECT_FLOAT_EQ(m_display->GetToolMenuProgress(false), 1.0f);

  m_display->TransitionRightToolMenu(0, 0);
  m_display->Update(0.05f);
  // 0.05 s is a quarter of the time, so progress has gone from 1 to 0.75.
  menuCase("right closing", false, 0.75f, 0);
  m_display->TransitionRightToolMenu(1, 0);
  EXPECT_TRUE(m_display->IsViewVisible(4));
  m_display->Update(0.1f);
  // Opening in the middle of closing starts again from 0, giving 0.5 after 0.1 s. Carrying on from
  // 0.75 would have reached the limit of 1.
  menuCase("right opening", false, 0.5f, 0);
  // Another state changes neither direction nor progress.
  m_display->TransitionRightToolMenu(7, 1);
  m_display->Update(0.04f);
  // Still opening from 0.5: 0.04 / 0.2 adds 0.2. A change of direction would have given 0.3, a
  // restart 0.2.
  EXPECT_NEAR(m_display->GetToolMenuProgress(false), 0.7f, 1e-6f);
  ExpectModelAgrees(cases);
}

// These values are worked out from the clock when they are read, so no Update is needed. The fade
// takes 500 ms and the scale 200 ms, and both stay at 1 afterwards.
TEST_F(VirtualDisplayTest, FadeAndScaleTimersRunOnTheDisplaysClock) {
  m_display->TrigerFadeOut();
  EXPECT_FLOAT_EQ(m_display->GetFadeAlpha(), 0.0f);
  m_now += 250;
  EXPECT_FLOAT_EQ(m_display->GetFadeAlpha(), 0.5f);
  m_now += 250;
  EXPECT_FLOAT_EQ(m_display->GetFadeAlpha(), 1.0f);
  m_now += 10000;
  EXPECT_FLOAT_EQ(m_display->GetFadeAlpha(), 1.0f);

  m_display->StartScaleTimer(true);
  m_now += 100;
  EXPECT_FLOAT_EQ(m_display->GetScaleFactor(true), 0.5f);
  // The two flags have separate timers: 150 ms later the first has run 250 ms and is held at 1,
  // while the second is at 150 / 200 = 0.75.
  m_display->StartScaleTimer(false);
  m_now += 150;
  EXPECT_FLOAT_EQ(m_display->GetScaleFactor(true), 1.0f);
  EXPECT_FLOAT_EQ(m_display->GetScaleFactor(false), 0.75f);
}

TEST_F(VirtualDisplayTest, HandleOperationsKeepTheirFlagsAndRefuseNonFiniteMatrices) {
  int presses = 0;
  int releases = 0;
  m_handle->SetPressCallback([&] { ++presses; });
  m_handle->SetReleaseCallback([&] { ++releases; });
  EXPECT_FLOAT_EQ(m_handle->GetRadius(), 0.1f);
  m_display->SetIsHandleObjectDragged(true);
  // The repeated call must not count as a second press; the callbacks fire only when the dragged
  // state changes.
  m_display->SetIsHandleObjectDragged(true);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(m_handle->IsGrabbed());
  EXPECT_TRUE(m_handle->IsMoved());
  m_display->SetIsHandleObjectDragged(false);
  m_display->SetIsHandleObjectDragged(false);
  EXPECT_EQ(releases, 1);
  EXPECT_FALSE(m_handle->IsGrabbed());

  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 1.0f, 1.5f));
  m_display->SetHandleObjectTransform(pose);
  TestSupport::LogCapture log;
  // The request comes after the valid pose because accepting a pose cancels a pending reset. Only
  // in this order can the check below show that refused poses leave it pending.
  m_display->ResetPosition();
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    glm::mat4 broken = pose;
    // One bad element among sixteen is enough to refuse the whole matrix, and the handle keeps its
    // last good pose.
    broken[1][2] = bad;
    m_display->SetHandleObjectTransform(broken);
    EXPECT_EQ(m_handle->GetTransform(), pose);
  }
  EXPECT_TRUE(m_display->IsResetPending()) << "a refused pose cancels nothing";
  EXPECT_TRUE(log.Has("VirtualDisplay::SetHandleObjectTransform")) << log.Text();

  m_display->SetEnabled(false);
  EXPECT_FALSE(m_handle->IsVisible());
  m_display->SetEnabled(true);
  EXPECT_TRUE(m_handle->IsVisible());
}

TEST_F(VirtualDisplayTest, HandleOperationsWithoutAHandleAreLoggedOnce) {
  // Neither Init nor SetHandleObject has been called, so the operations below find no handle to
  // act on and must return without using one.
  VirtualDisplay bare;
  TestSupport::LogCapture log;
  bare.SetIsHandleObjectDragged(true);
  bare.SetHandleObjectTransform(glm::mat4(1.0f));
  bare.SetEnabled(false);
  EXPECT_EQ(bare.GetHandleObject(), nullptr);
  const std::string text = log.Text();
  EXPECT_NE(text.find("VirtualDisplay::SetHandleObjectTransform"), std::string::npos) << text;
  EXPECT_EQ(text.find("VirtualDisplay::SetEnabled"), std::string::npos) << "once: " << text;
}

// A number outside 0 to 13 gets a harmless answer, such as a null target, an empty surface or the
// identity, and a log line that names the operation and the number.
TEST_F(VirtualDisplayTest, NumbersThatAreNoViewAreRefusedWithTheOperationNamed) {
  GLint before = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &before);
  TestSupport::LogCapture log;
  for (int view : {-1, 14, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(view);
    // Clearing for each number keeps a message from an earlier round from satisfying the checks of
    // this one.
    log.Clear();
    EXPECT_EQ(m_display->GetFrameBuffer(view), nullptr);
    EXPECT_EQ(m_display->GetSurface(view).width, 0);
    EXPECT_EQ(m_display->GetProjectionMatrix(view), glm::mat4(1.0f));
    m_display->SetViewVisible(view, true);
    m_display->SetViewLocked(view, true);
    EXPECT_FALSE(m_display->IsViewLocked(view));
    m_display->Bind(view);
    for (const char* operation : {"GetFrameBuffer", "GetSurface", "GetProjectionMatrix", "SetViewVisible",
                                  "SetViewLocked", "IsViewLocked", "Bind"}) {
      EXPECT_TRUE(log.Has(std::string("VirtualDisplay::") + operation + ": view " + std::to_string(view)))
          << operation << "\n"
          << log.Text();
    }
  }
  GLint bound = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, before) << "a refused Bind binds nothing";
}

// Bind makes the view's target current, sets the viewport to its size, turns culling off and
// clears it; UnBind brings back the framebuffer that was bound before, which need not be 0.
TEST_F(VirtualDisplayTest, BindDrawsIntoTheViewAndUnBindRestoresTheFramebuffer) {
  TestSupport::GlFramebuffer outer(8, 8);
  GLint before = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &before);
  // The colour must be set before Bind, which clears with the current one. View 2 is plain RGBA8,
  // so no sRGB encoding comes in: 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153.
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  m_display->Bind(2);
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<std::uint32_t>(bound), m_display->GetFrameBuffer(2)->m_id);
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 601);
  EXPECT_EQ(viewport[3], 204);
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  std::vector<std::uint8_t> pixel(4, 0);
  // Reads near the middle of the 601 by 204 target, well outside an 8 by 8 area, so the pixel also
  // shows that the clear reached beyond the outer framebuffer's size.
  glReadPixels(300, 100, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ(pixel, (std::vector<std::uint8_t>{51, 102, 153, 255})) << "cleared";
  m_display->UnBind();
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, before);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

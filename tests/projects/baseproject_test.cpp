// A project in the room: its managers built and torn down in order, the
// frame update's steps in order through the recording stand-ins, the
// geometry double buffer and its task on the shared pool, the bounding box
// fade, the frustum marker and the spin against a numpy model, and the
// reset of its place in the room.
#include "projects/baseproject.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/dvidgrabber/dvidgrabber.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "foundation/meshes/meshmanager.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "projectgltest.h"
#include "projects/usercoordinateframetransformation.h"
#include "raycaster/raycaster.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/linestrips.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "support/baseprojectprobe.h"
#include "support/swcmanagerprobe.h"
#include "support/testproject.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

// The shared pool without workers while it lives: geometry tasks stay
// queued until it goes.
class HeldPool {
 public:
  // With zero workers a task can be queued but nothing runs it, so a test can look at the state
  // between a frame and its geometry task.
  HeldPool() { TaskManager::GetInstance()->Start(0); }
  ~HeldPool() {
    // The workers come back before the wait, because they are what drains the queue. Once the
    // scope has closed, the held tasks are done and their results can be checked on the next line.
    TaskManager::GetInstance()->Start(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()));
    TaskManager::GetInstance()->WaitForAll();
  }
};

// The entries of the trace after `from` that name one of the project's
// managers.
std::vector<std::string> ProjectEntries(std::size_t from = 0) {
  // An entry here is a class name, matched with or without a method after it. The last one carries
  // its method, so other calls on KeyFrameManager are left out of the comparison.
  static const char* const k_names[] = {
      "SWCManager",     "PDBManager",           "CountingPointManager",
      "CountProofreader",  "RayCaster",           "MeasuringToolManager", "DecoratorToolManager",
      "MeshManager",       "LabelManager",
      "DrawingManager",    "KeyFrameManager::ResetUserKeyFrames"};
  std::vector<std::string> out;
  const std::vector<std::string> entries = ShellTrace::Entries();
  for (std::size_t i = from; i < entries.size(); ++i) {
    std::string name = entries[i];
    // Destructor entries are matched by their class name. The entry is stored below with its
    // tilde, so "~MeshManager" still reads as a release in the result.
    if (!name.empty() && name[0] == '~') name = name.substr(1);
    for (const char* known : k_names) {
      const std::string k(known);
      // The rfind from position 0 is a prefix test. Adding "::" to the name lets
      // "MeshManager::Update" through while a longer class name that merely begins the same way is
      // not taken.
      if (name == k || name.rfind(k + "::", 0) == 0) {
        out.push_back(entries[i]);
        break;
      }
    }
  }
  return out;
}

// One string with a newline after each entry lets a single EXPECT_EQ compare content, order and
// count, and print both lists on failure. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + "\n";
  return text;
}

// Runs each test with the bounding box shown and puts the setting back afterwards. The settings
// are static and outlive a test, so a value left behind would reach the next one.
class BaseProjectTest : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    m_savedShowBox = ConfigManager::m_variables.GetBool("showBoundingBox");
    ConfigManager::m_variables.SetBool("showBoundingBox", true);
  }
  void TearDown() override {
    ConfigManager::m_variables.SetBool("showBoundingBox", m_savedShowBox);
    ProjectGlTest::TearDown();
  }

  // Advances the project's frames until its fade timer has grown by ms.
  static void Advance(BaseProject& project, int ms) {
    // The target is an absolute reading of the timer. The loop goes there in frames of at most 100
    // ms: 250 ms from zero is 100, 100 and 50. With ms at 0 no frame runs at all.
    const int target = project.GetFadeTimeMs() + ms;
    while (project.GetFadeTimeMs() < target) {
      project.Update(static_cast<float>(std::min(100, target - project.GetFadeTimeMs())) / 1000.0f);
      // Waiting after each frame means the geometry task is done when the next frame begins, so
      // that frame swaps the renderers and its front holds newly drawn lines.
      TaskManager::GetInstance()->WaitForAll();
    }
    // Milliseconds pass through float seconds and back, so the exact landing is checked. A fatal
    // failure here leaves this helper, not the test that called it.
    ASSERT_EQ(project.GetFadeTimeMs(), target);
  }

  bool m_savedShowBox = true;
};

TEST_F(BaseProjectTest, WithoutCoreThereAreNoManagersAndNoRenderers) {
  TestSupport::TestProject project(nullptr, true);
  EXPECT_EQ(project.GetSWCManager(), nullptr);
  EXPECT_EQ(project.GetROIManager(), nullptr);
  EXPECT_EQ(project.GetDrawingManager(), nullptr);
  EXPECT_EQ(project.GetMeshManager(), nullptr);
  EXPECT_EQ(project.GetGrFront(), nullptr);
  EXPECT_TRUE(project.GetIsAttached());
  // Streaming code without a Core borrows a renderer and an ROI manager.
  GeometryRenderer handedIn(0);
  project.SetGrFront(&handedIn);
  EXPECT_EQ(project.GetGrFront(), &handedIn);
  // Frames still pass: the timer grows, nothing else is there to update.
  project.Update(0.25f);
  // The timer counts whole milliseconds: 0.25 s adds 250, even with no manager or renderer
  // present.
  EXPECT_EQ(project.GetFadeTimeMs(), 250);
  // The conversion accepts null and answers null, and also answers null for a project of another
  // type. Callers can therefore pass on a current project that may be absent and test just the
  // result.
  EXPECT_EQ(BaseProject::ToVoxelProject(nullptr), nullptr);
  EXPECT_EQ(BaseProject::ToVoxelProject(&project), nullptr);
  EXPECT_EQ(BaseProject::ToSparseVoxelProject(&project), nullptr);
}

TEST_F(BaseProjectTest, ManagersAreBuiltInOrderAndReleasedInReverseOrderOfDeclaration) {
  ShellTrace::Clear();
  // A weak pointer observes the manager without owning it. A shared copy held by the test would
  // keep the manager alive past the project and spoil the final check.
  std::weak_ptr<SWCManager> skeletons;
  {
    TestSupport::TestProject project(&m_core, false);
    skeletons = BaseProjectProbe::SWCManagerLife(project);
    EXPECT_FALSE(skeletons.expired());
    EXPECT_EQ(skeletons.lock().get(), project.GetSWCManager());
    // The comparison is exact, so an entry from another name in the filter, such as RayCaster,
    // would fail it as surely as a wrong order.
    EXPECT_EQ(Joined(ProjectEntries()),
              "MeshManager\nMeshManager::SetCore\n"
              "PDBManager\n");
    // The DVID grabber starts with no source, hidden, showing its 4 x 4
    // black placeholder.
    ASSERT_NE(project.GetDVIDGrabber(), nullptr);
    EXPECT_FALSE(project.GetDVIDGrabber()->IsConfigured());
    EXPECT_FALSE(project.GetDVIDGrabber()->IsVisible());
    EXPECT_EQ(project.GetDVIDGrabber()->GetTexture()->GetWidth(), 4);
    EXPECT_NE(project.GetROIManager(), nullptr);
    EXPECT_EQ(project.GetCountingPointManager()->GetCore(), &m_core);
    EXPECT_EQ(project.GetMeasuringToolManager()->GetCore(), &m_core);
    EXPECT_EQ(project.GetLabelManager()->GetCore(), &m_core);
    EXPECT_EQ(project.GetDecoratorToolManager()->GetCore(), &m_core);
    EXPECT_EQ(project.GetDrawingManager()->GetCore(), &m_core);
    EXPECT_EQ(project.GetMeshManager()->GetCore(), &m_core);
    EXPECT_EQ(project.GetOnionTrackingManager()->GetCore(), &m_core);
    EXPECT_EQ(project.GetCutPlaneManager()->GetCore(), &m_core);
    // Drops what construction and the getters traced, so that the entries read after the brace
    // come from the project's destruction.
    ShellTrace::Clear();
  }
  // MeshManager comes first both here and at construction. C++ destroys members in reverse order
  // of declaration, which need not be the reverse of the order in which the objects they hold were
  // made.
  EXPECT_EQ(Joined(ProjectEntries()),
            "KeyFrameManager::ResetUserKeyFrames\n"
            "~MeshManager\n"
            "~PDBManager\n");
  EXPECT_TRUE(skeletons.expired());
}

TEST_F(BaseProjectTest, RenderersHaveTenHandlesAndTheFrameSwapsOnlyWhenTheTaskIsDone) {
  TestSupport::TestProject project(&m_core, false, true);
  // The names follow the objects, not their roles: a starts as the back renderer and b as the
  // front, and the roles change at each swap below.
  GeometryRenderer* a = project.GetGrBack();
  GeometryRenderer* b = project.GetGrFront();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  EXPECT_EQ(a->GetClipPlanes().size(), 10u);
  EXPECT_EQ(b->GetClipPlanes().size(), 10u);
  // Twelve planes are offered to a renderer with ten handles; the count is cut to ten instead of
  // running past them.
  a->SetClipPlanes(std::vector<glm::vec4>(12, glm::vec4(0, 0, 1, 0)), 12);
  EXPECT_EQ(a->GetClipPlaneCount(), 10);
  a->ClearClipPlanes();
  // Its own renderers win over a borrowed one.
  GeometryRenderer handedIn(0);
  project.SetGrFront(&handedIn);
  EXPECT_EQ(project.GetGrFront(), b);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // B will be the first back renderer: the task empties it completely.
  b->AddVertex(glm::vec3(0.0f), 0.1f, glm::ivec3(255));
  b->AddVertex(glm::vec3(1.0f), 0.1f, glm::ivec3(255));
  b->EndSpheresAndTubes();
  // Geometry added before the mark survives the clearing of transient geometry. Marking b's two
  // spheres makes the later check stronger, since the task has to remove persistent geometry as
  // well.
  b->MarkPersistent();
  project.SetSkeletonAlpha(0.5f);
  {
    HeldPool held;
    project.Update(0.016f);
    EXPECT_EQ(project.GetGrFront(), a) << "the ready flag starts true: the first frame swaps";
    EXPECT_EQ(project.GetGrBack(), b);
    // The renderers receive the square of the project's value: 0.5 becomes 0.25 here, and 0.9
    // becomes 0.81 after the last swap.
    EXPECT_FLOAT_EQ(a->GetSkeletonAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(b->GetSkeletonAlpha(), 0.25f);

    // While the task is queued the frame keeps its front and drops only
    // the transient geometry of the front.
    for (int i = 0; i < 2; ++i) a->AddVertex(glm::vec3(static_cast<float>(i)), 0.1f, glm::ivec3(255));
    a->EndSpheresAndTubes();
    // The mark falls between the two spheres and the point added next. That makes the spheres
    // persistent and the point transient, which is what the next frame's clearing is checked
    // against.
    a->MarkPersistent();
    a->AddVertex(glm::vec3(0, 1, 0), 0.1f, glm::ivec3(255));
    a->EndPoints();
    project.SetSkeletonAlpha(0.9f);
    // The task from the first frame is still queued, so this frame must not swap. Swapping now
    // would show b while the task still has to clear and fill it.
    project.Update(0.016f);
    EXPECT_EQ(project.GetGrFront(), a);
    EXPECT_EQ(a->GetSphereIndices().size(), 2u) << "the skeleton stays";
    EXPECT_TRUE(a->GetPointIndices().empty()) << "the point goes";
    EXPECT_EQ(b->GetSphereIndices().size(), 2u) << "the back renderer is the task's";
    EXPECT_FLOAT_EQ(a->GetSkeletonAlpha(), 0.25f) << "the opacity changes at a swap";
  }
  EXPECT_TRUE(b->GetSphereIndices().empty()) << "the task cleared the back renderer, persistent geometry too";
  // The task has finished, so this frame swaps again. The opacity of 0.9 set during the hold takes
  // effect here.
  project.Update(0.016f);
  EXPECT_EQ(project.GetGrFront(), b);
  EXPECT_EQ(project.GetGrBack(), a);
  EXPECT_NEAR(b->GetSkeletonAlpha(), 0.81f, 1e-6f);
}

TEST_F(BaseProjectTest, UpdateRunsItsStepsInOrder) {
  TestSupport::TestProject project(&m_core, false, true);
  // A one-vertex skeleton, so that the geometry task is seen to draw it.
  SWCP::Graph skeleton;
  // The third to fifth values are the position and the last is the radius; the geometry task's
  // sphere is compared with them further down.
  skeleton.vertices.emplace_back(1, 2, 0.5, -1.0, 2.0, 0.25f);
  SWCManagerProbe(*project.GetSWCManager()).Load(skeleton);
  const bool cutSkeleton = ConfigManager::m_variables.GetBool("cutSWC");
  ConfigManager::m_variables.SetBool("cutSWC", true);
  // The ray caster's step draws its saved site's box into the current voxel
  // project's front renderer.
  VoxelProject current;
  // A renderer apart from the project's own two, so that the box's vertices can be counted without
  // other geometry among them.
  auto currentFront = std::make_shared<GeometryRenderer>(0);
  BaseProjectProbe::SetFrontRenderer(current, currentFront);
  m_core.SetCurrentProject(&current);
  const glm::mat4 site = glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, 0.5f, 0.75f));
  project.GetRayCaster()->GetSavedSite(0).transform = site;
  for (const int state : {0, 1}) {
    project.GetCountingPointManager()->SetState(state);
    ShellTrace::Clear();
    {
      HeldPool held;
      // A region without an entry yet counts as zero time; at() on a missing key would throw.
      const float timeBefore = project.GetCountProofreader()->GetTimePerRegion().count(0) != 0
                                   ? project.GetCountProofreader()->GetTimePerRegion().at(0)
                                   : 0.0f;
      // Both renderers get a plane because Update may swap them. Whichever is the front afterwards
      // had a plane to lose, so a count of zero proves that the clearing step ran.
      for (GeometryRenderer* r : {project.GetGrFront(), project.GetGrBack()})
        r->SetClipPlanes({glm::vec4(1.0f, 0.0f, 0.0f, 0.0f)}, 1);
      project.Update(0.016f);
      const GeometryRenderer* front = project.GetGrFront();
      // The proofreader runs (its current region's time grows) only while
      // the counts are proofread.
      const auto& times = project.GetCountProofreader()->GetTimePerRegion();
      const float timeAfter = times.count(0) != 0 ? times.at(0) : 0.0f;
      EXPECT_NEAR(timeAfter - timeBefore, state == 1 ? 0.016f : 0.0f, 1e-6f) << "state " << state;
      // PDBManager::Update is absent because it belongs to the geometry task, which is still held.
      // The frame itself makes just these two traced calls, in this order.
      EXPECT_EQ(Joined(ProjectEntries()), std::string("MeshManager::Update\n") + "PDBManager::UpdateSynchronous\n")
          << "state " << state;
      // The skeleton's clipping, after the molecules': a project that is no
      // voxel project clears the front renderer's planes.
      EXPECT_EQ(front->GetClipPlaneCount(), 0) << "state " << state;
      // The box's twelve edges in six strips, its (+, +, +) corner white.
      const auto& boxVertices = currentFront->GetVertices();
      // A strip of n vertices draws n - 1 edges, so 18 vertices in six strips give 18 - 6 = 12
      // edges.
      ASSERT_EQ(boxVertices.size(), 18u) << "state " << state;
      EXPECT_EQ(boxVertices[2].position, glm::vec3(site * glm::vec4(1.0f, 1.0f, -1.0f, 1.0f)));
      // The site only translates: the corner (1, 1, 1) lands at (1.25, 1.5, 1.75), and vertex 2
      // above at (1.25, 1.5, -0.25).
      EXPECT_EQ(boxVertices[7].position, glm::vec3(site * glm::vec4(1.0f)));
      EXPECT_EQ(std::vector<int>(boxVertices[7].colour, boxVertices[7].colour + 4),
                std::vector<int>({255, 255, 255, 255}));
      // Empties the separate renderer so that the second state's frame starts from zero and gives
      // 18 vertices again, not 36.
      currentFront->Clear(false);
      // Cleared while the pool is still held, so the entries after the brace come from the queued
      // task alone.
      ShellTrace::Clear();
    }
    // The geometry task, once the pool runs it: the skeleton's sphere in
    // the back renderer, then the molecules.
    if (state == 0) {
      EXPECT_EQ(Joined(ProjectEntries()), "PDBManager::Update\n");
      // No frame has run since the task was queued, so the renderer it filled is still the back
      // one.
      const GeometryRenderer* back = project.GetGrBack();
      ASSERT_EQ(back->GetSphereIndices().size(), 1u);
      const GeometryVertex& drawn = back->GetVertices()[back->GetSphereIndices()[0]];
      EXPECT_EQ(drawn.position, glm::vec3(0.5f, -1.0f, 2.0f));
      EXPECT_FLOAT_EQ(drawn.size, 0.25f * project.GetTransformation()->GetScale() *
                                      ConfigManager::m_variables.GetFloat("radiusMultiplier"));
    }
  }
  ConfigManager::m_variables.SetBool("cutSWC", cutSkeleton);
  // The current project is a local of this test, while the core belongs to the fixture. The core
  // must let go of the pointer before the local is destroyed.
  m_core.SetCurrentProject(nullptr);
}

TEST_F(BaseProjectTest, WithCutSWCAVoxelProjectsCutPlanesClipTheSkeleton) {
  VoxelProject project(&m_core, true);
  const std::vector<glm::vec4> planes = {glm::vec4(0.0f, 1.0f, 0.0f, -0.25f), glm::vec4(1.0f, 0.0f, 0.0f, 0.5f)};
  for (const glm::vec4& plane : planes) {
    project.GetOctree()->SetCutPlaneObject(plane, false);
    project.GetOctree()->NextCutplane();
  }
  ASSERT_EQ(project.GetPlaneCount(), 2);
  const bool cutSkeleton = ConfigManager::m_variables.GetBool("cutSWC");
  GeometryRenderer* front = project.GetGrFront();
  ConfigManager::m_variables.SetBool("cutSWC", true);
  // The skeleton step is called directly with the front renderer, so no other step of a frame can
  // set or clear planes in between.
  project.GetSWCManager()->UpdateSynchronous(front, &project);
  ASSERT_EQ(front->GetClipPlaneCount(), 2);
  EXPECT_EQ(front->GetClipPlanes()[0], planes[0]);
  EXPECT_EQ(front->GetClipPlanes()[1], planes[1]);
  ConfigManager::m_variables.SetBool("cutSWC", false);
  // The two planes from the previous call are still on the renderer. With the setting off, the
  // step has to remove them, not merely refrain from adding any.
  project.GetSWCManager()->UpdateSynchronous(front, &project);
  EXPECT_EQ(front->GetClipPlaneCount(), 0);
  ConfigManager::m_variables.SetBool("cutSWC", cutSkeleton);
}

TEST_F(BaseProjectTest, TheSharedMirrorModeMovesTheProjectAndMarksItDirty) {
  TestSupport::TestProject project(&m_core, false, true);
  // A first frame without a mode change shows that Update alone does not mark the project dirty,
  // so the later flag can be put down to the mirror mode.
  project.Update(0.016f);
  EXPECT_FALSE(project.GetIsTransformationDirty());
  m_core.GetWorldState()->SetIsMirrorModeEnabled(true);
  project.Update(0.016f);
  EXPECT_TRUE(project.GetIsTransformationDirty());
  EXPECT_EQ(project.GetTransformation()->GetRoomOffset(), glm::vec3(0.0f, 0.3f, 1.4f));
  // The test lowers the flag itself, because a flag left standing from the previous frame would
  // hide whether the next one raised it.
  project.SetIsTransformationDirty(false);
  project.Update(0.016f);
  EXPECT_FALSE(project.GetIsTransformationDirty()) << "no change, no dirt";
  m_core.GetWorldState()->SetIsMirrorModeEnabled(false);
}

// Alpha 255 - t * 0.051 truncated; the box goes once the value is below 0
// and is drawn with alpha 0 in that frame.
TEST_F(BaseProjectTest, TheBoundingBoxFadesOverFiveSeconds) {
  struct Step {
    int ms;          // fade time after the frame
    int alpha;       // colour alpha after the frame
    bool enabled;
    bool drawn;      // a dashed box in this frame
  };
  // The fade ends on the truncated value. At 5019 ms, 255 - 255.969 = -0.969 truncates to 0 and
  // the box stays; at 5020 ms, -1.02 truncates to -1 and the box is switched off, though that
  // frame still draws it. At 2500 ms, 127.5 gives 127.
  const Step steps[] = {
      {100, 249, true, true},   {1000, 204, true, true},  {2500, 127, true, true}, {4999, 0, true, true},
      {5000, 0, true, true},    {5019, 0, true, true},    {5020, 0, false, true},  {5100, 0, false, false},
  };
  TestSupport::TestProject project(&m_core, false, true);
  project.FadeBoundingBox();
  EXPECT_TRUE(project.GetBoundingBoxEnabled());
  EXPECT_TRUE(project.GetBoundingBoxFading());
  const auto [lo, hi] = project.GetTransformation()->GetBoundingBox();
  for (const Step& step : steps) {
    // The frames up to the step, then the step's own frame of 1 ms.
    Advance(project, step.ms - project.GetFadeTimeMs() - 1);
    // The last millisecond gets its own frame so that the lines in the front renderer carry
    // exactly this step's alpha. For 5000 after 4999 the call above advances by 0 and runs
    // nothing.
    Advance(project, 1);
    EXPECT_EQ(project.GetBoundingBoxColor().w, step.alpha) << step.ms << " ms";
    EXPECT_EQ(project.GetBoundingBoxEnabled(), step.enabled) << step.ms << " ms";
    EXPECT_EQ(project.GetBoundingBoxFading(), step.enabled) << step.ms << " ms";
    // The frame's lines are the box's dashes alone, in its colour.
    const TestSupport::StripBounds box = TestSupport::BoundsOf(TestSupport::LineStrips(*project.GetGrFront()));
    EXPECT_EQ(box.strips > 0, step.drawn) << step.ms << " ms";
    // Without strips there are no bounds or colour to compare, so these checks apply to frames
    // that drew the box.
    if (box.strips > 0) {
      EXPECT_EQ(box.lo, lo) << step.ms << " ms";
      EXPECT_EQ(box.hi, hi) << step.ms << " ms";
      EXPECT_TRUE(box.oneColour) << step.ms << " ms";
      EXPECT_EQ(box.colour.w, step.alpha) << step.ms << " ms";
    }
  }
}

TEST_F(BaseProjectTest, TheBoundingBoxSwitchesDuringAFade) {
  struct Case {
    const char* name;
    bool enable;
    bool fadingAfter;
    bool enabledAfter;
  };
  const Case cases[] = {
      {"false is ignored", false, true, true},
      {"true ends the fade and keeps the box", true, false, true},
  };
  // An alpha of 4 is far from the fade's value at this time, so it shows whether the given colour
  // or the fade is in force.
  const glm::ivec4 colour(1, 2, 3, 4);
  for (const Case& c : cases) {
    TestSupport::TestProject project(&m_core, false, true);
    project.FadeBoundingBox();
    Advance(project, 1000);
    project.SetBoundingBoxEnabled(c.enable, colour);
    EXPECT_EQ(project.GetBoundingBoxFading(), c.fadingAfter) << c.name;
    EXPECT_EQ(project.GetBoundingBoxEnabled(), c.enabledAfter) << c.name;
    // The colour is taken over only together with a true switch; an ignored false leaves the
    // fade's colour in place.
    EXPECT_EQ(project.GetBoundingBoxColor() == colour, c.enable) << c.name;
    Advance(project, 100);
    // At 1100 ms a running fade gives 255 - 56.1 = 198.9, truncated to 198. Where the switch ended
    // the fade, the alpha stays at the given 4.
    EXPECT_EQ(project.GetBoundingBoxColor().w, c.enable ? 4 : 198) << c.name;
  }
  TestSupport::TestProject project(&m_core, false, true);
  project.FadeBoundingBox();
  // Stopping a fade also switches the box off, unlike enabling it during a fade, which ends the
  // fade and keeps the box.
  project.StopFadingBoundingBox();
  EXPECT_FALSE(project.GetBoundingBoxEnabled());
  EXPECT_FALSE(project.GetBoundingBoxFading());
}

TEST_F(BaseProjectTest, AHiddenOrCapturedBoxIsNotDrawnAndItsAlphaWaits) {
  struct Case {
    const char* name;
    bool show;
    bool capturing;
    bool preview;
  };
  // Each row sets off one of the three conditions by itself, so that every one is shown to be
  // enough to suppress the box.
  const Case cases[] = {
      {"showBoundingBox off", false, false, false},
      {"capturing", true, true, false},
      {"capturing a preview", true, false, true},
  };
  for (const Case& c : cases) {
    ConfigManager::m_variables.SetBool("showBoundingBox", c.show);
    // The key frame manager belongs to the core and lasts across the cases, so both flags are
    // written each time to undo the previous row.
    KeyFrameManagerProbe::SetCapturing(*m_core.GetKeyFrameManager(), c.capturing);
    KeyFrameManagerProbe::SetCapturingPreview(*m_core.GetKeyFrameManager(), c.preview);
    TestSupport::TestProject project(&m_core, false, true);
    project.FadeBoundingBox();
    Advance(project, 6000);
    EXPECT_EQ(project.GetFadeTimeMs(), 6000) << c.name;
    // The timer ran to 6000 ms, past the 5020 ms at which a drawn box would be gone, yet the alpha
    // is still the 100 it began with and the fade is still on. Alpha and switch-off move only in
    // frames that draw the box.
    EXPECT_EQ(project.GetBoundingBoxColor().w, 100) << c.name;
    EXPECT_TRUE(project.GetBoundingBoxFading()) << c.name;
    // The frames of Advance swap the renderers, so both are searched for lines.
    EXPECT_TRUE(project.GetGrFront()->GetLineIndices().empty()) << c.name;
    EXPECT_TRUE(project.GetGrBack()->GetLineIndices().empty()) << c.name;
  }
  ConfigManager::m_variables.SetBool("showBoundingBox", true);
  KeyFrameManagerProbe::Reset(*m_core.GetKeyFrameManager());
}

// Runs the numpy model and returns one row of floats per line of its output, inputs and expected
// values in one flat row. The arguments are appended unquoted so that the shell splits them into
// words; the script's path is quoted.
std::vector<std::vector<float>> ModelLines(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/baseproject_model.py") + " " + arguments,
      &output);
  // A fatal assertion needs a void function, so this one reports and goes on. The callers then
  // stop on the number of rows.
  EXPECT_EQ(status, 0) << output;
  std::vector<std::vector<float>> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<float> values;
    for (std::string w; words >> w;) {
      // The arrow between inputs and results is dropped, so callers find the results by index
      // alone. Any other word that is not a number makes stof throw.
      if (w != "=>") values.push_back(std::stof(w));
    }
    if (!values.empty()) lines.push_back(values);
  }
  return lines;
}

TEST_F(BaseProjectTest, SpinTurnsAboutTheWorldAxesThroughTheProjectOrigin) {
  const std::vector<std::vector<float>> cases = ModelLines("spin 7 40");
  ASSERT_EQ(cases.size(), 40u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<float>& c = cases[i];
    // A row holds three axis switches, the frame's seconds at 3, the starting matrix from 4 and
    // the expected matrix from 20: 3 + 1 + 16 + 16 = 36. Both matrices are read column by column,
    // as glm stores them.
    ASSERT_EQ(c.size(), 36u);
    TestSupport::TestProject project(nullptr, false, true);
    project.GetTransformation()->SetMatrix(glm::make_mat4(&c[4]));
    project.SetRotateX(c[0] != 0.0f);
    project.SetRotateY(c[1] != 0.0f);
    project.SetRotateZ(c[2] != 0.0f);
    project.Update(c[3]);
    const glm::mat4 got = project.GetTransformation()->GetMatrix();
    const float* p = glm::value_ptr(got);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(p[k], c[20 + static_cast<std::size_t>(k)], 2e-5f) << "case " << i;
    // With no axis switched on the frame must leave the project unmarked, so the flag is compared
    // with the switches and not simply expected to be true.
    const bool any = c[0] != 0.0f || c[1] != 0.0f || c[2] != 0.0f;
    EXPECT_EQ(project.GetIsTransformationDirty(), any) << "case " << i;
  }
}

TEST_F(BaseProjectTest, TheFrustumMarkerDrawsTheNearRectangleAndFourEdges) {
  const std::vector<std::vector<float>> cases = ModelLines("frustum 3 10");
  ASSERT_EQ(cases.size(), 10u);
  // Corner numbers in drawing order. The first five close the near rectangle, 0-1-3-2-0; the other
  // eight are four pairs from a near corner to its far one, 0-4, 1-5, 3-7 and 2-6. That makes 13
  // vertices.
  const int order[] = {0, 1, 3, 2, 0, 0, 4, 1, 5, 3, 7, 2, 6};
  // The marker goes to the core's renderer, not to the project's pair. It outlives each case's
  // project and has to be cleared before the next.
  GeometryRenderer* shared = m_core.GetGeometryRenderer();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<float>& c = cases[i];
    // Three values for the position and 16 for the matrix make 19 inputs; then come eight corners
    // of three coordinates, 24 values.
    ASSERT_EQ(c.size(), 19u + 24u);
    TestSupport::TestProject project(&m_core, false, true);
    shared->Clear(false);
    project.SetFrustum(glm::vec3(c[0], c[1], c[2]), glm::make_mat4(&c[3]));
    project.FadeBoundingBox();
    project.RenderFrustum();
    const std::vector<GeometryVertex>& vertices = shared->GetVertices();
    ASSERT_EQ(vertices.size(), 13u);
    // The rectangle has four segments and the pairs four more, at two indices each: 16.
    EXPECT_EQ(shared->GetLineIndices().size(), 2u * (4u + 4u)) << "five-point strip and four pairs as segments";
    for (std::size_t v = 0; v < vertices.size(); ++v) {
      const std::size_t corner = static_cast<std::size_t>(order[v]);
      for (int axis = 0; axis < 3; ++axis) {
        const float expected = c[19 + corner * 3 + static_cast<std::size_t>(axis)];
        // The tolerance grows with the coordinate but not below that for 1: an expected 50 allows
        // 0.01, an expected 0.1 still allows 0.0002.
        EXPECT_NEAR(vertices[v].position[axis], expected, 2e-4f * std::max(1.0f, std::fabs(expected)))
            << "case " << i << " vertex " << v;
      }
      EXPECT_FLOAT_EQ(vertices[v].size, 0.001f);
      EXPECT_EQ(vertices[v].colour[3], 255);
    }
  }
}

TEST_F(BaseProjectTest, TheFrustumFadesWithTheBoxTimer) {
  TestSupport::TestProject project(&m_core, false, true);
  GeometryRenderer* shared = m_core.GetGeometryRenderer();
  // Long after the last fade, a frustum without a new fade goes in its
  // first frame, drawn once with alpha 0.
  Advance(project, 6000);
  shared->Clear(false);
  project.SetFrustum(glm::vec3(0.0f), glm::mat4(1.0f));
  // A frame of zero seconds draws without moving the timer. At 6000 ms the alpha works out at 255
  // - 306 = -51, so the marker is switched off in this same frame.
  project.Update(0.0f);
  EXPECT_FALSE(project.GetFrustumEnabled());
  ASSERT_EQ(shared->GetVertices().size(), 13u);
  EXPECT_EQ(shared->GetVertices()[0].colour[3], 0);
  shared->Clear(false);
  project.Update(0.0f);
  EXPECT_TRUE(shared->GetVertices().empty());

  project.SetFrustum(glm::vec3(0.0f), glm::mat4(1.0f));
  // The fade restarts the timer that the marker shares with the box; without it the new frustum
  // would vanish in its first frame, as above.
  project.FadeBoundingBox();
  Advance(project, 1000);
  EXPECT_TRUE(project.GetFrustumEnabled());
  // The frames of Advance have all added their marker to the shared renderer. Clearing it and
  // drawing one zero-time frame leaves a single marker of 13 vertices to check.
  shared->Clear(false);
  project.Update(0.0f);
  ASSERT_EQ(shared->GetVertices().size(), 13u);
  EXPECT_EQ(shared->GetVertices()[0].colour[3], 204);
}

TEST_F(BaseProjectTest, ResettingThePlaceInTheRoom) {
  struct Case {
    const char* name;
    bool attached;
    bool defaults;
    bool mirror;
    glm::vec3 position;
    float scale;
  };
  // A box of 4 x 2 x 1 around the origin: fit scale 0.25, centre at
  // (0, 0.25, 1.4).
  const Case cases[] = {
      {"main", false, false, false, {0.0f, 0.25f, 1.4f}, 0.25f},
      {"attached", true, false, false, {1.42f, 0.25f, 1.4f}, 0.25f},
      {"defaults", true, true, false, {0.5f, -0.5f, 2.0f}, 3.0f},
      {"mirror", false, false, true, {0.0f, 0.3f, 1.4f}, 0.25f},
  };
  for (const Case& c : cases) {
    m_core.GetWorldState()->SetIsMirrorModeEnabled(c.mirror);
    TestSupport::TestProject project(&m_core, c.attached, true);
    if (c.mirror) project.GetTransformation()->SetMirrorMode(true);
    // The fit scale is one over the longest side: the box is 4 wide, so 1 / 4 = 0.25.
    project.GetTransformation()->SetBoundingBox(glm::vec3(-2.0f, -1.0f, -0.5f), glm::vec3(2.0f, 1.0f, 0.5f));
    if (c.defaults) {
      project.SetProjectDefaultPosition(c.position);
      project.SetProjectDefaultRotation(glm::angleAxis(0.5f, glm::vec3(0.0f, 0.0f, 1.0f)));
      // The y and z values differ from x to show that the uniform scale is taken from x: the case
      // expects 3, not 7.
      project.SetProjectDefaultScale(glm::vec3(c.scale, 7.0f, 7.0f));
    }
    ShellTrace::Clear();
    project.ResetPositionInRoom();
    EXPECT_TRUE(project.GetIsTransformationDirty()) << c.name;
    // The row "defaults" is attached too, yet expects its x of 0.5 unchanged: a default position
    // replaces the attached place instead of being shifted by it.
    const glm::vec3 got = project.GetTransformation()->GetPosition();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.position[k], 1e-6f) << c.name;
    EXPECT_FLOAT_EQ(project.GetTransformation()->GetScale(), c.scale) << c.name;
    if (c.defaults) {
      // Element [0][1] is column 0, row 1, which for a turn about z is the sine of the angle.
      const glm::mat4 rotation = project.GetTransformation()->GetRotation();
      EXPECT_NEAR(rotation[0][1], std::sin(0.5f), 1e-6f) << c.name;
    }
  }
  m_core.GetWorldState()->SetIsMirrorModeEnabled(false);
}

// In mirror mode a reset also takes the project in front of the selected
// chair: one unit against the chair's first axis, turned a quarter about z,
// the same at every reset.
TEST_F(BaseProjectTest, InMirrorModeAResetStandsTheProjectInFrontOfTheSelectedChair) {
  m_core.GetWorldState()->SetIsMirrorModeEnabled(true);
  const glm::mat4 chair = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, -1.0f, 0.0f)) *
                          glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f));
  m_core.GetRoom()->SetSelectedChairTransform(chair);
  TestSupport::TestProject project(&m_core, false, true);
  ITransformation* transformation = project.GetTransformation();
  transformation->SetMirrorMode(true);
  transformation->SetBoundingBox(glm::vec3(-2.0f, -1.0f, -0.5f), glm::vec3(2.0f, 1.0f, 0.5f));
  // Repeated resets would show an offset or a turn that adds up: a second step of one unit would
  // put x at -2 instead of -1.
  for (int reset = 0; reset < 3; ++reset) {
    project.ResetPositionInRoom();
    // Reset leaves the room rotation at the identity, whose first axis is x.
    const glm::vec3 offset = transformation->GetRoomOffset();
    EXPECT_NEAR(offset.x, -1.0f, 1e-6f) << reset;
    EXPECT_NEAR(offset.y, 0.3f, 1e-6f) << reset;
    EXPECT_NEAR(offset.z, 1.4f, 1e-6f) << reset;
    const glm::mat4 turned = transformation->GetRoomRotation();
    // After a quarter turn about z the first axis points along y, so its column begins with 0 and
    // 1.
    EXPECT_NEAR(turned[0][0], 0.0f, 1e-6f) << reset;
    EXPECT_NEAR(turned[0][1], 1.0f, 1e-6f) << reset;
  }
  m_core.GetWorldState()->SetIsMirrorModeEnabled(false);
}

TEST_F(BaseProjectTest, ToggleRoomFlipsTheRoomsVisibility) {
  TestSupport::TestProject project(&m_core, false);
  const bool before = m_core.GetRoom()->GetRoomVisibilityState();
  project.ToggleRoom();
  EXPECT_EQ(m_core.GetRoom()->GetRoomVisibilityState(), !before);
  project.ToggleRoom();
  EXPECT_EQ(m_core.GetRoom()->GetRoomVisibilityState(), before);
}

TEST_F(BaseProjectTest, ACopySharesTheManagersAndRenderers) {
  VoxelProject project(&m_core, true);
  project.SetProjectName("cells");
  EXPECT_EQ(project.GetType(), BaseProject::Type::Voxel);
  EXPECT_EQ(BaseProject::ToVoxelProject(&project), &project);
  {
    // The cast selects construction from a BaseProject, so the copy takes over the shared base and
    // is not itself a voxel project.
    TestSupport::TestProject copy(static_cast<const BaseProject&>(project));
    EXPECT_EQ(copy.GetSWCManager(), project.GetSWCManager());
    EXPECT_EQ(copy.GetROIManager(), project.GetROIManager());
    EXPECT_EQ(copy.GetGrFront(), project.GetGrFront());
    EXPECT_EQ(copy.GetTransformation(), project.GetTransformation());
    EXPECT_EQ(copy.GetProjectName(), "cells");
    EXPECT_TRUE(copy.GetIsAttached());
    copy.Update(0.016f);
    EXPECT_NE(project.GetGrFront(), copy.GetGrFront()) << "the copy swapped its own front";
    // The wait stays inside the scope so that the geometry task started by the copy's frame has
    // ended before the copy is destroyed.
    TaskManager::GetInstance()->WaitForAll();
  }
}

}  // namespace

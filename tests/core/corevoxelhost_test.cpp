// The voxel layer's host over a Core: found through the Core it serves for
// as long as that Core lives, the session questions it answers for each
// state the multiplayer client and the narration player document, what it
// hands on to the room, the main project's pose and the segments it draws
// into the room's geometry renderer.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "csharp/csharpcallback.h"
#include "geometryrenderer/geometryrenderer.h"
#include "core/corevoxelhost.h"
#include "support/sessioncore.h"
#include "support/narrationplayerprobe.h"

namespace {

// The host's side of the room's progress bar, as text.
class BarCallback : public CSharpCallback {
 public:
  // Keeps only a reference, so the list has to outlive the callback.
  explicit BarCallback(std::vector<std::string>& calls) : m_calls(calls) {}
  void PerformVoidCallback() override { m_calls.push_back("close"); }
  void PerformVoidCallbackStringArg(const std::string& title) override { m_calls.push_back("open " + title); }
  // The cast drops the decimals, so 50.0f is recorded as "update 50" and not as "update
  // 50.000000".
  void PerformVoidCallbackFloatArg(float percent) override {
    m_calls.push_back("update " + std::to_string(int(percent)));
  }

 private:
  std::vector<std::string>& m_calls;
};

// Two Cores are alive at once so that the lookup has to tell them apart, and so that the end of
// one can be seen to leave the other's host in place.
TEST(CoreVoxelHost, EveryCoreHasItsHostUntilItGoes) {
  EXPECT_EQ(VoxelHost::Of(nullptr), nullptr);
  auto first = std::make_unique<TestSupport::SessionCore>();
  auto second = std::make_unique<TestSupport::SessionCore>();
  VoxelHost* host = VoxelHost::Of(first.get());
  ASSERT_NE(host, nullptr);
  EXPECT_NE(VoxelHost::Of(second.get()), nullptr);
  EXPECT_NE(VoxelHost::Of(second.get()), host);
  // After the reset this address is only a key to look up; Of must not dereference it, since the
  // Core behind it is gone.
  const Core* gone = first.get();
  first.reset();
  EXPECT_EQ(VoxelHost::Of(gone), nullptr);
  EXPECT_NE(VoxelHost::Of(second.get()), nullptr);
}

// No Core is made here: the installed host has to answer with no project and no session instead of
// relying on one.
TEST(CoreVoxelHost, TheApplicationInstallsAHostForProjectsOutsideARoom) {
  VoxelHost* installed = VoxelHost::Installed();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->CurrentProject(), nullptr);
  EXPECT_FALSE(installed->IsSessionActive());
}

// Client states: 0 idle, 2 connected as a user, 3 connected as the narrating
// host, 4 paused. Narration states: 1 recording, 2 playing, 3 paused, others
// idle (0 the player's own idle state).
TEST(CoreVoxelHost, SessionQuestionsFollowTheDocumentedStates) {
  TestSupport::SessionCore core;
  VoxelHost* host = VoxelHost::Of(&core);
  ASSERT_NE(host, nullptr);
  struct ClientCase {
    int state;
    bool user;
    bool active;
  };
  // Only state 2 counts as a user, while 2 and 3 both count as active: the narrating host is in a
  // session without being one of its users.
  for (const ClientCase& c : {ClientCase{0, false, false}, ClientCase{2, true, true}, ClientCase{3, false, true},
                              ClientCase{4, false, false}}) {
    // The state is set directly, so no connection is needed to reach it.
    core.GetMultiplayerClient()->SetState(c.state);
    EXPECT_EQ(host->IsSessionUser(), c.user) << "client state " << c.state;
    EXPECT_EQ(host->IsSessionActive(), c.active) << "client state " << c.state;
  }
  struct NarrationCase {
    int state;
    bool playing;
    bool watched;
    bool busy;
  };
  // The three questions widen step by step: playing is state 2, playing or paused is 2 and 3, busy
  // is 1, 2 and 3. Recording is therefore busy without being watched.
  for (const NarrationCase& c : {NarrationCase{0, false, false, false}, NarrationCase{1, false, false, true},
                                 NarrationCase{2, true, true, true}, NarrationCase{3, false, true, true}}) {
    NarrationPlayerProbe::SetState(core.GetNarrationPlayer(), c.state);
    EXPECT_EQ(host->IsNarrationPlaying(), c.playing) << "narration state " << c.state;
    EXPECT_EQ(host->IsNarrationPlayingOrPaused(), c.watched) << "narration state " << c.state;
    EXPECT_EQ(host->IsNarrationBusy(), c.busy) << "narration state " << c.state;
  }
}

TEST(CoreVoxelHost, FeedbackReachesTheRoomAndTheTablet) {
  TestSupport::SessionCore core;
  VoxelHost* host = VoxelHost::Of(&core);
  ASSERT_NE(host, nullptr);
  // Without a room there is nothing to show a progress bar on.
  host->OpenProgressBar("Exporting Image Data");
  // The room comes only after the first OpenProgressBar call, which had to return without one.
  core.AddRoom();
  std::vector<std::string> calls;
  BarCallback bar(calls);
  // One object serves all three callbacks, so the list also records the order in which they were
  // called.
  core.GetRoom()->SetProgressBarCallback(&bar);
  core.GetRoom()->SetUpdateProgressBarCallback(&bar);
  core.GetRoom()->SetCloseProgressBarCallback(&bar);
  host->OpenProgressBar("Exporting Image Data");
  EXPECT_TRUE(core.GetRoom()->HasProgressBar());
  // The host takes a fraction and the callback receives a percentage: 0.5 arrives as 50.
  host->UpdateProgressBar(0.5f);
  host->CloseProgressBar();
  EXPECT_FALSE(core.GetRoom()->HasProgressBar());
  // Exactly three entries: the call made before the room existed was dropped, not kept for later.
  EXPECT_EQ(calls, (std::vector<std::string>{"open Exporting Image Data", "update 50", "close"}));
  // The callback is destroyed before the Core, which was declared earlier, so the room must let go
  // of the pointers while they are still valid.
  core.GetRoom()->SetProgressBarCallback(nullptr);
  core.GetRoom()->SetUpdateProgressBarCallback(nullptr);
  core.GetRoom()->SetCloseProgressBarCallback(nullptr);

  EXPECT_FALSE(host->IsTabletOpen());
  core.GetTablet()->SetOpen(true);
  EXPECT_TRUE(host->IsTabletOpen());
}

TEST(CoreVoxelHost, TheMainTransformationIsTheMainProjectsOnly) {
  TestSupport::SessionCore core;
  VoxelHost* host = VoxelHost::Of(&core);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->MainTransformation(), nullptr);
  VoxelProject main(nullptr);
  VoxelProject attached(nullptr, true);
  ASSERT_NE(main.GetTransformation(), nullptr);
  // An attached project on its own does not stand in for the main one, so the answer stays null
  // until SetProject.
  core.SetAttachedProject(&attached);
  EXPECT_EQ(host->MainTransformation(), nullptr);
  core.SetProject(&main);
  EXPECT_EQ(host->MainTransformation(), main.GetTransformation());
  core.SetAttachedProject(nullptr);
  EXPECT_EQ(host->MainTransformation(), main.GetTransformation());
  // The Core was declared before both projects and outlives them; with this call and the one
  // detaching the attached project, it holds neither pointer when they are destroyed.
  core.SetProject(nullptr);
  EXPECT_EQ(host->MainTransformation(), nullptr);
}

TEST(CoreVoxelHost, ASegmentIsOneLineStripOfTwoVerticesInTheSharedRenderer) {
  TestSupport::SessionCore core;
  VoxelHost* host = VoxelHost::Of(&core);
  ASSERT_NE(host, nullptr);
  // Without a renderer there is nothing to draw into.
  host->DrawLineSegment(glm::vec3(0.0f), glm::vec3(1.0f), 0.5f, glm::ivec4(1, 2, 3, 4));
  // The test reads only the vertex and index lists, so the renderer is made without shaders.
  core.AddGeometrySync(/*shaders=*/false);
  GeometryRenderer* renderer = core.GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  // A point already in the shared renderer takes index 0. The segments must then be numbered from
  // 1, which would go wrong if the host assumed an empty vertex list.
  renderer->AddVertex(glm::vec3(9.0f), 1.0f, glm::ivec3(0));
  // Closes the point before the host draws, so that vertex 0 does not end up in the first line
  // strip.
  renderer->EndPoints();
  host->DrawLineSegment(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(-1.0f, -2.0f, -3.0f), 0.003f,
                        glm::ivec4(100, 10, 10, 255));
  host->DrawLineSegment(glm::vec3(4.0f), glm::vec3(5.0f), 0.25f, glm::ivec4(1, 2, 3, 4));
  const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
  ASSERT_EQ(vertices.size(), 5u);
  EXPECT_EQ(renderer->GetPointIndices(), (std::vector<std::uint32_t>{0}));
  // Each segment contributes its own pair, 1-2 and 3-4. A pair 2-3 would mean that the first strip
  // was left open and the two segments were joined.
  EXPECT_EQ(renderer->GetLineIndices(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  // One point vertex and two segments of two vertices make 5, so the pending start is at the end
  // of the list and no vertex waits to be closed.
  EXPECT_EQ(renderer->GetPendingStart(), 5);
  EXPECT_EQ(vertices[1].position, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(vertices[2].position, glm::vec3(-1.0f, -2.0f, -3.0f));
  EXPECT_EQ(vertices[3].position, glm::vec3(4.0f));
  EXPECT_EQ(vertices[4].position, glm::vec3(5.0f));
  for (int i : {1, 2}) {
    EXPECT_EQ(vertices[i].size, 0.003f);
    // The colour is a plain array of four components; copying it into a vector of ints lets all
    // four be compared and printed at once.
    EXPECT_EQ(std::vector<int>(vertices[i].colour, vertices[i].colour + 4), (std::vector<int>{100, 10, 10, 255}));
  }
  for (int i : {3, 4}) {
    EXPECT_EQ(vertices[i].size, 0.25f);
    EXPECT_EQ(std::vector<int>(vertices[i].colour, vertices[i].colour + 4), (std::vector<int>{1, 2, 3, 4}));
  }
}

}  // namespace

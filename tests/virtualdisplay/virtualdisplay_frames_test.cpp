// The display through many frames with every view shown, as the frame
// thread runs it, under AddressSanitizer: targets re-made by the prompt,
// pointers moving over the panels, rings queued, and the display destroyed
// at the end while a re-anchoring completion is still queued.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "interactiveobject/interactivepoint.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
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

// The clock lives in the fixture and outlives the display, which is a local of the test and reads
// the time through a lambda. Time stands still for the display unless the test adds to m_now.
class VirtualDisplayFramesTest : public DisplayCoreTest {
 protected:
  std::int64_t m_now = 5000000;
};

TEST_F(VirtualDisplayFramesTest, ThreeHundredFramesWithEveryViewThenTeardownWithATaskQueued) {
  auto display = std::make_unique<VirtualDisplay>([this] { return m_now; });
  display->Init(m_core.get(), m_core->GetMaterialFactory(), 2, 2, {1.175f, 0.4f}, 0.5f, {72, 72});
  display->SetHandleObject(std::make_shared<InteractivePoint>());
  auto first = std::make_shared<DesktopController>("first", 0);
  auto second = std::make_shared<DesktopController>("second", 1);
  display->SetControllers(first, second);
  for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) display->SetViewVisible(view, true);
  display->SetActiveRadialSections(true, 0xFF);
  display->SetActiveRadialSections(false, 0x55);
  display->StartScaleTimer(true);
  display->StartScaleTimer(false);
  // Despite its name this starts the main group at alpha 0 and lets it rise to 1 over 500 ms. At
  // 16 ms a frame the loop draws about 31 partly faded frames before the group is opaque.
  display->TrigerFadeOut();

  VF::Camera* camera = m_core->GetCamera();
  camera->SetUp({0.0f, 0.0f, 1.0f});
  camera->SetEye({0.0f, -1.5f, 1.5f});
  camera->SetDirection({0.0f, 1.0f, 0.0f});
  camera->UpdateView();
  // The display is placed from the camera's gaze, so the eye and direction have to be set first.
  display->ResetPosition(false, true);

  VF::FBO window;
  window.SetDepthStencil(true);
  ASSERT_EQ(window.Init(320, 240, true, true, true, false), 0);
  PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
  ASSERT_NE(spheres, nullptr);
  int queued = 0;
  for (int frame = 0; frame < 300; ++frame) {
    // Milliseconds here, matching the 0.016 seconds given to Update below. The rings' 200 ms
    // growth therefore ends at the 13th frame (208 ms).
    m_now += 16;
    // The hands wander, and the prompt changes size now and then, which
    // re-makes its target and re-anchors it through a queued task.
    const float a = 0.05f * static_cast<float>(frame);
    first->SetPosition({0.3f * std::cos(a), -1.0f, 1.2f});
    second->SetPosition({-0.3f, -1.0f + 0.1f * std::sin(a), 1.2f});
    display->SetRadialTransform(glm::translate(glm::mat4(1.0f), first->GetPosition()), true);
    display->SetRadialTransform(glm::translate(glm::mat4(1.0f), second->GetPosition()), false);
    display->SetSelectedRadial(frame % 9, frame % 2 == 0);
    // Runs at frames 25, 75, 125 and so on. The two heights alternate, 0.2625 at 25 and 0.175 at
    // 75, so each call after the first really changes the size.
    if (frame % 50 == 25) display->SetPromptHeight(frame % 100 == 25 ? 0.2625f : 0.175f, true);
    if (frame % 60 == 0) display->TransitionLeftToolMenu(frame % 120 == 0 ? 0 : 1, frame % 2);
    display->Update(0.016f);
    // There is no WaitForAll here, so a re-anchoring may complete some frames later and the frames
    // between run with the prompt still pending.
    TaskManager::GetInstance()->ProcessCallbacks();

    // The mouse sweeps across the panels: hovers, presses and scrolls.
    const glm::vec3 eye = camera->GetEye();
    // Before normalising, x swings between -0.6 and 0.6 and z between -0.6 and 0.4. Their periods
    // differ, about 90 and 126 frames, so the sweep doesn't retrace one line.
    const glm::vec3 direction =
        glm::normalize(glm::vec3(0.6f * std::sin(0.07f * static_cast<float>(frame)), 1.0f,
                                 -0.1f - 0.5f * std::cos(0.05f * static_cast<float>(frame))));
    const MenuViewIntersection hit = display->GetIntersection(eye, direction, 0, true);
    display->CursorMove(hit);
    // Presses fall on frames 0, 7, 14 and releases three frames later. The last press, at 294, is
    // released at 297, so no press is left open.
    if (frame % 7 == 0) display->CursorDown(hit);
    if (frame % 7 == 3) display->CursorUp(hit);
    if (frame % 11 == 0) display->CursorScroll(hit, frame % 2 == 0 ? 1 : -1);
    display->CursorMove(display->GetIntersection(second, true));

    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    for (int view = 0; view < 12; ++view) {
      display->Bind(view);
      display->DrawCursor(view);
      display->UnBind();
    }
    window.Bind();
    glViewport(0, 0, 320, 240);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
    // Draw adds sphere instances to the renderer's queue. Emptying it first makes the count below
    // this frame's alone.
    spheres->Clear();
    display->Draw(camera, true);
    queued += spheres->GetInstanceCount();
    glDisable(GL_STENCIL_TEST);
  }
  EXPECT_GT(queued, 0) << "no radial ring was queued";
  std::vector<std::uint8_t> pixels(320 * 240 * 4);
  // The last frame's window is still bound. It was cleared to black, so a non-zero colour byte can
  // only come from a panel; alpha is left out because the clear sets it to 1.
  glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  int lit = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 0 ? 1 : 0;
  EXPECT_GT(lit, 0) << "no panel reached the picture";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Core's teardown order: the display goes while its completion waits.
  display->SetPromptHeight(0.2f, true);
  display.reset();
  // Waiting first makes sure the completion is run by the next call, after the display is gone,
  // where a use of the freed display would be reported.
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
}

}  // namespace

// Views that are not shown: single images for captures, anaglyph pairs,
// drone views, 360- and 180-degree panoramas and the room's cube map. All
// go through the scene of one view with offScreen set.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "foundation/voxels/raster/raster.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfglcapabilities.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/equirectangularmap.h"
#include "vxapplication/vxapplication.h"

namespace {

// Multiplied by the image height to give the camera's pixels per radian: a height of 512 gives
// about 489. The factor is the same for each field of view.
constexpr float k_pixelsPerRadianPerPixel = 0.95492965f;
constexpr double k_pi = 3.14159265358979323846;
// Applied once to each side of the viewer along the pose's right vector, so the two stereo eyes
// stand 0.064 apart.
constexpr float k_eyeOffset = 0.032f;
// Keeps the panorama's up and down targets a hair off the vertical. Exactly vertical, the view
// direction would have no heading left to orient the top and bottom faces by.
constexpr float k_nudge = 0.00001f;
constexpr int k_cubeMapSize = 512;
constexpr int k_narrationPlaying = 2;

// Foveated rendering is off while a capture renders, so that every
// direction gets full quality; the setting comes back however the render
// ends.
class FoveationOff {
 public:
  // A null project, or one whose foveation is already off, leaves m_restore false. The guard then
  // does nothing, and never switches on a setting it did not switch off.
  explicit FoveationOff(VoxelProject* project) : m_project(project) {
    if (m_project != nullptr && m_project->GetIsFoveatedEnabled()) {
      m_project->SetFoveated(false);
      m_restore = true;
    }
  }
  ~FoveationOff() { Restore(); }
  // A copy would carry m_restore along and switch foveation back on while the first guard still
  // needs it off.
  FoveationOff(const FoveationOff&) = delete;
  FoveationOff& operator=(const FoveationOff&) = delete;
  // May be called early to end the guard before its scope does. Clearing m_restore makes the
  // destructor's second call do nothing.
  void Restore() {
    if (m_restore) m_project->SetFoveated(true);
    m_restore = false;
  }

 private:
  VoxelProject* m_project;
  bool m_restore = false;
};

// Level 0 of a 2D texture, rows padded to 4 bytes, read through a
// framebuffer of its own: the stored bytes come back as they are, where a
// texture read of an sRGB texture may go through the driver's conversions.
bool ReadTexture(GLuint texture, int width, int height, GLenum format, std::uint8_t* out) {
  // Returns false, with out untouched, when the framebuffer is incomplete, which includes texture
  // 0. The caller's read framebuffer is bound again either way. Because of the padding, out needs
  // more than width * 3 bytes a row for some RGB widths: 5 pixels take 15 bytes but occupy 16.
  GLint readFramebuffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  const bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, out);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glDeleteFramebuffers(1, &framebuffer);
  return complete;
}

// 0 stands for "no colour texture"; ReadTexture answers that name with false.
GLuint ColourTextureName(const VF::FBO& fbo) {
  return fbo.m_colorTexture ? static_cast<GLuint>(fbo.m_colorTexture->GetName()) : 0;
}

// The volume pass ends its rays at the scene's surface, which it reads from
// this texture: handed the colour texture instead, it took a black scene
// for depth 0 and drew no volume into any capture.
GLuint DepthTextureName(const VF::FBO& fbo) {
  return fbo.m_depthTexture ? static_cast<GLuint>(fbo.m_depthTexture->GetName()) : 0;
}

}  // namespace

// Draws one view into m_captureFbo and returns its pixels, by one of four routes: drone, anaglyph,
// multisampled or plain, with the drone taking precedence over the others. Needs the GL context
// current. A null core or an empty size yields an empty raster, which also keeps the aspect ratio
// below from dividing by zero.
Raster vxApplication::OffScreenRender(glm::ivec2 size, bool alpha, float fieldOfView, bool anaglyph) {
  const Raster::DataType type = alpha ? Raster::RGBA8 : Raster::RGB8;
  if (m_core == nullptr || size.x <= 0 || size.y <= 0) {
    Print(2, "An off-screen render of %d x %d pixels was asked for: nothing is rendered", size.x, size.y);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return Raster::ConstructEmpty(type, {0, 0, 1});
  }
  // With the patches on the volume stands aside for them: a capture
  // without them would show neither.
  RenderOrthogonalPatches();
  FoveationOff mainFoveation(BaseProject::ToVoxelProject(m_core->GetProject()));
  FoveationOff attachedFoveation(m_core->GetAttachedProject());
  DroneCamera* droneCamera = m_core->GetDroneCamera();
  const bool drone = droneCamera != nullptr && droneCamera->GetIsDroneEnabled();
  // The drone sees the whole volume, also the part the user's head would
  // clip away.
  if (drone) SetProjectsHeadClipping(false);
  const bool msaa = ConfigManager::GetBoolVariable("useMSAA");
  if (HUD* hud = m_core->GetHUD()) hud->UpdateScaleBar();

  const int w = size.x;
  const int h = size.y;
  m_captureFbo.Resize(w, h);
  m_captureFbo.Bind();
  // Drone and anaglyph views draw straight into m_captureFbo even with useMSAA set. The
  // multisampled buffer cannot be grabbed as it is, so m_captureFbo is sized in either case to
  // receive the resolved image.
  const bool multisampled = !drone && !anaglyph && msaa;
  if (multisampled) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_multisampledCaptureFbo.ResizeMultisample(w, h);
    m_multisampledCaptureFbo.Bind();
  }

  VF::Camera* camera = m_core->GetCamera();
  // The projection takes the capture's own aspect ratio, not the window's: 1920 x 1080 gives about
  // 1.78, a panorama face 1.
  camera->SetFieldOfView(fieldOfView, static_cast<float>(w) / static_cast<float>(h));
  camera->SetPixelsPerRadian(static_cast<float>(h) * k_pixelsPerRadianPerPixel);
  m_vrViewportSizes = {w, h, w, h};
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->UpdateScreenSize(m_vrViewportSizes);

  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  const bool captureView =
      (keyFrames != nullptr && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview())) || drone;
  // Has to come from the buffer being drawn into, since that one holds the depth of the scene just
  // rendered.
  const int target = static_cast<int>(DepthTextureName(multisampled ? m_multisampledCaptureFbo : m_captureFbo));

  if (drone) {
    NonGUIDraw(target, false, true, true, fieldOfView);
    // The drone's image is also copied to the window's framebuffer. With GL_FRAMEBUFFER_SRGB
    // enabled a blit may convert colours, so it is off for the copy and comes back only if it was
    // on before.
    const GLboolean srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, m_screenViewportSizes.m_framebufferWidth, m_screenViewportSizes.m_framebufferHeight, 0, 0,
                      m_screenViewportSizes.m_framebufferWidth, m_screenViewportSizes.m_framebufferHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Undoes the switch made before the drone's draw; a return added between the two would leave
    // clipping off for the normal view.
    SetProjectsHeadClipping(true);
  } else if (anaglyph) {
    const std::shared_ptr<VF::VR::IDevice> device = m_core->GetVRSelector()->GetVR();
    for (int eye = 0; eye < 2; ++eye) {
      if (device) device->SetCurrentEye(eye);
      // Eye 0 writes only red, eye 1 only green and blue, so both images share one buffer. The
      // mask also limits glClear, so a clear during the second draw cannot wipe the first eye's
      // red.
      glColorMask(eye == 0, eye == 1, eye == 1, GL_TRUE);
      NonGUIDraw(target, false, true, captureView, fieldOfView);
    }
    // The mask is context state: left as it was for eye 1, it would keep red out of everything
    // drawn later.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  } else if (multisampled) {
    NonGUIDraw(target, true, true, captureView, fieldOfView);
    // The capture's own rectangle: a rectangle taken from the screen would
    // be empty before the first drawn frame (a hidden window) and leave the
    // capture black.
    m_multisampledCaptureFbo.BindRead();
    m_captureFbo.BindDraw();
    // This blit resolves the samples into the single-sample buffer. OpenGL requires source and
    // destination rectangles of equal size for that, so it cannot scale as well.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    NonGUIDraw(target, false, true, captureView, fieldOfView);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // GrabScreen takes no texture argument but reads whichever 2D texture is bound, so this binding
  // must come directly before it.
  m_captureFbo.BindColorTexture(0);
  // All drawing is done by now, so foveation can return without affecting the image.
  attachedFoveation.Restore();
  Raster grabbed = GrabScreen(size, alpha);
  mainFoveation.Restore();
  return grabbed;
}

// Copies the currently bound 2D texture into a new raster. Negative sizes count as 0 and give an
// empty raster; every other failure is logged and returns a raster of the requested size with no
// image in it.
Raster vxApplication::GrabScreen(glm::ivec2 size, bool alpha) {
  const Raster::DataType type = alpha ? Raster::RGBA8 : Raster::RGB8;
  const int w = size.x > 0 ? size.x : 0;
  const int h = size.y > 0 ? size.y : 0;
  Raster raster = Raster::ConstructEmpty(type, {w, h, 1});
  if (w == 0 || h == 0) return raster;
  GLint texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  GLint textureWidth = 0;
  GLint textureHeight = 0;
  // With no texture bound both sizes stay 0, so the check below refuses the grab.
  if (texture != 0) {
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &textureHeight);
  }
  // Reading a whole level larger than the raster would write past it.
  if (textureWidth < w || textureHeight < h) {
    Print(2, "A screen grab of %d x %d pixels was asked of a texture of %d x %d: the grab stays black", w, h,
          textureWidth, textureHeight);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return raster;
  }
  // A larger texture is accepted, and only its corner at the origin is read: a 640 x 480 grab of a
  // 1920 x 1080 texture gets the lower left 640 x 480 pixels.
  if (!ReadTexture(static_cast<GLuint>(texture), w, h, alpha ? GL_RGBA : GL_RGB, raster.GetData())) {
    Print(2, "A screen grab could not read its texture: the grab stays black");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  return raster;
}

Raster vxApplication::OffScreenRenderMonoVR(glm::ivec2 size, bool /*alpha*/) {
  // Only the width counts: 4096 gives faces of 1024 pixels. A width below 4 gives 0 and an empty
  // raster. The alpha argument is ignored and the result is RGB.
  const int n = size.x / 4;
  EquirectangularMap map;
  map.Init(n, k_pi, 2.0 * k_pi);
  if (n <= 0 || m_core == nullptr) return Raster::ConstructEmpty(Raster::RGB8, {0, 0, 1});
  const PanoramaPose pose = GetPanoramaPose();
  const Raster view = RenderPanoramaView(map, pose, pose.eye + k_eyeOffset * pose.right, false);
  LeavePanoramaCamera();
  return view;
}

Raster vxApplication::OffScreenRenderStereoVR(glm::ivec2 size, bool /*alpha*/) {
  const bool half = ConfigManager::GetStringVariable("videoCaptureMode") == "Stereo 180";
  // Two views of 2 * n rows each are stacked, hence a quarter of the height: 4096 gives n = 1024,
  // with the right eye's view placed at row 0 and the left eye's at row 2048.
  const int n = size.y / 4;
  EquirectangularMap map;
  map.Init(n, k_pi, half ? k_pi : 2.0 * k_pi);
  if (n <= 0 || m_core == nullptr) return Raster::ConstructEmpty(Raster::RGB8, {0, 0, 1});
  // Read once, before any face is drawn, because rendering moves the camera. Both eyes must share
  // this one pose or their images would not match.
  const PanoramaPose pose = GetPanoramaPose();
  Raster stacked = Raster::ConstructEmpty(Raster::RGB8, {map.GetWidth(), 4 * n, 1});
  stacked.Place(RenderPanoramaView(map, pose, pose.eye + k_eyeOffset * pose.right, true), {0, 0, 0});
  stacked.Place(RenderPanoramaView(map, pose, pose.eye - k_eyeOffset * pose.right, true), {0, 2 * n, 0});
  LeavePanoramaCamera();
  return stacked;
}

void vxApplication::SetProjectsHeadClipping(bool use) {
  const std::array<VoxelProject*, 2> projects = VoxelProjects();
  // Without a first project nothing is changed, even for the second. The check inside the loop
  // covers a missing second one.
  if (projects[0] == nullptr) return;
  for (VoxelProject* project : projects) {
    if (project) project->GetOctree()->SetUseHeadClipping(use);
  }
}

// Builds a level pose with z up: tilt is dropped, so looking up or down does not tip the panorama.
vxApplication::PanoramaPose vxApplication::GetPanoramaPose() const {
  VF::Camera* camera = m_core->GetCamera();
  PanoramaPose pose;
  pose.eye = camera->GetEye();
  glm::vec3 direction = camera->GetDirection();
  const float yaw = m_core->GetVRWorldTransform()->GetRotation();
  // At yaw 0 this points along +y, the same heading the forward fallback below uses.
  pose.nudge = glm::vec2(-std::sin(yaw), std::cos(yaw)) * k_nudge;
  // A narration's panorama is taken from where its viewer stands.
  const KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const StateSync::WorldState* shared = m_core->GetWorldState();
  if (keyFrames != nullptr && keyFrames->GetIsCapturing() && narration != nullptr &&
      narration->GetState() == k_narrationPlaying && shared != nullptr) {
    pose.eye = shared->GetNarrationViewerPosition();
    direction = shared->GetNarrationViewerLookDirection();
    const float heading = std::atan2(direction.y, direction.x);
    pose.nudge = glm::vec2(std::cos(heading), std::sin(heading)) * k_nudge;
  }
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  // Straight up or down has no heading: the world's turn gives one.
  pose.forward = length > 0.0f ? glm::vec3(direction.x / length, direction.y / length, 0.0f)
                               : glm::vec3(-std::sin(yaw), std::cos(yaw), 0.0f);
  // Forward turned a quarter clockwise as seen from above: (0, 1, 0) gives (1, 0, 0). It has unit
  // length because forward has.
  pose.right = glm::vec3(pose.forward.y, -pose.forward.x, 0.0f);
  return pose;
}

// Renders square faces around one eye and has the map resample them into a single panorama.
// Callers must have ruled out a face size of 0 and must call LeavePanoramaCamera afterwards.
Raster vxApplication::RenderPanoramaView(const EquirectangularMap& map, const PanoramaPose& pose,
                                         const glm::vec3& eye, bool stereoOrder) {
  const int n = map.GetFaceSize();
  // A full turn is four faces wide. A narrower map gets no back face in stereo order, and that
  // slot of the array stays a default raster.
  const bool full = map.GetWidth() == 4 * n;
  VF::Camera* camera = m_core->GetCamera();
  const glm::vec3 up = eye + glm::vec3(pose.nudge, 1.0f);
  const glm::vec3 down = eye + glm::vec3(pose.nudge, -1.0f);
  struct FaceView {
    int face;
    glm::vec3 target;
  };
  const FaceView left{EquirectangularMap::Left, eye - pose.right};
  const FaceView right{EquirectangularMap::Right, eye + pose.right};
  const FaceView front{EquirectangularMap::Front, eye + pose.forward};
  const FaceView back{EquirectangularMap::Back, eye - pose.forward};
  const FaceView top{EquirectangularMap::Top, up};
  const FaceView bottom{EquirectangularMap::Bottom, down};
  std::vector<FaceView> order;
  if (stereoOrder) {
    order = {left, right, front, top, bottom};
    if (full) order.push_back(back);
  } else {
    order = {left, right, front, back, top, bottom};
  }
  std::array<Raster, 6> faces;
  // The volumes' level of detail follows the panorama's eye, not the
  // user's head.
  camera->SetEye(eye);
  for (VoxelProject* project : VoxelProjects()) {
    if (project) project->GetOctree()->SetFakeHeadPosition(eye);
  }
  for (const FaceView& face : order) {
    camera->SetEye(eye);
    camera->LookAt(face.target);
    // Stored by face number, so the drawing order does not matter to Resample. At 90 degrees and a
    // square aspect, neighbouring faces meet edge to edge.
    faces[static_cast<std::size_t>(face.face)] = OffScreenRender({n, n}, false, 90.0f, false);
  }
  return map.Resample(faces);
}

// Sets a fixed pose, not the one the panorama started from; code that needs the earlier view must
// set it again.
void vxApplication::LeavePanoramaCamera() {
  VF::Camera* camera = m_core->GetCamera();
  camera->SetDirection({0.0f, 1.0f, 0.0f});
  camera->SetEye({0.0f, 1.0f, 2.0f});
}

// Draws the room's node alone into six square images and writes each as a TGA in the working
// directory. A failed face does not stop the others, but makes the result false. The camera keeps
// the last face's settings.
bool vxApplication::GenerateCubeMap() {
  if (m_core == nullptr || m_skyboxScene == nullptr) return false;
  VF::FBO fbo;
  fbo.Init(k_cubeMapSize, k_cubeMapSize, false, false, false, true);
  glViewport(0, 0, k_cubeMapSize, k_cubeMapSize);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  RoomManager* room = m_core->GetRoom();
  VF::SceneNode* node = room != nullptr ? room->GetNode() : nullptr;
  VF::Camera* camera = m_core->GetCamera();
  camera->SetEye({0.0f, 0.0f, 1.5f});
  struct CubeFace {
    const char* file;
    glm::vec3 up;
    glm::vec3 direction;
  };
  // Each up vector is perpendicular to its direction. The two faces along y therefore use z, as
  // their direction would be parallel to the usual up.
  const CubeFace faces[] = {
      {"xp.tga", {0, 1, 0}, {1, 0, 0}},  {"xn.tga", {0, 1, 0}, {-1, 0, 0}}, {"yp.tga", {0, 0, -1}, {0, -1, 0}},
      {"yn.tga", {0, 0, 1}, {0, 1, 0}},  {"zp.tga", {0, 1, 0}, {0, 0, 1}},  {"zn.tga", {0, 1, 0}, {0, 0, -1}},
  };
  // Holds no row padding, which fits because 512 * 3 = 1536 is a multiple of 4. A size of 510
  // would need 1532 bytes a row instead of 1530, and ReadTexture would write past the end.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_cubeMapSize) * k_cubeMapSize * 3);
  bool allWritten = true;
  for (const CubeFace& face : faces) {
    camera->SetUp(face.up);
    camera->SetFieldOfView(90.0f, 1.0f);
    camera->SetDirection(face.direction);
    camera->Update();
    fbo.Bind();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_skyboxScene->Clear();
    if (node) m_skyboxScene->Add(node);
    m_skyboxScene->Draw(*camera);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ReadTexture(ColourTextureName(fbo), k_cubeMapSize, k_cubeMapSize, GL_RGB, pixels.data())) {
      Print(2, "The cube map's framebuffer could not be read: %s is not written", face.file);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      allWritten = false;
      continue;
    }
    if (!WriteTga(face.file, pixels, k_cubeMapSize, k_cubeMapSize)) allWritten = false;
  }
  fbo.UnbindAll();
  return allWritten;
}

// Writes an uncompressed 24-bit TGA. Expects tightly packed rows, width * height * 3 bytes in all,
// and sizes up to 65535, the most the header's two bytes can hold. After a failed write the
// partial file stays on disk.
bool vxApplication::WriteTga(const char* path, const std::vector<std::uint8_t>& rgb, int width, int height) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    Print(2, "The cube-map file %s cannot be written (%s): its face is left out", path, std::strerror(errno));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // The bytes left at zero include the descriptor, which puts the origin at the lower left. That
  // matches the bottom-first rows of glReadPixels, so no flip is needed.
  std::uint8_t header[18] = {};
  header[2] = 2;
  // Sizes are stored low byte first: 512 becomes 0x00, 0x02.
  header[12] = static_cast<std::uint8_t>(width & 0xFF);
  header[13] = static_cast<std::uint8_t>(width >> 8);
  header[14] = static_cast<std::uint8_t>(height & 0xFF);
  header[15] = static_cast<std::uint8_t>(height >> 8);
  header[16] = 24;
  // TGA stores blue first, so red and blue change places.
  std::vector<std::uint8_t> bgr(rgb.size());
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    bgr[i] = rgb[i + 2];
    bgr[i + 1] = rgb[i + 1];
    bgr[i + 2] = rgb[i];
  }
  bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                 std::fwrite(bgr.data(), 1, bgr.size(), file) == bgr.size();
  // Saved at once because fclose may overwrite errno.
  const int error = written ? 0 : errno;
  // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close
  // after successful writes.
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    Print(2, "The cube-map file %s could not be written whole (%s)", path, std::strerror(error ? error : errno));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  return written;
}

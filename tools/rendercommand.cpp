#include "rendercommand.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projecttypes.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcolourdepthtarget.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "consolelog.h"
#include "defaultlook.h"
#include "projectopening.h"
#include "resourcemounting.h"
#include "usage.h"

namespace VoxmiraTool {
namespace {

constexpr int k_imageSize = 256;
// Rounds of update and draw before a view that never settles is given up.
constexpr int k_maxRounds = 3000;
// The camera: on the volume's z axis in front of its first slice, well
// within the distance at which bricks are still drawn, with +y pointing
// down the picture, so that a plane shows as image viewers show it: its
// first row at the top, x growing to the right.
constexpr float k_cameraDistance = 4.0f;
constexpr float k_fieldOfView = 45.0f;

// The engine's variables as the picture needs them: nearest sampling, no
// mask file, no depth limit. Set in memory only: the user's config file is
// left alone.
// What the picture shows: by default the volume in the box -1..1 seen from
// (0, 0, -4), up -y; with an eye given, the project as a project opened in
// the room stands (its default placement) seen by that camera, up +y unless
// given.
struct RenderView {
  int size = k_imageSize;
  bool inRoom = false;
  glm::vec3 eye{0.0f, 0.0f, -k_cameraDistance};
  glm::vec3 target{0.0f};
  glm::vec3 up{0.0f, -1.0f, 0.0f};
  static constexpr glm::vec3 k_roomUp{0.0f, 1.0f, 0.0f};
  float fieldOfView = k_fieldOfView;
  float nearPlane = 0.01f;
  float farPlane = 100.0f;
};

void SetRenderVariables(int size) {
  VariableConfigurations& v = ConfigManager::m_variables;
  v.SetBool("interpolateVoxels", false);
  v.SetBool("demoMode", true);
  v.SetBool("distanceFade", false);
  v.SetBool("showSubBoundBoxs", false);
  v.SetBool("showThresholdedMasks", false);
  v.SetBool("maskBlank", false);
  v.SetBool("eraseCurrentMask", false);
  v.SetBool("cutplaneMaskInteraction", false);
  v.SetBool("overwriteExistingMaskOnly", false);
  v.SetBool("forceIsotropicity", false);
  // The bricks are walked along one ray per pixel, as the engine draws them
  // by default.
  v.SetBool("volumeBricksWalked", true);
  v.SetInt("maxLevel", 0);
  v.SetInt("fallbackVideoMemoryMB", 512);
  v.SetInt("voxel_render_target_size", size);
  v.SetFloat("blockStop", 1.0f);
  v.SetFloat("headClippingRadius", 0.0f);
  // Structures are coloured as a fresh installation colours them; a still
  // picture picks nothing, and with interaction off a structure too large
  // for it switches nothing (which would save these settings as the
  // user's).
  ConfigManager::LoadDefaultVariable("pdbChainColoring");
  // Surfaces as a fresh installation draws them.
  for (const char* name : {"renderMeshBackFaces", "surfaceCutOffset", "meshTexLuminanceOn", "shinySurfaces",
                           "colorMeshesByLabel", "mcConnectedComponents", "mcSimpl", "mcDepth", "mcSmoothness",
                           "mcSegmentation"}) {
    ConfigManager::LoadDefaultVariable(name);
  }
  v.SetBool("enablePDBInteraction", false);
}

// The windows of the default look: the series' own, or from the root brick,
// which the store reads in the background, asked for until it is there or
// its read failed (the streaming then reports that failure).
std::vector<glm::vec2> DataWindows(ProjectIO::Project& project, int channels) {
  Raster root;
  for (int attempt = 0; attempt < 2000 && root.GetData() == nullptr; ++attempt) {
    root = project.GetBlock(0, 0, true);
    if (root.GetData() != nullptr || !project.GetBlockReadFailure(0, 0).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ProjectWindows(project, root, channels);
}

// Rows top first, RGB8.
// On failure `reason` says why, for the user's line.
bool WritePng(const std::string& path, const std::vector<unsigned char>& rgb, int width, int height,
              std::string& reason) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!closed) reason = std::strerror(errno);
  if (!written && reason.empty()) reason = "the PNG encoder failed";
  return closed && written;
}


struct GlfwSession {
  ~GlfwSession() {
    if (window != nullptr) glfwDestroyWindow(window);
    glfwTerminate();
  }
  GLFWwindow* window = nullptr;
};

int Render(const std::string& input, const std::string& output, const RenderView& view) {
  if (!MountResources()) return 1;
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  // Only a valid project has every brick to draw.
  OpenedProject opened = OpenProjectFile(input);
  if (opened.status != ProjectIO::PS_VALID) {
    ReportFailure(opened.error);
    return 1;
  }
  ProjectIO::Project project = opened.project;
  opened.project = ProjectIO::Project();
  // Every view starts from the root brick: its read is queued now, so that
  // it runs while the display and the OpenGL context are being set up (a
  // tenth of a second each for a large root), and the driver's first ask
  // finds it read or on its way.
  project.GetBlock(0, 0, true);

  GlfwSession session;
  if (glfwInit() != GLFW_TRUE) {
    ReportFailure("no display for rendering (run under xvfb-run)");
    return 1;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
  session.window = glfwCreateWindow(view.size, view.size, "voxmira render", nullptr, nullptr);
  if (session.window == nullptr) {
    ReportFailure("no OpenGL 4.5 context for rendering");
    return 1;
  }
  glfwMakeContextCurrent(session.window);
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) {
    ReportFailure("the OpenGL loader failed");
    return 1;
  }
  while (glGetError() != GL_NO_ERROR) {
  }

  SetRenderVariables(view.size);
  if (!RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml")) {
    ReportFailure("the render scheme file could not be read");
    return 1;
  }
  int status = 1;
  {
    RenderSchemes schemes;
    DenseVoxelRenderer renderer;
    renderer.Init(64, 64);
    const int channels = std::clamp(static_cast<int>(project.GetChannelCount()), 1, 4);
    ApplyDefaultLook(schemes, DataWindows(project, channels), &renderer);

    // The project's stored surfaces: a manager of their own loads them into a
    // set without a Core. Announcing them gives their boxes, which are the
    // extent of a project without volume data.
    MeshManager surfaceManager;
    const auto surfaces = std::make_shared<MeshSet>(nullptr, false);
    surfaceManager.InjectDB(project.GetDBAccessor(), project.GetPathToMeshes(), project.IsSigned());
    surfaceManager.LoadMeshTransforms(surfaces.get());

    // The box the room gives the project: its extent in the units of its
    // The box the room gives the project: its extent in the units of its
    // voxel size, so that anisotropic voxels keep their physical proportions,
    // under the voxel scale that the project's frames set.
    glm::vec3 dimensions = VoxelProject::StackSizeOf(project);
    // Surfaces alone stand in their own box, centred as a volume is.
    const bool meshOnly = dimensions == glm::vec3(0.0f) && surfaces->HasMeshes();
    glm::vec3 surfaceCentre = dimensions * 0.5f;
    if (meshOnly) {
      const auto box = surfaces->GetBoundingBox();
      if (!glm::all(glm::lessThan(box.first, box.second))) {
        ReportFailure("the surfaces of " + input + " have no extent to draw");
        return 1;
      }
      dimensions = box.second - box.first;
      surfaceCentre = (box.first + box.second) * 0.5f;
    }
    // The project as the room holds it, for what is drawn with its volume:
    // its transformation is the one the volume is drawn under.
    VoxelProject room;
    UserCoordinateFrameTransformation& transformation =
        *static_cast<UserCoordinateFrameTransformation*>(room.GetTransformation());
    transformation.SetVoxelScale(VoxelProject::VoxelScaleOf(project.GetVoxelSize()));
    if (view.inRoom) {
      // As a project opened in the room: its box, centred, at the default
      // placement (largest side one room unit).
      transformation.SetBoundingBox(-dimensions * 0.5f, dimensions * 0.5f);
      VoxelProject::PlaceDataBox(transformation, project);
      transformation.Reset();
    } else {
      // The volume keeps its proportions inside the box -1..1.
      const float longest = std::max(dimensions.x, std::max(dimensions.y, dimensions.z));
      transformation.SetBoundingBox(-dimensions / longest, dimensions / longest);
      VoxelProject::PlaceDataBox(transformation, project);
    }

    // The embedded structures, drawn as the room draws them: in the space
    // of the project's surfaces, whose origin is the corner of its box and
    // whose unit its voxel (the fixed camera's box is the volume's scaled
    // into -1..1, so the structures are scaled with it).
    const auto box = transformation.GetBoundingBox();
    const glm::vec3 extent = box.second - box.first;
    room.GetMeshSetPtr()->SetTransform(glm::translate(glm::mat4(1.0f), -extent * 0.5f) *
                                       glm::scale(glm::mat4(1.0f), extent / dimensions));
    // As the room places surfaces: the set's transform and each surface's
    // own after the centring (from the corner of the box, or the middle of
    // surfaces alone), scaled as the structures are into the picture's box.
    surfaces->SetCentringMatrix(glm::translate(glm::mat4(1.0f), -surfaceCentre));
    surfaces->SetStandaloneProject(&surfaceManager,
                                   transformation.GetMatrix() * glm::scale(glm::mat4(1.0f), extent / dimensions),
                                   transformation.GetScale());
    surfaceManager.LoadMeshes(surfaces.get());
    PDBManager molecules(nullptr);
    molecules.SetTransform(project.GetSWCTransform());
    molecules.InjectDB(project.GetDBAccessor());
    GeometryRenderer geometry;
    const bool hasStructures = molecules.HasPDBs();
    if (hasStructures) {
      geometry.LoadShaders();
      geometry.Clear(false);
      molecules.Update(&geometry, &room);
    }

    VF::Camera camera;
    camera.SetFieldOfView(view.fieldOfView, 1.0f);
    camera.SetClipPlanes(view.nearPlane, view.farPlane);
    camera.SetUp(view.up);
    camera.SetEye(view.eye);
    camera.LookAt(view.target);
    camera.SetPixelsPerRadian(static_cast<float>(view.size) / glm::radians(view.fieldOfView));
    camera.Update();

    // The window only carries the context; the picture is drawn into a
    // target of its own whose depth is the scene's: cleared to 1.
    VF::ColourDepthTarget scene(view.size, view.size);
    OctreeDriver driver;
    if (!meshOnly) driver.Init(project, &transformation, &schemes, &renderer, nullptr, false, nullptr);
    driver.SetUseFakeHeadPosition(true);
    driver.SetFakeHeadPosition(camera.GetEye());
    driver.SetUseHeadClipping(false);

    bool settled = false;
    int quietRounds = 0;
    bool surfacesLoadedBefore = false;
    // A brick that cannot be read never arrives: the picture would lack it,
    // so the render ends with the read's failure at once.
    for (int round = 0; scene.Complete() && round < k_maxRounds && !settled; ++round) {
      // Draw first: the update takes its view from the last draw.
      scene.BindCleared();
      // First, as the room draws them: the volume's rays stop at their depth.
      if (hasStructures) geometry.DrawLists(&camera, transformation.GetCorrectedTransform());
      if (!meshOnly) {
        driver.Draw(scene.DepthTexture(), false, &camera);
        driver.Update();
        if (!driver.GetReadFailure().empty()) break;
      }
      // The surfaces after the volume, as the project's render pass draws them.
      surfaceManager.Update();
      surfaces->Update(nullptr, camera.GetEye(), 0.0f);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LESS);
      surfaces->OnNonUIRender(&camera);
      glFinish();
      const bool surfacesLoaded = surfaces->GetPendingMeshNames().empty() && !surfaceManager.HasPendingTasks();
      const bool bricksLoaded =
          meshOnly || (driver.GetMissingBlockCount() == 0 && !driver.GetDrawList().empty());
      // The frame just drawn is the picture once nothing is missing and the
      // update after it uploaded nothing: the next draw of this fixed camera
      // would repeat it (at 1024^2 a whole frame of a second's start-up).
      // Otherwise two rounds in a row that missed nothing and drew something.
      // Surfaces must have been loaded before this round drew: a mesh that
      // arrived during the draw is not in it.
      const bool bricksUnchanged = meshOnly || driver.GetUploadedBlockCount() == 0;
      quietRounds = surfacesLoaded && bricksLoaded ? quietRounds + 1 : 0;
      settled = quietRounds >= 2 || (quietRounds == 1 && bricksUnchanged && surfacesLoadedBefore);
      surfacesLoadedBefore = surfacesLoaded;
      if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<std::string> missing = surfaces->GetMissingMeshNames();
    if (!scene.Complete()) {
      ReportFailure("the off-screen target could not be made");
    } else if (!driver.GetReadFailure().empty()) {
      ReportFailure(driver.GetReadFailure());
    } else if (!missing.empty()) {
      ReportFailure("the stored surface \"" + missing.front() + "\" of " + input + " could not be read");
    } else if (!settled && !meshOnly && driver.GetMissingBlockCount() != 0) {
      ReportFailure("the bricks of the view never all arrived");
    } else if (!settled) {
      ReportFailure("the surfaces of " + input + " never all loaded");
    } else if (std::string reason; !WritePng(output, scene.ReadRgbTopFirst(), view.size, view.size, reason)) {
      ReportFailure("could not write " + output + ": " + reason);
    } else {
      const std::size_t structures = molecules.GetStructureCount();
      const std::size_t meshes = surfaces->GetMeshes().size();
      std::vector<std::string> parts = {std::to_string(meshOnly ? 0 : driver.GetDrawList().size()) + " bricks"};
      if (meshes != 0) parts.push_back(std::to_string(meshes) + (meshes == 1 ? " surface" : " surfaces"));
      if (structures != 0) {
        parts.push_back(std::to_string(structures) + (structures == 1 ? " structure" : " structures"));
      }
      std::string drawn = parts.front();
      for (std::size_t i = 1; i < parts.size(); ++i) drawn += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
      std::printf("rendered %s to %s\n", drawn.c_str(), output.c_str());
      status = 0;
    }
  }
  RenderSchemes::Free();
  GetSchemeRenders().clear();
  project.Close();
  return status;
}

}  // namespace

namespace {

// ".png" in any case, after a name.
bool EndsInPng(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.size() <= 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".png";
}

// Reads `count` finite numbers following the option at `at`; false, with
// the reason, when they are missing or not numbers.
bool ReadNumbers(const std::vector<std::string>& arguments, std::size_t& at, int count, float* out,
                 std::string& reason) {
  const std::string option = arguments[at];
  for (int i = 0; i < count; ++i) {
    if (++at >= arguments.size()) {
      reason = option + " takes " + std::to_string(count) + (count == 1 ? " number" : " numbers");
      return false;
    }
    const std::string& text = arguments[at];
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(value)) {
      reason = option + ": '" + text + "' is not a finite number";
      return false;
    }
    out[i] = value;
  }
  return true;
}

// The view the options ask for; false, with the reason, for options that
// are unknown, incomplete or outside what a camera can take.
bool ReadView(const std::vector<std::string>& arguments, RenderView& view, std::string& reason) {
  bool eye = false;
  bool target = false;
  bool other = false;
  bool up = false;
  for (std::size_t at = 2; at < arguments.size(); ++at) {
    const std::string& option = arguments[at];
    float values[3] = {0.0f, 0.0f, 0.0f};
    if (option == "--eye" || option == "--target" || option == "--up") {
      if (!ReadNumbers(arguments, at, 3, values, reason)) return false;
      const glm::vec3 v(values[0], values[1], values[2]);
      if (option == "--eye") {
        view.eye = v;
        eye = true;
      } else if (option == "--target") {
        view.target = v;
        target = true;
      } else {
        view.up = v;
        other = true;
        up = true;
      }
    } else if (option == "--fov") {
      if (!ReadNumbers(arguments, at, 1, values, reason)) return false;
      if (!(values[0] > 0.0f && values[0] < 180.0f)) {
        reason = "--fov must lie between 0 and 180 degrees";
        return false;
      }
      view.fieldOfView = values[0];
      other = true;
    } else if (option == "--clip") {
      if (!ReadNumbers(arguments, at, 2, values, reason)) return false;
      if (!(values[0] > 0.0f && values[1] > values[0])) {
        reason = "--clip needs 0 < NEAR < FAR";
        return false;
      }
      view.nearPlane = values[0];
      view.farPlane = values[1];
      other = true;
    } else if (option == "--size") {
      if (!ReadNumbers(arguments, at, 1, values, reason)) return false;
      if (!(values[0] >= 1.0f && values[0] <= 4096.0f) || values[0] != std::floor(values[0])) {
        reason = "--size must be a whole number of pixels from 1 to 4096";
        return false;
      }
      view.size = static_cast<int>(values[0]);
    } else {
      reason = "unknown option '" + option + "'";
      return false;
    }
  }
  if (eye != target || (other && !eye)) {
    reason = "--eye and --target go together, and --up, --fov and --clip need them";
    return false;
  }
  if (eye && !up) view.up = RenderView::k_roomUp;
  if (eye) {
    const glm::vec3 direction = view.target - view.eye;
    if (glm::length(direction) <= 0.0f || glm::length(glm::cross(direction, view.up)) <= 0.0f) {
      reason = "the eye must differ from the target and the up vector must not lie along the view";
      return false;
    }
    view.inRoom = true;
  }
  return true;
}

}  // namespace

int RunRender(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[1].rfind("--", 0) == 0) {
    return RefuseCommandLine("render", "render takes a project file and a picture file before its options");
  }
  RenderView view;
  if (std::string reason; !ReadView(arguments, view, reason)) return RefuseCommandLine("render", reason);
  // The picture is written as PNG whatever it is called: another ending
  // would make a file that every viewer takes for something else.
  if (!EndsInPng(arguments[1])) {
    return RefuseCommandLine("render", "the picture " + arguments[1] +
                                           " must be named *.png: render writes PNG pictures only");
  }
  try {
    return Render(arguments[0], arguments[1], view);
  } catch (const std::exception& error) {
    const std::string what = error.what();
    ReportFailure("rendering " + arguments[0] + " failed: " + (what.empty() ? "an unnamed error" : what));
    return 1;
  }
}

}  // namespace VoxmiraTool

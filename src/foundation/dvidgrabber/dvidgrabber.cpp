/*
 * Turns slice requests into a textured rectangle. A request is checked on the frame thread and
 * queued; the worker fills a byte buffer through the plane reader and hands back a completion,
 * which Update runs to swap placement, geometry and texture together. The displayed parameters
 * change only in that completion, so a refused or failed request leaves the picture as it was. The
 * GL work all sits in the constructor, the completion and the draw call, which need the context
 * current.
 */
#include "foundation/dvidgrabber/dvidgrabber.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/dvidgrabber/dvidplanereader.h"
#include "foundation/voxels/octree/itransformation.h"
#include "misc/logging.h"
#include "projects/baseproject.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

const char* const k_serverKey = "dvid_server";
const char* const k_uuidKey = "dvid_uuid";
const char* const k_dataNameKey = "dvid_datatypename";

// A centre component is truncated to an int before it is sent; beyond this
// the reader's coordinates end anyway.
constexpr float k_centreLimit = 1073741824.0f;  // 2^30
// How far from 1 an axis's length may be.
constexpr float k_unitTolerance = 0.001f;

// The value of `key` in the current experiment, "" when it is missing or
// does not read as a string (a warning naming the key).
std::string ExperimentString(const ProjectIO::DBAccessor& accessor, const char* key) {
  const std::string fullKey = accessor.ComposeKey(key);
  try {
    return accessor.GetValue<std::string>(fullKey, std::string());
  } catch (const std::exception& error) {
    Print(1, "The project's record \"%s\" is not a string (%s): no DVID source is read from it", fullKey.c_str(),
          error.what());
    return std::string();
  }
}

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Summed in double, then compared with a small tolerance: (0.6, 0.8, 0) has length 1 and passes,
// (1, 1, 0) has length 1.414 and is refused.
bool Unit(const glm::vec3& v) {
  const double length = std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                                  static_cast<double>(v.z) * v.z);
  return std::fabs(length - 1.0) <= k_unitTolerance;
}

// Why the slice cannot be fetched, or "" when it can.
std::string SliceProblem(const DvidSliceParams& params, int maxTextureSize) {
  // Zero sizes do not reach this point, because RequestSlice returns on them first.
  if (params.width < 0 || params.height < 0) return "a negative size";
  if (params.width > maxTextureSize || params.height > maxTextureSize)
    return "a side above the largest texture (" + std::to_string(maxTextureSize) + " pixels)";
  // Must come before the range test: a NaN compares false with the limit and would slip through it
  // into the int conversion of the fetch.
  if (!Finite(params.center)) return "a centre that is not a number";
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(params.center[k]) >= k_centreLimit) return "a centre beyond the coordinates of a DVID volume";
  }
  if (!Finite(params.axisU) || !Finite(params.axisV) || !Unit(params.axisU) || !Unit(params.axisV))
    return "axes that are not unit vectors";
  if (!DVIDPlaneReader::AxesArePerpendicular(glm::dvec3(params.axisU), glm::dvec3(params.axisV)))
    return "axes that are not perpendicular";
  return std::string();
}

}  // namespace

std::shared_ptr<DVIDGrabber> DVIDGrabber::Create() { return std::shared_ptr<DVIDGrabber>(new DVIDGrabber()); }

DVIDGrabber::DVIDGrabber() {
  m_mesh = new VF::Mesh();
  m_sliceShader = ShaderManager::GetInstance().GetShader("DvidSlice.fs", "DvidSlice.vs", "GeometryPlane.gs");
  m_texture = VF::Texture::Create();
  m_texture->Bind(0);
  // The default minification filter expects mipmaps; with only level 0 uploaded the texture would
  // be incomplete and not sample as intended.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A 4 x 4 black image gives the texture storage before the first slice arrives.
  const std::uint8_t black[16] = {};
  GLint alignment = 4;
  // Unpack alignment is context-wide state, so the former value is read here and put back after
  // the upload.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 4, 4, 0, GL_RED, GL_UNSIGNED_BYTE, black);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  m_texture->m_width = 4;
  m_texture->m_height = 4;
  m_texture->Unbind();
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTextureSize);
}

DVIDGrabber::~DVIDGrabber() {
  // The running fetch ends at once instead of at its last cube; the task
  // manager, destroyed next, joins the worker and drops the completions.
  if (m_reader != nullptr) m_reader->Cancel();
  m_taskManager.Stop();
  delete m_mesh;
}

// Each call that finds a source replaces the reader. When all three names are empty the earlier
// source, if there was one, stays in use, although the accessor has already been replaced.
void DVIDGrabber::ReadProjectSettings(ProjectIO::DBAccessor accessor) {
  m_dbAccessor = std::move(accessor);
  DVIDSource source;
  source.server = ExperimentString(m_dbAccessor, k_serverKey);
  source.uuid = ExperimentString(m_dbAccessor, k_uuidKey);
  source.dataName = ExperimentString(m_dbAccessor, k_dataNameKey);
  if (source.server.empty() && source.uuid.empty() && source.dataName.empty()) return;
  m_configured = true;
  // A fetch of the former source still holds that reader and ends with it.
  if (m_reader != nullptr) m_reader->Cancel();
  // A new reader is needed even for the same source, since a cancelled one never accepts work
  // again.
  m_reader = std::make_shared<DVIDPlaneReader>(std::move(source));
}

void DVIDGrabber::RequestSlice(const DvidSliceParams& params) {
  // A grabber that has shown nothing has width and height 0, so SetSliceOffset also ends here
  // until a first slice is complete.
  if (params.width == 0 || params.height == 0 || m_reader == nullptr) return;
  const std::string problem = SliceProblem(params, m_maxTextureSize);
  if (!problem.empty()) {
    Print(1, "The DVID slice of %d x %d pixels is not requested: %s", params.width, params.height, problem.c_str());
    return;
  }
  // Comes after the checks, so that a refused request does not discard those already waiting.
  m_taskManager.ClearPendingTasks();
  // The task holds its own reference, so the reader outlives a change of source during the fetch.
  std::shared_ptr<DVIDPlaneReader> reader = m_reader;
  m_taskManager.AddTask(new Task([this, reader, params](Task::Callback& completion) {
    // Width x height brought up to a multiple of 4, zeroed: a failed fetch
    // never shows what the memory held before.
    const std::uint64_t bytes =
        (static_cast<std::uint64_t>(params.width) * static_cast<std::uint64_t>(params.height) + 3) & ~3ull;
    std::shared_ptr<std::uint8_t[]> buffer;
    std::string problem;
    bool fetched = false;
    try {
      // An allocation failure is caught below and reported like a failed fetch.
      buffer.reset(new std::uint8_t[bytes]());
      // The cast drops the fraction towards zero: 10.7 becomes 10 and -10.7 becomes -10. The
      // request's own centre keeps its fraction for the geometry.
      const glm::ivec3 centre(static_cast<int>(params.center.x), static_cast<int>(params.center.y),
                              static_cast<int>(params.center.z));
      fetched = reader->GetArbitraryPlane(params.width, params.height, centre, glm::dvec3(params.axisU),
                                          glm::dvec3(params.axisV), buffer.get(), problem);
    } catch (const std::exception& error) {
      problem = error.what();
    } catch (...) {
      problem = "an unknown error";
    }
    // Runs only through this grabber's own task manager, in its Update:
    // once the grabber is gone, so is this completion.
    completion = [this, params, buffer, bytes, fetched, problem]() {
      // Recorded for failed fetches too. A 5 x 3 slice has 15 pixels; 15 + 3 = 18, and clearing
      // the two low bits gives 16.
      m_lastBufferSize = bytes;
      if (!fetched) {
        ++m_failedCount;
        Print(1, "The DVID slice of %d x %d pixels was not fetched (%s): the slice on display stays", params.width,
              params.height, problem.c_str());
        return;
      }
      Complete(params, buffer);
    };
  }));
}

// Works from the displayed slice, keeping its size and axes: centre (0, 0, 10), normal (0, 0, 1)
// and 3 steps ask for centre (0, 0, 13).
void DVIDGrabber::SetSliceOffset(int steps) {
  DvidSliceParams params = m_params;
  params.center += static_cast<float>(steps) * params.normal;
  RequestSlice(params);
}

void DVIDGrabber::Update(float /*dt*/) { m_taskManager.ProcessCallbacks(); }

void DVIDGrabber::Complete(const DvidSliceParams& params, const std::shared_ptr<std::uint8_t[]>& buffer) {
  // Stored first, because the geometry and the upload below both read the size and placement from
  // the member.
  m_params = params;
  RebuildGeometry();
  m_texture->Bind(0);
  // Rows are width bytes long with no gap between them.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Redefines the texture's storage at the new size. With alignment 1 exactly width x height bytes
  // are read, so the buffer's padding is ignored.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, m_params.width, m_params.height, 0, GL_RED, GL_UNSIGNED_BYTE, buffer.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  m_texture->m_width = m_params.width;
  m_texture->m_height = m_params.height;
  m_texture->Unbind();
  ++m_shownCount;
}

// Only three corners are uploaded, the fourth being implied by them. For centre 0, width 4, height
// 2 and axes along x and y they are (-2, -1), (2, -1) and (-2, 1).
void DVIDGrabber::RebuildGeometry() {
  const glm::vec3 c = m_params.center;
  const float w = static_cast<float>(m_params.width);
  const float h = static_cast<float>(m_params.height);
  const glm::vec3 u = m_params.axisU;
  const glm::vec3 v = m_params.axisV;
  const glm::vec3 corners[3] = {c - 0.5f * w * u - 0.5f * h * v, c + 0.5f * w * u - 0.5f * h * v,
                                c - 0.5f * w * u + 0.5f * h * v};
  // Three vertices of 12 bytes, one float vec3 each; the copy below writes these same 36 bytes, so
  // stride and corner type must change together.
  std::uint8_t* vertices = m_mesh->AllocateVertices(3, 12);
  std::memcpy(vertices, corners, sizeof(corners));
  m_mesh->SetAttributeOffset(VF::Mesh::Attribute::Position, 0);
  std::uint16_t* indices = m_mesh->AllocateShortIndices(3);
  indices[0] = 0;
  indices[1] = 1;
  indices[2] = 2;
  m_mesh->Upload(true, false);
}

glm::vec4 DVIDGrabber::TextureTransform(const DvidSliceParams& params) {
  // The halves use integer division, matching the pixel offsets the plane reader samples with: 5 x
  // 4 gives (5, 4, 2, 2).
  return glm::vec4(static_cast<float>(params.width), static_cast<float>(params.height),
                   static_cast<float>(params.width / 2), static_cast<float>(params.height / 2));
}

void DVIDGrabber::OnNonUIRender(VF::Camera* camera, BaseProject* project) {
  if (!m_visible) return;
  // Without culling the slice can be seen from either side.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  if (camera == nullptr || m_sliceShader == nullptr || m_sliceShader->GetProgram() == 0) return;
  glm::mat4 frame(1.0f);
  if (project != nullptr && project->GetTransformation() != nullptr)
    frame = project->GetTransformation()->GetLocalMatrix();
  // Column vectors: the project's frame applies first, then the view.
  const glm::mat4 wv = camera->GetView() * frame;
  // Uniform calls act on the program in use, so this precedes them. A location of -1 means the
  // program has no such active uniform, and it is skipped.
  m_sliceShader->Use();
  if (m_sliceShader->m_uWV.location != -1)
    glUniformMatrix4fv(m_sliceShader->m_uWV.location, 1, GL_FALSE, glm::value_ptr(wv));
  if (m_sliceShader->m_uP.location != -1)
    glUniformMatrix4fv(m_sliceShader->m_uP.location, 1, GL_FALSE, glm::value_ptr(camera->GetProjection()));
  if (m_sliceShader->m_uTexture.location != -1) glUniform1i(m_sliceShader->m_uTexture.location, 0);
  if (m_sliceShader->m_uTextureTransform.location != -1) {
    const glm::vec4 transform = TextureTransform(m_params);
    glUniform4fv(m_sliceShader->m_uTextureTransform.location, 1, glm::value_ptr(transform));
  }
  m_texture->Bind(0);
  m_mesh->Draw(m_sliceShader);
  m_texture->Unbind();
}

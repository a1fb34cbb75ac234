#pragma once
// One 2D slice of a remote volume served by a DVID image service, drawn as a
// textured rectangle in its project's frame. The slice tool says where the
// slice lies (RequestSlice, SetSliceOffset); the grabber fetches the slice
// image on a worker thread of its own (DVIDPlaneReader) and, once a fetch
// has completed in Update, shows that image at that placement. Only the
// last completed slice is kept.
//
// The server, repository UUID and data name come from the project's
// metadata ("dvid_server", "dvid_uuid", "dvid_datatypename" of the current
// experiment), that is from other people: the reader keeps requests on http
// and https, encodes the names as single path segments, bounds every answer
// by the bytes asked for, and sizes are bounded before anything is
// allocated.
//
// Threads: everything but the fetch runs on the frame thread with the GL
// context current (construction, Update, drawing, destruction). A fetch
// holds only its copy of the request, its buffer and the reader, never the
// grabber: a grabber released while a fetch runs is destroyed on the thread
// that released it, its worker is joined (the fetch's requests cancelled)
// and the late completion is dropped with the worker's queue.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "projectfileio/dbaccessor.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vftexture/vftexture.h"

class BaseProject;
class DVIDPlaneReader;
namespace VF {
class Camera;
class Mesh;
class Shader;
}  // namespace VF

// One slice; copied whole between the grabber, its fetches and their
// completions.
struct VOXMIRA_API DvidSliceParams {
  // Centre in the remote volume's voxel coordinates.
  glm::vec3 center{0.0f};
  // Unit normal of the plane: the step of SetSliceOffset.
  glm::vec3 normal{0.0f};
  // Pixels along axisU and axisV, one per voxel step.
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Unit directions of the image rows (U) and columns (V), perpendicular.
  glm::vec3 axisU{0.0f};
  glm::vec3 axisV{0.0f};
};

class VOXMIRA_API DVIDGrabber {
 public:
  // Needs the GL context current.
  static std::shared_ptr<DVIDGrabber> Create();
  ~DVIDGrabber();
  DVIDGrabber(const DVIDGrabber&) = delete;
  DVIDGrabber& operator=(const DVIDGrabber&) = delete;

  // Keeps the accessor and reads the DVID source of its current experiment:
  // configured when at least one of the three names is set (nothing changes
  // when none is).
  void ReadProjectSettings(ProjectIO::DBAccessor accessor);
  // Queues a fetch of the slice, dropping the fetches queued and not
  // started (a running one completes). Ignored silently without a size or
  // a configured source; refused with a warning, before any request, when
  // the slice breaks the reader's rules (axes not perpendicular or not
  // finite, a centre that is not finite or out of range, a negative size or
  // one above GL_MAX_TEXTURE_SIZE).
  void RequestSlice(const DvidSliceParams& params);
  // Requests the slice on display moved by steps x normal. Until a fetch
  // completes the slice on display stays what it was, so offsets asked for
  // meanwhile do not add up.
  void SetSliceOffset(int steps);
  // Runs the completions of finished fetches (frame thread).
  void Update(float dt);
  void OnNonUIRender(VF::Camera* camera, BaseProject* project);

  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  bool IsLocked() const { return m_locked; }
  void SetLocked(bool locked) { m_locked = locked; }
  bool IsConfigured() const { return m_configured; }
  // The largest slice side RequestSlice takes (GL_MAX_TEXTURE_SIZE).
  int GetMaxSliceSize() const { return m_maxTextureSize; }
  glm::vec3 GetSliceNormal() const { return m_params.normal; }

  // What is displayed, for the tool and for tests.
  const DvidSliceParams& GetSliceParams() const { return m_params; }
  const VF::TexturePtr& GetTexture() const { return m_texture; }
  VF::Shader* GetShader() const { return m_sliceShader; }
  const VF::Mesh* GetMesh() const { return m_mesh; }
  // The reader of the configured source, or null.
  const DVIDPlaneReader* GetReader() const { return m_reader.get(); }
  // The size of the last fetch's buffer in bytes: width x height brought up
  // to a multiple of 4 (0 before the first fetch).
  std::uint64_t GetLastBufferSize() const { return m_lastBufferSize; }
  // Completed fetches whose image was shown, and those that failed (the
  // slice on display stayed).
  int GetShownCount() const { return m_shownCount; }
  int GetFailedCount() const { return m_failedCount; }

  // The "u_textureTransform" of a slice: (width, height, width / 2,
  // height / 2), the halves truncated.
  static glm::vec4 TextureTransform(const DvidSliceParams& params);

 private:
  DVIDGrabber();
  // The completion of a fetched slice (frame thread): its placement and
  // image replace those on display together.
  void Complete(const DvidSliceParams& params, const std::shared_ptr<std::uint8_t[]>& buffer);
  void RebuildGeometry();

  VF::Mesh* m_mesh = nullptr;
  VF::Shader* m_sliceShader = nullptr;
  VF::TexturePtr m_texture;
  DvidSliceParams m_params;
  ProjectIO::DBAccessor m_dbAccessor;
  std::shared_ptr<DVIDPlaneReader> m_reader;
  bool m_visible = false;
  bool m_locked = false;
  bool m_configured = false;
  int m_maxTextureSize = 0;
  std::uint64_t m_lastBufferSize = 0;
  int m_shownCount = 0;
  int m_failedCount = 0;
  // Last, so that it is destroyed first: its worker is joined while the
  // rest still lives.
  TaskManager m_taskManager{1};
};

// The avatar mirror: the card under the camera that shows what it records.
#include <GL/glew.h>

#include <cmath>
#include <cstdint>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "dronecamera/dronecamera.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/logging.h"
#include "vfframework/vffbo.h"

namespace {

// Leaves the framebuffers bound as they were: the mirror is filled in the
// middle of the frame's update.
class KeepFramebuffers {
 public:
  KeepFramebuffers() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
  }
  ~KeepFramebuffers() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
  }
  KeepFramebuffers(const KeepFramebuffers&) = delete;
  KeepFramebuffers& operator=(const KeepFramebuffers&) = delete;

 private:
  GLint m_draw = 0;
  GLint m_read = 0;
};

// A grey picture as colour: each sample three times, in the raster's own
// row layout.
Raster ExpandGrey(const Raster& grey) {
  const glm::ivec3 size = grey.GetSize();
  Raster colour = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(size.x, size.y, 1));
  for (int y = 0; y < size.y; ++y) {
    const std::uint8_t* from = grey.GetScanLinePtr(y, 0);
    std::uint8_t* to = colour.GetScanLinePtr(y, 0);
    for (int x = 0; x < size.x; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];
  }
  return colour;
}

}  // namespace

void DroneCamera::UploadMirrorPicture(const Raster& raster) {
  const Raster::DataType type = raster.GetDataType();
  if (type != Raster::R8 && type != Raster::RGB8 && type != Raster::RGBA8) {
    if (!m_loggedRaster) {
      Print(2, "The studio camera's mirror shows 8-bit grey, RGB or RGBA pictures; the capture is of type %d and is "
               "not shown", static_cast<int>(type));
      m_loggedRaster = true;
    }
    return;
  }
  const Raster expanded = type == Raster::R8 ? ExpandGrey(raster) : Raster();
  const Raster& picture = type == Raster::R8 ? expanded : raster;
  const glm::ivec3 size = picture.GetSize();
  const bool alpha = type == Raster::RGBA8;

  const KeepFramebuffers keep;
  if (!m_mirrorFrameBuffer) m_mirrorFrameBuffer = std::make_unique<VF::FBO>();
  VF::FBO& frame = *m_mirrorFrameBuffer;
  if (frame.m_width != size.x || frame.m_height != size.y || frame.m_alpha != alpha || !frame.m_colorTexture) {
    frame.Init(size.x, size.y, false, true, alpha, true);
  }
  frame.m_colorTexture->Bind(0);
  // The raster's rows are padded to four bytes, as OpenGL reads by default.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_SRGB8_ALPHA8 : GL_SRGB8, size.x, size.y, 0, alpha ? GL_RGBA : GL_RGB,
               GL_UNSIGNED_BYTE, picture.GetData());
  frame.m_colorTexture->Unbind();
  frame.m_colorTexture->m_width = size.x;
  frame.m_colorTexture->m_height = size.y;

  if (m_mirror == nullptr) return;
  const float scale = ConfigManager::GetFloatVariable("mirrorSize");
  // A size of 0 or less would draw the card flat or inside out.
  if (!(scale > 0.0f) || !std::isfinite(scale)) {
    if (!m_loggedMirrorSize) {
      Print(2, "The setting mirrorSize is %g: the studio camera's mirror needs a size above 0 and is not shown",
            static_cast<double>(scale));
      m_loggedMirrorSize = true;
    }
    m_mirror->SetVisible(false);
    return;
  }
  m_mirror->SetTexture(frame.m_colorTexture, glm::vec2(static_cast<float>(size.x), static_cast<float>(size.y)));
  m_mirror->SetScale(scale);
}

void DroneCamera::PlaceMirror() {
  if (m_mirror == nullptr) return;
  glm::vec3 s;
  glm::vec3 u;
  glm::vec3 f;
  // Straight above the focus the frame is undefined: the card stays.
  if (!ViewAxes(m_dronePosition, m_focusPoint, s, u, f)) return;
  const glm::mat4 frame(glm::vec4(s, 0.0f), glm::vec4(f, 0.0f), glm::vec4(u, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  m_mirror->SetRotation(frame);
  const float h = m_mirror->GetHeightVector().z;
  m_mirror->SetPosition(m_dronePosition - 0.075f * f + (0.01f - h) * u);
}

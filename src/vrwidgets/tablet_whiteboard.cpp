// The whiteboard tab: segments painted into the canvas texture by a compute
// program, the canvas copied to the room's display every frame while the tab
// is shown, and in a session the strokes and clears shared through the
// world state.
#include <GL/glew.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "roommanager/roommanager.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vfserialisationwhiteboard.h"
#include "vrwidgets/whiteboardmapping.h"

namespace {

// The one client state in which strokes and clears go to the session instead of straight to the
// canvas.
constexpr int k_connectedAsUser = 2;
// Counts as being in the session for the pen's colour only; strokes made in this state are painted
// locally.
constexpr int k_paused = 4;
// Texels along each side of one compute work group. It has to agree with the group size the
// program declares, as the dispatches divide the canvas by it: 1024 by 512 texels make 256 by 128
// groups.
constexpr int k_groupSide = 4;

}  // namespace

// Starts from the "off" state, so each early return leaves the shader and canvas null and the size
// (0, 0). The painting methods test the shader and WhiteboardStrokeStep the size, which is how
// they know to do nothing.
void Tablet::SetUpWhiteboard() {
  m_whiteboardShader = nullptr;
  m_canvas.reset();
  m_canvasSize = glm::ivec2(0);
  // Image load and store and compute programs came with OpenGL 4.3.
  if (!GLEW_VERSION_4_3) {
    Print(1, "The tablet's whiteboard needs OpenGL 4.3 for its compute program: it paints nothing");
    return;
  }
  VF::GUI::Element* element = Need("Whiteboard");
  if (element == nullptr) return;
  const std::shared_ptr<VF::MaterialInstance>& material = element->GetProxy().GetMaterial();
  // The canvas is the first texture of the element's own material, so what the program paints is
  // also what the panel shows.
  VF::TexturePtr texture =
      material != nullptr && !material->GetTextures().empty() ? material->GetTextures().front() : nullptr;
  if (texture == nullptr || texture->GetWidth() <= 0 || texture->GetHeight() <= 0) {
    Print(2, "%s: the element \"Whiteboard\" has no texture to paint on: the whiteboard is off", k_document);
    return;
  }
  VF::Shader* shader = ShaderManager::GetInstance().GetComputeShader(k_whiteboardProgram);
  if (shader == nullptr || !shader->IsLinked()) {
    Print(2, "The whiteboard program %s did not build: the whiteboard is off", k_whiteboardProgram);
    return;
  }
  // Set together only after every check has passed: a non-null shader therefore implies a canvas
  // and a size above 0 in both directions.
  m_whiteboardShader = shader;
  m_canvas = texture;
  m_canvasSize = glm::ivec2(texture->GetWidth(), texture->GetHeight());
  // Receives the canvas in WhiteboardFrameStep, so its size and its four bytes per texel must
  // match what is read there.
  m_whiteboardPixels = Raster::ConstructEmpty(Raster::DataType::RGBA8, glm::ivec3(m_canvasSize, 1));
}

// Puts level 0 of the canvas on image unit 0 and makes the program current, which the glUniform
// calls that follow depend on. Callers test m_whiteboardShader first, since nothing is checked
// here.
void Tablet::BindCanvas() {
  glBindImageTexture(0, m_canvas->GetName(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8UI);
  m_whiteboardShader->Use();
}

// Dispatches over the whole canvas however short the segment is, so the cost grows with the number
// of segments and not with their length.
void Tablet::PaintSegment(const WhiteboardStroke& stroke) {
  if (m_whiteboardShader == nullptr) return;
  BindCanvas();
  const GLuint program = m_whiteboardShader->GetProgram();
  glUniform2i(glGetUniformLocation(program, "u_lineSegmentPoint1"), stroke.point1.x, stroke.point1.y);
  glUniform2i(glGetUniformLocation(program, "u_lineSegmentPoint2"), stroke.point2.x, stroke.point2.y);
  glUniform1f(glGetUniformLocation(program, "u_radius"), stroke.radius);
  glUniform4i(glGetUniformLocation(program, "u_color"), stroke.color.x, stroke.color.y, stroke.color.z,
              stroke.color.w);
  // Uniforms keep their values between dispatches; without this a segment painted after
  // ClearWhiteboard would still run with u_clear at 1.
  glUniform1i(glGetUniformLocation(program, "u_clear"), 0);
  glDispatchCompute(static_cast<GLuint>(m_canvasSize.x / k_groupSide),
                    static_cast<GLuint>(m_canvasSize.y / k_groupSide), 1);
  // Lets the image loads of a later dispatch see these writes, so that successive segments build
  // on one another.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
}

void Tablet::ClearWhiteboard() {
  if (m_whiteboardShader == nullptr) return;
  BindCanvas();
  glUniform1i(glGetUniformLocation(m_whiteboardShader->GetProgram(), "u_clear"), 1);
  glDispatchCompute(static_cast<GLuint>(m_canvasSize.x / k_groupSide),
                    static_cast<GLuint>(m_canvasSize.y / k_groupSide), 1);
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
}

// Gives 0 without a core or client, which matches neither state constant above and so counts as
// working alone.
int Tablet::ClientState() const {
  const MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  return client != nullptr ? static_cast<int>(client->GetState()) : 0;
}

// In a session this only raises the shared request; the canvas is cleared once WhiteboardFrameStep
// finds that request in the world state.
void Tablet::ClearAction() {
  if (ClientState() == k_connectedAsUser) {
    m_core->GetMultiplayerClient()->UpdateShouldClearWhiteboard(true);
    return;
  }
  ClearWhiteboard();
}

// The hand that pressed last holds the pen; WhiteboardStrokeStep ignores hits from the other one.
void Tablet::WhiteboardPress(const TabletHit& hit) { m_drawingHand = hit.hand; }

void Tablet::WhiteboardRelease() {
  // Without this the next stroke would be joined to the end of the last one by a straight line.
  m_lastStrokePoint = glm::ivec2(k_noPoint, k_noPoint);
  m_drawingHand = -1;
}

void Tablet::WhiteboardStrokeStep(const TabletHit& hit) {
  // Without a canvas there is no texel to paint or to send.
  if (m_currentTabName != "Whiteboard" || hit.hand != m_drawingHand || m_canvasSize.x <= 0) return;
  const glm::ivec2 point = WhiteboardMapping::CanvasPoint(hit.u, hit.v, m_canvasSize, m_panelSize);
  // The first step of a stroke has no predecessor and becomes a segment of length 0, a dot. Points
  // (100, 50) and (104, 52) thus give (100, 50)-(100, 50), then (100, 50)-(104, 52).
  const glm::ivec2 previous = m_lastStrokePoint == glm::ivec2(k_noPoint, k_noPoint) ? point : m_lastStrokePoint;
  const MultiplayerClient* client = m_core != nullptr ? m_core->GetMultiplayerClient() : nullptr;
  const bool inSession = client != nullptr && (client->IsActiveState() || ClientState() == k_paused);
  WhiteboardStroke stroke;
  stroke.point1 = previous;
  stroke.point2 = point;
  stroke.color = WhiteboardMapping::PenColour(GUILoader::GetInstance().GetColorVariable("AccentSolid"), inSession,
                                              ConfigManager::GetIntVariable("avatarColorARGB"));
  stroke.radius = 1.0f;
  // A connected user's stroke is sent and not painted here; in that state the canvas takes its
  // strokes from the list WhiteboardFrameStep reads.
  if (ClientState() == k_connectedAsUser)
    m_core->GetMultiplayerClient()->UpdateWhiteboardStrokes(stroke);
  else
    PaintSegment(stroke);
  m_lastStrokePoint = point;
}

bool Tablet::PeerStrokes(std::vector<WhiteboardStroke>& strokes) const {
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const StateSync::WorldState* world = client != nullptr ? client->GetWorldState() : nullptr;
  if (world == nullptr) return false;
  return world->GetStateBuffer().Get(StateSync::StateBuffer::k_whiteboardStrokesSection, strokes);
}

// The order is strokes, then a requested clear, then the readback, so a clear also wipes the
// strokes painted in the same frame and the room sees the result at once.
void Tablet::WhiteboardFrameStep() {
  if (m_whiteboardShader == nullptr || m_core == nullptr) return;
  if (ClientState() == k_connectedAsUser) {
    std::vector<WhiteboardStroke> strokes;
    if (PeerStrokes(strokes)) {
      if (strokes.size() > WhiteboardMapping::k_maxStrokesPerFrame && !m_warnedStrokeCount) {
        Print(1, "The room lists %zu whiteboard strokes: the tablet paints the first %zu each frame", strokes.size(),
              WhiteboardMapping::k_maxStrokesPerFrame);
        m_warnedStrokeCount = true;
      }
      // Each stroke costs a dispatch over the full canvas, so the cap limits what a long list can
      // take from one frame.
      const std::size_t count = std::min(strokes.size(), WhiteboardMapping::k_maxStrokesPerFrame);
      for (std::size_t i = 0; i < count; ++i) PaintSegment(WhiteboardMapping::Bounded(strokes[i], m_canvasSize));
    }
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    const StateSync::WorldState* world = client->GetWorldState();
    if (world != nullptr && world->GetShouldClearWhiteboard()) {
      ClearWhiteboard();
      // Withdraws the request once served; left standing, it would empty the canvas again in
      // following frames.
      client->UpdateShouldClearWhiteboard(false);
    }
  }
  // Into client memory, row for row as the raster lays its rows out.
  GLint packBuffer = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  // With a pack buffer bound, glGetTexImage would take the raster's pointer as an offset into that
  // buffer. The earlier binding returns after the read.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, m_canvas->GetName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // OpenGL wants the row length in pixels, the raster gives bytes: a 400-byte row padded to 512
  // would make 512 / 4 = 128.
  glPixelStorei(GL_PACK_ROW_LENGTH,
                static_cast<GLint>(m_whiteboardPixels.GetScanLineSizeAligned() / m_whiteboardPixels.GetBytesPerVoxel()));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_whiteboardPixels.GetData());
  // Row length 0 and alignment 4 are OpenGL's defaults, not values saved beforehand.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  if (RoomManager* room = m_core->GetRoom()) {
    room->ClearFrameBuffer();
    // OpenGL returns the row at texture coordinate 0 first; the mirrored copy reverses the row
    // order for the display.
    room->DisplayRaster(m_whiteboardPixels.MirrorY(), false);
  }
}

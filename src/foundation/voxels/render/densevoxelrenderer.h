#pragma once
// The GPU side of the volume rendering of one voxel project: the offscreen
// colour and distance targets into which every brick is ray-cast, the
// full-screen grid through which the depth blit, the brick passes and the
// composite are drawn (magnifying the centre in foveated mode), the shading
// state that every brick pass receives as uniforms, and the compute programs
// that the octree driver dispatches. The driver decides which bricks to draw
// and in which order.
//
// Each Begin saves the GL state that the cycle changes and its End restores
// it, so a frame leaves the caller's framebuffer, viewport, depth state and
// blending as it found them. Frame thread only, with the OpenGL context
// current.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/render/paletterow.h"
#include "vfframework/vfcamera.h"
#include "misc/vfexport.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexture.h"

class VOXMIRA_API DenseVoxelRenderer {
 public:
  static constexpr int k_clipPlaneSlots = 10;
  static constexpr int k_initialTargetSize = 512;
  // Where the volume pass binds a brick of 32-bit integer samples for
  // "u_voxelsInteger", beside the units 0-7 of the float samplers.
  static constexpr int k_integerVoxelUnit = 8;
  // Where the volume pass reads the bound palette as one row (PaletteRow).
  static constexpr int k_paletteRowUnit = 12;
  // 16-bit indices address at most this many grid vertices.
  static constexpr int k_maxGridVertices = 65536;

  // 16 bytes: where the vertex lands in the target, and its undistorted
  // place in [-1, 1]^2 (the same in the plain grid).
  struct GridVertex {
    glm::vec2 position;
    glm::vec2 coordinate;
  };

  DenseVoxelRenderer();
  ~DenseVoxelRenderer();
  DenseVoxelRenderer(const DenseVoxelRenderer&) = delete;
  DenseVoxelRenderer& operator=(const DenseVoxelRenderer&) = delete;

  // Creates every GPU object. A grid under 2 columns or rows, or of more
  // than k_maxGridVertices vertices, is refused with an error line; the
  // renderer then draws no grid.
  void Init(short columns, short rows);

  // Vertices row by row (index = row x columns + column) with distortion
  // strength `strength` (1: none); empty for a refused grid size.
  static std::vector<GridVertex> BuildDistortionGrid(int columns, int rows, float strength);
  // Two triangles per cell; empty for a refused grid size.
  static std::vector<std::uint16_t> BuildGridIndices(int columns, int rows);
  static bool IsGridSizeAccepted(int columns, int rows);

  // The caller binds the scene's depth texture on unit 4 first (a
  // multisample one when `multisampledDepth`).
  void BeginRenderTarget(const VF::Camera& camera, bool multisampledDepth, glm::ivec2 requestedSize);
  // Whether every sample of the next brick pass takes the plain road, so
  // that a render's plain program may draw it: the brick bound on unit 0
  // holds no 32-bit integer samples, no mask brick is bound on unit 6 (every
  // sample reads as unmasked) and head clipping, when on, cannot reach the
  // brick set by SetWorldTransform and SetMapScale from `headPosition`
  // (room). Leaves unit 0 active.
  bool PlainSamples(bool headClipping, glm::vec3 headPosition) const;
  // Whether head clipping, when on, can reach the brick set by
  // SetWorldTransform and SetMapScale from `headPosition` (room).
  bool HeadReaches(bool headClipping, glm::vec3 headPosition) const;
  // Leaves the mask unit (6) without a mask brick, and unit 0 active.
  static void UnbindMaskBrick();
  // The caller binds `shader` and the brick's textures first.
  void DrawVolumePass(const VF::Camera& camera, VF::Shader& shader, glm::vec3 headPosition);
  // Takes the palette now bound on unit 5 for the frame's volume passes;
  // `stamp` is what its owner says of its pixels (PaletteRow::Refresh).
  void RefreshPaletteRow(std::uint64_t stamp) { m_paletteRow.Refresh(5, stamp); }
  void BindRenderTargetTexture();
  // Between BeginBlendedBricks and EndBlendedBricks: instances `first` to
  // first + count - 1 of the brick records, in order, each ray-cast within
  // its brick's box by an atlas program (volumeBrick.vs). The caller binds
  // `shader`, the atlas on unit 0 and the records on shader storage binding
  // 0, and sets the volume's own world transform (no brick offset).
  void DrawBrickInstances(const VF::Camera& camera, VF::Shader& shader, glm::vec3 headPosition, int first,
                          int count);
  // How the target composes bricks whose programs do not read it (the
  // ".blended" roads): front-to-back under what nearer bricks left, the
  // brightest by a depth test (one channel: the colour of the brightest
  // brick stays), or the largest of each component (several channels).
  enum class BrickBlend { under, brightest, largest };
  // Between BeginRenderTarget and BlitToScreen: the bricks drawn until
  // EndBlendedBricks are composed by `blend` and need no barrier between
  // them. False (and nothing changed) when the target cannot take it, e.g.
  // when its framebuffer with a depth buffer is incomplete or the target is
  // foveated; the caller then draws as before.
  bool BeginBlendedBricks(BrickBlend blend);
  void EndBlendedBricks();
  bool DrawingBlendedBricks() const { return m_blendedBricks; }
  // How many times BeginBlendedBricks took the bricks, to tell which road
  // drew a picture.
  std::uint64_t GetBlendedBrickPassCount() const { return m_blendedBrickPasses; }
  // Composites into the framebuffer bound before BeginRenderTarget and
  // restores what BeginRenderTarget changed.
  void BlitToScreen();
  void BeginSliceTarget(glm::ivec2 requestedSize);
  void EndSliceTarget();
  VF::FBO& GetRenderTarget() { return m_renderTarget; }

  void SetFoveated(bool foveated) { m_foveated = foveated; }
  bool GetIsFoveatedEnabled() const { return m_foveated; }
  // Raised per axis to the next multiple of 4.
  void SetMaskBrickSize(glm::ivec3 brickSize);
  glm::ivec3 GetMaskBrickSize() const { return m_maskBrickSize; }
  void SetTargetBlendMode(int mode) { m_targetBlendMode = mode; }
  void SetBlitBlendMode(int mode) { m_blitBlendMode = mode; }
  void SetWorldTransform(const glm::mat4& inverseWorld, const glm::mat4& world);
  void SetMapScale(glm::vec3 scale) { m_mapScale = scale; }
  // The part of the brick that holds the image, in the brick-centred frame
  // (the rest pads the volume to whole bricks): rays enter and leave there.
  // Unbounded until set.
  void SetDataBox(glm::vec3 low, glm::vec3 high) {
    m_dataLow = low;
    m_dataHigh = high;
  }
  void SetZRange(glm::vec2 range) { m_zRange = range; }
  // Indices outside 0-9 are ignored. A slot beyond the count raises the
  // count to it; a zero plane at or below the count lowers it by one.
  void SetClipPlane(int index, glm::vec4 plane);
  void ClearClipPlanes() { m_planeCount = 0; }
  int GetClipPlaneCount() const { return m_planeCount; }
  glm::vec4 GetClipPlane(int index) const;
  // A matrix with a non-finite element is refused with a warning; the
  // previous one stays. Returns whether the matrix was taken.
  bool SetColorMatrix(const glm::mat4& matrix);
  const glm::mat4& GetColorMatrix() const { return m_colorMatrix; }
  void SetMaskSampleTransform(const glm::mat4& transform) { m_maskSampleTransform = transform; }
  void SetShowMaskedVoxels(bool show) { m_showMaskedVoxels = show; }
  bool GetShowMaskedVoxels() const { return m_showMaskedVoxels; }
  void SetShowInvisiblyMaskedVoxels(bool show) { m_showInvisiblyMaskedVoxels = show; }
  bool GetShowInvisiblyMaskedVoxels() const { return m_showInvisiblyMaskedVoxels; }
  void SetShowUnmaskedVoxels(bool show) { m_showUnmaskedVoxels = show; }
  bool GetShowUnmaskedVoxels() const { return m_showUnmaskedVoxels; }
  void SetShowMaskColors(bool show) { m_showMaskColors = show; }
  bool GetShowMaskColors() const { return m_showMaskColors; }
  void SetMaskOctreePreview(bool editing) { m_maskOctreeEditing = editing; }
  bool GetMaskOctreePreview() const { return m_maskOctreeEditing; }
  // A 256 x 256 RGBA8 texture: mask id n at (n mod 256, n / 256).
  void LoadMaskColorMap(std::shared_ptr<VF::Texture> colorMap) { m_maskColors = std::move(colorMap); }
  void SetMaskColor(unsigned maskID, std::uint32_t rgba);

  VF::Shader* GetMaskShader() { return m_computeShaders[k_mask].get(); }
  VF::Shader* GetCountShader() { return m_computeShaders[k_count].get(); }
  VF::Shader* GetHistogramShader() { return m_computeShaders[k_histogram].get(); }
  VF::Shader* GetColocalShader() { return m_computeShaders[k_colocal].get(); }
  VF::Shader* GetIntenVsDisShader() { return m_computeShaders[k_intenVsDis].get(); }
  VF::Shader* GetDilateShader() { return m_computeShaders[k_dilate].get(); }
  VF::Shader* GetMaskOctreeShader() { return m_maskOctreeShader; }

  int GetGridIndexCount() const { return m_indexCount; }

  // Blending per mode: 0 off; 1 max(one, one); 2 add(one, one); 3 add(src
  // alpha, one minus src alpha); 4 add(one, one minus src alpha); any other
  // value leaves blending alone.
  static void ApplyBlendMode(int mode);

  // ==== Mask painting (densevoxelrenderermask.cpp) ========================
  // Tools request edits as plain stores; the octree driver's drawing pass
  // carries them out through the passes below on the frame thread. Boxes
  // are six floats: minimum x, y, z, then maximum x, y, z, in the project's
  // local coordinates (whose box is centred on the origin).

  // A brick that a dilation may touch: its box normalised to the volume and
  // the GL name of its mask texture.
  struct DilationBrick {
    glm::vec3 minimum = glm::vec3(0.0f);
    glm::vec3 maximum = glm::vec3(0.0f);
    std::uint32_t maskTexture = 0;
  };

  void RequestMaskPaint(glm::vec3 position, float radius, bool erase, int brushType);
  // Mode 0 picks the id under the brush, 1 finds the second id of a merge,
  // 2 the id to delete.
  void RequestMaskProbe(glm::vec3 position, float radius, int mode);
  // Removes `id` from every brick (0 cancels).
  void RequestMaskOperation(std::uint16_t id);
  void RequestDilation(int channel, glm::vec2 thresholdRange);
  void ClearDilationRequest() { m_dilationState = 0; }
  void SetDilationBricks(std::vector<DilationBrick> bricks) { m_dilationBricks = std::move(bricks); }
  const std::vector<DilationBrick>& GetDilationBricks() const { return m_dilationBricks; }
  void AllowMaskDilation(bool allow) { m_allowDilation = allow; }
  std::int32_t GetDilationState() const { return m_dilationState; }
  // A dilation is asked for or on its way (any state but 0).
  bool IsDilationPending() const { return m_dilationState != 0; }
  bool IsMaskDilationAllowed() const { return m_allowDilation; }
  std::int32_t GetDilationChannel() const { return m_dilationChannel; }
  glm::vec2 GetDilationRange() const { return m_dilationRange; }
  // A request (1) goes on to gathering bricks (2); any other state stays.
  void BeginDilationGathering() {
    if (m_dilationState == 1) m_dilationState = 2;
  }

  void SetMaskID(std::uint16_t id) { m_maskID = id; }
  std::uint16_t GetMaskID() const { return m_maskID; }
  std::uint16_t GetPendingMaskID() const { return m_pickedIDs.first; }
  // (second picked id, first picked id).
  std::pair<std::uint16_t, std::uint16_t> GetMaskIDPair() const { return {m_pickedIDs.second, m_pickedIDs.first}; }
  void ClearPendingMaskID() { m_pickedIDs = {0, 0}; }
  std::uint16_t GetMaskOperationID() const { return m_idToClear; }
  void SetMaskUpdatePending(bool pending) { m_maskUpdatePending = pending; }
  // Drops the mask rasters kept for the bricks inside a box given as
  // fractions of the project's bounding box (every one with `all`). The
  // renderer keeps no per-brick mask rasters: only the request is kept,
  // for whoever draws the region next.
  void ClearMaskRasters(const glm::vec3& min, const glm::vec3& max, bool all) {
    m_clearedMaskBox = {min, max};
    m_clearedAllMasks = all;
  }
  std::pair<glm::vec3, glm::vec3> GetClearedMaskBox() const { return m_clearedMaskBox; }
  bool GetClearedAllMasks() const { return m_clearedAllMasks; }
  bool IsMaskUpdatePending() const { return m_maskUpdatePending; }
  // Ending the operation also ends a clear.
  void SetAllBricksOperation(bool all);
  bool IsAllBricksOperation() const { return m_allBricksOperation; }
  void SetMaskOperationArmed(bool armed) { m_maskOperationArmed = armed; }
  bool IsMaskOperationArmed() const { return m_maskOperationArmed; }
  void SetFlatBrush(bool flat) { m_flatBrush = flat; }
  bool GetFlatBrush() const { return m_flatBrush; }
  void SetCubeRotation(const glm::mat4& rotation) { m_cubeRotation = rotation; }
  void SetVolumeExtent(glm::vec3 extent) { m_volumeExtent = extent; }
  void SetVoxelScale(glm::vec3 scale) { m_voxelScale = scale; }
  // Shares the texture.
  BrickTexture GetMaskBrick() const { return m_maskBrick; }
  std::shared_ptr<Raster> GetMaskRaster() const { return m_maskRaster; }
  void SetRoiBounds(glm::vec3 minimum, glm::vec3 maximum, bool reset);
  // The transform that maps the unit cube onto the region, in the volume's
  // unit cube. One that cannot be inverted (or is not finite) leaves an
  // empty region, with one warning until a usable one is set.
  void SetRoiTransform(const glm::mat4& transform);
  const glm::mat4& GetRoiTransform() const { return m_roiTransform; }
  const glm::mat4& GetRoiInverseTransform() const { return m_roiInverseTransform; }

  // Peers' strokes arrive here. A record that could not have been sent by a
  // peer (non-finite position or radius, unknown flag bits, id 0) is
  // refused with an error line and not queued.
  bool QueueMaskStroke(const MaskStroke& stroke);
  static bool IsMaskStrokeValid(const MaskStroke& stroke);
  void ClearMaskStrokes() { m_strokeQueue.clear(); }
  bool HasQueuedMaskStrokes() const { return !m_strokeQueue.empty(); }
  std::size_t GetQueuedMaskStrokeCount() const { return m_strokeQueue.size(); }
  std::shared_ptr<MaskProofLogger> GetMaskProofLogger() const { return m_maskProofLogger; }

  // Frame thread, context current. Unless `keepRaster`, the CPU raster is
  // replaced by a zeroed one of the mask brick size first.
  void UploadMaskRaster(bool keepRaster);
  // Makes `raster` (of the mask brick's size) the mask raster and uploads
  // it; another size is refused with a log line.
  void UploadMaskRaster(std::shared_ptr<Raster> raster);
  bool IsBrickOutsideStroke(const float brickBox[6]) const;
  // Edits the mask brick bound as image unit 0 (data brick on unit 0).
  // While a probe is requested it only counts the ids under the brush; the
  // counts of every brick passed in the frame add up, and FinishMaskProbe
  // chooses once they are all in. Returns whether the brick was counted.
  bool PaintMaskBrick(const float brickBox[6], const float referenceBox[6], const float roiBox[6]);
  // After the frame's bricks: chooses the id of a probe that counted at
  // least one brick and acts on it (merge, delete or pick). True when a
  // probe was finished; a probe that counted nothing stays requested.
  bool FinishMaskProbe();
  // A probe was requested and has not chosen yet.
  bool IsMaskProbeRequested() const { return m_probeRequested; }
  // The probe on the renderer's own mask brick, bound as image unit 0.
  void RunMaskProbe(const float brickBox[6], const float referenceBox[6], const float roiBox[6]);
  // Replays the queued strokes into the renderer's own mask brick. Replays
  // never probe, and every edit setting of the local user, brush included,
  // is as it was afterwards.
  void ApplyQueuedMaskStrokes(const float volumeBox[6], const float roiBox[6]);
  // ==== end of mask painting ===============================================

 private:
  // The brick on unit 0 when it holds 32-bit integer samples, else 0.
  static unsigned BoundIntegerBrick();
  static bool MaskBrickBound();

  enum ComputeProgram { k_mask, k_count, k_histogram, k_colocal, k_intenVsDis, k_dilate, k_computeCount };

  // The blending state that a target cycle may change, restored at its end.
  struct BlendState {
    bool enabled = false;
    std::int32_t equationRgb = 0;
    std::int32_t equationAlpha = 0;
    std::int32_t sourceRgb = 0;
    std::int32_t destinationRgb = 0;
    std::int32_t sourceAlpha = 0;
    std::int32_t destinationAlpha = 0;
  };

  struct SavedState {
    std::int32_t framebuffer = 0;
    std::array<std::int32_t, 4> viewport{};
    bool depthWrite = true;
    std::int32_t depthFunction = 0;
    bool depthTest = false;
    bool cullFace = false;
    bool framebufferSRGB = false;
    BlendState blend;
    std::int32_t activeTexture = 0;
    // The targets are cleared with values of their own; the caller's next
    // clear (the scene's depth to 1) must not take them.
    std::array<float, 4> clearColour{0.0f, 0.0f, 0.0f, 0.0f};
    float clearDepth = 1.0f;
    std::int32_t clearStencil = 0;
  };

  void SetPassUniforms(const VF::Camera& camera, VF::Shader& shader, glm::vec3 headPosition);
  void SaveState();
  void RestoreState();
  glm::ivec2 TargetSize(glm::ivec2 requestedSize) const;
  void DrawGrid(VF::Shader& shader);
  static bool BrickFootprint(const glm::mat4& clipFromBrick, glm::vec3 half, glm::ivec4& rect);

  // GPU objects.
  VF::FBO m_renderTarget;
  VF::FloatFBO m_distanceTarget;
  // Distorted grid vertices, grid indices, plain grid vertices, and the two
  // triangles over the plain grid's corners that stand for it.
  std::array<std::uint32_t, 4> m_buffers{};
  std::int32_t m_indexCount = 0;
  std::int16_t m_columns = 0;
  std::int16_t m_rows = 0;
  VF::Shader* m_blitShader = nullptr;
  VF::Shader* m_depthBlitShader = nullptr;
  VF::Shader* m_depthBlitMSShader = nullptr;
  std::array<std::unique_ptr<VF::Shader>, k_computeCount> m_computeShaders;
  VF::Shader* m_maskOctreeShader = nullptr;
  std::shared_ptr<VF::Texture> m_noise;
  PaletteRow m_paletteRow;
  std::shared_ptr<VF::Texture> m_maskColors;
  BrickTexture m_maskBrick;
  glm::ivec3 m_maskBrickSize = glm::ivec3(0);
  bool m_initialised = false;

  // Shading state.
  glm::mat4 m_world = glm::mat4(1.0f);
  glm::mat4 m_inverseWorld = glm::mat4(1.0f);
  glm::vec3 m_mapScale = glm::vec3(0.0f);
  glm::vec3 m_dataLow = glm::vec3(-3.0e38f);
  glm::vec3 m_dataHigh = glm::vec3(3.0e38f);
  glm::mat4 m_colorMatrix = glm::mat4(1.0f);
  glm::mat4 m_maskSampleTransform = glm::mat4(1.0f);
  glm::mat4 m_roiTransform = glm::mat4(1.0f);
  glm::mat4 m_roiInverseTransform = glm::mat4(1.0f);
  bool m_roiSingularReported = false;
  std::array<glm::vec4, k_clipPlaneSlots> m_clipPlanes{};
  std::int32_t m_planeCount = 0;
  glm::vec2 m_zRange = glm::vec2(0.0f);
  bool m_distanceFade = false;
  bool m_showMaskedVoxels = true;
  bool m_showInvisiblyMaskedVoxels = true;
  bool m_showUnmaskedVoxels = true;
  bool m_showMaskColors = true;
  bool m_maskOctreeEditing = false;
  bool m_foveated = false;
  // Set while a volume frame (not a slice) is being drawn: its brick passes
  // may leave the pixels their rays cannot reach unshaded.
  bool m_volumeTarget = false;
  // The blended bricks' framebuffer, of the target's size, whose colour is
  // copied from the target and back (densevoxelrendererblend.cpp).
  bool m_blendedBricks = false;
  std::uint64_t m_blendedBrickPasses = 0;
  std::uint32_t m_blendFramebuffer = 0;
  std::uint32_t m_blendColour = 0;
  std::uint32_t m_blendDepth = 0;
  std::uint32_t m_instanceArray = 0;
  glm::ivec2 m_blendSize = glm::ivec2(0);
  std::int32_t m_targetBlendMode = 0;
  std::int32_t m_blitBlendMode = 4;

  SavedState m_saved;
  std::int32_t m_rememberedProgram = 0;

  // ==== Mask painting state ================================================
  friend class DenseVoxelRendererMaskTestAccess;
  friend class DenseVoxelRendererProbe;
  enum class ProbeChoice { k_brickPass, k_ownBrick };
  void SetMaskBrushUniforms(VF::Shader& shader, const float brickBox[6], const float referenceBox[6],
                            const float roiBox[6], bool brush);
  void DispatchMaskProgram();
  void EnsureProbeBuffer();
  void ChooseProbedID(std::uint16_t best, ProbeChoice choice);

  std::shared_ptr<Raster> m_maskRaster;
  glm::vec3 m_volumeExtent = glm::vec3(2.0f);
  glm::vec3 m_voxelScale = glm::vec3(1.0f);
  glm::vec3 m_brushPosition = glm::vec3(0.0f);
  float m_brushRadius = 0.0f;
  bool m_eraseMask = false;
  bool m_flatBrush = false;
  glm::mat4 m_cubeRotation = glm::mat4(1.0f);
  std::uint16_t m_maskID = 1;
  std::uint16_t m_idToClear = 0;
  std::pair<std::uint16_t, std::uint16_t> m_pickedIDs{0, 0};  // (first, second)
  bool m_probeRequested = false;
  bool m_probeForMerge = false;
  bool m_probeForDelete = false;
  bool m_allBricksOperation = false;
  bool m_maskOperationArmed = false;
  bool m_maskUpdatePending = false;
  std::pair<glm::vec3, glm::vec3> m_clearedMaskBox{glm::vec3(0.0f), glm::vec3(1.0f)};
  bool m_clearedAllMasks = false;
  bool m_allowDilation = false;
  std::int32_t m_dilationState = 0;
  glm::vec2 m_dilationRange = glm::vec2(0.0f, 1.0f);
  std::int32_t m_dilationChannel = 0;
  std::vector<DilationBrick> m_dilationBricks;
  std::deque<MaskStroke> m_strokeQueue;
  std::shared_ptr<MaskProofLogger> m_maskProofLogger = std::make_shared<MaskProofLogger>();
  // The counters of a probe over the bricks of one frame (0 when none).
  std::uint32_t m_probeBuffer = 0;
};

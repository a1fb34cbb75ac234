#pragma once
// A voxel project in the scene: a project file opened into the room (its
// pose, bounding box, channel colours, render settings and the records of
// every annotation manager), its time frames and their playback (looping
// or bouncing at a rate, waiting for bricks, following a session), and, as
// far as the render model asks of it today, the analysis requests that
// opening and a channel toggle make, counted until the analysis passes
// exist (the newest ones: see BoundedRecord); its per-frame update and
// drawing, which of two projects is current, and the requests the frame
// makes (mask dilation, the session's project settings, the citation
// panel), counted the same way.
//
// Life: constructor, Init, OpenProjectFile, then per-frame use, on the
// frame thread. A project whose OpenProjectFile failed is not installed.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/multivariatedata/multivariatedata.h"
#include "foundation/multivariatedata/visualization.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projectfileio/project.h"

#include "misc/boundedrecord.h"

#include "misc/coretrace.h"
#include "taskmanager/singlesteptaskmanager.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace VF {
class Texture;
class Texture3D;
}
class AutoTracker;
class MeshSet;
class BlockSelector;
class Crosshair;
class DataSliceRenderer;
class DenseVoxelRenderer;
class LiveProjectBuilder;
class AutoCounter;
class RenderSchemes;
class VoxelProjectTestAccess;
namespace StateSync {
class WorldState;
}

class VOXMIRA_API VoxelProject : public BaseProject {
 public:
  // The pose is the user's coordinate frame from the start, until the
  // project's own initialisation installs it. No file is touched.
  explicit VoxelProject(Core* core = nullptr, bool attached = false);
  ~VoxelProject() override;
  VoxelProject(const VoxelProject&) = delete;
  VoxelProject& operator=(const VoxelProject&) = delete;

  Type GetType() override { return Type::Voxel; }

  // ==== Construction and opening (voxelproject_open.cpp) ====
  // Creates the renderers, the render schemes and the transformation; runs
  // once before OpenProjectFile.
  virtual void Init();
  // Opens the project at `path` (UTF-8) and loads everything that depends
  // on it. False, with the store's reason logged, when the file cannot be
  // opened; such a project is left as it was (the volume library included)
  // and must not be installed.
  virtual bool OpenProjectFile(const char* path, bool asAttached, bool resetPlacement = true);
  // After an experiment switch: the skeletons, molecules and meshes of the
  // new experiment.
  void ReinjectDB() override;
  std::string GetProjectUnit() const override { return m_projectUnit; }

  const VF::Path& GetPathToProjectFile() const { return m_pathToProjectFile; }
  RenderSchemes* GetRenderSchemes() const { return m_renderSchemes.get(); }
  std::weak_ptr<DenseVoxelRenderer> GetDVR() const { return m_dvr; }
  // The file's dimensions, asked of the file each time.
  glm::vec3 GetStackSize();
  // The box a project file stands in (its padded extent in the units of its
  // voxel size, or in voxels when that size is no size) and the voxel scale
  // its frames give the transformation: shared with the hosts' pictures so
  // that they stand as the room shows the project.
  static glm::vec3 StackSizeOf(ProjectIO::Project& file);
  // The share of the padded volume, per axis, that the file's image fills
  // from its lower corner (1 where it fills whole bricks, or where its image
  // size cannot be read), and the data box of `transformation` made of it.
  static glm::vec3 DataShareOf(ProjectIO::Project& file);
  static void PlaceDataBox(ITransformation& transformation, ProjectIO::Project& file);
  static glm::vec3 VoxelScaleOf(const glm::vec3& voxelSize);
  // The octree driver's cut planes.
  int GetPlaneCount() const { return m_octree.GetCutPlaneCount(); }
  std::vector<glm::vec4> GetPlaneList() const { return m_octree.GetCutPlaneList(); }
  std::string GetCitation() const { return m_citation; }
  // The citation as the panel shows it: a bold title line, then the text
  // with its line breaks as the text engine's and no carriage returns.
  static std::string CitationPanelText(const std::string& citation);
  glm::ivec2 GetCitationPanelSize() const { return m_citationPanelSize; }
  std::shared_ptr<DataSliceRenderer> GetDataSliceRenderer() const { return m_dataSliceRenderer; }
  std::shared_ptr<LiveProjectBuilder> GetLiveProjectBuilder() const { return m_liveProjectBuilder; }
  std::shared_ptr<Crosshair> GetCrosshair() const { return m_crosshair; }
  std::shared_ptr<BlockSelector> GetBlockSelector() const { return m_blockSelector; }
  std::shared_ptr<AutoTracker> GetAutoTracker() const { return m_autoTracker; }
  // The four scatter plots, keys 0 to 3, present from construction.
  const std::map<MVD::DataSource, std::shared_ptr<MVD::Visualization>>& GetMultivariateDataMap() const {
    return m_multivariateDataMap;
  }
  std::string GetCurrentExperiment() const { return m_currentExperiment; }
  bool GetIsMeshOnly() const { return m_isMeshOnly; }
  bool HasOnScreenCutPlaneConfig() const { return m_hasOnScreenCutPlaneConfig; }
  void SetHasOnScreenCutPlaneConfig(bool has) { m_hasOnScreenCutPlaneConfig = has; }

  // Name of the first column of the project's multivariate data.
  std::string m_annotatedMaskIDColumnName;
  VoxelProject* ToVoxelProject() override { return this; }

  // ==== Per-frame update and rendering (voxelproject_update.cpp) ====
  // Once per frame after opening: streaming, playback, live acquisition,
  // plots, meshes, readouts and the room display's lines.
  void Update(float dt) override;
  // Once per eye (or for the screen): slices, meshes, geometry, the DVID
  // slice, one queued mask measurement, then the volume. `eye` and `flag`
  // go to the octree driver unchanged.
  void OnNonUIRender(int eye, bool flag, VF::Camera* camera) override;
  bool GetIsFoveatedEnabled() const;
  void SetFoveated(bool foveated);
  // The plot the session shows.
  MVD::DataSource GetCurrentMultivariateDataSource() const;
  void SetIsAdjustingUniforms(bool adjusting) { m_isAdjustingUniforms = adjusting; }
  bool GetIsAdjustingUniforms() const { return m_isAdjustingUniforms; }
  // A histogram for the tablet's histogram page, when it shows.
  void UpdateHistogram();
  void ResetDataSliceRenderer();
  // Feeds the project from live acquisition from now on.
  void MakeLiveProject();

  // With two projects in the room: whether this one is the one the user
  // works on, and whether it moves together with the other one. Becoming
  // current or not shows or hides the scale bar.
  bool GetIsCurrent() const { return m_isCurrent; }
  void SetIsCurrent(bool current);
  // Puts the measuring manager's scale bar into the scene's "Default" layer
  // or takes it out, when "scaleBar" is on and no session owns the room.
  void ShowScaleBar(bool show);
  bool GetIsBound() const { return m_isBound; }
  void SetIsBound(bool bound) { m_isBound = bound; }

  // The project's surface meshes.
  // The project's surfaces, shared with every holder; a new set at every
  // opening and re-attachment.
  std::shared_ptr<MeshSet> GetMeshSetPtr() const { return m_meshSet; }

  // A copy of the facade of the opened project file.
  ProjectIO::Project GetProjectFile() const { return m_projectFile; }
  OctreeDriver* GetOctree() { return &m_octree; }

  // ==== Time frames and playback (voxelproject_playback.cpp) ====
  static constexpr int k_frameHzCount = 9;

  int GetFrameCount();
  int GetCurrentFrameId() const { return m_currentFrameId; }
  int GetAltFrameId() const { return m_altFrameId; }
  void SetAltFrameId(int frameId) { m_altFrameId = frameId; }
  // No frame time is defined for a frame of the series.
  float GetCurrentFrameTime() const { return 0.0f; }
  float GetStartTime() const { return m_startTime; }
  float GetEndTime() const { return m_endTime; }
  void LoadFirstFrame();
  // Ignored outside 0 .. count - 1 and for the frame shown. With `share`,
  // a stopped project tells the session which frame it shows.
  void LoadFrame(int frameId, bool share = true);
  void LoadNextFrame() { SwitchFrame(true); }
  void LoadPreviousFrame() { SwitchFrame(false); }
  int GetFrameHzIndex() const { return m_frameHzIndex; }
  int GetFrameHzIndexEnd() const { return static_cast<int>(m_frameHzValues.size()); }
  // 0 when the index names no rate (an empty list).
  float GetFrameHzValue() const {
    const auto index = static_cast<std::size_t>(m_frameHzIndex);
    return m_frameHzIndex >= 0 && index < m_frameHzValues.size() ? m_frameHzValues[index] : 0.0f;
  }
  // Any index is taken modulo the number of rates: -1 is the last rate.
  void SetFrameHzIndex(int index, bool share = true);
  void ResetFrameHz();
  bool IsPlaying() const { return m_isPlaying; }
  bool GetPlayState() const { return m_isPlaying; }
  void SetPlayState(bool playing, bool share = true);
  bool IsLooping() const { return m_isLooping; }
  void ToggleLoop() { m_isLooping = !m_isLooping; }
  bool IsMovieStalling() const { return m_isMovieStalling; }
  bool AreMovieControlsDirty() const { return m_areMovieControlsDirty; }
  void SetAreMovieControlsDirty(bool dirty) { m_areMovieControlsDirty = dirty; }
  // Moves the key-frame play head to the playback position, unless key
  // frames are playing or being captured.
  void UpdateKeyFrameTime();
  // True without a counter; otherwise whether its run has handed its
  // points to the counting points.
  bool AreClimbersDone() const;
  // Starts automatic counting of the channel "autoCountChn" with the
  // current render's low threshold, unless a counter exists (a finished one
  // too: ResetAutoCounter first).
  void TiledConvolution(bool async = true);
  // Drops the counter; its pending work is discarded.
  void ResetAutoCounter();
  // Whether mask painting may dilate this frame (the volume renderer's).
  void AllowMaskDilation(bool allow);
  // A frame has been asked for and has not fully arrived.
  bool IsBusy() const { return m_loaderState != 2; }
  // The project stored no preset 0 and its automatic look (the windows of
  // its root brick) has not been put on yet: it is, on the first frame the
  // root brick is in, whichever way the project was opened.
  bool IsDefaultLookPending() const { return m_defaultLookPending; }
  // Whether projects opened from now on that stored no look take the
  // automatic one (off by default; the desktop view turns it on, so that
  // each way of opening there shows the same first look).
  static void SetAutomaticLookAtOpen(bool on);
  static bool IsAutomaticLookAtOpen();

  // Per frame, in this order, after the playback timer has been advanced:
  // the next frame of a playing series once the timer has run a period and
  // the previous frame has arrived; after the octree driver's update, the
  // loader going idle once nothing is missing; then the session's play
  // state, rate and frame while the session or a narration leads.
  void AdvancePlayback();
  void SettleLoaderState();
  // The automatic look of a project that stored none, once its root brick
  // is in (or could not be read).
  void ApplyPendingDefaultLook();
  void FollowSharedPlayback();

  // ==== Channels and colours (voxelproject_channels.cpp) ====
  // The ten channel colours; k_channelColors holds their RGB values.
  enum Colors : int { Red, Orange, Yellow, Green, LightBlue, Blue, Violet, White, Grey, Black };
  static constexpr int k_colorCount = 10;
  static const std::array<glm::vec3, k_colorCount> k_channelColors;
  enum ChannelControlState : int {};
  static constexpr int k_channelSlots = 4;
  // The colours a file of `channels` channels opens with.
  static std::array<Colors, k_channelSlots> DefaultChannelColours(int channels);

  // Empty for a value outside the ten colours.
  static std::string GetColorNameStr(Colors c);
  // Exact, case-sensitive; no match gives black.
  static Colors GetColorTypeFromStr(const std::string& name);
  int GetChannelCount();
  Colors GetColorIdForChannel(int i) const;
  glm::vec3 GetColorForChannel(int i) const;
  // Switched-off channels keep their colour here.
  glm::mat4 GetColorMatrix() const { return m_colorMatrix; }
  ChannelControlState GetChannelControlState() const { return m_channelControlState; }
  void SetChannelControlState(ChannelControlState state) { m_channelControlState = state; }
  // No effect while a narration plays: it owns the colours.
  void SetColorIdForChannel(int i, Colors c);
  // Indices from 4 switch nothing but still resend the matrix.
  void ToggleColorChannelSwitch(unsigned i);
  void SetColorBlindMode();
  int GetShaderPreset() const { return m_shaderPreset; }

  // ==== Shader presets and cut planes (voxelproject_presets.cpp), shared
  // settings (voxelproject_sharing.cpp) ====
  static constexpr int k_shaderPresetCount = 3;
  static constexpr int k_thumbnailSize = 135;
  // Whether preset n (0 to 2) was ever saved in the project.
  bool HasShaderPreset(int n);
  // Selects preset n and, when it was saved, loads its render settings,
  // playback rate and colours and shares them. Numbers outside 0 to 2 are
  // refused: the preset keys exist only for those.
  void SetShaderPreset(int n);
  // The current preset into the project's database; a library entry
  // without a thumbnail gets one from the next capture.
  void SaveShaderSettings();
  // The preset, the cut planes, their colours and the plot axes. False
  // when the database refused any of the writes (logged once, the reason
  // also in `problem`): what was written stays, the rest is lost.
  bool SaveSettings(std::string* problem = nullptr);
  void SaveCutPlanes();
  void SaveCutPlanesColorList();

  // The plane at the current cut-plane slot, for the volume and the
  // surfaces; a slab is undone first.
  void SetCutPlaneObject(glm::vec4 plane, bool share = false) override;
  // Two planes at the current slot and the next one: the volume between
  // them stays. The current slot stays where it was.
  void SetSlab(glm::vec4 a, glm::vec4 b, bool share = false) override;
  void ResetCutPlaneObject() override;
  void NextCutplaneObject() override;
  void PreviousCutplaneObject() override;
  bool IsSlab() const { return m_isSlab; }

  // Sends the render settings, cut planes, surfaces and transfer function
  // to the session (not while a narration plays it back).
  void ShareProjectSettings() override;
  // After a recording: the counting-point, onion-tracking, measuring,
  // decorator, drawing and label managers take the project database again
  // (in that order) and reload what it holds, which the recording's
  // replayed items may have changed in memory.
  void ReinjectAnnotationDatabase();
  // Applies what the session's state holds of them to this project.
  void ReceiveSharedProjectSettings();

  // ==== Requests computed by the next draw of the volume ====
  // (voxelproject_requests.cpp; each call is also recorded.)
  // A histogram for the transfer-function menu on top or the tablet's
  // histogram page; nothing otherwise.
  void CreateHistogram();
  // Colocalisation for the tablet's page 1 of a project of several channels.
  void CalculateColoc();
  // Intensity against distance along the ray caster's ray.
  void CastRays();
  // ==== Mask statistics and scatter plots (voxelproject_maskstats.cpp) ====
  // Queues every mask id for measuring, or refreshes the annotated plot,
  // by the session's current data source.
  void CreateStackForMaskMVD();
  // The statistics row of mask `id` into the mask statistics plot's table:
  // entry i of `histogram` holds, per channel (x to w), the mask's count at
  // level i. The plot is rebuilt once no mask waits to be measured. NaN
  // counts count as 0 (with a warning).
  void UpdateMaskMVD(std::uint16_t id, const std::vector<glm::vec4>& histogram);
  // Makes `id` the mask of the ROI manager, the octree driver and the
  // volume renderer, and asks for its histogram (with its volume counted
  // when `countVolume`) and colocalisation.
  void SetMaskID(std::uint16_t id, bool countVolume);
  // The data plot's axis choice under "mvdAxisIndex" of the experiment.
  void SaveAnnotationMVDAxisIndex();

 private:
  // The mask plots' callbacks, given to plots 2 and 3 where the project
  // opens. The look-ups answer 0 without a volume renderer and for a text
  // that names no 16-bit id.
  bool MaskScatterplotCustomizeColorsPointColors(const std::string& column, std::vector<MVD::VisualizationPoint>& points);
  void MaskScatterplotPointSelected(const MVD::VisualizationPoint& point);
  void MaskScatterplotPointHovered(const MVD::VisualizationPoint& point);
  int MaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point);
  bool AnnotatedMaskScatterplotCustomizeColorsPointColors(const std::string& column,
                                                          std::vector<MVD::VisualizationPoint>& points);
  void AnnotatedMaskScatterplotPointSelected(const MVD::VisualizationPoint& point);
  void AnnotatedMaskScatterplotPointHovered(const MVD::VisualizationPoint& point);
  int AnnotatedMaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point);
  void InstallMaskStatisticsCallbacks();
  void InstallAnnotatedMaskCallbacks();
  // The mesh manager when a surface may be asked of it now; logs why not
  // while it is busy.
  MeshManager* MeshManagerForRequest();
  // Surfaces from masks as asked for from the mask prompt: the positive
  // mask off, then CreateMesh unless a head set shows the virtual display.
  void CreateMeshCallBack();

 public:
  // ==== Surfaces (voxelproject_meshes.cpp) ====
  // Surfaces of the mask ids present in the volume, classified as the
  // current render shows the mesh manager's creation channel. Only for the
  // current project, and not while the mesh manager is still busy; a
  // volume without masks is told with a warning.
  void CreateMesh();
  // A surface of the intensities of the current selection: the first call
  // asks the driver for their list, the driver's call once the list is
  // there asks for the surface (also recorded).
  void CreateMeshByIntensity();
  // The packed colour of a mask id (red in the lowest byte), 0 for an id
  // without one: the ROI manager's colour table.
  std::uint32_t GetMaskColorByID(std::uint16_t id) const;
  // The window (saturating 0.3 of the voxels below it), the opening's
  // automatic window of the root brick once that is in (else from the next
  // histogram), or the threshold from the next histogram.
  void AutoWindow();
  void AutoThreshold();
  // Builds the colour map of mask ids `n` (a 256 x 256 RGBA texture, one
  // texel per 16-bit id) for the volume renderer's mask shaders.
  void LoadMaskColorMap(int n);

  // Starts a dilation of the pending mask operation into the threshold of
  // the ROI manager's dilation channel, or (false) drops the request.
  // Without a volume renderer nothing happens. Also in the shell trace,
  // where its place among a frame's steps shows.
  void DilateMasks(bool start);
  // The citation panel as three rounded planes lying flat under the
  // bounding box, queued in the front renderer (voxelproject_citation.cpp);
  // also in the shell trace, where its place among a frame's steps shows.
  void DrawCitationPanel();

  enum class Call {
    CreateHistogram,
    CalculateColoc,
    DilateMasks,
    DrawCitationPanel,
    SetUpMaskStatisticsPlot,
    SetUpMultivariatePlots,
    CreateStackForMaskMVD,
    UpdateMaskMVD,
    CreateMeshByIntensity,
    AutoWindow,
    AutoThreshold,
    CastRays,
    UpdateHistogram,
  };
  const std::vector<Call>& GetCalls() const { return m_calls.Entries(); }

 private:
  friend class VoxelProjectTestAccess;

  // The key of shader preset `preset`: stored projects depend on this rule,
  // preset n drops the first n characters of the key word (empty past its
  // end).
  static std::string PresetKey(const std::string& word, int preset);
  // Steps 1 to 5 of sharing: the render, its variant and settings, the
  // colour ids and the palette (the main project also sends its raster).
  void ShareShaderSettings() const;
  // A plane at the current slot, for the volume and the surfaces.
  void PlaceCutPlane(const glm::vec4& plane, bool share);
  // The capture receiver of a library thumbnail; the picture is encoded
  // on a worker and stored in the entry on the frame thread.
  void SetAutoThumbnail();
  // The receiver's steps that take more than a line.
  void ReceiveCutPlanes(const StateSync::WorldState& world);
  void ReceiveRenderAndVariant(const StateSync::WorldState& world);
  void ReceiveUniforms(const StateSync::WorldState& world);
  void ReceiveColors(const StateSync::WorldState& world);
  void ReceivePalette(const StateSync::WorldState& world);
  void RefreshMenus();
  // The current render's settings as compact JSON (empty without a render).
  std::string CurrentRenderText();
  // Switches between the main and the attached project on the desktop (F5).
  void ToggleIsCurrent();
  // The sums of every channel's samples over the full-resolution volume,
  // estimated from the root block and kept in the project database.
  void EstimateTotalGrayValue();
  // Opening's steps after the file is open, in their order.
  void SetUpChannels();
  void LoadCutPlanes(bool resetPlacement);
  void LoadPlaybackRate();
  void SetUpScatterPlots();
  void StartLiveAcquisition();
  void BuildCitationPanel();
  void PlaceBoundingBox();
  void CentreMeshSet();
  void InjectDatabaseIntoManagers(bool asAttached);
  // Update's steps that take more than a line.
  void ApplyVoxelScale();
  void FollowLiveAcquisition();
  void AdvancePlaybackClock(float dt);
  void ApplyMeshCutting();
  void PushRoomTextLines();
  void ShowAutoCounterProgress();
  void UpdateTabletReadouts();
  void EnableCutPlaneOption();
  void UpdateMeshes(float dt);
  void MeasureNextMask();

  void SwitchFrame(bool forward);
  void BindFrame();
  void UnBindFrame();
  // The session's writers for this project: the attached or the main one.
  void ShareTimepoint();
  void ShareFrameHz();
  void SetColorForChannel(int i, const glm::vec3& rgb);
  // The stored colour ids of the current preset; with `convertOld` the
  // lists under the old keys move to the preset keys first.
  void LoadSavedColorMatrix(bool convertOld);
  // What the volume renderer gets: switched-off columns are zero.
  glm::mat4 SwitchedColorMatrix() const;

  std::array<std::shared_ptr<VF::Texture3D>, 2> m_frameTextures;
  std::shared_ptr<DataSliceRenderer> m_dataSliceRenderer;
  std::shared_ptr<LiveProjectBuilder> m_liveProjectBuilder;
  std::shared_ptr<AutoCounter> m_autoCounter;
  std::shared_ptr<Crosshair> m_crosshair;
  std::shared_ptr<BlockSelector> m_blockSelector;
  std::shared_ptr<AutoTracker> m_autoTracker;
  bool m_isPlayingForward = true;
  bool m_isLooping = true;
  float m_startTime = 0.0f;
  float m_endTime = 0.0f;
  int m_currentFrameId = -1;
  int m_altFrameId = 0;
  int m_lastPlayedFrameId = -1;
  float m_framePosition = 0.0f;
  int m_defaultFrameHzIndex = 5;
  int m_frameHzIndex = 5;
  std::vector<float> m_frameHzValues{0.5f, 1.0f, 3.0f, 5.0f, 10.0f, 15.0f, 20.0f, 30.0f, 60.0f};
  bool m_isPlaying = false;
  float m_playbackTimer = 0.0f;
  // 0 nothing requested yet, 1 a frame is loading, 2 idle.
  int m_loaderState = 0;
  bool m_isMovieStalling = false;
  bool m_areMovieControlsDirty = false;
  std::shared_ptr<DenseVoxelRenderer> m_dvr;
  ChannelControlState m_channelControlState{};
  std::string m_currentExperiment;
  glm::mat4 m_colorMatrix{1.0f};
  std::array<Colors, k_channelSlots> m_channelColorIds{};
  std::array<bool, k_channelSlots> m_channelSwitches{};
  int m_shaderPreset = 0;
  ProjectIO::Project m_projectFile;
  OctreeDriver m_octree;
  std::vector<std::uint16_t> m_maskMVDPoints;
  std::map<MVD::DataSource, std::shared_ptr<MVD::Visualization>> m_multivariateDataMap;
  bool m_isMeasuringMasks = false;
  bool m_isCurrent = true;
  bool m_isBound = true;
  // Exists from construction so that the shell can ask for it at any time;
  // opening starts it afresh.
  std::shared_ptr<MeshSet> m_meshSet;
  BoundedRecord<Call> m_calls;
  VF::Path m_pathToProjectFile;
  std::unique_ptr<RenderSchemes> m_renderSchemes;
  std::string m_projectUnit;
  std::string m_citation;
  std::shared_ptr<VF::Texture> m_maskColorMap;
  std::shared_ptr<VF::Texture> m_citationLabel;
  std::shared_ptr<VF::Texture> m_citationBackground;
  glm::ivec2 m_citationPanelSize{0, 0};
  glm::vec3 m_stackSize{0.0f};
  int m_frameCount = 0;
  bool m_isMeshOnly = false;
  bool m_isSlab = false;
  bool m_isAdjustingUniforms = false;
  bool m_hasOnScreenCutPlaneConfig = false;
  bool m_defaultLookPending = false;
  // Workers start with the first counting run, the only work queued here
  // that needs them.
  SingleStepTaskManager m_taskManager{0};
  bool m_haveCountingWorkers = false;
  // Completions handed to the frame thread check it before they touch the
  // project's services.
  std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

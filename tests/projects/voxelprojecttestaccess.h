#pragma once
// What the voxel project tests need before a project can be opened: a
// project file to hand it, the playback clock the frame update advances,
// and the playback state the operations leave behind.
#include <filesystem>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/render/crosshair.h"
#include "foundation/voxels/autoannotation/autocounting/autocounter.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "projects/voxelproject/autotrackerroom.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"

class VoxelProjectTestAccess {
 public:
  explicit VoxelProjectTestAccess(VoxelProject& project) : m_project(project) {}

  void SetProjectFile(ProjectIO::Project file) { m_project.m_projectFile = std::move(file); }
  void SetPathToProjectFile(const VF::Path& path) { m_project.m_pathToProjectFile = path; }
  // The unit the opened file gave, as another file would give it.
  void SetProjectUnit(std::string unit) { m_project.m_projectUnit = std::move(unit); }
  void AdvanceTimer(float dt) { m_project.m_playbackTimer += dt; }
  float FramePosition() const { return m_project.m_framePosition; }
  int LoaderState() const { return m_project.m_loaderState; }
  bool IsPlayingForward() const { return m_project.m_isPlayingForward; }
  void BindFrame() { m_project.BindFrame(); }
  void SetDVR(std::shared_ptr<DenseVoxelRenderer> dvr) { m_project.m_dvr = std::move(dvr); }
  void SetShaderPreset(int preset) { m_project.m_shaderPreset = preset; }
  void LoadSavedColorMatrix(bool convertOld) { m_project.LoadSavedColorMatrix(convertOld); }
  void UnBindFrame() { m_project.UnBindFrame(); }
  std::shared_ptr<VF::Texture> MaskColorMap() const { return m_project.m_maskColorMap; }
  void LoadMaskColorMap(int n) { m_project.LoadMaskColorMap(n); }
  void CreateMeshCallBack() { m_project.CreateMeshCallBack(); }
  // A surface set for a project that was never opened (opening makes it).
  void SetMeshSet(std::shared_ptr<MeshSet> meshes) { m_project.m_meshSet = std::move(meshes); }

  // What opening leaves for the frame update, until the project opens its
  // own files: the render schemes (taken over), the driver bound to the
  // file as opening binds it, the file's size and frame count, and the
  // per-project services with the four plots.
  void SetRenderSchemes(RenderSchemes* schemes) {
    m_project.m_renderSchemes.reset(schemes);
  }
  void InitOctree() {
    m_project.m_octree.Init(m_project.m_projectFile, m_project.m_transformation, m_project.m_renderSchemes.get(),
                            m_project.m_dvr.get(), m_project.GetCore(), m_project.GetIsAttached(),
                            m_project.GetROIManager());
    m_project.m_stackSize = m_project.GetStackSize();
    m_project.m_frameCount = m_project.m_projectFile.GetFrameCount();
  }
  void AddServices() {
    Core* core = m_project.GetCore();
    m_project.m_dataSliceRenderer = std::make_shared<DataSliceRenderer>();
    m_project.m_crosshair = std::make_shared<Crosshair>(core);
    m_project.m_blockSelector = std::make_shared<BlockSelector>(&m_project, core);
    m_project.m_autoTracker = std::make_shared<AutoTracker>(core, m_project.GetIsAttached(),
                                                           MakeAutoTrackerRoom(core, m_project.GetIsAttached()));
    for (int source = 0; source < 4; ++source)
      m_project.m_multivariateDataMap[static_cast<MVD::DataSource>(source)] =
          std::make_shared<MVD::Visualization>(core, MultivariateTable());
  }
  // All of the above for `file`: the first render, a small volume renderer,
  // the driver bound to the file's box as the transformation has it now.
  void OpenWithStandIns(ProjectIO::Project file) {
    SetProjectFile(std::move(file));
    auto schemes = new RenderSchemes();
    schemes->ActivateRender(0);
    SetRenderSchemes(schemes);
    auto dvr = std::make_shared<DenseVoxelRenderer>();
    dvr->Init(16, 16);
    SetDVR(std::move(dvr));
    InitOctree();
    AddServices();
  }
  void SetStackSize(glm::vec3 size) { m_project.m_stackSize = size; }
  void SetFrameCount(int count) { m_project.m_frameCount = count; }
  const std::vector<float>& FrameHzValues() const { return m_project.m_frameHzValues; }
  void SetFrameHzValues(std::vector<float> rates) { m_project.m_frameHzValues = std::move(rates); }
  void SetCurrentExperiment(const std::string& name) { m_project.m_currentExperiment = name; }
  void SetAutoCounter(std::shared_ptr<AutoCounter> counter) { m_project.m_autoCounter = std::move(counter); }
  void SetCitationLabel(std::shared_ptr<VF::Texture> label) { m_project.m_citationLabel = std::move(label); }
  const std::shared_ptr<VF::Texture>& CitationLabel() const { return m_project.m_citationLabel; }
  void SetMaskQueue(std::vector<std::uint16_t> ids) { m_project.m_maskMVDPoints = std::move(ids); }
  const std::vector<std::uint16_t>& MaskQueue() const { return m_project.m_maskMVDPoints; }
  bool IsMeasuringMasks() const { return m_project.m_isMeasuringMasks; }
  float PlaybackTimer() const { return m_project.m_playbackTimer; }
  void ToggleIsCurrent() { m_project.ToggleIsCurrent(); }
  TaskManager& Tasks() { return m_project.m_taskManager; }
  // What opening gives the mask plots (the annotated one only when the
  // project has a data table).
  void InstallMaskStatisticsCallbacks() { m_project.InstallMaskStatisticsCallbacks(); }
  // The statistics plot's colour callback on its own, for the bench.
  bool ColorMaskPoints(const std::string& column, std::vector<MVD::VisualizationPoint>& points) {
    return m_project.MaskScatterplotCustomizeColorsPointColors(column, points);
  }
  void InstallAnnotatedMaskCallbacks() { m_project.InstallAnnotatedMaskCallbacks(); }
  MVD::Visualization* Plot(int source) {
    return m_project.m_multivariateDataMap[static_cast<MVD::DataSource>(source)].get();
  }

 private:
  VoxelProject& m_project;
};

namespace VoxelProjectTesting {

// An empty project file of `frames` time frames (one 4^3 block per frame,
// none written), open for writing under `parent`, with its metadata
// database.
inline ProjectIO::Project FramesProject(const std::filesystem::path& parent, int frames,
                                        ProjectIO::Channels channels = ProjectIO::SingleChannel) {
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "frames");
  project.SetUnpaddedImageDimensions(glm::ivec3(4));
  project.Init(ProjectIO::UINT16, channels, glm::ivec3(4), frames, 0);
  return project;
}

}  // namespace VoxelProjectTesting

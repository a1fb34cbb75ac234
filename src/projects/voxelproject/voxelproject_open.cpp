// Constructing, initialising and opening a voxel project: the renderers and
// the pose made once, then a project file opened into the room (channels,
// render settings, the records of every annotation manager, placement,
// stored cut planes and playback rate, grey-value estimates).
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "cards/cardmanager.h"
#include "datalibraries/librarieshost.h"
#include "multiplayer/sessionhost.h"
#include "projects/menufeedbackhost.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "projects/voxelproject/autotrackerroom.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/render/crosshair.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/conversion/liveprojectbuilder.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "inputmanager/inputmanager.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/meshes/meshmanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "projectfileio/recordcheck.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

// The framework's code of the F5 key and the release kind.
constexpr int k_toggleCurrentKey = 48;
constexpr int k_releaseKind = 2;
// The renders of the scheme file whose colour mode follows the channel
// count: the volume renders and the slice render.
constexpr int k_colourModeRenders[] = {0, 1, 3};
// Only ten cut planes exist.
constexpr std::size_t k_maxStoredCutPlanes = 10;

// A text of the current experiment; empty when it is missing or its value
// cannot be read (reported).
std::string ReadText(const ProjectIO::DBAccessor& database, const char* key) {
  try {
    return database.GetExperimentValue(key, "");
  } catch (const std::exception& error) {
    Print(2, "The project's \"%s\" cannot be read: %s", key, error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return std::string();
  }
}

bool IsFinitePositive(const glm::vec3& size) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(size[i]) || !(size[i] > 0.0f)) return false;
  return true;
}

}  // namespace

VoxelProject::VoxelProject(Core* core, bool attached) : BaseProject(core, attached) {
  m_transformation = new UserCoordinateFrameTransformation();
  m_meshSet = std::make_shared<MeshSet>(core, attached);
  for (MVD::DataSource source : {MVD::None, MVD::Annotation, MVD::MaskStatistics, MVD::MaskAnnotation})
    m_multivariateDataMap[source] = std::make_shared<MVD::Visualization>(core, MultivariateTable());
}

VoxelProject::~VoxelProject() {
  BeginDestruction();
  Core* core = GetCore();
  ReleaseMeshManager();
  if (m_isCurrent) ShowScaleBar(false);
  // The F5 action calls back into this project: it must not outlive it.
  if (InputManager* input = core != nullptr ? RoomContentHost::Of(core)->Input() : nullptr)
    input->RemoveActionsOf(this);
  // Unless a narration restores its own state, the session stops showing
  // this project's pose, cut planes and plots.
  NarrationPlayer* narration = core != nullptr ? SessionHost::Of(core)->Narration() : nullptr;
  MultiplayerClient* client = core != nullptr ? SessionHost::Of(core)->Client() : nullptr;
  if (client != nullptr && (narration == nullptr || !narration->GetIsRestoringState())) {
    if (GetIsAttached())
      client->UpdateAttachedProjectTransform(glm::mat4(1.0f));
    else
      client->UpdateProjectTransform(glm::mat4(1.0f));
    client->UpdateCutplanes(std::vector<glm::vec4>(10, glm::vec4(0.0f)));
    client->UpdateMVDSource(0);
  }
  // The plots' boxes and spheres leave the scene with the project: a tool
  // could otherwise still pick what no project shows.
  ObjectScene* scene = core != nullptr ? RoomSceneHost::Of(core)->Objects() : nullptr;
  for (auto& plot : m_multivariateDataMap) {
    if (plot.second == nullptr) continue;
    plot.second->Clear();
    if (scene != nullptr) scene->RemoveObject(plot.second->GetTransformObject(), "Default");
  }
  // The menus' histograms read the render settings the volume menu
  // published: they must not read this project's once it is gone.
  VF::GUI::ClearRenderSchemes(m_renderSchemes.get());
  delete m_transformation;
  m_transformation = nullptr;
  if (MenuFeedbackHost* menus = MenuFeedbackHost::Of(core)) menus->MarkHiddenToolsDirty();
}

void VoxelProject::Init() {
  delete m_transformation;
  m_transformation = new UserCoordinateFrameTransformation();
  m_dvr = std::make_shared<DenseVoxelRenderer>();
  m_dvr->Init(100, 100);
  m_dataSliceRenderer = std::make_shared<DataSliceRenderer>();
  m_dataSliceRenderer->Init();
  m_renderSchemes = std::make_unique<RenderSchemes>();
  m_crosshair = std::make_shared<Crosshair>(GetCore());
  m_playbackTimer = 0.0f;
  m_loaderState = 0;
  m_transformation->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));

  Core* core = GetCore();
  CardManager* cards = core != nullptr ? LibrariesHost::Of(core)->Cards() : nullptr;
  if (cards != nullptr && cards->GetIsRestoringSharedCard().first) {
    ResetPositionInRoom();
    SetIsTransformationDirty(true);
  }
  if (InputManager* input = core != nullptr ? RoomContentHost::Of(core)->Input() : nullptr)
    input->AddAction(k_toggleCurrentKey, k_releaseKind,
                     new InputManager::Action(k_releaseKind, this, &VoxelProject::ToggleIsCurrent));

  const std::string foveated = ConfigManager::GetStringVariable("foveatedRendering");
  const bool headSet = core != nullptr && ViewerHost::Of(core)->HeadSetInUse();
  m_dvr->SetFoveated(foveated == "On" || (foveated == "Auto" && headSet));
}

glm::vec3 VoxelProject::GetStackSize() { return StackSizeOf(m_projectFile); }

glm::vec3 VoxelProject::StackSizeOf(ProjectIO::Project& file) {
  // A voxel size that is no size would make the box empty or NaN; the
  // volume then stands in voxels, as it is drawn.
  if (!IsFinitePositive(file.GetVoxelSize())) return glm::vec3(file.GetProjectDimensionsInUnitVoxels());
  return file.GetProjectDimensions();
}

glm::vec3 VoxelProject::DataShareOf(ProjectIO::Project& file) {
  glm::ivec3 image(0);
  try {
    image = file.GetUnpaddedImageDimensions();
  } catch (const std::exception&) {
    // Opening has refused a project whose size record is damaged; one
    // that still gets here is drawn whole.
    return glm::vec3(1.0f);
  }
  const glm::ivec3 padded = file.GetProjectDimensionsInUnitVoxels();
  glm::vec3 share(1.0f);
  for (int axis = 0; axis < 3; ++axis)
    if (image[axis] >= 1 && image[axis] < padded[axis])
      share[axis] = static_cast<float>(image[axis]) / static_cast<float>(padded[axis]);
  return share;
}

void VoxelProject::PlaceDataBox(ITransformation& transformation, ProjectIO::Project& file) {
  const auto [low, high] = transformation.GetBoundingBox();
  transformation.SetDataBox(low, low + (high - low) * DataShareOf(file));
}

bool VoxelProject::OpenProjectFile(const char* path, bool asAttached, bool resetPlacement) {
  if (path == nullptr || *path == '\0') {
    Print(2, "A project cannot be opened: no path was given.");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  if (m_dvr == nullptr || m_renderSchemes == nullptr) {
    Print(2, "The project %s cannot be opened: the project was not initialised.", path);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  Core* core = GetCore();
  VolumeLibrary* library = core != nullptr ? LibrariesHost::Of(core)->Volumes() : nullptr;
  VolumeLibrary::LibraryEntry entry = library != nullptr ? library->GetEntryFromPath(path) : VolumeLibrary::LibraryEntry();
  // Only a project the library knows can be a remote one; an unknown path
  // has no name to announce.
  if (library != nullptr && !entry.name.empty() && !entry.local) library->TriggerRemoteProjectOpenedCallback(entry.name);

  // Paths arrive in UTF-8, which is what the file system takes here.
  const VF::Path file(path);
  ProjectIO::Project opened;
  try {
    opened = ProjectIO::OpenProject(file);
  } catch (const std::exception& error) {
    Print(2, "The project %s cannot be opened: %s", path, error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  const ProjectIO::ProjectStatus status = opened.GetStatus();
  // A project still being written (a live one) serves what it has; one
  // whose conversion was cut short, or that the store refused, is not shown
  // as if it were whole.
  if (status != ProjectIO::PS_VALID && status != ProjectIO::PS_CONVERSION_DONE && status != ProjectIO::PS_CONVERTING) {
    // The store has logged why; this line says which project it was.
    Print(2, "The project %s cannot be opened (status %d); it is not shown.", path, static_cast<int>(status));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    opened.Close();
    return false;
  }
  // Every record read below decodes, or the project is not shown: a damaged
  // one would end the frame thread half way through the opening.
  const std::string damaged = ProjectIO::CheckProjectRecords(opened).refusal;
  if (!damaged.empty()) {
    Print(2, "The project %s cannot be opened: %s.", path, damaged.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    opened.Close();
    return false;
  }
  m_pathToProjectFile = file;
  m_projectFile = opened;

  if (library != nullptr && !entry.name.empty()) {
    entry.creationDate = m_projectFile.GetProjectCreationTime();
    entry.dataType = ProjectIO::GetDataTypeAsString(m_projectFile.GetDataType());
    library->PutEntry(entry, "", true);
  }

  SetUpChannels();
  KeyFrameManager* keyFrames = core != nullptr ? SessionHost::Of(core)->KeyFrames() : nullptr;
  if (keyFrames != nullptr) keyFrames->SetAreKeyFramesActive(false);
  m_projectUnit = m_projectFile.GetVoxelUnit();
  SetProjectName(m_projectFile.GetProjectName());
  SetColorBlindMode();

  m_octree.Init(m_projectFile, m_transformation, m_renderSchemes.get(), m_dvr.get(), core, GetIsAttached(),
                GetROIManager());
  LoadMaskColorMap(1);
  if (keyFrames != nullptr && keyFrames->GetIsCapturing() && ConfigManager::GetBoolVariable("useHighDataQuality")) {
    keyFrames->SaveStrideAndFoveation(this);
    m_dvr->SetFoveated(false);
  }
  if (m_projectFile.GetBlockHash().empty()) m_projectFile.CreateBlockHash();

  if (m_renderSchemes != nullptr) {
    const bool optionsStored = m_renderSchemes->LoadShaderSettings(m_projectFile, 0);
    // Without a palette the volume pass colours every sample black: a
    // project that never stored its look opens in the grey ramp and in
    // maximum intensity, as render draws it. A look that names its palette
    // but not the render's options (a render preset taken from an older
    // project) keeps maximum intensity too, so that it draws as the same
    // palette chosen by hand.
    if (m_renderSchemes->GetCurrentPaletteID().empty()) m_renderSchemes->SetCurrentPalette(0);
    if (!optionsStored && m_renderSchemes->GetCurrentRenderID() == 0)
      if (RenderSchemes::Render* volume = m_renderSchemes->GetCurrentRender())
        volume->EnableOption("MAXPROJECTION", true, true);
    const bool colour = GetChannelCount() > 1;
    // A scheme file may hold fewer renders: a missing one has no mode.
    for (int index : k_colourModeRenders)
      if (RenderSchemes::Render* render = m_renderSchemes->GetRender(index)) render->EnableOption("COLORRGB", colour, false);
  }
  // A project that never stored its look would draw its type's whole range
  // (a CT nearly black, colour channels saturated): it takes the automatic
  // look of its data once the root brick is in, whichever way the host that
  // asked for it opens it.
  m_defaultLookPending = IsAutomaticLookAtOpen() && m_renderSchemes != nullptr && !HasShaderPreset(0);
  if (SWCManager* skeletons = GetSWCManager()) skeletons->SetTransform(m_projectFile.GetSWCTransform());
  if (PDBManager* molecules = GetPDBManager()) molecules->SetTransform(m_projectFile.GetSWCTransform());
  SetUpScatterPlots();
  m_blockSelector = std::make_shared<BlockSelector>(this, core);

  InjectDatabaseIntoManagers(asAttached);

  m_stackSize = GetStackSize();
  m_frameCount = m_projectFile.GetFrameCount();
  const glm::vec3 voxelSize = m_projectFile.GetVoxelSize();
  if (IsFinitePositive(voxelSize)) {
    m_dvr->SetVoxelScale(voxelSize);
  } else {
    // A scale of zero or NaN would collapse or poison every brick's box.
    Print(1, "The voxel size (%g, %g, %g) of %s is not a positive size; the volume is shown at voxel scale 1.",
          static_cast<double>(voxelSize.x), static_cast<double>(voxelSize.y), static_cast<double>(voxelSize.z), path);
    m_dvr->SetVoxelScale(glm::vec3(1.0f));
  }

  m_meshSet = std::make_shared<MeshSet>(core, asAttached);
  MeshManager* meshes = GetMeshManager();
  ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  if (meshes != nullptr) {
    meshes->InjectDB(database, m_projectFile.GetPathToMeshes(), m_projectFile.IsSigned());
    meshes->LoadMeshTransforms(m_meshSet.get());
  }
  PlaceBoundingBox();
  if (resetPlacement) {
    ResetPositionInRoom();
    SetIsTransformationDirty(true);
  }
  if (m_isMeshOnly) {
    if (meshes != nullptr) meshes->LoadMeshOnlyAdjustment(m_transformation->GetMatrix());
  } else {
    CentreMeshSet();
  }
  if (meshes != nullptr) meshes->LoadMeshes(m_meshSet.get());
  if (m_isCurrent) ShowScaleBar(true);

  LoadCutPlanes(resetPlacement);

  if (core != nullptr) RoomSceneHost::Of(core)->ReloadFontStyles();
  if (MenuFeedbackHost* menus = MenuFeedbackHost::Of(core)) menus->MarkHiddenToolsDirty();
  if (LabelManager* labels = GetLabelManager()) labels->InjectDB(database);

  try {
    m_citation = m_projectFile.GetCitation();
  } catch (const std::exception& error) {
    Print(1, "The citation of %s cannot be read and is not shown (record \"citation\": %s).", path, error.what());
    m_citation.clear();
  }
  if (!m_citation.empty()) BuildCitationPanel();

  LoadPlaybackRate();
  LoadSavedColorMatrix(true);
  if (ROIManager* regions = GetROIManager()) regions->InjectDB(database);
  m_autoTracker = std::make_shared<AutoTracker>(core, GetIsAttached(), MakeAutoTrackerRoom(core, GetIsAttached()));
  m_autoTracker->Load(database);
  StartLiveAcquisition();

  if (resetPlacement) {
    ShareProjectSettings();
    MultiplayerClient* client = core != nullptr ? SessionHost::Of(core)->Client() : nullptr;
    if (client != nullptr) {
      if (GetIsAttached())
        client->UpdateAttachedProjectTransform(m_transformation->GetMatrix());
      else
        client->UpdateProjectTransform(m_transformation->GetMatrix());
    }
  }

  EstimateTotalGrayValue();
  m_projectFile.EstimateHistogram();
  m_currentExperiment = database.LoadCurrentExperiment();

  StateSync::WorldState* world = core != nullptr ? SessionHost::Of(core)->World() : nullptr;
  if (world != nullptr) m_transformation->SetMirrorMode(world->GetIsMirrorModeEnabled());
  NarrationPlayer* narration = core != nullptr ? SessionHost::Of(core)->Narration() : nullptr;
  LearningModuleState* learning = core != nullptr ? SessionHost::Of(core)->LearningModule() : nullptr;
  SupplementalFileManager* supplemental = core != nullptr ? LibrariesHost::Of(core)->SupplementalFiles() : nullptr;
  if (supplemental != nullptr && (narration == nullptr || narration->GetState() == 0) &&
      (learning == nullptr || !learning->GetIsRunning()))
    supplemental->SetDisplayImage("");
  return true;
}

void VoxelProject::SetUpScatterPlots() {
  const ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  Core* core = GetCore();
  MultiplayerClient* client = core != nullptr ? SessionHost::Of(core)->Client() : nullptr;
  ObjectScene* scene = core != nullptr ? RoomSceneHost::Of(core)->Objects() : nullptr;
  // Every plot stands beside the volume, to its left.
  const glm::mat4 placement = glm::translate(glm::mat4(1.0f), glm::vec3(-2.5f, 0.0f, 0.5f));
  const std::string name = ReadText(database, "mvdName");
  const MultivariateTable table = name.empty() ? MultivariateTable() : MultivariateData::LoadFromDB(database, name);
  if (table.GetColumns().empty()) {
    if (client != nullptr) client->UpdateMVDSource(MVD::None);
  } else {
    const std::shared_ptr<MVD::Visualization>& plot = m_multivariateDataMap[MVD::Annotation];
    plot->SetTable(table);
    plot->GetTransformObject()->SetTransform(placement);
    try {
      plot->LoadAxisIndex(database);
    } catch (const std::exception& error) {
      // A damaged record costs the stored axes only: the plot opens on its
      // first columns.
      Print(1, "The stored axes \"%s\" of project %s are unreadable (%s); the plot shows its first columns.",
            database.ComposeKey("mvdAxisIndex").c_str(), GetProjectName().c_str(), error.what());
    }
    plot->Rebuild();
    if (client != nullptr) {
      client->UpdateMVDSource(MVD::Annotation);
      client->UpdateMVDTransform(plot->GetTransformObject()->GetTransform());
      client->UpdateMVDAxisIndex(plot->GetAxisIndex());
    }
    if (scene != nullptr) scene->AddObject(plot->GetTransformObject(), "Default");
    m_multivariateDataMap[MVD::MaskAnnotation]->SetTable(table);
    m_multivariateDataMap[MVD::MaskAnnotation]->GetTransformObject()->SetTransform(placement);
    InstallAnnotatedMaskCallbacks();
    m_annotatedMaskIDColumnName = table.GetColumns().front()->GetName();
    m_calls.Add(Call::SetUpMultivariatePlots);
  }

  // Every measure is a number: float columns, named, without values.
  std::vector<std::shared_ptr<MultivariateColumn>> columns;
  const auto column = [&columns](const std::string& name) {
    auto named = std::make_shared<MultivariateFloatColumn>();
    named->SetName(name);
    columns.push_back(std::move(named));
  };
  column("Mask ID");
  column("Volume");
  const char* const measures[] = {" Min Intensity", " Max Intensity", " Sum Intensity", " Mean Intensity",
                                  " Standard Deviation"};
  for (int channel = 1; channel <= GetChannelCount(); ++channel)
    for (const char* measure : measures) column("Ch. " + std::to_string(channel) + measure);
  m_multivariateDataMap[MVD::MaskStatistics]->SetTable(MultivariateTable("Mask Statistics", columns));
  m_multivariateDataMap[MVD::MaskStatistics]->GetTransformObject()->SetTransform(placement);
  InstallMaskStatisticsCallbacks();
  m_calls.Add(Call::SetUpMaskStatisticsPlot);
}

void VoxelProject::StartLiveAcquisition() {
  // The store and the builder keep the folder under the project's own key
  // (what a host's SetLiveAcquisitionDirectory writes); the experiment's key
  // of the same name is still honoured where a project holds only that.
  std::string folder;
  try {
    folder = m_projectFile.GetLiveAcquisitionDirectory();
  } catch (const std::exception& error) {
    Print(1, "The live acquisition folder of %s cannot be read; the project is not fed live (record "
          "\"liveDirectory\": %s).", m_pathToProjectFile.string().c_str(), error.what());
    return;
  }
  if (folder.empty()) folder = ReadText(m_projectFile.GetDBAccessor(), "liveDirectory");
  if (folder.empty()) return;
  if (!VF::FileSystem::IsDirectory(VF::Path(folder), VF::Location::WorkingDir)) {
    Print(1, "The live acquisition folder \"%s\" of the project is not a folder; the project is not fed live.",
          folder.c_str());
    return;
  }
  m_liveProjectBuilder = std::make_shared<LiveProjectBuilder>(m_projectFile, &m_octree);
}

std::string VoxelProject::CitationPanelText(const std::string& citation) {
  std::string text = "<b>Citation</b><n>";
  for (char c : citation) {
    if (c == '\r') continue;
    if (c == '\n')
      text += "<n>";
    else
      text += c;
  }
  return text;
}

void VoxelProject::BuildCitationPanel() {
  const std::string text = CitationPanelText(m_citation);
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyle("Large");
  const glm::ivec4 white(255, 255, 255, 255);
  m_citationPanelSize = engine.MeasureText(text, white, style) + glm::ivec2(50);
  Core* core = GetCore();
  if (LabelTextureFactory* labels = core != nullptr ? RoomSceneHost::Of(core)->LabelTextures() : nullptr)
    m_citationLabel =
        labels->GetLabelTexture(text, glm::vec4(white), glm::vec4(0.0f), style, m_citationPanelSize, false);
  m_citationBackground = TextureManager::GetInstance().GetTexture("citationBackground.pvr", false);
}

std::array<VoxelProject::Colors, VoxelProject::k_channelSlots> VoxelProject::DefaultChannelColours(int channels) {
  return {channels < 2 ? White : Red, Green, Blue, Violet};
}

void VoxelProject::SetUpChannels() {
  const int channels = GetChannelCount();
  for (int i = 0; i < k_channelSlots; ++i) m_channelSwitches[static_cast<std::size_t>(i)] = i < channels;
  m_channelColorIds = DefaultChannelColours(channels);
  for (int i = 0; i < k_channelSlots; ++i)
    SetColorForChannel(i, k_channelColors[static_cast<std::size_t>(m_channelColorIds[static_cast<std::size_t>(i)])]);
}

void VoxelProject::ReinjectAnnotationDatabase() {
  const ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  if (CountingPointManager* manager = GetCountingPointManager()) manager->InjectDB(database);
  if (OnionTrackingManager* manager = GetOnionTrackingManager()) manager->InjectDB(database);
  if (MeasuringToolManager* manager = GetMeasuringToolManager()) manager->InjectDB(database);
  if (DecoratorToolManager* manager = GetDecoratorToolManager()) manager->InjectDB(database);
  if (DrawingManager* manager = GetDrawingManager()) manager->InjectDB(database);
  if (LabelManager* manager = GetLabelManager()) manager->InjectDB(database);
}

void VoxelProject::InjectDatabaseIntoManagers(bool asAttached) {
  const ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  Core* core = GetCore();
  if (NarrationPlayer* narration = core != nullptr ? SessionHost::Of(core)->Narration() : nullptr)
    narration->InjectDB(database);
  if (DrawingManager* manager = GetDrawingManager()) manager->InjectDB(database);
  if (CountingPointManager* manager = GetCountingPointManager()) manager->InjectDB(database);
  if (CountProofreader* manager = GetCountProofreader()) manager->LoadSession(database);
  if (PointTraceManager* manager = GetPointTraceManager()) manager->InjectDB(database);
  if (MeasuringToolManager* manager = GetMeasuringToolManager()) manager->InjectDB(database);
  if (SWCManager* manager = GetSWCManager()) manager->InjectDB(database);
  if (OnionTrackingManager* manager = GetOnionTrackingManager()) manager->InjectDB(database);
  if (DecoratorToolManager* manager = GetDecoratorToolManager()) manager->InjectDB(database);
  if (DVIDGrabber* manager = GetDVIDGrabber()) manager->ReadProjectSettings(database);
  if (MeshReviewPointManager* manager = GetMeshReviewPointManager()) manager->InjectDB(database);
  if (CutPlaneManager* manager = GetCutPlaneManager()) manager->InjectDB(database);
  if (PDBManager* manager = GetPDBManager()) manager->InjectDB(database);
  // The attached project's key frames are not the session's.
  if (!asAttached)
    if (KeyFrameManager* keyFrames = core != nullptr ? SessionHost::Of(core)->KeyFrames() : nullptr)
      keyFrames->InjectDB(database);
}

void VoxelProject::PlaceBoundingBox() {
  // A volume of no size whose store announces surfaces is as large as they
  // are.
  if (m_stackSize == glm::vec3(0.0f) && m_meshSet != nullptr && m_meshSet->HasMeshes()) {
    const auto box = m_meshSet->GetBoundingBox();
    m_isMeshOnly = true;
    if (glm::all(glm::lessThanEqual(box.first, box.second))) {
      m_transformation->SetBoundingBox(box.first, box.second);
    } else {
      m_transformation->SetBoundingBox(glm::vec3(0.0f), glm::vec3(0.0f));
    }
  } else {
    m_isMeshOnly = false;
    m_transformation->SetBoundingBox(-m_stackSize * 0.5f, m_stackSize * 0.5f);
  }
  PlaceDataBox(*m_transformation, m_projectFile);
}

void VoxelProject::CentreMeshSet() {
  // The centring matrix, not the set's stored transform: storing the offset
  // would move the surfaces again at every opening.
  const auto box = m_transformation->GetBoundingBox();
  glm::mat4 offset(1.0f);
  offset[3] = glm::vec4(-(box.second - box.first) * 0.5f, 1.0f);
  m_meshSet->SetCentringMatrix(offset);
}

void VoxelProject::LoadCutPlanes(bool resetPlacement) {
  const ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  std::vector<glm::vec4> planes;
  try {
    planes = database.GetValue<std::vector<glm::vec4>>(database.ComposeKey("cutPlaneList"), {});
  } catch (const std::exception& error) {
    Print(2, "The stored cut planes under \"cutPlaneList\" cannot be read: %s", error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  if (planes.size() > k_maxStoredCutPlanes) {
    Print(1, "\"cutPlaneList\" holds %zu cut planes; only the first %zu are used.", planes.size(), k_maxStoredCutPlanes);
    planes.resize(k_maxStoredCutPlanes);
  }
  for (const glm::vec4& plane : planes) {
    m_octree.SetCutPlaneObject(plane, resetPlacement);
    m_octree.NextCutplane();
  }
  if (!planes.empty()) m_octree.PreviousCutplane();
}

void VoxelProject::LoadPlaybackRate() {
  const ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  const std::string key = PresetKey("playbackHz", m_shaderPreset);
  if (key.empty()) return;
  std::string raw;
  if (!database.GetRaw(database.ComposeKey(key), raw)) return;
  const int index = database.GetValue<int>(key, m_frameHzIndex);
  if (index < 0 || index >= GetFrameHzIndexEnd()) {
    Print(1, "The stored playback rate %d under \"%s\" is not one of the %d rates; the rate stays %d.", index,
          key.c_str(), GetFrameHzIndexEnd(), m_frameHzIndex);
    return;
  }
  m_frameHzIndex = index;
}

void VoxelProject::ReinjectDB() {
  const ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  if (SWCManager* manager = GetSWCManager()) manager->InjectDB(database);
  if (PDBManager* manager = GetPDBManager()) manager->InjectDB(database);
  m_meshSet = std::make_shared<MeshSet>(GetCore(), GetIsAttached());
  CentreMeshSet();
  if (MeshManager* meshes = GetMeshManager()) {
    meshes->InjectDB(database, m_projectFile.GetPathToMeshes(), m_projectFile.IsSigned());
    meshes->LoadMeshTransforms(m_meshSet.get());
    meshes->LoadMeshes(m_meshSet.get());
  }
}

void VoxelProject::EstimateTotalGrayValue() {
  if (m_projectFile.GetBlockSize() == glm::ivec3(0)) return;
  ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  const std::string prefix = "estimatedGrayLevelCh";
  // The estimates are a cache of the root block: a damaged one is made
  // again, all four together, rather than read as a number.
  try {
    const bool stored = database.GetValue<std::uint64_t>(prefix + "1", 0) != 0;
    for (int channel = 2; channel <= 4; ++channel)
      (void)database.GetValue<std::uint64_t>(prefix + std::to_string(channel), 0);
    if (stored) return;
  } catch (const std::exception& error) {
    Print(1, "The grey-value estimates of %s cannot be read and are made again (records \"%s1\" to \"%s4\": %s).",
          m_pathToProjectFile.string().c_str(), prefix.c_str(), prefix.c_str(), error.what());
  }
  const int height = m_projectFile.GetPyramidHeight();
  if (height < 0) {
    Print(2, "The pyramid height %d of %s is negative; no grey values are estimated.", height,
          m_pathToProjectFile.string().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  const Raster root = m_projectFile.ReadRootBlock("EstimateTotalGrayValue");
  if (!root.Valid()) return;

  const ProjectIO::DataType type = m_projectFile.GetDataType();
  const int channels = std::min(static_cast<int>(m_projectFile.GetChannelCount()), 4);
  std::size_t sampleBytes = 0;
  switch (type) {
    case ProjectIO::UINT8: sampleBytes = 1; break;
    case ProjectIO::UINT16: sampleBytes = 2; break;
    case ProjectIO::UINT32: sampleBytes = 4; break;
    case ProjectIO::FLOAT: sampleBytes = 4; break;
    case ProjectIO::HALF_FLOAT:
      Print(2, "Cannot compute average gray values for half float data.");
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      break;
    default:
      Print(2, "Cannot compute average gray values for unknown data type.");
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      break;
  }
  std::uint64_t sums[4] = {0, 0, 0, 0};
  if (sampleBytes != 0 && channels >= 1 && root.GetBytesPerVoxel() != sampleBytes * static_cast<std::size_t>(channels)) {
    Print(2, "EstimateTotalGrayValue: the root block of %s does not hold %d channels of %d-byte samples.",
          m_pathToProjectFile.string().c_str(), channels, static_cast<int>(sampleBytes));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  if (sampleBytes != 0) {
    root.VisitSamples(channels, sampleBytes, [&](int c, const std::uint8_t* sample) {
      switch (type) {
        case ProjectIO::UINT8: sums[c] += *sample; break;
        case ProjectIO::UINT16: {
          std::uint16_t value;
          std::memcpy(&value, sample, 2);
          sums[c] += value;
          break;
        }
        case ProjectIO::UINT32: {
          std::uint32_t value;
          std::memcpy(&value, sample, 4);
          sums[c] += value;
          break;
        }
        default: {
          float value;
          std::memcpy(&value, sample, 4);
          // Truncation; negative and NaN samples add nothing.
          if (value > 0.0f) sums[c] += static_cast<std::uint64_t>(value);
          break;
        }
      }
    });
  }
  // One root voxel stands for 8^h voxels of the full resolution.
  // A product past 64 bits is kept at the largest value rather than
  // wrapped round to a small one.
  constexpr std::uint64_t k_largest = std::numeric_limits<std::uint64_t>::max();
  bool saturated = false;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t total = sums[i];
    for (int level = 0; level < height; ++level) {
      if (total > k_largest / 8) {
        total = k_largest;
        saturated = true;
        break;
      }
      total *= 8;
    }
    database.PutValue<std::uint64_t>(prefix + std::to_string(i + 1), total);
  }
  if (saturated)
    Print(1, "The grey-value estimate of %s exceeds 64 bits; it is stored as the largest value.",
          m_pathToProjectFile.string().c_str());
}

namespace {
std::atomic<bool> g_automaticLookAtOpen{false};
}  // namespace

void VoxelProject::SetAutomaticLookAtOpen(bool on) { g_automaticLookAtOpen.store(on); }

bool VoxelProject::IsAutomaticLookAtOpen() { return g_automaticLookAtOpen.load(); }

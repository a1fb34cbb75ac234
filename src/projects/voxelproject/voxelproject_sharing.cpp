// A voxel project's settings and a multiplayer session: what it sends of
// its render, colours, palette, cut planes, surfaces and transfer function,
// and how it takes the same items from the session's world state. The
// attached project uses the Attached items where the session has them;
// cut planes, the palette index and the transfer function are common.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "misc/classicjson.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/menufeedbackhost.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vfserialisationraster.h"

namespace {

// ShareProjectSettings compares this with NarrationPlayer::GetState, and in that state it sends
// nothing at all.
constexpr int k_narrationPlaying = 2;
constexpr const char* k_roiOption = "ROI";
constexpr const char* k_qualitySlider = "Quality";

MultiplayerClient* ClientOf(Core* core) { return core != nullptr ? SessionHost::Of(core)->Client() : nullptr; }

void RegenerateNarratorMenu(Core* core) {
  if (MenuFeedbackHost* menus = MenuFeedbackHost::Of(core)) menus->RegenerateNarratorMenu();
}

// Empty indentation keeps the JSON on one line. ReceiveUniforms compares this text character by
// character with what the session holds, so a change to the writer's settings makes equal renders
// look different and be applied again.
std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// A received plane is placed when it has a set component and every one is
// a number: the volume driver keeps no other plane, and a plane it refused
// would leave its slot empty between the placed ones.
bool IsPlaceablePlane(const glm::vec4& plane) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(plane[i])) return false;
  // Four zeros mark an unused slot: (0, 0, 0, 0) is skipped, while (0, 0, 1, 0), a plane through
  // the origin, is placed.
  return plane.x != 0.0f || plane.y != 0.0f || plane.z != 0.0f || plane.w != 0.0f;
}

}  // namespace

// Gives empty text when there is no current render. ReceiveUniforms uses the result to tell
// whether the session's settings differ from the ones already in use.
std::string VoxelProject::CurrentRenderText() {
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  return render != nullptr ? CompactJson(render->Serialize()) : std::string();
}

// Does nothing without a client or render schemes, so callers need no check of their own. A null
// render leaves out just the variant and the uniforms; the render id, channel colours and palette
// still go out. The narration check is in ShareProjectSettings and not here, so a direct call
// sends during playback too.
void VoxelProject::ShareShaderSettings() const {
  MultiplayerClient* client = ClientOf(GetCore());
  if (client == nullptr || m_renderSchemes == nullptr) return;
  RenderSchemes& schemes = *m_renderSchemes;
  const bool attached = GetIsAttached();
  const int renderId = schemes.GetCurrentRenderID();
  RenderSchemes::Render* render = schemes.GetRender(renderId);
  // The four channel slots travel as one vector of colour ids, not as colours. ReceiveColors takes
  // them apart in the same order and looks each id up in its own table.
  const glm::ivec4 ids(m_channelColorIds[0], m_channelColorIds[1], m_channelColorIds[2], m_channelColorIds[3]);
  if (attached) {
    client->UpdateAttachedShaderRenderID(renderId);
    if (render != nullptr) {
      client->UpdateAttachedShaderVariant(render->GetActiveVariant());
      client->UpdateAttachedShaderUniforms(CompactJson(render->Serialize()));
    }
    client->UpdateAttachedColorMatrix(ids);
    client->UpdateNewAttachedColorPalette(schemes.GetCurrentPaletteID());
    return;
  }
  client->UpdateShaderRenderID(renderId);
  if (render != nullptr) {
    client->UpdateShaderVariant(render->GetActiveVariant());
    client->UpdateShaderUniforms(CompactJson(render->Serialize()));
  }
  client->UpdateColorMatrix(ids);
  client->UpdateNewColorPalette(schemes.GetCurrentPaletteID());
  client->UpdateRasterPalette(schemes.GetRaster());
}

// Sends the whole project state in one go: the shader settings, then cut planes, surface
// opacities, transfer function and mesh transforms. The mesh manager and the render schemes may be
// missing, and then their items are left out. m_meshSet is used without a check here, as in the
// receiving and drawing code, so it must exist by then.
void VoxelProject::ShareProjectSettings() {
  Core* core = GetCore();
  NarrationPlayer* narration = core != nullptr ? SessionHost::Of(core)->Narration() : nullptr;
  if (narration != nullptr && narration->GetState() == k_narrationPlaying) return;
  MultiplayerClient* client = ClientOf(core);
  // Stands outside the client check below because it looks up the client and tests it itself.
  ShareShaderSettings();
  if (client != nullptr) {
    client->UpdateCutplanes(m_octree.GetCutPlaneList());
    if (MeshManager* meshes = GetMeshManager()) {
      client->UpdateSurfaceTagOpacities(meshes->GetTagOpacities());
      client->UpdateSurfaceGlobalOpacity(meshes->GetSurfaceGlobalOpacity());
    }
    if (m_renderSchemes != nullptr) {
      TransferFunction* transfer = m_renderSchemes->GetTransferFunction();
      client->UpdateTransferFunctionColors(transfer->GetColors());
      client->UpdateTransferFunctionOpacity(transfer->GetOpacities());
    }
    if (GetIsAttached()) {
      client->UpdateAttachedMeshTransform(m_meshSet->GetTransform());
    } else {
      // The main project also shares the transforms held by its mesh set; the attached project
      // sends just the transform of the set as a whole.
      client->UpdateMeshTransform(m_meshSet->GetTransform());
      m_meshSet->ShareMeshTransforms();
    }
  }
  // Runs with or without a client, since it is the onion manager itself that updates the world
  // state.
  if (OnionTrackingManager* onion = GetOnionTrackingManager()) onion->UpdateWorldState();
}

void VoxelProject::RefreshMenus() {
  Core* core = GetCore();
  if (core == nullptr) return;
  MenuFeedbackHost::Of(core)->RegenerateNarratorMenu();
  VoxelHost::Of(core)->RefreshMaskControls();
}

// Applies the world state in an order that matters: the render and variant come before the
// uniforms, because the uniforms are read into whichever render is current by then. Channel
// colours need no render schemes and are taken even without them; the palette and transfer
// function are not.
void VoxelProject::ReceiveSharedProjectSettings() {
  ShellTrace::Add("VoxelProject::ReceiveSharedProjectSettings");
  Core* core = GetCore();
  const StateSync::WorldState* world = core != nullptr ? SessionHost::Of(core)->World() : nullptr;
  if (world == nullptr) return;
  ReceiveCutPlanes(*world);
  if (m_renderSchemes != nullptr && m_renderSchemes->GetRenderCount() > 0) {
    ReceiveRenderAndVariant(*world);
    ReceiveUniforms(*world);
  }
  ReceiveColors(*world);
  if (m_renderSchemes == nullptr) return;
  ReceivePalette(*world);
  std::vector<std::pair<float, glm::vec3>> colors;
  std::vector<std::pair<float, float>> opacity;
  world->GetStateBuffer().Get(StateSync::StateBuffer::k_transferFunctionColorsSection, colors);
  world->GetStateBuffer().Get(StateSync::StateBuffer::k_transferFunctionOpacitySection, opacity);
  // The points are set on each call without comparing them with the current ones, unlike the
  // uniforms, colours and palette.
  m_renderSchemes->GetTransferFunction()->SetPoints(colors, opacity);
}

// Rebuilds the cut planes from nothing instead of comparing them: it remembers the selected slot,
// resets, walks the ring to slot 0, places the session's planes and walks back to the remembered
// slot. The user's selection therefore survives an update from the session.
void VoxelProject::ReceiveCutPlanes(const StateSync::WorldState& world) {
  const int remembered = m_octree.GetCutplaneIndex();
  m_isSlab = false;
  m_octree.ResetCutplane(false);
  // The meshes stay uncut until ApplyMeshCutting, later in the same Update, gives them the new
  // count.
  m_meshSet->SetCutPlaneCount(0);
  // The ring has ten slots: ten steps reach any slot that exists, and end
  // for one that does not.
  for (int step = 0; step < OctreeDriver::k_maxCutPlanes && m_octree.GetCutplaneIndex() != 0; ++step)
    NextCutplaneObject();
  for (int i = 0; i < 10; ++i) {
    const glm::vec4 plane = world.GetCutplane(i);
    // A skipped plane does not advance the ring, so the placed ones end up side by side: planes 0,
    // 2 and 5 of the session go to slots 0, 1 and 2.
    if (!IsPlaceablePlane(plane)) continue;
    SetCutPlaneObject(plane, false);
    NextCutplaneObject();
  }
  for (int step = 0; step < OctreeDriver::k_maxCutPlanes && m_octree.GetCutplaneIndex() != remembered; ++step)
    NextCutplaneObject();
}

// Takes the render first and then its variant, with -1 meaning that the session has none to offer.
// A render id that is out of range is reported and the current render stays, but the variant is
// still looked at for that render.
void VoxelProject::ReceiveRenderAndVariant(const StateSync::WorldState& world) {
  RenderSchemes& schemes = *m_renderSchemes;
  const bool attached = GetIsAttached();
  const int renderId = attached ? world.GetAttachedShaderRenderID() : world.GetShaderRenderID();
  if (renderId != -1 && renderId != schemes.GetCurrentRenderID()) {
    if (renderId < 0 || renderId >= schemes.GetRenderCount()) {
      Print(1, "The session's render %d is not one of the %d renders here; the render stays %d.", renderId,
            schemes.GetRenderCount(), schemes.GetCurrentRenderID());
    } else {
      schemes.ActivateRender(renderId, false);
      RefreshMenus();
    }
  }

  // Fetched after the switch above, so that the variant goes to the newly activated render and not
  // to the one before it.
  RenderSchemes::Render* render = schemes.GetCurrentRender();
  if (render == nullptr) return;
  const int variant = attached ? world.GetAttachedShaderVariant() : world.GetShaderVariant();
  if (variant == -1 || variant == render->GetActiveVariant()) return;
  render->SetActiveVariant(variant);
  // Reading the variant back shows whether the render accepted it. If it did not, render id 0 is
  // published to the session in place of the one that came with this variant.
  if (render->GetActiveVariant() != variant) {
    if (MultiplayerClient* client = ClientOf(GetCore())) {
      if (attached)
        client->UpdateAttachedShaderRenderID(0);
      else
        client->UpdateShaderRenderID(0);
    }
  }
  RefreshMenus();
  const ROIManager* regions = GetROIManager();
  // The ROI option follows whether a region is drawn here, not the session's variant, so it is set
  // again once the variant has changed.
  render->EnableOption(k_roiOption, regions != nullptr && regions->GetIsRoiDrawn(), true);
}

void VoxelProject::ReceiveUniforms(const StateSync::WorldState& world) {
  RenderSchemes::Render* render = m_renderSchemes->GetCurrentRender();
  if (render == nullptr) return;
  Core* core = GetCore();
  std::string text;
  world.GetStateBuffer().Get(GetIsAttached() ? StateSync::StateBuffer::k_attachedShaderUniformsSection
                                             : StateSync::StateBuffer::k_shaderUniformsSection,
                             text);
  // While the uniforms are being adjusted here, the session's text is held off so that it does not
  // overwrite the change. Text equal to the current render's is skipped too, which saves parsing
  // it and rebuilding the narrator menu.
  if (!m_isAdjustingUniforms && !text.empty() && text != CurrentRenderText()) {
    RegenerateNarratorMenu(core);
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    Json::Value sliders;
    std::string problem;
    std::istringstream stream(text);
    if (ClassicJson::ParseStream(builder, stream, &sliders, &problem)) {
      render->Deserialize(sliders);
    } else {
      // The parser's message can span several lines; line breaks become spaces so that the log
      // entry stays on one.
      std::string oneLine = problem;
      for (char& c : oneLine)
        if (c == '\n' || c == '\r') c = ' ';
      Print(1, "The session's render settings for %s are not JSON and are not applied: %s", render->GetName().c_str(),
            oneLine.c_str());
    }
  }
  const KeyFrameManager* keyFrames = core != nullptr ? SessionHost::Of(core)->KeyFrames() : nullptr;
  if (keyFrames != nullptr && keyFrames->GetIsCapturing() && ConfigManager::GetBoolVariable("useHighDataQuality")) {
    // Comes after the session's uniforms are applied, as they could otherwise overwrite the
    // slider. It also runs when no uniforms arrived, and a render without this slider is left
    // alone.
    if (RenderSchemes::Render::FloatUniform* quality = render->GetFloatUniform(k_qualitySlider))
      quality->value = quality->min;
  }
}

void VoxelProject::ReceiveColors(const StateSync::WorldState& world) {
  const glm::ivec4 ids = GetIsAttached() ? world.GetAttachedColorMatrix() : world.GetColorMatrix();
  const glm::ivec4 current(m_channelColorIds[0], m_channelColorIds[1], m_channelColorIds[2], m_channelColorIds[3]);
  // Only four times -1 means that the session has no colours. A mix such as (2, -1, -1, -1) goes
  // on: channel 0 takes colour 2 and the other three are refused one by one below.
  if (ids == glm::ivec4(-1) || ids == current) return;
  RegenerateNarratorMenu(GetCore());
  // Only the ten colours exist: an id from a peer outside them would read
  // past the colour table, so its channel keeps its colour.
  std::string refused;
  for (int i = 0; i < k_channelSlots; ++i) {
    const int id = ids[i];
    if (id < 0 || id >= k_colorCount) {
      // Collects the refusals for a single message: id 12 for channel 1 adds "12 (channel 1)",
      // with a comma before each entry after the first.
      refused += (refused.empty() ? "" : ", ") + std::to_string(id) + " (channel " + std::to_string(i) + ")";
      continue;
    }
    // The id and the visible colour change together, because the ids are what ShareShaderSettings
    // sends and what the comparison above uses.
    m_channelColorIds[static_cast<std::size_t>(i)] = static_cast<Colors>(id);
    SetColorForChannel(i, k_channelColors[static_cast<std::size_t>(id)]);
  }
  if (!refused.empty())
    Print(1, "The session's channel colours %s are not channel colours; those channels keep their colours.",
          refused.c_str());
}

// The palette can come as an index, shared by both projects, or as a name with its own item for
// the attached project. The index is applied first and the name second, so where the two disagree
// the name decides.
void VoxelProject::ReceivePalette(const StateSync::WorldState& world) {
  RenderSchemes& schemes = *m_renderSchemes;
  const bool attached = GetIsAttached();
  Core* core = GetCore();
  std::string name;
  world.GetStateBuffer().Get(attached ? StateSync::StateBuffer::k_attachedPaletteHashSection
                                      : StateSync::StateBuffer::k_paletteHashSection,
                             name);
  const int index = world.GetColorPalette();
  if (index != -1 && index != schemes.GetCurrentPaletteIDint()) {
    RegenerateNarratorMenu(core);
    schemes.SetCurrentPalette(index);
  }
  if (!name.empty() && name != schemes.GetCurrentPaletteID()) {
    RegenerateNarratorMenu(core);
    if (schemes.HasPalette(name)) {
      schemes.SetCurrentPalette(name);
    } else {
      // A palette unknown here is built from the raster the session carries and added under the
      // session's name. Without a valid raster the current palette stays.
      Raster raster;
      world.GetStateBuffer().Get(attached ? StateSync::StateBuffer::k_attachedPaletteRasterSection
                                          : StateSync::StateBuffer::k_paletteRasterSection,
                                 raster);
      if (raster.Valid()) schemes.AddPalette(name, raster);
    }
  }
  // With neither a name nor an index in the session, palette 0 is chosen, except that a current
  // palette 1 is kept.
  if (name.empty() && index == -1 && schemes.GetCurrentPaletteIDint() != 1) schemes.SetCurrentPalette(0);
}

#pragma once
// The multiplayer client as far as the streaming code, the projects and the
// menus ask of it today: its connection state and the items it was asked to
// send (project names, render settings, cut planes, surfaces, the transfer
// function, the menus' and the room's items), recorded in one record in
// call order with their values. The
// state is set by whoever drives the session (the tests, until the network
// code exists). Mask strokes and region boxes meant for the other users
// are recorded too: strokes in their 84-byte wire form. Each record keeps
// only the newest calls (BoundedRecord), so a session of many frames does
// not grow it without end.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/coretrace.h"
#include "misc/boundedrecord.h"
#include "multiplayer/serverinfo.h"
#include "statesync/istateprocessor.h"
#include "vfframework/vffilesystem/filehandle.h"

#include "misc/vfexport.h"

namespace StateSync {
class WorldState;
}
class NarrationPlayer;

class VOXMIRA_API MultiplayerClient {
 public:
  MultiplayerClient() = default;
  // The client over the shared world state, idle.
  explicit MultiplayerClient(StateSync::WorldState* worldState) : m_worldState(worldState) {}
  StateSync::WorldState* GetWorldState() const { return m_worldState; }

  // The per-frame step (receive, apply, send); recorded until the network
  // code exists.
  void Update(float /*dt*/) { ShellTrace::Add("MultiplayerClient::Update"); }
  // Until the network code exists nothing is sent: discovery is recorded
  // and no answer ever arrives, so the local server list stays empty.
  // Also takes the audio key from its setting: every member of a room must
  // scramble its voice with the same key.
  // A second Init before Deinit changes nothing.
  void Init();
  void Deinit() {
    m_sessionCalls.Add("Deinit");
    m_initialised = false;
  }
  // Until the network code exists the join completes at once: the client is
  // a participant (Connected) of `server`. The menus are marked dirty and
  // the microphone muted first, whatever follows. A server with an access
  // code is joined only with that code (compared byte for byte); otherwise
  // the current server's address is logged and nothing else changes. Before
  // Init there is nothing to join with: refused with a warning. The code is
  // not kept; the record says only whether one was given.
  void Connect(ServerInfo server, const std::string& accessCode);
  void Disconnect() {
    m_sessionCalls.Add("Disconnect");
    m_connectedServer = ServerInfo();
    m_state.store(Idle);
    m_userId.store(-1);
    m_areMenusDirty = {true, true};
    m_isMuted.store(false);
  }
  // Whether the menus must show a change of room (first: the main ones).
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  // "Init", "Connect(<code>,<a.b.c.d>,no password)", "Disconnect",
  // "Deinit", oldest first (frame thread only).
  const std::vector<std::string>& GetSessionCalls() const { return m_sessionCalls.Entries(); }
  // The server of the last Connect; empty once disconnected.
  const ServerInfo& GetConnectedServer() const { return m_connectedServer; }
  void DiscoverLocalServers() { ShellTrace::Add("MultiplayerClient::DiscoverLocalServers"); }
  std::vector<ServerInfo> GetLocalServerList() const { return {}; }
  // The session's project names; "\n" names no project. Kept apart too,
  // for whoever asks only which projects were named.
  void UpdateOpenedProject(const std::string& name) {
    m_sentProjectNames.Add({false, name});
    Sent("UpdateOpenedProject", QuotedText(name));
  }
  void UpdateAttachedProject(const std::string& name) {
    m_sentProjectNames.Add({true, name});
    Sent("UpdateAttachedProject", QuotedText(name));
  }
  struct ProjectNameUpdate {
    bool attached = false;
    std::string name;
  };
  const std::vector<ProjectNameUpdate>& GetSentProjectNames() const { return m_sentProjectNames.Entries(); }
  // The local user's slot, -1 outside a session.
  int GetUserId() const { return m_userId.load(); }
  void SetUserId(int id) { m_userId.store(id); }
  // Bit i set: user slot i is occupied.
  std::uint32_t GetClientSlots() const { return m_clientSlots.load(); }
  void SetClientSlots(std::uint32_t slots) { m_clientSlots.store(slots); }
  bool GetShowTCPWarning() const { return m_showTCPWarning.load(); }
  void SetShowTCPWarning(bool show) { m_showTCPWarning.store(show); }
  void UpdateHardwareType(std::uint8_t type) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateHardwareType(%u)", static_cast<unsigned>(type));
    Sent("UpdateHardwareType", std::to_string(static_cast<unsigned>(type)));
  }
  // The hands' items, kept in the sent-items record until the session's
  // own issue sends them: ["left","right"], the blade turn, and the two
  // hand matrices [left,right].
  void UpdateToolNames(const std::string& left, const std::string& right) {
    Sent("UpdateToolNames", "[" + QuotedText(left) + "," + QuotedText(right) + "]");
  }
  void UpdateCutplaneAngleOffset(float offset) { Sent("UpdateCutplaneAngleOffset", NumberText(offset)); }
  // Whether surfaces follow the cut planes.
  // The ray caster's box (the identity: its sites were deleted) and the
  // order to save the pending measurement, written to the local world state
  // and recorded for the other users.
  void UpdateRayCasterTransform(const glm::mat4& transform);
  void UpdateIsRayCasterSaved(bool saved);
  void UpdateCutMeshes(bool cut) { Sent("UpdateCutMeshes", cut ? "true" : "false"); }
  // Whether that hand's radial menu is open, and its highlighted section
  // (a RadialSection number), for the peers to draw.
  void UpdateAreRightRadialMenusOpen(bool open) { Sent("UpdateAreRightRadialMenusOpen", BoolText(open)); }
  void UpdateAreLeftRadialMenusOpen(bool open) { Sent("UpdateAreLeftRadialMenusOpen", BoolText(open)); }
  // Written into the local user's own entry while no server owns the
  // world state (idle, recording, paused); entry 0 while there is no slot.
  void UpdateRightRadialSelection(std::uint8_t section);
  void UpdateLeftRadialSelection(std::uint8_t section);
  void UpdateHandleTransforms(const glm::mat4& left, const glm::mat4& right) {
    Sent("UpdateHandleTransforms", "[" + MatrixText(left) + "," + MatrixText(right) + "]");
  }
  // A project's time point, play flag and playback-rate index.
  void UpdateTimepointID(std::uint32_t frame) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateTimepointID(%u)", static_cast<unsigned>(frame));
  }
  void UpdateAttachedTimepointID(std::uint32_t frame) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateAttachedTimepointID(%u)", static_cast<unsigned>(frame));
  }
  void UpdateIsMoviePlaying(bool playing) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateIsMoviePlaying(%d)", playing ? 1 : 0);
  }
  void UpdateIsAttachedMoviePlaying(bool playing) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateIsAttachedMoviePlaying(%d)", playing ? 1 : 0);
  }
  void UpdateFrameHz(std::uint8_t index) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateFrameHz(%u)", static_cast<unsigned>(index));
  }
  void UpdateAttachedFrameHz(std::uint8_t index) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateAttachedFrameHz(%u)", static_cast<unsigned>(index));
  }
  // ---- A project's render settings, cut planes and surfaces -----------
  // Each writer's call goes into the sent-items record with its value as
  // JSON text, in call order: the order of a project's items is part of
  // what the session receives. The render index and active variant.
  void UpdateShaderRenderID(int id) { Sent("UpdateShaderRenderID", std::to_string(id)); }
  void UpdateAttachedShaderRenderID(int id) { Sent("UpdateAttachedShaderRenderID", std::to_string(id)); }
  void UpdateShaderVariant(int variant) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateShaderVariant(%d)", variant);
    Sent("UpdateShaderVariant", std::to_string(variant));
  }
  void UpdateAttachedShaderVariant(int variant) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateAttachedShaderVariant(%d)", variant);
    Sent("UpdateAttachedShaderVariant", std::to_string(variant));
  }
  // The colour ids of a project's four channels.
  void UpdateColorMatrix(const glm::ivec4& ids) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateColorMatrix(%d,%d,%d,%d)", ids.x, ids.y, ids.z, ids.w);
    Sent("UpdateColorMatrix", IdsText(ids));
  }
  void UpdateAttachedColorMatrix(const glm::ivec4& ids) { Sent("UpdateAttachedColorMatrix", IdsText(ids)); }
  // The current palette's name (the session's palette hash) and its raster.
  void UpdateNewColorPalette(const std::string& name) { Sent("UpdateNewColorPalette", QuotedText(name)); }
  void UpdateNewAttachedColorPalette(const std::string& name) {
    Sent("UpdateNewAttachedColorPalette", QuotedText(name));
  }
  void UpdateRasterPalette(const Raster& raster);
  // The newest raster sent (an empty one before any).
  const Raster& GetSentRasterPalette() const { return m_sentRasterPalette; }
  // Only the raster's shape and type are recorded for the attached one.
  void UpdateAttachedRasterPalette(const Raster& raster) { Sent("UpdateAttachedRasterPalette", RasterText(raster)); }
  // The palette's index in the session's list; -1 none.
  void UpdateColorPalette(int index) { Sent("UpdateColorPalette", std::to_string(index)); }
  void UpdateAttachedColorPalette(int index) { Sent("UpdateAttachedColorPalette", std::to_string(index)); }
  // The volume renderer's mask display flags, packed.
  void UpdateShowHideMasks(int flags) { Sent("UpdateShowHideMasks", std::to_string(flags)); }
  // The ten cut planes of the main project.
  void UpdateCutplanes(const std::vector<glm::vec4>& planes);
  // The surfaces' opacities by tag and over all.
  void UpdateSurfaceTagOpacities(const std::map<std::string, float>& opacities);
  void UpdateSurfaceGlobalOpacity(float opacity) { Sent("UpdateSurfaceGlobalOpacity", NumberText(opacity)); }
  void UpdateUseHighestTagOpacity(bool highest) { Sent("UpdateUseHighestTagOpacity", highest ? "true" : "false"); }
  // "" when nothing is selected.
  void UpdateSelectedMesh(const std::string& name) { Sent("UpdateSelectedMesh", QuotedText(name)); }
  // One surface's own transform: kept in the local world state's shared
  // transforms while alone, hosting or replaying (states 0, 3 and 4; an
  // identity erases the entry), sent while connected (states 2 and 3).
  void UpdateMeshTransforms(const std::string& name, const glm::mat4& matrix);
  // The transfer function's (position, RGB) and (position, opacity) points.
  void UpdateTransferFunctionColors(const std::vector<std::pair<float, glm::vec3>>& points);
  void UpdateTransferFunctionOpacity(const std::vector<std::pair<float, float>>& points);
  void UpdateProjectTransform(const glm::mat4& /*matrix*/) { ShellTrace::Add("MultiplayerClient::UpdateProjectTransform"); }
  void UpdateMeshTransform(const glm::mat4& matrix) {
    ShellTrace::Add("MultiplayerClient::UpdateMeshTransform");
    Sent("UpdateMeshTransform", MatrixText(matrix));
  }
  void UpdateAttachedProjectTransform(const glm::mat4& /*matrix*/) {
    ShellTrace::Add("MultiplayerClient::UpdateAttachedProjectTransform");
  }
  void UpdateAttachedMeshTransform(const glm::mat4& matrix) {
    ShellTrace::Add("MultiplayerClient::UpdateAttachedMeshTransform");
    Sent("UpdateAttachedMeshTransform", MatrixText(matrix));
  }

  // ---- Shared annotations ------------------------------------------------
  // Each writes the local world state where no server owns it (idle,
  // narrating host, paused) and, outside idle and paused, sends the update
  // item: uint32 state type, then the payload in its stream form.
  void UpdateCountingPoints(const std::vector<CountingPointManager::ColorPoint>& points);
  void UpdateCountingPointColorMap(const std::map<int, int>& counts);
  void UpdateCountingPointUniqueID(int id);
  // The whole angle list (section 14) or distance list (section 15); the
  // items carry the local user's slot after the state type. Nothing while
  // a narration plays: what it shows is not the user's to share.
  void UpdateAngleMeasurements(const std::vector<MeasuringToolManager::AngleAnchor>& angles);
  void UpdateLengthMeasurements(const std::vector<std::vector<MeasuringToolManager::Anchor>>& lengths);
  // The whole placed-label list (section 28, item 527 with the user's slot);
  // nothing while a narration plays, as above.
  void UpdateLabels(const std::vector<LabelManager::PlacedLabelInfo>& labels);
  // The whole arrow list (section 9, item 508) or box list (section 10,
  // item 509), with the user's slot; nothing while a narration plays.
  void UpdateArrowDecorations(const std::vector<DecoratorToolManager::Arrow>& arrows);
  void UpdateBoxDecorations(const std::vector<DecoratorToolManager::Box>& boxes);
  // One node of a stroke being painted (or an erase or clear node): the
  // narrating host puts it at the local user's slot of section 27; the
  // item 526 carries it, with the user's slot; nothing while a narration
  // plays.
  void UpdateDrawingPoints(const DrawingManager::DrawingNode& node);
  // The onion tracking series' hash text (item 250: exactly 65 bytes, the
  // text and zeros; a longer text keeps its first 64 characters) and the
  // whole series map (section 25, item 524); nothing while a narration
  // plays.
  void UpdateMultiTrackingHash(const std::string& hash);
  void UpdateMultiTrackingSeries(const std::map<int, OnionTrackingManager::OnionPointSeries>& series);
  // The scatter plot's placement, its axis assignment (columns of x, y, z
  // and colour) and which table it shows (an MVD::DataSource, 0 none).
  void UpdateMVDTransform(const glm::mat4& transform);
  void UpdateMVDAxisIndex(const glm::ivec4& axes);
  void UpdateMVDSource(unsigned char source);
  // The player whose playback holds back the annotation updates above.
  void SetNarrationPlayer(const NarrationPlayer* player) { m_narrationPlayer = player; }
  // The update items sent, encoded, oldest first (frame thread only).
  const std::vector<std::string>& GetSentUpdateItems() const { return m_sentUpdateItems.Entries(); }
  void ClearSentUpdateItems() { m_sentUpdateItems.Clear(); }
  // State types of the shared annotation items.
  using StateType = IStateProcessor::Types;
  static constexpr std::uint32_t k_countingPointUniqueIDType = IStateProcessor::Id(StateType::CountingPointUniqueID);
  static constexpr std::uint32_t k_countingPointsType = IStateProcessor::Id(StateType::CountingPoints);
  static constexpr std::uint32_t k_countingPointColorMapType = IStateProcessor::Id(StateType::CountingPointColorMap);
  static constexpr std::uint32_t k_angleMeasurementsType = IStateProcessor::Id(StateType::AngleMeasurements);
  static constexpr std::uint32_t k_lengthMeasurementsType = IStateProcessor::Id(StateType::LengthMeasurements);
  static constexpr std::uint32_t k_labelsType = IStateProcessor::Id(StateType::Labels);
  static constexpr std::uint32_t k_arrowDecorationsType = IStateProcessor::Id(StateType::ArrowDecorations);
  static constexpr std::uint32_t k_boxDecorationsType = IStateProcessor::Id(StateType::BoxDecorations);
  static constexpr std::uint32_t k_drawingPointsType = IStateProcessor::Id(StateType::DrawingPoints);
  static constexpr std::uint32_t k_multiTrackingHashType = IStateProcessor::Id(StateType::MultiTrackingHash);
  static constexpr std::uint32_t k_multiTrackingSeriesType = IStateProcessor::Id(StateType::MultiTrackingSeries);
  static constexpr std::uint32_t k_mvdTransformationType = IStateProcessor::Id(StateType::MVDTransformation);
  static constexpr std::uint32_t k_mvdAxisIndexType = IStateProcessor::Id(StateType::MVDAxisIndex);
  static constexpr std::uint32_t k_mvdSourceType = IStateProcessor::Id(StateType::MVDSource);
  static constexpr std::uint32_t k_roiType = IStateProcessor::Id(StateType::ROI);
  static constexpr std::uint32_t k_roiLockedType = IStateProcessor::Id(StateType::RoiLocked);
  static constexpr std::uint32_t k_overlapMasksType = IStateProcessor::Id(StateType::OverlapMasks);
  static constexpr std::uint32_t k_mutedUsersType = IStateProcessor::Id(StateType::MutedUsers);

  struct SentItem {
    std::string writer;  // "UpdateShaderRenderID"
    std::string value;   // JSON: 2, [0,6,0,0], "name", [[x,y,z,w],...]
  };
  // Oldest first (frame thread only).
  const std::vector<SentItem>& GetSentItems() const { return m_sentItems.Entries(); }
  void ClearSentItems() { m_sentItems.Clear(); }
  // JSON forms of the values, shared with whoever compares them.
  static std::string NumberText(float value);
  static std::string IdsText(const glm::ivec4& ids);
  static std::string QuotedText(const std::string& text);
  static std::string MatrixText(const glm::mat4& matrix);
  static std::string BoolText(bool value) { return value ? "true" : "false"; }
  // [width,height,depth,data type]
  static std::string RasterText(const Raster& raster);

  // Idle: no connection, local changes go into the world state only.
  // Initialised: the packet managers exist, queued datagrams are dropped.
  // Connected: joined, items are sent. Recording: items go into a recording
  // for a narration. Paused: still joined, no items are written.
  enum State : std::int32_t { Idle = 0, Initialised = 1, Connected = 2, Recording = 3, Paused = 4 };
  State GetState() const { return static_cast<State>(m_state.load()); }
  // Items reach other users (or a recording).
  bool IsActiveState() const {
    const State state = GetState();
    return state == Connected || state == Recording;
  }
  void SetState(int state) { m_state.store(state); }
  // The local user's microphone is muted for the session.
  bool GetIsMuted() const { return m_isMuted.load(); }
  void SetIsMuted(bool muted) { m_isMuted.store(muted); }
  // The muted flag for the room, with the user's slot: nothing before the
  // server has given a slot, nor while a narration plays outside a room.
  void UpdateIsMuted();
  void UpdateHeadTransform(const glm::mat4& /*head*/) { ShellTrace::Add("MultiplayerClient::UpdateHeadTransform"); }
  // The spin keys and the room's visibility for the other members (recorded).
  void UpdateSpinData(bool spinning) { ShellTrace::AddFormat("MultiplayerClient::UpdateSpinData(%d)", spinning ? 1 : 0); }
  void UpdateIsRoomOn(bool on) {
    ShellTrace::AddFormat("MultiplayerClient::UpdateIsRoomOn(%d)", on ? 1 : 0);
    Sent("UpdateIsRoomOn", BoolText(on));
  }
  // The room's other items for the session.
  void UpdateSkyboxID(int id) { Sent("UpdateSkyboxID", std::to_string(id)); }
  void UpdateAutoBrightness(bool on) { Sent("UpdateAutoBrightness", BoolText(on)); }
  void UpdateRoomBrightnessValue(float value) { Sent("UpdateRoomBrightnessValue", NumberText(value)); }
  void UpdateConferenceTableID(std::uint8_t id) { Sent("UpdateConferenceTableID", std::to_string(id)); }
  void UpdateChairCount(std::uint8_t count) { Sent("UpdateChairCount", std::to_string(count)); }
  void UpdateMeshCutDistance(float distance) { Sent("UpdateMeshCutDistance", NumberText(distance)); }

  // ---- The menus' items -----------------------------------------------
  // The mask of users whose menus are open, with the local user's bit set
  // or cleared by `open`; the item sent is that mask, and a recording host
  // stores it locally. The bit is the user id modulo 32 as an unsigned
  // number, so a client without a slot (-1) owns bit 31.
  void UpdateAreMenusOpen(std::uint32_t mask, bool open);
  // (user id x 256) + menu type. The narrating host's value is the
  // session's at once: the host is the one who decides it.
  void UpdateNarrationMenuState(std::uint16_t value);
  void UpdateNarrationMenuTransform(const glm::mat4& matrix) {
    Sent("UpdateNarrationMenuTransform", MatrixText(matrix));
  }
  // The local user's menu panel mask.
  void UpdateMenuPanelVisibility(std::uint32_t mask) { Sent("UpdateMenuPanelVisibility", std::to_string(mask)); }

  // A render's sliders object as JSON text, for the other members; the
  // attached form when the current project is the attached one. Recorded
  // until the network code sends them (frame thread only).
  void UpdateShaderUniforms(const std::string& text) {
    m_sentShaderUniforms.Add(text);
    Sent("UpdateShaderUniforms", QuotedText(text));
  }
  void UpdateAttachedShaderUniforms(const std::string& text) {
    m_sentAttachedShaderUniforms.Add(text);
    Sent("UpdateAttachedShaderUniforms", QuotedText(text));
  }
  const std::vector<std::string>& GetSentShaderUniforms() const { return m_sentShaderUniforms.Entries(); }
  // The local user's geometry text of one frame, for the other members;
  // recorded until the network code sends it (frame thread only).
  void UpdateUserGeometry(const std::string& text) { m_sentUserGeometry.Add(text); }
  const std::vector<std::string>& GetSentUserGeometry() const { return m_sentUserGeometry.Entries(); }
  const std::vector<std::string>& GetSentAttachedShaderUniforms() const {
    return m_sentAttachedShaderUniforms.Entries();
  }

 using StrokeRecord = std::array<std::uint8_t, 84>;
  // Encoded as peers receive it (frame thread only).
  void UpdateRoiMask(const MaskStroke& stroke);
  const std::vector<StrokeRecord>& GetSentMaskStrokes() const { return m_sentMaskStrokes.Entries(); }

  // A picture for the peers' room display under `name`, as the bytes of a
  // file. Idle, recording and paused, the local world state's
  // "SupplementalImage" item takes the name and the file, or an empty
  // in-memory file while recording or for an invalid handle (a recording
  // keeps names only). Every call is recorded with the bytes the item
  // carries (none while recording), newest kept; frame thread only.
  struct SupplementalImage {
    std::string name;
    std::string bytes;
  };
  void UpdateSupplementalImage(const std::string& name, const VF::FileHandle& file);
  const std::vector<SupplementalImage>& GetSentSupplementalImages() const { return m_sentImages.Entries(); }

  struct RoiUpdate {
    std::pair<glm::vec3, glm::vec3> box;
    bool first = false;
    bool second = false;
  };
  // The region box, its locked flag (`first`) and whether it was saved as
  // an overlapping-mask region (`second`): written into the local world
  // state while idle, narrating or paused, and sent as the items "ROI",
  // "RoiLocked" and "OverlapMasks" in every state but idle and paused.
  void UpdateROI(std::pair<glm::vec3, glm::vec3> box, bool first, bool second);
  const std::vector<RoiUpdate>& GetSentRois() const { return m_sentRois.Entries(); }

 private:
  void Sent(const char* writer, std::string value) { m_sentItems.Add({writer, std::move(value)}); }
  // Whether an update call writes the local world state, and whether it
  // sends its item, in the current state.
  bool WritesLocally() const;
  bool SendsItems() const;
  bool IsNarrationPlaying() const;
  // The per-user entry of the local user: its slot, or 0 without one.
  int OwnEntry() const;
  // Records the item of `stateType` with the payload's bytes; `withUser`
  // puts the local user's slot (int32) between them.
  void SendUpdateItem(std::uint32_t stateType, const std::string& payload, bool withUser = false);

  StateSync::WorldState* m_worldState = nullptr;
  const NarrationPlayer* m_narrationPlayer = nullptr;
  BoundedRecord<SentItem> m_sentItems;
  // Items carry whole annotation lists: only the newest are kept.
  BoundedRecord<std::string> m_sentUpdateItems{256};
  Raster m_sentRasterPalette;
  std::atomic<int> m_userId{-1};
  std::atomic<std::uint32_t> m_clientSlots{0};
  std::atomic<bool> m_showTCPWarning{false};
  BoundedRecord<StrokeRecord> m_sentMaskStrokes;
  BoundedRecord<RoiUpdate> m_sentRois;
  // Pictures are large: only the newest few.
  BoundedRecord<SupplementalImage> m_sentImages{8};
  BoundedRecord<std::string> m_sentShaderUniforms;
  BoundedRecord<std::string> m_sentAttachedShaderUniforms;
  // Texts may be large: only the newest frames' are kept.
  BoundedRecord<std::string> m_sentUserGeometry{64};
  BoundedRecord<ProjectNameUpdate> m_sentProjectNames;
  std::atomic<int> m_state{0};
  std::atomic<bool> m_isMuted{false};
  BoundedRecord<std::string> m_sessionCalls;
  ServerInfo m_connectedServer;
  // Between Init and Deinit (where the packet managers will live).
  bool m_initialised = false;
  std::pair<bool, bool> m_areMenusDirty{false, false};
};

#pragma once
// The engine's one participant in a shared room. It finds servers on the
// local network by a broadcast, joins one, turns every local change that
// the other users must see into an update item (one method per state
// type, below) and sends the items in datagrams of at most 1400 bytes, or
// writes the same stream of items into a recording for a narration. While
// no server owns the world state (idle, recording, paused) the methods
// also write the value straight into the Core's world state, exactly where
// the state type's processor would store a received item.
//
// Everything runs on the frame thread: Update once per frame, every other
// call from that thread too; the client has no lock of its own. The two
// packet managers are the only place where other threads meet its traffic,
// and only through their queues.
//
// The call records below (GetSent*, GetSessionCalls, GetConnectedServer,
// SetState, SetUserId, SetClientSlots) are test-only: landed tests read
// what the client was asked to send through them. Each keeps only its
// newest entries (BoundedRecord).
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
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
#include "misc/boundedrecord.h"
#include "misc/coretrace.h"
#include "multiplayer/fragmentjoiner.h"
#include "multiplayer/packettype.h"
#include "multiplayer/refusallog.h"
#include "multiplayer/serverinfo.h"
#include "multiplayer/serverstatejoiner.h"
#include "multiplayer/tcpmessagejoiner.h"
#include "multiplayer/tcppacketheader.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "statesync/istateprocessor.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vrwidgets/whiteboardstroke.h"

#include "misc/vfexport.h"

namespace StateSync {
class WorldState;
}
namespace Network {
class UDPPacketManager;
class TCPPacketManager;
}  // namespace Network
class NarrationPlayer;
class MultiplayerClientProbe;

class VOXMIRA_API MultiplayerClient {
 public:
  // Idle: no connection, local changes go into the world state only.
  // Initialised: the packet managers exist, queued datagrams are dropped.
  // Connected: joined, items are sent. Recording: items go into a recording
  // for a narration. Paused: still joined, no items are written.
  enum State : std::int32_t { Idle = 0, Initialised = 1, Connected = 2, Recording = 3, Paused = 4 };

  // The clocks the client reads: monotonic milliseconds for the silence of
  // a server (a wall-clock step must not end a room) and wall-clock seconds
  // since 1970 for the datagrams' time stamps.
  struct Clocks {
    std::function<std::int64_t()> monotonicMilliseconds;
    std::function<std::uint64_t()> wallSeconds;
  };

  // How many servers a discovery keeps: replies beyond them are refused.
  static constexpr std::size_t k_maxDiscoveredServers = 256;
  // The sent store, the received sequences and the snapshots keep this many.
  static constexpr std::size_t k_keptDatagrams = 33;
  // More whole seconds than this without a datagram from the server end
  // the connection.
  static constexpr std::int64_t k_silenceSeconds = 5;
  // The body of one datagram: an item above it goes as a group.
  static constexpr std::size_t k_maxItemInDatagram = k_maxDatagramSize - k_datagramHeaderEnd;
  static constexpr std::uint16_t k_serverPort = 80;
  static constexpr int k_firstLocalTcpPort = 27017;
  static constexpr int k_lastLocalTcpPort = 27027;
  static constexpr int k_firstServerTcpPort = 27028;

  MultiplayerClient();
  // The client over the Core's world state (not owned), idle.
  explicit MultiplayerClient(StateSync::WorldState* worldState);
  virtual ~MultiplayerClient();
  MultiplayerClient(const MultiplayerClient&) = delete;
  MultiplayerClient& operator=(const MultiplayerClient&) = delete;
  StateSync::WorldState* GetWorldState() const { return m_worldState; }

  // ---- Life cycle and connection ------------------------------------------
  // Creates the packet managers and resets the connection data; a second
  // Init before Deinit changes nothing. Also takes the audio key from its
  // setting: every member of a room must scramble its voice alike.
  void Init();
  // Releases both packet managers (their destructors stop their threads).
  void Deinit();
  // The menus are marked dirty and the microphone muted first, whatever
  // follows. A server with an access code is joined only with that code
  // (compared byte for byte); otherwise the current server's address is
  // logged and nothing else changes. Before Init there is nothing to join
  // with: refused with a warning.
  void Connect(ServerInfo server, const std::string& accessCode);
  // Leaves the server; rejoining takes Deinit, Init and Connect.
  void Disconnect();
  // Clears the discovered servers and broadcasts one request.
  void DiscoverLocalServers();
  // In ascending address order.
  std::vector<ServerInfo> GetLocalServerList() const;
  void Pause();
  virtual void Unpause();
  // Items go into `sink` as recording entries: float64 client clock,
  // uint32 byte count n, then the n bytes of the items.
  void Record(VF::FileHandle sink);
  // The per-frame step: identity items, receiving, sending or keep-alive,
  // the silence of the server, the sent store and its replay.
  virtual void Update(float seconds);

  // ---- Sending, for the narration player -----------------------------------
  // Addresses a prepared datagram to the server and queues it.
  void PushUpdatePacket(Network::Packet& packet);
  // Sends the item in `stream` as a fragment group of its own. With
  // `itemOnly` false the stream begins with a 34-byte datagram head.
  void WritePendingPacketFragments(VF::FileHandle& stream, bool itemOnly = false);

  // ---- Accessors -------------------------------------------------------------
  State GetState() const { return static_cast<State>(m_state.load()); }
  // Items reach other users (or a recording).
  bool IsActiveState() const {
    const State state = GetState();
    return state == Connected || state == Recording;
  }
  // The local user's slot, -1 outside a session (0 while recording).
  int GetUserId() const { return m_userId.load(); }
  // Bit i set: user slot i is occupied.
  std::uint32_t GetClientSlots() const { return m_clientSlots.load(); }
  double GetTime() const { return m_clock; }
  void SetTime(double seconds) { m_clock = seconds; }
  bool GetIsMuted() const { return m_isMuted.load(); }
  void SetIsMuted(bool muted) { m_isMuted.store(muted); }
  // Whether the menus must show a change of room (first: the main ones).
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  bool GetShowTCPWarning() const { return m_showTCPWarning.load(); }
  void SetShowTCPWarning(bool show) { m_showTCPWarning.store(show); }
  void SetIsNarrationPlaying(bool playing) { m_isNarrationPlaying = playing; }
  // The player whose playback holds back the items, as the flag above does.
  void SetNarrationPlayer(const NarrationPlayer* player) { m_narrationPlayer = player; }
  // The projects opened or attached while recording.
  std::set<std::string> GetRecordedProjects() const { return m_recordedProjects; }
  // Datagrams refused (too short, another protocol, a stranger, a bad
  // discovery reply), counted over the client's life.
  std::uint64_t GetRefusedCount() const { return m_refusals.Count(); }

  // ---- Update items ----------------------------------------------------------
  void UpdateAngleMeasurements(const std::vector<MeasuringToolManager::AngleAnchor>& angles);
  void UpdateAreLeftRadialMenusOpen(const bool& open);
  // The bit of the user id modulo 32, as an unsigned number (a client
  // without a slot, -1, owns bit 31), is replaced by `open`.
  void UpdateAreMenusOpen(std::uint32_t mask, bool open);
  void UpdateAreRightRadialMenusOpen(const bool& open);
  void UpdateArrowDecorations(const std::vector<DecoratorToolManager::Arrow>& arrows);
  void UpdateAttachedColorMatrix(const glm::ivec4& ids);
  void UpdateAttachedColorPalette(int index);
  void UpdateAttachedFrameHz(std::uint8_t index);
  void UpdateAttachedMeshTransform(const glm::mat4& matrix);
  void UpdateAttachedProject(const std::string& name);
  void UpdateAttachedProjectTransform(const glm::mat4& matrix);
  void UpdateAttachedRasterPalette(const Raster& raster);
  void UpdateAttachedShaderRenderID(int id);
  void UpdateAttachedShaderUniforms(const std::string& text);
  void UpdateAttachedShaderVariant(int variant);
  void UpdateAttachedTimepointID(std::uint32_t frame);
  // 1354 int16 samples (n = 2708 bytes) from the audio capture and their
  // capture time; the mean level is sent even while muted, the samples
  // then as zeros.
  virtual void UpdateAudioBuffer(const std::int16_t* samples, std::uint32_t byteCount, double time);
  void UpdateAutoBrightness(const bool& on);
  void UpdateAvatarEmotion(std::uint8_t emotion);
  void UpdateBoxDecorations(const std::vector<DecoratorToolManager::Box>& boxes);
  void UpdateChairCount(std::uint8_t count);
  void UpdateColorMatrix(const glm::ivec4& ids);
  void UpdateColorPalette(int index);
  void UpdateConferenceTableID(std::uint8_t id);
  void UpdateConfetti(const std::pair<double, bool>& confetti);
  void UpdateCountingPointColorMap(const std::map<int, int>& counts);
  void UpdateCountingPointUniqueID(int id);
  void UpdateCountingPoints(const std::vector<CountingPointManager::ColorPoint>& points);
  void UpdateCutMeshes(bool cut);
  void UpdateCutplaneAngleOffset(float offset);
  // The caller's list is resized to exactly 10 planes before it is sent.
  void UpdateCutplanes(std::vector<glm::vec4>& planes);
  // For callers that keep their own list: a copy is resized and sent.
  void UpdateCutplanes(const std::vector<glm::vec4>& planes);
  void UpdateDrawingPoints(const DrawingManager::DrawingNode& node);
  void UpdateDroneCameraTransform(const glm::mat4& matrix);
  void UpdateFrameHz(std::uint8_t index);
  void UpdateHandleTransforms(const glm::mat4& first, const glm::mat4& second);
  void UpdateHardwareType(std::uint8_t type);
  void UpdateHeadTransform(const glm::mat4& head);
  void UpdateIsAttachedMoviePlaying(bool playing);
  void UpdateIsMirrorModeEnabled(bool enabled);
  void UpdateIsMoviePlaying(bool playing);
  // Nothing before the server has given a slot.
  void UpdateIsMuted();
  void UpdateIsPassthroughModeEnabled(bool enabled);
  void UpdateIsRayCasterSaved(bool saved);
  void UpdateIsRoomOn(bool on);
  void UpdateLabels(const std::vector<LabelManager::PlacedLabelInfo>& labels);
  void UpdateLeftRadialSelection(std::uint8_t section);
  void UpdateLengthMeasurements(const std::vector<std::vector<MeasuringToolManager::Anchor>>& lengths);
  void UpdateMVDAxisIndex(const glm::ivec4& axes);
  void UpdateMVDSource(unsigned char source);
  void UpdateMVDTransform(const glm::mat4& transform);
  void UpdateMaskTexelByID(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& texels);
  void UpdateMenuPanelVisibility(std::uint32_t mask);
  void UpdateMeshCutDistance(float distance);
  void UpdateMeshTransform(const glm::mat4& matrix);
  // An identity removes the surface's local entry and is still sent.
  void UpdateMeshTransforms(const std::string& name, const glm::mat4& matrix);
  // A 64-character digest or empty; a longer text keeps its first 64.
  void UpdateMultiTrackingHash(const std::string& hash);
  void UpdateMultiTrackingSeries(const std::map<int, OnionTrackingManager::OnionPointSeries>& series);
  void UpdateNarrationMenuState(std::uint16_t value);
  void UpdateNarrationMenuTransform(const glm::mat4& matrix);
  void UpdateNarrationState(std::uint8_t state);
  void UpdateNarrationViewerLookDirection(const glm::vec3& direction);
  void UpdateNarrationViewerPosition(const glm::vec3& position);
  void UpdateNewAttachedColorPalette(const std::string& name);
  void UpdateNewColorPalette(const std::string& name);
  void UpdateOpenedProject(const std::string& name);
  void UpdatePartyMode(double value);
  void UpdateProjectTransform(const glm::mat4& matrix);
  // The region box, its locked flag and its overlapping-masks flag.
  void UpdateROI(std::pair<glm::vec3, glm::vec3> box, bool locked, bool overlap);
  void UpdateRasterPalette(const Raster& raster);
  void UpdateRayCasterTransform(const glm::mat4& transform);
  void UpdateRightRadialSelection(std::uint8_t section);
  void UpdateRoiMask(const MaskStroke& stroke);
  void UpdateRoomBrightnessValue(const float& value);
  // Local only: nothing is sent.
  void UpdateRotationCount(int count);
  void UpdateRotationDirection(const glm::vec3& direction);
  void UpdateRotationPoint(const glm::vec3& point);
  void UpdateSelectedMesh(const std::string& name);
  void UpdateShaderRenderID(int id);
  void UpdateShaderUniforms(const std::string& text);
  void UpdateShaderVariant(int variant);
  void UpdateShouldClearWhiteboard(bool clear);
  void UpdateShowHideMasks(int flags);
  void UpdateSkyboxID(int id);
  void UpdateSpinData(bool spinning);
  // The picture goes over TCP: size, 700, the name, the image's byte count
  // and bytes; an invalid handle sends an empty image.
  void UpdateSupplementalImage(const std::string& name, const VF::FileHandle& image);
  void UpdateSurfaceGlobalOpacity(float opacity);
  void UpdateSurfaceTagOpacities(const std::map<std::string, float>& opacities);
  void UpdateTimepointID(std::uint32_t frame);
  void UpdateToolNames(const std::string& first, const std::string& second);
  void UpdateTransferFunctionColors(const std::vector<std::pair<float, glm::vec3>>& points);
  void UpdateTransferFunctionOpacity(const std::vector<std::pair<float, float>>& points);
  void UpdateUseHighestTagOpacity(bool highest);
  void UpdateUserAffiliation(const std::string& affiliation);
  void UpdateUserAvatarInfo(const std::string& url, std::uint8_t version, bool asUserZero);
  void UpdateUserColor(int argb);
  void UpdateUserGeometry(const std::string& text);
  void UpdateUserName(const std::string& name);
  void UpdateWhiteboardStrokes(const WhiteboardStroke& stroke);

  // ---- Test-only call records ------------------------------------------------
  // "Init", "Connect(<code>,<a.b.c.d>,no password)", "Disconnect", "Deinit".
  const std::vector<std::string>& GetSessionCalls() const { return m_sessionCalls.Entries(); }
  // The server of the last Connect; empty once disconnected.
  const ServerInfo& GetConnectedServer() const { return m_serverInfo; }
  // Puts the client into a state, a slot and a slot mask without a network.
  void SetState(int state) { m_state.store(state); }
  void SetUserId(int id) { m_userId.store(id); }
  void SetClientSlots(std::uint32_t slots) { m_clientSlots.store(slots); }
  struct ProjectNameUpdate {
    bool attached = false;
    std::string name;
  };
  const std::vector<ProjectNameUpdate>& GetSentProjectNames() const { return m_sentProjectNames.Entries(); }
  // The annotation items as sent: uint32 state type, then the payload.
  const std::vector<std::string>& GetSentUpdateItems() const { return m_sentUpdateItems.Entries(); }
  void ClearSentUpdateItems() { m_sentUpdateItems.Clear(); }
  struct SentItem {
    std::string writer;  // "UpdateShaderRenderID"
    std::string value;   // JSON: 2, [0,6,0,0], "name", [[x,y,z,w],...]
  };
  const std::vector<SentItem>& GetSentItems() const { return m_sentItems.Entries(); }
  void ClearSentItems() { m_sentItems.Clear(); }
  const Raster& GetSentRasterPalette() const { return m_sentRasterPalette; }
  const std::vector<std::string>& GetSentShaderUniforms() const { return m_sentShaderUniforms.Entries(); }
  const std::vector<std::string>& GetSentAttachedShaderUniforms() const {
    return m_sentAttachedShaderUniforms.Entries();
  }
  const std::vector<std::string>& GetSentUserGeometry() const { return m_sentUserGeometry.Entries(); }
  using StrokeRecord = std::array<std::uint8_t, 84>;
  const std::vector<StrokeRecord>& GetSentMaskStrokes() const { return m_sentMaskStrokes.Entries(); }
  struct SupplementalImage {
    std::string name;
    std::string bytes;
  };
  const std::vector<SupplementalImage>& GetSentSupplementalImages() const { return m_sentImages.Entries(); }
  struct RoiUpdate {
    std::pair<glm::vec3, glm::vec3> box;
    bool first = false;
    bool second = false;
  };
  const std::vector<RoiUpdate>& GetSentRois() const { return m_sentRois.Entries(); }
  // JSON forms of the values in the records.
  static std::string NumberText(float value);
  static std::string IdsText(const glm::ivec4& ids);
  static std::string QuotedText(const std::string& text);
  static std::string MatrixText(const glm::mat4& matrix);
  static std::string BoolText(bool value) { return value ? "true" : "false"; }
  // [width,height,depth,data type]
  static std::string RasterText(const Raster& raster);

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

 private:
  friend class MultiplayerClientProbe;

  enum class Guard { None, A, B };
  enum class Local { None, L, R };
  enum class Send { Item, Group };
  // What one item method writes: its state type, whether the item carries
  // the user id, the local rule and which user's entry that write takes.
  struct ItemRule {
    StateType type;
    bool withUser;
    Local local;
    Guard guard;
    Send send = Send::Item;
    bool ownEntry = false;
  };
  // The item being built: state-type id, user id (when it has one), payload.
  class ItemBytes {
   public:
    explicit ItemBytes(std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    template <typename T>
    void Put(const T& value) {
      const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
      m_bytes.insert(m_bytes.end(), raw, raw + sizeof(T));
    }
    void PutText(const std::string& text);
    void PutRaw(const void* data, std::size_t size);

   private:
    std::vector<std::uint8_t>& m_bytes;
  };

  // The family's steps: guard, local write, then the item sent.
  template <class Payload>
  void WriteItem(const ItemRule& rule, Payload payload);
  bool Blocked(Guard guard) const;
  bool WritesLocally(Local local) const;
  bool NarrationPlays() const;
  // The entry a local write of a per-user type takes: user 0, or the own
  // entry (the user id, or 0 without one).
  int LocalEntry(bool ownEntry) const;
  // Applies m_item through its processor to the world state, as user
  // `entry` for a per-user type.
  void ApplyLocally(bool withUser, int entry);
  // Sends m_item: into the pending datagram, or as a group when asked or
  // when it does not fit one datagram.
  void SendItem(Send send);
  void SendGroup(const std::uint8_t* item, std::size_t size);

  void CheckUpdatePacketSize(std::size_t n);
  void PushUpdatePacket(VF::FileHandle pending);
  void StartPendingPacket();
  VF::FileHandle CreateUpdatePacket(StateType type);
  UDPPacketHeader NewUDPPacketHeader(PacketType type, bool reuseSequence = false);
  static TCPPacketHeader NewTCPPacketHeader(std::uint64_t size) { return TCPPacketHeader{size}; }
  // Starts a datagram over `buffer`, stamped with our wall clock.
  VF::FileHandle StartDatagram(std::vector<std::uint8_t>& buffer, const UDPPacketHeader& header);
  Network::Packet ToServer(const std::uint8_t* bytes, std::size_t size) const;
  void WriteRecordingEntry(const std::uint8_t* bytes, std::size_t size);
  // Writes the closed and pending datagrams' entries now, in order.
  void FlushRecording();
  void SendKeepAlive();

  void ProcessUDPPacket(const Network::Packet& packet);
  void ProcessDiscoveryReply(const Network::Packet& packet, const VF::FileHandle& stream);
  void Acknowledge(const UDPPacketHeader& header);
  // Reception of the server's states, relayed items and TCP messages
  // belongs to the state reception; until then they change nothing here.
  void ProcessServerState(const Network::Packet& packet, const UDPPacketHeader& header);
  void ProcessRelayedUpdate(const Network::Packet& packet, const UDPPacketHeader& header);
  void ProcessTCPPacket(const Network::Packet& packet);
  // A server's state as the client holds it: the global block and the
  // state buffer in the serialised form that patches are made against.
  struct HeldState {
    std::vector<std::uint8_t> global;
    std::vector<std::uint8_t> buffer;
  };
  // Reads the state message at `at` of `message` (base, the two blocks) and
  // applies it. False when it was refused: its acknowledgement is undone.
  bool ApplyServerState(const std::uint8_t* message, std::size_t size, std::size_t at, std::uint32_t number,
                        const std::string& sender);
  // The confirmed state becomes `next`, and the Core's world state its copy.
  bool Confirm(HeldState next, std::uint32_t number, bool patched, const std::string& sender);
  void UndoAcknowledgement();
  void ResetReception();
  // The server gave this client slot `id`: its TCP connection goes to the
  // slot's port.
  void AssignUserId(int id);
  void SendIdentity();
  void ReplaySentStore();
  void ResetConnectionData();
  bool LostServer();

  void Sent(const char* writer, std::string value) { m_sentItems.Add({writer, std::move(value)}); }
  void RecordUpdateItem() {
    m_sentUpdateItems.Add(std::string(reinterpret_cast<const char*>(m_item.data()), m_item.size()));
  }

  // In the order of the fields a participant keeps.
  bool m_isNarrationPlaying = false;
  double m_clock = 0.0;
  std::map<std::uint32_t, ServerInfo> m_discovered;
  bool m_firstPacketOfFrame = false;
  std::shared_ptr<Network::UDPPacketManager> m_udp;
  std::shared_ptr<Network::TCPPacketManager> m_tcp;
  std::atomic<int> m_state{Idle};
  // Monotonic milliseconds of the last datagram from the server.
  std::int64_t m_lastHeard = 0;
  std::int32_t m_sequence = 0;
  std::uint32_t m_highestReceived = 0;
  std::deque<std::uint32_t> m_receivedSequences;
  StateSync::WorldState* m_worldState = nullptr;
  VF::FileHandle m_recording;
  std::atomic<int> m_userId{-1};
  std::atomic<std::uint32_t> m_clientSlots{0};
  std::vector<std::uint8_t> m_updateBuffer;
  std::deque<Network::Packet> m_outQueue;
  std::deque<Network::Packet> m_sentStore;
  ServerInfo m_serverInfo;
  VF::FileHandle m_pending;
  std::uint32_t m_lastAppliedState = 0;
  std::set<std::string> m_recordedProjects;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  std::atomic<bool> m_isMuted{false};
  std::atomic<bool> m_showTCPWarning{false};
  // The reception of the server's states, in the frame thread only.
  HeldState m_confirmed;
  std::deque<std::pair<std::uint32_t, HeldState>> m_snapshots;
  std::uint32_t m_highestBeforeDatagram = 0;
  // A state was applied earlier in this frame: its strokes are carried
  // into the next one applied.
  bool m_stateAppliedThisFrame = false;
  ServerStateJoiner m_stateFragments{k_maxJoinedMessage, k_keptDatagrams};
  FragmentJoiner m_relayedFragments{true, k_maxJoinedMessage};
  TCPMessageJoiner m_tcpMessages{"the joined server's TCP connection"};
  std::vector<std::uint8_t> m_joinBuffer;

  const NarrationPlayer* m_narrationPlayer = nullptr;
  Clocks m_clocks;
  RefusalLog m_refusals;
  // The item being built, reused so that items cost no allocation.
  std::vector<std::uint8_t> m_item;
  std::vector<std::uint8_t> m_groupScratch;
  bool m_warnedBeforeInit = false;

  BoundedRecord<SentItem> m_sentItems;
  // Items carry whole annotation lists: only the newest are kept.
  BoundedRecord<std::string> m_sentUpdateItems{256};
  Raster m_sentRasterPalette;
  BoundedRecord<StrokeRecord> m_sentMaskStrokes;
  BoundedRecord<RoiUpdate> m_sentRois;
  // Pictures are large: only the newest few.
  BoundedRecord<SupplementalImage> m_sentImages{8};
  BoundedRecord<std::string> m_sentShaderUniforms;
  BoundedRecord<std::string> m_sentAttachedShaderUniforms;
  BoundedRecord<std::string> m_sentUserGeometry{64};
  BoundedRecord<ProjectNameUpdate> m_sentProjectNames;
  BoundedRecord<std::string> m_sessionCalls;
};

// Every item method in every client state, with and without a narration
// playing, against the method table written out on its own
// (scripts/items_model.py, with the world-state model for the local
// writes): the datagrams (or recording entries) each call leaves, decoded
// by the wire format's reader, and the world state it leaves, byte for
// byte. The edge cases (short and long cut-plane lists, the identity mesh
// transform, avatar info as user 0, the muted flag without a slot, long
// tracking hashes) are rows of the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../statesync/worldstatemodel.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using Client = MultiplayerClient;
using Stream = VF::FileHandle;
using IntMap = std::map<int, int>;
using Texels = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
using SeriesMap = std::map<int, OnionTrackingManager::OnionPointSeries>;
using OpacityMap = std::map<std::string, float>;
using ColorCurve = std::vector<std::pair<float, glm::vec3>>;
using OpacityCurve = std::vector<std::pair<float, float>>;
using Call = std::function<void(Client&, const Stream&, const std::string&)>;

// Whether the row's narration plays: a guarded call leaves everything,
// the caller's list included, as it was.
bool g_narration = false;

template <typename T>
T Take(const Stream& stream) {
  T value{};
  VFSerialisation::Read(stream, value);
  return value;
}

// Calls with the arguments read from the row's bytes, in the encodings of
// their state types.
#define CALL(Method, Type) \
  {#Method, [](Client& c, const Stream& s, const std::string&) { c.Method(Take<Type>(s)); }}

const std::map<std::string, Call>& Calls() {
  using Mat = glm::mat4;
  static const std::map<std::string, Call> calls = {
      CALL(UpdateAngleMeasurements, std::vector<MeasuringToolManager::AngleAnchor>),
      CALL(UpdateAreLeftRadialMenusOpen, bool),
      CALL(UpdateAreRightRadialMenusOpen, bool),
      CALL(UpdateArrowDecorations, std::vector<DecoratorToolManager::Arrow>),
      CALL(UpdateAttachedColorMatrix, glm::ivec4),
      CALL(UpdateAttachedColorPalette, std::int32_t),
      CALL(UpdateAttachedFrameHz, std::uint8_t),
      CALL(UpdateAttachedMeshTransform, Mat),
      CALL(UpdateAttachedProject, std::string),
      CALL(UpdateAttachedProjectTransform, Mat),
      CALL(UpdateAttachedRasterPalette, Raster),
      CALL(UpdateAttachedShaderRenderID, std::int32_t),
      CALL(UpdateAttachedShaderUniforms, std::string),
      CALL(UpdateAttachedShaderVariant, std::int32_t),
      CALL(UpdateAttachedTimepointID, std::uint32_t),
      CALL(UpdateAutoBrightness, bool),
      CALL(UpdateAvatarEmotion, std::uint8_t),
      CALL(UpdateBoxDecorations, std::vector<DecoratorToolManager::Box>),
      CALL(UpdateChairCount, std::uint8_t),
      CALL(UpdateColorMatrix, glm::ivec4),
      CALL(UpdateColorPalette, std::int32_t),
      CALL(UpdateConferenceTableID, std::uint8_t),
      CALL(UpdateCountingPointColorMap, IntMap),
      CALL(UpdateCountingPointUniqueID, std::int32_t),
      CALL(UpdateCountingPoints, std::vector<CountingPointManager::ColorPoint>),
      CALL(UpdateCutMeshes, bool),
      CALL(UpdateCutplaneAngleOffset, float),
      CALL(UpdateDrawingPoints, DrawingManager::DrawingNode),
      CALL(UpdateDroneCameraTransform, Mat),
      CALL(UpdateFrameHz, std::uint8_t),
      CALL(UpdateHardwareType, std::uint8_t),
      CALL(UpdateHeadTransform, Mat),
      CALL(UpdateIsAttachedMoviePlaying, bool),
      CALL(UpdateIsMirrorModeEnabled, bool),
      CALL(UpdateIsMoviePlaying, bool),
      CALL(UpdateIsPassthroughModeEnabled, bool),
      CALL(UpdateIsRayCasterSaved, bool),
      CALL(UpdateIsRoomOn, bool),
      CALL(UpdateLabels, std::vector<LabelManager::PlacedLabelInfo>),
      CALL(UpdateLeftRadialSelection, std::uint8_t),
      CALL(UpdateLengthMeasurements, std::vector<std::vector<MeasuringToolManager::Anchor>>),
      CALL(UpdateMVDAxisIndex, glm::ivec4),
      CALL(UpdateMVDSource, std::uint8_t),
      CALL(UpdateMVDTransform, Mat),
      CALL(UpdateMaskTexelByID, Texels),
      CALL(UpdateMenuPanelVisibility, std::uint32_t),
      CALL(UpdateMeshCutDistance, float),
      CALL(UpdateMeshTransform, Mat),
      CALL(UpdateMultiTrackingSeries, SeriesMap),
      CALL(UpdateNarrationMenuState, std::uint16_t),
      CALL(UpdateNarrationMenuTransform, Mat),
      CALL(UpdateNarrationState, std::uint8_t),
      CALL(UpdateNarrationViewerLookDirection, glm::vec3),
      CALL(UpdateNarrationViewerPosition, glm::vec3),
      CALL(UpdateNewAttachedColorPalette, std::string),
      CALL(UpdateNewColorPalette, std::string),
      CALL(UpdateOpenedProject, std::string),
      CALL(UpdatePartyMode, double),
      CALL(UpdateProjectTransform, Mat),
      CALL(UpdateRasterPalette, Raster),
      CALL(UpdateRayCasterTransform, Mat),
      CALL(UpdateRightRadialSelection, std::uint8_t),
      CALL(UpdateRoiMask, MaskStroke),
      CALL(UpdateRoomBrightnessValue, float),
      CALL(UpdateRotationCount, std::int32_t),
      CALL(UpdateRotationDirection, glm::vec3),
      CALL(UpdateRotationPoint, glm::vec3),
      CALL(UpdateSelectedMesh, std::string),
      CALL(UpdateShaderRenderID, std::int32_t),
      CALL(UpdateShaderUniforms, std::string),
      CALL(UpdateShaderVariant, std::int32_t),
      CALL(UpdateShouldClearWhiteboard, bool),
      CALL(UpdateShowHideMasks, std::int32_t),
      CALL(UpdateSkyboxID, std::int32_t),
      CALL(UpdateSpinData, bool),
      CALL(UpdateSurfaceGlobalOpacity, float),
      CALL(UpdateSurfaceTagOpacities, OpacityMap),
      CALL(UpdateTimepointID, std::uint32_t),
      CALL(UpdateTransferFunctionColors, ColorCurve),
      CALL(UpdateTransferFunctionOpacity, OpacityCurve),
      CALL(UpdateUseHighestTagOpacity, bool),
      CALL(UpdateUserAffiliation, std::string),
      CALL(UpdateUserColor, std::int32_t),
      CALL(UpdateUserGeometry, std::string),
      CALL(UpdateUserName, std::string),
      CALL(UpdateWhiteboardStrokes, WhiteboardStroke),
      {"UpdateAreMenusOpen",
       [](Client& c, const Stream& s, const std::string&) {
         const auto mask = Take<std::uint32_t>(s);
         c.UpdateAreMenusOpen(mask, Take<bool>(s));
       }},
      {"UpdateConfetti",
       [](Client& c, const Stream& s, const std::string&) {
         const auto time = Take<double>(s);
         c.UpdateConfetti({time, Take<bool>(s)});
       }},
      {"UpdateCutplanes",
       [](Client& c, const Stream& s, const std::string&) {
         std::vector<glm::vec4> planes = Take<std::vector<glm::vec4>>(s);
         const std::size_t before = planes.size();
         c.UpdateCutplanes(planes);
         // The caller's own list leaves with exactly 10 planes, whatever it held.
         EXPECT_EQ(planes.size(), g_narration ? before : 10u) << "from " << before;
       }},
      {"UpdateHandleTransforms",
       [](Client& c, const Stream& s, const std::string&) {
         const auto first = Take<glm::mat4>(s);
         c.UpdateHandleTransforms(first, Take<glm::mat4>(s));
       }},
      {"UpdateIsMuted",
       [](Client& c, const Stream& s, const std::string&) {
         c.SetIsMuted(Take<bool>(s));
         c.UpdateIsMuted();
       }},
      {"UpdateMeshTransforms",
       [](Client& c, const Stream& s, const std::string&) {
         const auto name = Take<std::string>(s);
         c.UpdateMeshTransforms(name, Take<glm::mat4>(s));
       }},
      {"UpdateMultiTrackingHash", [](Client& c, const Stream&, const std::string& args) { c.UpdateMultiTrackingHash(args); }},
      {"UpdateROI",
       [](Client& c, const Stream& s, const std::string&) {
         const auto low = Take<glm::vec3>(s);
         const auto high = Take<glm::vec3>(s);
         const bool locked = Take<bool>(s);
         c.UpdateROI({low, high}, locked, Take<bool>(s));
       }},
      {"UpdateToolNames",
       [](Client& c, const Stream& s, const std::string&) {
         const auto first = Take<std::string>(s);
         c.UpdateToolNames(first, Take<std::string>(s));
       }},
      {"UpdateUserAvatarInfo",
       [](Client& c, const Stream& s, const std::string&) {
         const auto url = Take<std::string>(s);
         const auto version = Take<std::uint8_t>(s);
         c.UpdateUserAvatarInfo(url, version, Take<bool>(s));
       }},
  };
  return calls;
}

#undef CALL

Json::Value Ask(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("items_model.py", command, request);
}

std::string Hex(const std::string& bytes) { return TestSupport::LowerHex(bytes); }

TEST(MultiplayerClientItems, EveryMethodInEveryStateSendsAndWritesWhatTheTableSays) {
  StateProcessorRegister();
  Json::Value request(Json::objectValue);
  request["seed"] = 11;
  const Json::Value rows = Ask("rows", request)["rows"];
  ASSERT_GT(rows.size(), 500u);

  StateSync::WorldState world;
  Client client(&world);
  Json::Value seen(Json::arrayValue);
  for (const Json::Value& row : rows) {
    const std::string method = row["method"].asString();
    const auto call = Calls().find(method);
    ASSERT_NE(call, Calls().end()) << method << " has no call in this test";
    world.Reset();
    world.SetReceivedUpdate(false);
    const auto state = static_cast<Client::State>(row["state"].asInt());
    auto* memory = new VF::MemoryFileAppenable();
    const VF::FileHandle recording(memory, VF::Path());
    if (state == Client::Recording) client.Record(recording);
    MultiplayerClientProbe::Put(client, state, row["userId"].asInt());
    g_narration = row["narration"].asBool();
    client.SetIsNarrationPlaying(g_narration);

    const std::string args = TestSupport::HexToBytes(row["args"].asString());
    const VF::FileHandle stream(std::make_shared<VF::MemoryFileNoCopy>(args.data(), args.size()), VF::Path());
    call->second(client, stream, args);

    Json::Value one(Json::objectValue);
    one["datagrams"] = Json::Value(Json::arrayValue);
    for (const std::string& datagram : MultiplayerClientProbe::Queued(client)) one["datagrams"].append(Hex(datagram));
    one["recording"] = Hex(std::string(memory->GetPointerConst(), memory->GetSize()));
    one["block"] = Hex(WorldStateModel::GlobalBytes(world));
    one["sections"] = Json::Value(Json::arrayValue);
    for (int s = 0; s < StateSync::StateBuffer::k_sectionCount; ++s)
      one["sections"].append(Hex(world.GetStateBuffer().Bytes(s).value_or("")));
    seen.append(one);
    // A local write is the client's own change: the scene need not take it
    // back from the world state.
    EXPECT_FALSE(world.GetReceivedUpdate()) << method << " in state " << state;
  }
  request = Json::Value(Json::objectValue);
  request["rows"] = rows;
  request["seen"] = seen;
  const Json::Value failures = Ask("check", request)["failures"];
  for (const Json::Value& failure : failures) ADD_FAILURE() << failure.asString();
}

}  // namespace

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
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../statesync/stateprocessormodel.h"
#include "../statesync/worldstatemodel.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/stateprocessors.h"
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

// The bytes are consumed as they are read, so a row with several arguments is decoded by calling
// this once per argument, in the order the row wrote them. The value-initialised local gives plain
// types such as bool and float a defined zero before the read.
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

// The lookup from a row's method name to code that decodes the row's bytes and makes the call. The
// first test stops at a row whose method has no entry here, so a method added to the table needs a
// line here too. The map is built on first use and then shared by reference.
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
         // The first argument gets its own statement because C++ leaves the evaluation order of
         // function arguments open: with two reads inside one call, the bool could be taken from
         // the mask's bytes. The other entries with several arguments are split up for the same
         // reason.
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
         // The size is noted before the call because the method changes the list it is given. A
         // row with 3 planes must leave 10 here while no narration plays, and 3 while one does.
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
         // The update itself has no parameter, so the row's flag has to reach the client through
         // the setter first; in the other order the update would run with the flag of an earlier
         // row.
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

// The script is named in this one place for the commands "rows" and "check"; the other two tests
// call item_stream.py directly.
Json::Value Ask(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("items_model.py", command, request);
}

std::string Hex(const std::string& bytes) { return TestSupport::LowerHex(bytes); }

// The rows are run one after another on a single client, and what each left behind is gathered in
// hex. The script is asked only twice, once for the rows and once to judge all results together,
// rather than once per row.
TEST(MultiplayerClientItems, EveryMethodInEveryStateSendsAndWritesWhatTheTableSays) {
  StateProcessorRegister();
  Json::Value request(Json::objectValue);
  request["seed"] = 11;
  const Json::Value rows = Ask("rows", request)["rows"];
  // An empty or much shortened table would let the loop below pass without testing anything, so
  // the row count has a lower bound.
  ASSERT_GT(rows.size(), 500u);

  StateSync::WorldState world;
  Client client(&world);
  Json::Value seen(Json::arrayValue);
  for (const Json::Value& row : rows) {
    const std::string method = row["method"].asString();
    const auto call = Calls().find(method);
    ASSERT_NE(call, Calls().end()) << method << " has no call in this test";
    // The client holds a pointer to this world, so the world is emptied in place for each row
    // rather than replaced. The received flag is cleared after the reset, so that a true value at
    // the end of the row can only come from what ran in between.
    world.Reset();
    world.SetReceivedUpdate(false);
    const auto state = static_cast<Client::State>(row["state"].asInt());
    // The raw pointer is kept beside the handle because the recorded bytes are read through it
    // after the call.
    auto* memory = new VF::MemoryFileAppenable();
    const VF::FileHandle recording(memory, VF::Path());
    if (state == Client::Recording) client.Record(recording);
    // The row's state and user id are put in place after Record, so the call runs under the row's
    // values whatever Record itself set.
    MultiplayerClientProbe::Put(client, state, row["userId"].asInt());
    // The flag goes to two places: the client, whose guards are being tested, and the global,
    // which the cut-plane entry reads to know which list size to expect. The two must agree.
    g_narration = row["narration"].asBool();
    client.SetIsNarrationPlaying(g_narration);

    // The decoded bytes have a name of their own because the memory file is given only a pointer
    // and a size; they have to outlive the call that reads from the stream.
    const std::string args = TestSupport::HexToBytes(row["args"].asString());
    const VF::FileHandle stream(std::make_shared<VF::MemoryFileNoCopy>(args.data(), args.size()), VF::Path());
    call->second(client, stream, args);

    Json::Value one(Json::objectValue);
    one["datagrams"] = Json::Value(Json::arrayValue);
    for (const std::string& datagram : MultiplayerClientProbe::Queued(client)) one["datagrams"].append(Hex(datagram));
    // Only a row in the Recording state hands its file to the client, so for the other states this
    // is an empty string.
    one["recording"] = Hex(std::string(memory->GetPointerConst(), memory->GetSize()));
    one["block"] = Hex(WorldStateModel::GlobalBytes(world));
    one["sections"] = Json::Value(Json::arrayValue);
    // A section without bytes is sent as an empty string rather than skipped, so the place in the
    // array stays equal to the section number.
    for (int s = 0; s < StateSync::StateBuffer::k_sectionCount; ++s)
      one["sections"].append(Hex(world.GetStateBuffer().Bytes(s).value_or("")));
    // One entry is added per row, in row order, so that entry n of the results belongs to row n
    // when both lists go back to the script.
    seen.append(one);
    // A local write is the client's own change: the scene need not take it
    // back from the world state.
    EXPECT_FALSE(world.GetReceivedUpdate()) << method << " in state " << state;
  }
  request = Json::Value(Json::objectValue);
  request["rows"] = rows;
  request["seen"] = seen;
  const Json::Value failures = Ask("check", request)["failures"];
  // These failures do not end the test, so one run reports every row the script objects to.
  for (const Json::Value& failure : failures) ADD_FAILURE() << failure.asString();
}

// What the server's processors make of one item stream, as the server
// applies a message: each item's type and the position after it, until the
// end, an unknown type or an item cut short.
struct Applied {
  std::uint32_t type = 0;
  // An offset from the start of the stream, not a length: items of 10 and 15 bytes give 10 and
  // then 25.
  std::uint64_t end = 0;
};
// The cut flag is set only when a read throws. Reaching the end and meeting an unknown type both
// leave it false, and so does an empty stream, which returns no items. The world keeps what the
// items before the stop wrote.
std::vector<Applied> ApplyAsTheServer(StateSync::WorldState& world, const std::string& stream, bool& cut) {
  const VF::FileHandle file(std::make_shared<VF::MemoryFileNoCopy>(stream.data(), stream.size()), VF::Path());
  std::vector<Applied> applied;
  cut = false;
  try {
    while (file.Tell() < stream.size()) {
      const auto result = StateProcessorRegister::ProcessState(&world, file, false, 3);
      if (result.outcome == StateProcessorRegister::Outcome::UnknownType) break;
      // An item is listed only once its processor has returned, so one that runs out of bytes
      // halfway is not counted and the last position is the end of the last whole item.
      applied.push_back({result.type, file.Tell()});
    }
  } catch (const std::exception&) {
    cut = true;
  }
  return applied;
}

// The client's datagrams for one call of every method that sends (as a
// joined client in slot 3), and the voice it sends every frame.
std::vector<std::string> EveryMethodsDatagrams(Client& client, int seed) {
  // The rows come from the same table as in the first test, cut down to those for a connected
  // client with no narration playing. The world behind the client is not reset between calls, so
  // later calls see what earlier ones wrote.
  Json::Value request(Json::objectValue);
  request["seed"] = seed;
  std::vector<std::string> datagrams;
  const Json::Value rows = Ask("rows", request)["rows"];
  for (const Json::Value& row : rows) {
    if (row["state"].asInt() != Client::Connected || row["narration"].asBool()) continue;
    MultiplayerClientProbe::Put(client, Client::Connected, row["userId"].asInt());
    g_narration = false;
    client.SetIsNarrationPlaying(false);
    const std::string args = TestSupport::HexToBytes(row["args"].asString());
    const VF::FileHandle stream(std::make_shared<VF::MemoryFileNoCopy>(args.data(), args.size()), VF::Path());
    Calls().at(row["method"].asString())(client, stream, args);
    for (const std::string& datagram : MultiplayerClientProbe::Queued(client)) datagrams.push_back(datagram);
  }
  // The loop leaves the client with the user id of the last row, so slot 3 is set again before the
  // voice is sent.
  MultiplayerClientProbe::Put(client, Client::Connected, 3);
  std::mt19937 random(7);
  // 1354 samples of two bytes are the 2708 bytes passed to the call below, so the two numbers have
  // to change together. The generator has a fixed seed, which gives the same samples on every run.
  std::vector<std::int16_t> samples(1354);
  for (auto& sample : samples) sample = static_cast<std::int16_t>(random());
  client.UpdateAudioBuffer(samples.data(), 2708, 12.5);
  for (const std::string& datagram : MultiplayerClientProbe::Queued(client)) datagrams.push_back(datagram);
  return datagrams;
}

// The script turns the datagrams into item streams and a list of the items it read. The same
// streams are then run through the server's processors, and the two readings are compared item by
// item, then by the world state they end in.
TEST(MultiplayerClientItems, EveryItemSentIsReadBackWhereAndAsTheServerReadsIt) {
  StateProcessorRegister();
  StateSync::WorldState local;
  Client client(&local);
  // Four seeds, so that every list and map an item carries comes with
  // entries at least once (checked below).
  std::vector<std::string> datagrams;
  for (int seed = 29; seed < 33; ++seed) {
    for (std::string& datagram : EveryMethodsDatagrams(client, seed)) datagrams.push_back(std::move(datagram));
  }
  // The bound asks for more than 360 datagrams, over 90 for each seed on average, so that a table
  // that lost most of its rows does not pass unnoticed.
  ASSERT_GT(datagrams.size(), 4u * 90u);
  Json::Value request(Json::objectValue);
  request["datagrams"] = Json::Value(Json::arrayValue);
  for (const std::string& datagram : datagrams) request["datagrams"].append(Hex(datagram));
  const Json::Value read = TestSupport::RunScriptOracle("item_stream.py", "apply", request);
  EXPECT_EQ(read["error"].asString(), "");
  for (const Json::Value& kind : read["neverFilled"]) ADD_FAILURE() << "no item carried a " << kind.asString() << " with entries";

  // One world takes all the streams in order and is not reset between them, because the script
  // returns a single final state to compare it with.
  StateSync::WorldState server;
  server.Reset();
  std::set<std::string> types;
  // The script's items form one flat list across all streams, so this index is not restarted per
  // stream: if stream 0 holds 5 items, stream 1 begins at item 5.
  Json::Value::ArrayIndex next = 0;
  const Json::Value& items = read["items"];
  for (Json::Value::ArrayIndex s = 0; s < read["streams"].size(); ++s) {
    bool cut = false;
    const std::string stream = TestSupport::HexToBytes(read["streams"][s].asString());
    for (const Applied& one : ApplyAsTheServer(server, stream, cut)) {
      // This has to stop the test before the index is used. It catches a reader that finds too few
      // items; the comparison after the loop catches one that finds too many.
      ASSERT_LT(next, items.size()) << "the reader found fewer items than the server in stream " << s;
      const Json::Value& item = items[next++];
      EXPECT_EQ(item["stream"].asUInt(), s);
      EXPECT_EQ(item["id"].asUInt(), one.type) << "item " << next - 1 << " of stream " << s;
      EXPECT_EQ(item["end"].asUInt64(), one.end) << item["name"].asString() << " in stream " << s;
      types.insert(item["name"].asString());
    }
    EXPECT_FALSE(cut) << "the client sent an item cut short in stream " << s;
  }
  EXPECT_EQ(next, items.size()) << "the reader found more items than the server";
  EXPECT_TRUE(WorldStateModel::SameAsModel(server, read["state"]));
  // Every type but the two that no client sends in a datagram: the picture
  // goes over TCP, and the server marks silent users itself.
  std::set<std::string> missing;
  for (const StateSync::ProcessorEntry& entry : StateSync::MakeStateProcessors()) {
    // The names gathered above come from the script, so they must be spelled as in the processor
    // entries for a type to count as seen.
    if (!types.count(entry.name)) missing.insert(entry.name);
  }
  // The whole set is compared, so the test fails both when another type is no longer sent and when
  // one of these two turns up in a datagram.
  EXPECT_EQ(missing, (std::set<std::string>{"InactiveUsers", "SupplementalImage"}));
}

// A message cut anywhere: the reader stops at the item the cut falls in,
// with a reason, after exactly the items the server applies before it.
TEST(MultiplayerClientItems, AStreamCutShortIsReadUpToTheItemTheCutFallsIn) {
  StateProcessorRegister();
  StateSync::WorldState local;
  Client client(&local);
  std::string whole;
  for (const std::string& datagram : EveryMethodsDatagrams(client, 29)) {
    // Lone datagrams only: a group's fragments are not items until joined.
    if (datagram.size() < 34 || static_cast<unsigned char>(datagram[16]) != 104) continue;
    // The group size is two bytes, low byte first: 2 and 1 give 2 + 256 = 258. The casts keep a
    // byte of 128 or more from turning negative where char is signed. The size check above makes
    // sure that both bytes exist.
    const unsigned groupSize = static_cast<unsigned char>(datagram[32]) | static_cast<unsigned char>(datagram[33]) << 8;
    // A group size of 0 or 1 marks a lone datagram. Its first 34 bytes are dropped, so that the
    // items of all datagrams join into one unbroken stream.
    if (groupSize < 2) whole += datagram.substr(34);
  }
  // This must come before the cuts are chosen: with an empty stream, the size minus one would wrap
  // around and the remainder below would divide by zero.
  ASSERT_GT(whole.size(), 2000u);
  std::mt19937 random(41);
  // Seven fixed cuts cover the empty stream, the first few bytes, the loss of just the last byte,
  // and the whole stream. Random ones fill the list up to 60; the remainder keeps them below the
  // full size, so only the fixed entry tests the uncut stream.
  std::vector<std::size_t> cuts = {0, 1, 3, 4, 5, whole.size() - 1, whole.size()};
  while (cuts.size() < 60) cuts.push_back(random() % whole.size());
  Json::Value request(Json::objectValue);
  request["streams"] = Json::Value(Json::arrayValue);
  for (const std::size_t cut : cuts) request["streams"].append(Hex(whole.substr(0, cut)));
  const Json::Value read = TestSupport::RunScriptOracle("item_stream.py", "parse", request)["streams"];
  ASSERT_EQ(read.size(), cuts.size());
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    SCOPED_TRACE("cut at " + std::to_string(cuts[c]) + " of " + std::to_string(whole.size()));
    // Each cut starts from an empty world because the pieces overlap: all begin at byte 0, so a
    // shared world would take the same items again and again.
    StateSync::WorldState world;
    world.Reset();
    bool cut = false;
    const std::vector<Applied> applied = ApplyAsTheServer(world, whole.substr(0, cuts[c]), cut);
    // The cast is needed because Json::Value has several index overloads, and a std::size_t
    // matches none of them exactly.
    const Json::Value& items = read[static_cast<Json::Value::ArrayIndex>(c)]["items"];
    // Equal counts are required before the loop, which uses one index for both lists.
    ASSERT_EQ(items.size(), applied.size());
    for (std::size_t i = 0; i < applied.size(); ++i) {
      EXPECT_EQ(items[static_cast<Json::Value::ArrayIndex>(i)]["end"].asUInt64(), applied[i].end);
    }
    // The reader must give a reason exactly when the server's read was cut short. If the first two
    // items end at 10 and 25, a cut at 25 leaves two whole items and no error, while a cut at 24
    // leaves one item and needs a reason.
    EXPECT_EQ(read[static_cast<Json::Value::ArrayIndex>(c)]["error"].asString().empty(), !cut)
        << read[static_cast<Json::Value::ArrayIndex>(c)]["error"].asString();
  }
}

}  // namespace

// What the client queues for the session, as the menus call it: every item
// in one record in call order with its value as JSON text, the local
// user's bit in the menus-open mask, and the narration menu value that only
// the narrating host makes the session's at once. The expected texts are
// written out by hand.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"

namespace {

using Record = std::vector<std::pair<std::string, std::string>>;

// One row of the table: the state and slot the client is put in, the calls made on it, the record
// they must leave, and the narration menu value the world state must hold afterwards.
struct Case {
  const char* name;
  int state;
  int userId;
  std::function<void(MultiplayerClient&)> calls;
  Record expected;
  std::uint16_t worldNarrationMenuState;  // before: 11
};

// The record is reduced to pairs of writer and value, so that a single comparison covers order,
// repetition and content. An item too many fails it as well as a missing one.
Record Sent(const MultiplayerClient& client) {
  Record record;
  for (const MultiplayerClient::SentItem& item : client.GetSentItems()) record.emplace_back(item.writer, item.value);
  return record;
}

const glm::ivec4 k_none(-1);

// The states are given as numbers: 0 idle, 2 connected, 3 recording, 4 paused. Narration values
// are plain decimals, for example 2 * 256 + 7 = 519, and of all these states just recording brings
// the value into the world state at once.
std::vector<Case> Cases() {
  return {
      {"a closed project as the session hears it", 2, 3,
       [](MultiplayerClient& c) {
         c.UpdateOpenedProject("\n");
         c.UpdateAttachedProject("\n");
         c.UpdateShaderUniforms("");
         c.UpdateAttachedShaderUniforms("");
         c.UpdateShaderVariant(-1);
         c.UpdateAttachedShaderVariant(-1);
         c.UpdateShaderRenderID(-1);
         c.UpdateAttachedShaderRenderID(-1);
         c.UpdateColorMatrix(k_none);
         c.UpdateAttachedColorMatrix(k_none);
         c.UpdateColorPalette(-1);
         c.UpdateAttachedColorPalette(-1);
         c.UpdateNewColorPalette("");
         c.UpdateNewAttachedColorPalette("");
       },
       {{"UpdateOpenedProject", "\"\\u000a\""},
        {"UpdateAttachedProject", "\"\\u000a\""},
        {"UpdateShaderUniforms", "\"\""},
        {"UpdateAttachedShaderUniforms", "\"\""},
        {"UpdateShaderVariant", "-1"},
        {"UpdateAttachedShaderVariant", "-1"},
        {"UpdateShaderRenderID", "-1"},
        {"UpdateAttachedShaderRenderID", "-1"},
        {"UpdateColorMatrix", "[-1,-1,-1,-1]"},
        {"UpdateAttachedColorMatrix", "[-1,-1,-1,-1]"},
        {"UpdateColorPalette", "-1"},
        {"UpdateAttachedColorPalette", "-1"},
        {"UpdateNewColorPalette", "\"\""},
        {"UpdateNewAttachedColorPalette", "\"\""}},
       11},
      {"the narrating host's menu value is the session's at once", 3, 2,
       [](MultiplayerClient& c) { c.UpdateNarrationMenuState(2 * 256 + 7); },
       {{"UpdateNarrationMenuState", "519"}}, 519},
      {"a user's menu value waits for the session", 2, 2,
       [](MultiplayerClient& c) { c.UpdateNarrationMenuState(2 * 256 + 7); },
       {{"UpdateNarrationMenuState", "519"}}, 11},
      {"outside a session too", 0, -1, [](MultiplayerClient& c) { c.UpdateNarrationMenuState(65535); },
       {{"UpdateNarrationMenuState", "65535"}}, 11},
      {"a paused session too", 4, 2, [](MultiplayerClient& c) { c.UpdateNarrationMenuState(3); },
       {{"UpdateNarrationMenuState", "3"}}, 11},
      {"the local user's bit of the menus-open mask", 2, 3,
       [](MultiplayerClient& c) {
         // Slot 3 owns bit 3, value 8. The calls give 1 | 8 = 9, then 9 without 8 = 1, then 8 | 8
         // = 8 because the bit was already set, then 0 because there was nothing to clear. The
         // other users' bits pass through unchanged.
         c.UpdateAreMenusOpen(0x1u, true);
         c.UpdateAreMenusOpen(0x9u, false);
         c.UpdateAreMenusOpen(0x8u, true);
         c.UpdateAreMenusOpen(0x0u, false);
       },
       {{"UpdateAreMenusOpen", "9"}, {"UpdateAreMenusOpen", "1"}, {"UpdateAreMenusOpen", "8"}, {"UpdateAreMenusOpen", "0"}},
       11},
      {"the last slot's bit is the mask's top bit", 2, 31, [](MultiplayerClient& c) { c.UpdateAreMenusOpen(0x1u, true); },
       {{"UpdateAreMenusOpen", "2147483649"}}, 11},
      // The id modulo 32 as an unsigned number: -1 owns bit 31.
      {"without a slot the mask's top bit is the client's", 2, -1,
       [](MultiplayerClient& c) {
         // As an unsigned number -1 is 4294967295, and modulo 32 that is 31. So opening turns 6
         // into 0x80000006, which is 2147483654, and closing takes the same bit away and leaves 6.
         c.UpdateAreMenusOpen(0x6u, true);
         c.UpdateAreMenusOpen(0x80000006u, false);
       },
       {{"UpdateAreMenusOpen", "2147483654"}, {"UpdateAreMenusOpen", "6"}}, 11},
      {"an id past the slots wraps to bit 0", 2, 32, [](MultiplayerClient& c) { c.UpdateAreMenusOpen(0x0u, true); },
       {{"UpdateAreMenusOpen", "1"}}, 11},
      {"the menus' panel and the room's items in call order", 3, 0,
       [](MultiplayerClient& c) {
         // The matrix is written column by column, so the translation stands in the last group of
         // four and not at the end of each one.
         c.UpdateNarrationMenuTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, -0.5f)));
         // The top bit is set, so the expected 2147483649 also shows that the mask is written as
         // an unsigned number.
         c.UpdateMenuPanelVisibility(0x80000001u);
         c.UpdateSkyboxID(11);
         c.UpdateIsRoomOn(false);
         c.UpdateAutoBrightness(true);
         // Like -0.125 below, 0.75 has an exact binary form, so its text does not depend on how a
         // float is rounded.
         c.UpdateRoomBrightnessValue(0.75f);
         c.UpdateConferenceTableID(2);
         c.UpdateChairCount(255);
         c.UpdateMeshCutDistance(-0.125f);
         c.UpdateShowHideMasks(13);
       },
       {{"UpdateNarrationMenuTransform", "[[1,0,0,0],[0,1,0,0],[0,0,1,0],[1,2,-0.5,1]]"},
        {"UpdateMenuPanelVisibility", "2147483649"},
        {"UpdateSkyboxID", "11"},
        {"UpdateIsRoomOn", "false"},
        {"UpdateAutoBrightness", "true"},
        {"UpdateRoomBrightnessValue", "0.75"},
        {"UpdateConferenceTableID", "2"},
        {"UpdateChairCount", "255"},
        {"UpdateMeshCutDistance", "-0.125"},
        {"UpdateShowHideMasks", "13"}},
       11},
      {"project names fall in among the render items", 2, 1,
       [](MultiplayerClient& c) {
         // The quotation marks inside the name must be escaped in the record, or the value would
         // not be valid JSON text.
         c.UpdateOpenedProject("brain \"v2\"");
         c.UpdateShaderRenderID(2);
         c.UpdateAttachedProject("\n");
         c.UpdateIsRoomOn(true);
       },
       {{"UpdateOpenedProject", "\"brain \\\"v2\\\"\""},
        {"UpdateShaderRenderID", "2"},
        {"UpdateAttachedProject", "\"\\u000a\""},
        {"UpdateIsRoomOn", "true"}},
       11},
  };
}

// World and client are built anew for each row, so no record or mask carries over from the row
// before.
TEST(MultiplayerClientRecord, EveryItemIsQueuedInCallOrderWithItsValue) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    StateSync::WorldState world;
    world.Reset();
    // The 11 differs from every narration value the cases send (519, 65535 and 3), so a local
    // write cannot go unnoticed.
    world.SetNarrationMenuState(11);
    MultiplayerClient client(&world);
    // State and slot are set directly, without a session, and before the calls, because they
    // decide which bit the menus-open mask gets and whether a value is written locally.
    client.SetState(c.state);
    client.SetUserId(c.userId);
    c.calls(client);
    EXPECT_EQ(Sent(client), c.expected);
    EXPECT_EQ(world.GetNarrationMenuState(), c.worldNarrationMenuState);
  }
}

// The menus-open mask is stored locally only by a recording host.
TEST(MultiplayerClientRecord, TheMenusOpenMaskIsWrittenLocallyOnlyWhileRecording) {
  struct Row {
    MultiplayerClient::State state;
    int userId;
    std::uint32_t expected;
  };
  // Recording is the one state expected to change the mask: user 0 owns bit 0, so 0x4 becomes 0x5.
  // Idle with the id -1 would give 0x80000004 if it wrote.
  for (const Row& row : {Row{MultiplayerClient::Recording, 0, 0x5u}, Row{MultiplayerClient::Connected, 2, 0x4u},
                         Row{MultiplayerClient::Idle, -1, 0x4u}, Row{MultiplayerClient::Paused, 2, 0x4u}}) {
    SCOPED_TRACE(static_cast<int>(row.state));
    StateSync::WorldState world;
    world.Reset();
    world.SetAreMenusOpen(0x4u);
    MultiplayerClient client(&world);
    client.SetState(row.state);
    client.SetUserId(row.userId);
    client.UpdateAreMenusOpen(0x4u, true);
    EXPECT_EQ(world.GetAreMenusOpen(), row.expected);
  }
}

// The radial selections go into the local user's own entry where no server
// owns the world state; a client without a slot writes entry 0, as every
// other per-user item does, and never an entry outside the table.
TEST(MultiplayerClientRecord, RadialSelectionsWriteTheOwnEntryAndEntryZeroWithoutASlot) {
  // A row gives a state and a slot, and the one table entry in which the selections must then be
  // found.
  struct Row {
    const char* name;
    MultiplayerClient::State state;
    int userId;
    int entry;  // -1: no entry changes
  };
  const Row rows[] = {
      {"idle without a slot", MultiplayerClient::Idle, -1, 0},
      {"paused in slot 5", MultiplayerClient::Paused, 5, 5},
      {"recording", MultiplayerClient::Recording, 0, 0},
      {"paused in the last slot", MultiplayerClient::Paused, 31, 31},
      {"connected: the server owns it", MultiplayerClient::Connected, 5, -1},
      {"initialised: the server owns it", MultiplayerClient::Initialised, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StateSync::WorldState world;
    world.Reset();
    MultiplayerClient client(&world);
    client.SetState(row.state);
    client.SetUserId(row.userId);
    // Left and right get different numbers, so a value that landed in the other hand's table would
    // show.
    client.UpdateLeftRadialSelection(7);
    client.UpdateRightRadialSelection(9);
    // All the slots are looked at and not just the expected one, which also catches a write to a
    // wrong entry. With entry -1 no slot matches, so the whole table must still be zero.
    for (int slot = 0; slot < StateSync::WorldState::k_userSlots; ++slot) {
      EXPECT_EQ(world.GetLeftRadialMenuSelection(slot), slot == row.entry ? 7 : 0) << slot;
      EXPECT_EQ(world.GetRightRadialMenuSelection(slot), slot == row.entry ? 9 : 0) << slot;
    }
    // The items are queued in every one of these states, also where the world state is left alone;
    // queuing and local writing are decided separately.
    EXPECT_EQ(Sent(client), (Record{{"UpdateLeftRadialSelection", "7"}, {"UpdateRightRadialSelection", "9"}}));
  }
}

// The hash field holds 64 characters and a zero: a longer text keeps its
// first 64, locally and in the item's 65 bytes.
TEST(MultiplayerClientRecord, ALongTrackingHashIsCutTo64Characters) {
  std::string text;
  // The letters run through the alphabet again and again, so neighbours differ: the last character
  // kept is an 'l' and the first one dropped an 'm'. A cut one place off would change the text.
  for (int i = 0; i < 80; ++i) text += static_cast<char>('a' + i % 26);
  const std::string kept = text.substr(0, 64);
  // The four lengths are 80, 64, 5 and 0: over the limit, exactly at it, below it and empty. The
  // exact one must come through whole.
  for (const std::string& hash : {text, kept, std::string("short"), std::string()}) {
    SCOPED_TRACE(hash.size());
    const std::string expected = hash.substr(0, 64);
    StateSync::WorldState world;
    world.Reset();
    // A new client is idle: it writes the hash into the world state itself and sends no item.
    MultiplayerClient idle(&world);
    idle.UpdateMultiTrackingHash(hash);
    EXPECT_EQ(world.GetMultiTrackingHash(), expected);
    // Index 64 is the last of the field's 65 bytes. Text of full length must not run into it, or a
    // reader looking for the closing zero would go on past the field.
    EXPECT_EQ(world.GetMultiTrackingHashBytes()[64], '\0');
    EXPECT_TRUE(idle.GetSentUpdateItems().empty());

    MultiplayerClient joined(&world);
    joined.SetState(MultiplayerClient::Connected);
    joined.UpdateMultiTrackingHash(hash);
    ASSERT_EQ(joined.GetSentUpdateItems().size(), 1u);
    const std::string& item = joined.GetSentUpdateItems()[0];
    // Four bytes of type id and the 65 of the field make 69, whatever the length of the text.
    ASSERT_EQ(item.size(), 69u);
    EXPECT_EQ(item.substr(0, 4), std::string("\xfa\0\0\0", 4));  // 250, little-endian
    std::string payload = expected;
    // The rest of the field is filled with zeros: "short" is followed by 60 of them, and the empty
    // text gives 65.
    payload.resize(65, '\0');
    EXPECT_EQ(item.substr(4), payload);
  }
}

// 9 bytes: 228, the slot, the flag; nothing before a slot or where no
// item is written.
TEST(MultiplayerClientRecord, TheMutedFlagGoesWithTheSlotOnceThereIsOne) {
  // The flag alone does not decide whether an item is sent; the state and the slot do, so each row
  // gives all three.
  struct Row {
    const char* name;
    MultiplayerClient::State state;
    int userId;
    bool muted;
    std::string expected;  // empty: nothing sent
  };
  // The expected bytes are type id 228 (0xe4), the slot as four bytes with the lowest first, and
  // the flag. The length 9 has to be given, since the text would otherwise end at its first zero
  // byte. Idle and paused have a slot here and still send nothing.
  const Row rows[] = {
      {"no slot yet", MultiplayerClient::Connected, -1, true, ""},
      {"muted in slot 3", MultiplayerClient::Connected, 3, true, std::string("\xe4\0\0\0\x03\0\0\0\x01", 9)},
      {"speaking in slot 31", MultiplayerClient::Connected, 31, false, std::string("\xe4\0\0\0\x1f\0\0\0\0", 9)},
      {"recording", MultiplayerClient::Recording, 0, true, std::string("\xe4\0\0\0\0\0\0\0\x01", 9)},
      {"idle", MultiplayerClient::Idle, 3, true, ""},
      {"paused", MultiplayerClient::Paused, 3, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // This client has no world state; the item depends only on state, slot and flag.
    MultiplayerClient client;
    client.SetState(row.state);
    client.SetUserId(row.userId);
    client.SetIsMuted(row.muted);
    client.UpdateIsMuted();
    if (row.expected.empty()) {
      EXPECT_TRUE(client.GetSentUpdateItems().empty());
    } else {
      EXPECT_EQ(client.GetSentUpdateItems(), std::vector<std::string>{row.expected});
    }
  }
}

// The numbers are pinned because other tests here pass states as plain integers; a new order in
// the enum would quietly change what those tests mean.
TEST(MultiplayerClientRecord, TheStatesAndTheirActiveSet) {
  EXPECT_EQ(static_cast<int>(MultiplayerClient::Idle), 0);
  EXPECT_EQ(static_cast<int>(MultiplayerClient::Initialised), 1);
  EXPECT_EQ(static_cast<int>(MultiplayerClient::Connected), 2);
  EXPECT_EQ(static_cast<int>(MultiplayerClient::Recording), 3);
  EXPECT_EQ(static_cast<int>(MultiplayerClient::Paused), 4);
  MultiplayerClient client;
  EXPECT_EQ(client.GetState(), MultiplayerClient::Idle);
  for (int state = 0; state <= 4; ++state) {
    client.SetState(state);
    // Connected and recording are active; paused is not, although it belongs to a session.
    EXPECT_EQ(client.IsActiveState(), state == 2 || state == 3) << state;
  }
}

ServerInfo Server(const std::string& accessCode) {
  ServerInfo server;
  server.address = 0xC0A80107u;  // 192.168.1.7
  server.accessCode = accessCode;
  server.name = "lab";
  return server;
}

// Unlike a join refused for its code, this one must not touch the menus-dirty pair or the muted
// flag either. A server address of 0 means that no server is connected.
TEST(MultiplayerClientSession, AJoinBeforeInitIsRefusedWithAWarningAndChangesNothing) {
  MultiplayerClient client;
  TestSupport::LogCapture log;
  client.Connect(Server(""), "");
  EXPECT_EQ(client.GetState(), MultiplayerClient::Idle);
  EXPECT_EQ(client.GetConnectedServer().address, 0u);
  EXPECT_EQ(client.GetAreMenusDirty(), (std::pair<bool, bool>{false, false}));
  EXPECT_FALSE(client.GetIsMuted());
  EXPECT_TRUE(client.GetSessionCalls().empty());
  EXPECT_EQ(log.Count("W: The multiplayer client cannot join lab (192.168.1.7) before it is initialised."), 1u)
      << log.Text();
}

// A second Init in a running session must not throw the client back to Initialised or take its
// slot. Only after Deinit does Init start afresh.
TEST(MultiplayerClientSession, InitTwiceChangesNothingTheSecondTime) {
  MultiplayerClient client;
  client.Init();
  EXPECT_EQ(client.GetState(), MultiplayerClient::Initialised);
  EXPECT_EQ(client.GetUserId(), -1);
  client.Connect(Server(""), "");
  ASSERT_EQ(client.GetState(), MultiplayerClient::Connected);
  // Slot 4 differs from the -1 that Init sets, so a reset by the second Init would be seen.
  client.SetUserId(4);
  client.Init();
  EXPECT_EQ(client.GetState(), MultiplayerClient::Connected);
  EXPECT_EQ(client.GetUserId(), 4);
  client.Deinit();
  client.Init();
  EXPECT_EQ(client.GetState(), MultiplayerClient::Initialised);
  EXPECT_EQ(client.GetUserId(), -1);
}

// A room with an access code is joined with exactly that code; a wrong or
// missing one logs the current server's address and leaves everything but
// the menus-dirty pair and the muted flag as it was.
TEST(MultiplayerClientSession, TheAccessCodeMustMatchByteForByte) {
  struct Row {
    const char* given;
    bool joins;
  };
  // The wrong codes are one that is longer, an empty one, one that is shorter and one of the same
  // length with another last character. A comparison of just the beginning or just the length
  // would let some of them in.
  for (const Row& row : {Row{"1234", true}, Row{"12345", false}, Row{"", false}, Row{"123", false},
                         Row{"1235", false}}) {
    SCOPED_TRACE(row.given);
    MultiplayerClient client;
    client.Init();
    TestSupport::LogCapture log;
    client.Connect(Server("1234"), row.given);
    // The pair and the muted flag change whether or not the join succeeds, so they are checked
    // before the two outcomes part.
    EXPECT_EQ(client.GetAreMenusDirty(), (std::pair<bool, bool>{true, true}));
    EXPECT_TRUE(client.GetIsMuted());
    if (row.joins) {
      EXPECT_EQ(client.GetState(), MultiplayerClient::Connected);
      EXPECT_EQ(client.GetConnectedServer().address, 0xC0A80107u);
      // The number is the address 0xC0A80107 in decimal. In the refused case the log shows 0, the
      // address of the server still in place, and not that of the room asked for.
      EXPECT_TRUE(log.Has("I: 3232235783\n")) << log.Text();
    } else {
      EXPECT_EQ(client.GetState(), MultiplayerClient::Initialised);
      EXPECT_EQ(client.GetConnectedServer().address, 0u);
      EXPECT_EQ(client.GetConnectedServer().name, "");
      EXPECT_TRUE(log.Has("I: 0\n")) << log.Text();
    }
  }
  // An open room takes any code.
  MultiplayerClient open;
  open.Init();
  open.Connect(Server(""), "anything");
  EXPECT_EQ(open.GetState(), MultiplayerClient::Connected);
}

// Leaving ends in Idle and not in Initialised, so the client has to go through Init again before
// its next join.
TEST(MultiplayerClientSession, LeavingForgetsTheSlotAndUnmutes) {
  MultiplayerClient client;
  client.Init();
  client.Connect(Server(""), "");
  client.SetUserId(3);
  // Connect has already set both to true. Clearing them here means that the true pair found at the
  // end comes from Disconnect.
  client.SetAreMenusDirty({false, false});
  client.Disconnect();
  EXPECT_EQ(client.GetState(), MultiplayerClient::Idle);
  EXPECT_EQ(client.GetUserId(), -1);
  EXPECT_FALSE(client.GetIsMuted());
  EXPECT_EQ(client.GetAreMenusDirty(), (std::pair<bool, bool>{true, true}));
  EXPECT_EQ(client.GetConnectedServer().address, 0u);
}

TEST(MultiplayerClientRecord, TheProjectNamesStayReadableOnTheirOwn) {
  MultiplayerClient client;
  client.UpdateOpenedProject("brain");
  client.UpdateShaderRenderID(2);
  client.UpdateAttachedProject("\n");
  // Only the two project names are listed, in call order and with the flag that tells an opened
  // project from an attached one; the render id between them leaves no entry. The line feed stays
  // as it is here, without the JSON escaping of the record.
  const auto& names = client.GetSentProjectNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_FALSE(names[0].attached);
  EXPECT_EQ(names[0].name, "brain");
  EXPECT_TRUE(names[1].attached);
  EXPECT_EQ(names[1].name, "\n");
}

// Recording would normally write the value into the world state at once. Without a world state
// that step has to be left out, while the item, 258, is queued all the same.
TEST(MultiplayerClientRecord, AHostWithoutAWorldStateStillQueuesTheMenuValue) {
  MultiplayerClient client;
  client.SetState(3);
  client.UpdateNarrationMenuState(258);
  EXPECT_EQ(Sent(client), (Record{{"UpdateNarrationMenuState", "258"}}));
}

}  // namespace

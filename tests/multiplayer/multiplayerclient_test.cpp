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

namespace {

using Record = std::vector<std::pair<std::string, std::string>>;

struct Case {
  const char* name;
  int state;
  int userId;
  std::function<void(MultiplayerClient&)> calls;
  Record expected;
  std::uint16_t worldNarrationMenuState;  // before: 11
};

Record Sent(const MultiplayerClient& client) {
  Record record;
  for (const MultiplayerClient::SentItem& item : client.GetSentItems()) record.emplace_back(item.writer, item.value);
  return record;
}

const glm::ivec4 k_none(-1);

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
         c.UpdateAreMenusOpen(0x1u, true);
         c.UpdateAreMenusOpen(0x9u, false);
         c.UpdateAreMenusOpen(0x8u, true);
         c.UpdateAreMenusOpen(0x0u, false);
       },
       {{"UpdateAreMenusOpen", "9"}, {"UpdateAreMenusOpen", "1"}, {"UpdateAreMenusOpen", "8"}, {"UpdateAreMenusOpen", "0"}},
       11},
      {"the last slot's bit is the mask's top bit", 2, 31, [](MultiplayerClient& c) { c.UpdateAreMenusOpen(0x1u, true); },
       {{"UpdateAreMenusOpen", "2147483649"}}, 11},
      {"without a slot the mask goes as given", 2, -1,
       [](MultiplayerClient& c) {
         c.UpdateAreMenusOpen(0x6u, true);
         c.UpdateAreMenusOpen(0x6u, false);
       },
       {{"UpdateAreMenusOpen", "6"}, {"UpdateAreMenusOpen", "6"}}, 11},
      {"an id past the slots has no bit either", 2, 32, [](MultiplayerClient& c) { c.UpdateAreMenusOpen(0x0u, true); },
       {{"UpdateAreMenusOpen", "0"}}, 11},
      {"the menus' panel and the room's items in call order", 3, 0,
       [](MultiplayerClient& c) {
         c.UpdateNarrationMenuTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, -0.5f)));
         c.UpdateMenuPanelVisibility(0x80000001u);
         c.UpdateSkyboxID(11);
         c.UpdateIsRoomOn(false);
         c.UpdateAutoBrightness(true);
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

TEST(MultiplayerClientRecord, EveryItemIsQueuedInCallOrderWithItsValue) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    StateSync::WorldState world;
    world.Reset();
    world.SetNarrationMenuState(11);
    MultiplayerClient client(&world);
    client.SetState(c.state);
    client.SetUserId(c.userId);
    c.calls(client);
    EXPECT_EQ(Sent(client), c.expected);
    EXPECT_EQ(world.GetNarrationMenuState(), c.worldNarrationMenuState);
  }
}

TEST(MultiplayerClientRecord, TheProjectNamesStayReadableOnTheirOwn) {
  MultiplayerClient client;
  client.UpdateOpenedProject("brain");
  client.UpdateShaderRenderID(2);
  client.UpdateAttachedProject("\n");
  const auto& names = client.GetSentProjectNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_FALSE(names[0].attached);
  EXPECT_EQ(names[0].name, "brain");
  EXPECT_TRUE(names[1].attached);
  EXPECT_EQ(names[1].name, "\n");
}

TEST(MultiplayerClientRecord, AHostWithoutAWorldStateStillQueuesTheMenuValue) {
  MultiplayerClient client;
  client.SetState(3);
  client.UpdateNarrationMenuState(258);
  EXPECT_EQ(Sent(client), (Record{{"UpdateNarrationMenuState", "258"}}));
}

}  // namespace

#pragma once
// The multiplayer tool's hands as the catalogue makes them (radial menu,
// logic, panel) on a full Core whose client is joined as a user: slots,
// names, colours and head poses written into the world state through its
// codec, a supplemental library written by the library's Python oracle
// with cards saved by the card store's own writer, and the client's
// datagrams read back by scripts/multiplayer_model.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "audio/audioscene.h"
#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "datalibraries/supplementallibrary.h"
#include "misc/base64.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/multiplayertool/multiplayertoollogic.h"
#include "toolchain/components/multiplayertool/multiplayertoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "virtualdisplay/virtualdisplay.h"

namespace MultiplayerTool {

using namespace ToolPanel;
namespace fs = std::filesystem;

constexpr int k_promptView = 7;
constexpr int k_ownSlot = 3;

struct Hand : PanelHand<void, MultiplayerToolLogic, MultiplayerToolMenuHandler> {
  static constexpr const char* k_tool = "MultiplayerTool";
  RadialMenuComponent* radial = nullptr;
  std::shared_ptr<TestSupport::TestController> controller;
  void Slide(const std::string& action, const std::string& argument, float value, bool inProgress) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    event.inProgress = inProgress;
    menu->OnMenuEvent(event);
  }
  void Press(int button) { logic->OnPress(controller, nullptr, static_cast<std::uint32_t>(button)); }
  void Release(int button) { logic->OnUnpress(controller, nullptr, static_cast<std::uint32_t>(button)); }
};

class MultiplayerToolTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_client = m_core->GetMultiplayerClient();
    m_world = m_core->GetWorldState();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_client, nullptr);
    ASSERT_NE(m_core->GetAudioScene(), nullptr);
    ASSERT_NE(m_display, nullptr);
    m_base = VF::FileSystem::GetAbsolutePath("supplemental", VF::Location::ProgramData).parent_path();
    fs::remove_all(m_base / "supplemental");
    fs::remove(m_base / "supplementalLibrary.json");
    fs::create_directories(m_base / "supplemental");
    m_core->GetSupplementalLibrary()->ReloadLibrary();
    m_settings.SetInt("avatarEmotion", 0);
  }
  void ReleaseProjects() override {
    if (m_client != nullptr) {
      m_client->SetState(MultiplayerClient::Idle);
      m_client->SetUserId(-1);
      m_client->SetClientSlots(0);
    }
    ToolPanelFixture::ReleaseProjects();
  }

  // A right or left hand with its radial menu, configured as the factory
  // does it, holding a controller of its own.
  Hand& MakeMultiplayerHand(bool right = true) {
    auto controller = TestSupport::MakeTestController(right ? "right" : "left");
    Hand& hand = MakeHand(right, controller);
    hand.controller = controller;
    hand.radial = dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(hand.tool.get(), "RadialMenuComponent"));
    EXPECT_NE(hand.radial, nullptr);
    if (hand.radial != nullptr) hand.radial->Configure(pugi::xml_node());
    if (hand.logic != nullptr) hand.logic->Configure(pugi::xml_node());
    return hand;
  }

  // Joined as a user in `own` with the users of `slots`; nothing queued.
  void Join(std::uint32_t slots, int own = k_ownSlot) {
    MultiplayerClientProbe::Put(*m_client, MultiplayerClient::Connected, own);
    m_client->SetClientSlots(slots);
    m_client->SetAreMenusDirty({false, false});
  }

  // Names of all 32 slots through the state buffer's codec.
  void Names(const std::vector<std::string>& names) {
    ASSERT_TRUE(m_world->GetStateBuffer().Set(StateSync::StateBuffer::k_userNamesSection, names));
  }

  // The items the client queued since the last Forget, as the model reads
  // its datagrams.
  Json::Value SentItems() {
    MultiplayerClientProbe::Close(*m_client);
    Json::Value request(Json::objectValue);
    request["datagrams"] = Json::Value(Json::arrayValue);
    for (const std::string& datagram : MultiplayerClientProbe::Queued(*m_client))
      request["datagrams"].append(TestSupport::LowerHex(datagram));
    MultiplayerClientProbe::Forget(*m_client);
    return TestSupport::RunScriptOracle("multiplayer_model.py", "items", request)["items"];
  }

  // The library's files below the program-data folder, written by the
  // library's own Python oracle (cards by the card store's writer), then
  // read as the room reads it.
  void Library(const std::vector<std::string>& specs, const std::vector<std::string>& cards = {}) {
    std::string arguments = "tree " + TestSupport::ShellQuote(m_base.string());
    for (const std::string& spec : specs) arguments += " " + TestSupport::ShellQuote(spec);
    std::string output;
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                   TestSupport::ShellQuote(VOXMIRA_SUPPLEMENTAL_ORACLE) + " " +
                                                   arguments + " 2>&1",
                                               &output);
    ASSERT_EQ(status, 0) << output;
    for (const std::string& card : cards) CardFile(card);
    fs::remove(m_base / "supplementalLibrary.json");
    m_core->GetSupplementalLibrary()->ReloadLibrary();
    m_core->GetSupplementalFileManager()->Update(0.0);
  }
  void CardFile(const std::string& path) {
    CardRecord card;
    card.m_projectName = "main";
    const std::string png = TestSupport::ReadFileBytes(m_base / "supplemental" / "a.png");
    card.m_imageDataFull = Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
    ASSERT_TRUE(CardManager::SaveCardToFile(card, m_base / path));
  }
  // The place of `path` in the active list; -1 when it is not there.
  int PlaceOf(const std::string& path) const {
    const PathList list = m_core->GetSupplementalLibrary()->GetActiveFilesList();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].generic_string() == path) return static_cast<int>(i);
    return -1;
  }

  // The prompt's message with its line breaks as blanks.
  std::string PromptMessage() {
    std::string text = Text(VF::GUI::FindChild(m_machine->GetPromptRoot(), "promptLabel"));
    for (std::size_t at = text.find("<n>"); at != std::string::npos; at = text.find("<n>", at))
      text.replace(at, 3, " ");
    return text;
  }
  bool PromptShown() const { return m_display->IsViewVisible(k_promptView); }
  std::string PromptTitle() { return Text(VF::GUI::FindChild(m_machine->GetPromptRoot(), "promptTitle")); }
  void ClosePrompt() { m_display->SetViewVisible(k_promptView, false); }

  MultiplayerClient* m_client = nullptr;
  StateSync::WorldState* m_world = nullptr;
  VirtualDisplay* m_display = nullptr;
  fs::path m_base;
};

}  // namespace MultiplayerTool

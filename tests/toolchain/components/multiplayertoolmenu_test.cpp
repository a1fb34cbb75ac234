// The multiplayer tool's panel from the shipped "MultiplayerToolMenu.xml"
// and "MultiplayerUserItemTemplate.xml" on a full Core with the client
// joined as a user and the world state written through its codec: the
// rows of the other users (tops, scroll length, names, colours, gains, the
// mute and leader marks), a user without a name yet, the rebuilds by
// join, leave, state and teacher; the panel's events as one table with the
// sent items read back by scripts/multiplayer_model.py, the teleport
// against its numpy model, the emotion in config.xml read by xml.etree,
// the disconnect job after its handler went; and arguments that name no
// listed user, no number, or no emotion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "menustates/istate.h"
#include "menustates/menuscreentest.h"
#include "menustates/rootmenustate.h"
#include "toolchain/support/placedprojecttest.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/loopbackroom.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/support/multiplayertooltest.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using namespace MultiplayerTool;
using VF::GUI::Element;

constexpr std::uint32_t k_users = (1u << 1) | (1u << k_ownSlot) | (1u << 7);

std::vector<Element*> Rows(Element* panel) {
  std::vector<Element*> rows;
  Element* list = VF::GUI::FindChild(panel, "user_volumes_scrollwindow");
  if (list == nullptr) return rows;
  for (const auto& child : list->m_children)
    if (child->GetName() == "item_root") rows.push_back(child.get());
  return rows;
}

float TopOf(const Element* row) {
  for (const VF::GUI::LayoutValue& v : row->m_layout)
    if (v.side == VF::GUI::LayoutSide::Top && v.unit == VF::GUI::LayoutUnit::Pt) return v.value;
  return -1.0f;
}

float ScrollLength(Element* panel) {
  auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(panel, "user_volumes_scrollwindow"));
  return scroll != nullptr ? scroll->GetScrollLength() : -1.0f;
}

// A theme colour as a render proxy holds it, read from _ColorVariables.xml
// with xml.etree.
glm::vec4 Variable(const std::string& name) {
  Json::Value request(Json::objectValue);
  request["file"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
  request["names"].append(name);
  const Json::Value theme = TestSupport::RunScriptOracle("countingmenu_model.py", "colours", request)["theme"];
  EXPECT_FALSE(theme[name].isNull()) << name << " is no theme colour";
  return theme[name].isNull() ? glm::vec4(-1.0f) : VecOf(theme[name]);
}

bool Enabled(Element* element) {
  auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
  return button != nullptr && button->m_inputEnabled;
}

class MultiplayerMenuTest : public MultiplayerToolTest {
 protected:
  void SetUp() override {
    MultiplayerToolTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<std::string> names(32);
    names[1] = "Ada";
    names[7] = "Grace";
    Names(names);
    m_world->SetUserColors(1, 0x3366CCu);
    m_world->SetUserColors(7, 0xFF8000u);
    m_core->GetAudioScene()->SetUserGain(1, 0.0f);
    m_core->GetAudioScene()->SetUserGain(7, 1.25f);
    m_world->SetNarrationMenuState(static_cast<std::uint16_t>(7 << 8 | 4));
    Join(k_users);
    // The room's menus as the application starts them: the root state,
    // under which the menu button opens the main menu.
    ASSERT_NE(m_machine->PushState<RootMenuState>(), nullptr);
  }
};

// Slots 1, 3 and 7 with the own user in 3: two rows, their names, colours,
// gains, the mute mark for gain 0 only and the leader on the teacher's row.
TEST_F(MultiplayerMenuTest, TheOtherUsersAreListedWithTheirValues) {
  Hand& h = MakeMultiplayerHand();
  const std::vector<Element*> rows = Rows(h.panel.get());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(TopOf(rows[0]), 0.0f);
  EXPECT_EQ(TopOf(rows[1]), 165.0f);
  EXPECT_EQ(ScrollLength(h.panel.get()), 330.0f);
  Json::Value request(Json::objectValue);
  request["colours"].append(0x3366CC);
  request["colours"].append(0xFF8000);
  const Json::Value colours = TestSupport::RunScriptOracle("multiplayer_model.py", "colours", request)["linear"];
  ASSERT_EQ(colours.size(), 2u);
  const struct {
    const char* name;
    glm::vec4 colour;
    const char* gain;
    bool muted;
    bool leader;
    const char* slot;
  } want[] = {
      {"Ada", VecOf(colours[0]), "0.0x", true, false, "1"},
      {"Grace", VecOf(colours[1]), "1.2x", false, true, "7"},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].name);
    Element* row = rows[static_cast<std::size_t>(i)];
    EXPECT_EQ(Text(row->FindChild("username")), want[i].name);
    EXPECT_TRUE(SameColour(ProxyColour(row->FindChild("user_color")), want[i].colour));
    EXPECT_EQ(Text(row->FindChild(std::string("user_volume_value_") + want[i].slot)), want[i].gain);
    Element* mute = row->FindChild(std::string("mute_icon_") + want[i].slot);
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(mute->m_visible, want[i].muted);
    ASSERT_NE(row->FindChild("leader_icon"), nullptr);
    EXPECT_EQ(row->FindChild("leader_icon")->m_visible, want[i].leader);
    auto* slider = dynamic_cast<VF::GUI::Slider*>(row->FindChild("user_volume_slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetArgument(), want[i].slot);
    auto* teleport = dynamic_cast<VF::GUI::PointerElement*>(row->FindChild("multiplayer_teleport_button"));
    ASSERT_NE(teleport, nullptr);
    EXPECT_EQ(teleport->m_argument, want[i].slot);
  }
  // Somebody is teacher and it is not us; we are joined.
  EXPECT_FALSE(Enabled(h.Find("set_teacher_button")));
  EXPECT_TRUE(SameColour(ProxyColour(h.Find("set_teacher_button")), Variable("InactiveLightGray")));
  EXPECT_FALSE(Enabled(h.Find("reset_teacher_button")));
  EXPECT_TRUE(Enabled(h.Find("disconnect_server_button")));
  EXPECT_TRUE(SameColour(ProxyColour(h.Find("disconnect_server_button")), Variable("Accent")));
}

// The panel as a person sees it on the tool menu's view: the two names
// read by tesseract where the layout model of the panel with its two rows
// (the row file's elements at the tops the code gives them) puts them.
TEST_F(MultiplayerMenuTest, ThePanelShowsTheOtherUsersNames) {
  Hand& h = MakeMultiplayerHand();
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  constexpr int k_toolMenuView = 4;
  // The panel as the code built it, written out for the model: the rows
  // cloned into the list with their tops, names made unique per row.
  pugi::xml_document menu;
  pugi::xml_document row;
  ASSERT_TRUE(menu.load_file(MenuScreen::ResourceFile("Menus/MultiplayerToolMenu.xml").c_str()));
  ASSERT_TRUE(row.load_file(MenuScreen::ResourceFile("Menus/MultiplayerUserItemTemplate.xml").c_str()));
  pugi::xml_node list = menu.find_node([](const pugi::xml_node& n) {
    return std::string(n.attribute("name").value()) == "user_volumes_scrollwindow";
  });
  ASSERT_TRUE(list);
  const pugi::xml_node body = row.first_child().child("body");
  const struct {
    const char* slot;
    float top;
  } rows[] = {{"1", 0.0f}, {"7", 165.0f}};
  for (const auto& r : rows) {
    pugi::xml_node copy = list.append_child("element");
    copy.append_attribute("name") = (std::string("row_") + r.slot).c_str();
    copy.append_attribute("class") = "Static";
    pugi::xml_node position = copy.append_child("position");
    position.append_attribute("top.pt") = r.top;
    position.append_attribute("left.abs") = 0;
    position.append_attribute("right.abs") = 0;
    position.append_attribute("bottom.abs") = 0;
    for (const pugi::xml_node& child : body.children("element")) {
      pugi::xml_node element = copy.append_copy(child);
      element.attribute("name") = (std::string(child.attribute("name").value()) + "_" + r.slot).c_str();
    }
  }
  const fs::path composite = m_dir / "MultiplayerToolMenuWithRows.xml";
  ASSERT_TRUE(menu.save_file(composite.c_str()));
  MenuScreen::Screen screen;
  screen.menu = composite;
  screen.texts["username_1"] = "Ada";
  screen.texts["username_7"] = "Grace";
  screen.check = {"username_1", "username_7"};
  MenuScreen::DrawScreen(*display, k_toolMenuView, *h.panel, screen.clear);
  const fs::path picture = m_dir / "panel.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*display, k_toolMenuView, picture));
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
    fs::copy_file(picture, fs::path(keep) / "multiplayer_panel.png", fs::copy_options::overwrite_existing);
  const fs::path manifest = m_dir / "panel.json";
  TestSupport::WriteFileBytes(manifest, MenuScreen::Manifest(screen, display->GetSurface(k_toolMenuView),
                                                             display->GetFrameBuffer(k_toolMenuView)->m_sRGB, picture));
  const std::map<std::string, std::string> verdicts = TestSupport::RunVerdictScript(
      std::string(VOXMIRA_RESOURCES_DIR) + "/../tests/menustates/scripts/menu_screen.py", manifest);
  for (const char* name : {"username_1", "username_7"}) {
    const auto found = verdicts.find(name);
    ASSERT_NE(found, verdicts.end()) << (verdicts.count("") ? verdicts.at("") : "");
    EXPECT_EQ(found->second, "OK") << name;
  }
}

// Each row's volume slider as a person sees it: the row of gain 0 shows an
// empty track and the row of gain 1.25 (of 2) one filled to 62.5 %, column
// for column as the slider program's rule blended over the panel says
// (scripts of the widget tests), never another row's fill.
TEST_F(MultiplayerMenuTest, EachRowsVolumeSliderIsFilledToItsOwnGain) {
  Hand& h = MakeMultiplayerHand();
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  constexpr int k_toolMenuView = 4;
  MenuScreen::DrawScreen(*display, k_toolMenuView, *h.panel, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const fs::path picture = m_dir / "sliders.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*display, k_toolMenuView, picture));
  const VF::FBO* target = display->GetFrameBuffer(k_toolMenuView);
  ASSERT_NE(target, nullptr);
  const glm::mat4 projection = display->GetProjectionMatrix(k_toolMenuView);
  // A canvas point as a pixel of the picture, from its top-left corner.
  const auto pixel = [&](float x, float y) {
    const glm::vec4 clip = projection * glm::vec4(x, y, 0.0f, 1.0f);
    return glm::vec2((clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(target->m_width),
                     (1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(target->m_height));
  };
  const std::vector<Element*> rows = Rows(h.panel.get());
  ASSERT_EQ(rows.size(), 2u);
  const float gains[] = {0.0f, 1.25f};
  Json::Value request(Json::objectValue);
  request["picture"] = picture.string();
  request["srgb"] = target->m_sRGB;
  request["colours"] = std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* slider = dynamic_cast<VF::GUI::Slider*>(rows[i]->FindChild("user_volume_slider"));
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(slider->GetValue(), gains[i]);
    ASSERT_FALSE(slider->m_children.empty());
    const Element& handle = *slider->m_children[0];
    const glm::vec2 topLeft = pixel(slider->m_centre.x - slider->m_halfSize.x, slider->m_centre.y + slider->m_halfSize.y);
    const glm::vec2 bottomRight =
        pixel(slider->m_centre.x + slider->m_halfSize.x, slider->m_centre.y - slider->m_halfSize.y);
    Json::Value track(Json::objectValue);
    for (float v : {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}) track["rect"].append(v);
    track["handle"].append(pixel(handle.m_centre.x - handle.m_halfSize.x, handle.m_centre.y).x);
    track["handle"].append(pixel(handle.m_centre.x + handle.m_halfSize.x, handle.m_centre.y).x);
    track["radius"] = slider->GetProxy().GetRadius();
    track["value"] = gains[i] / 2.0f;
    track["colour"] = "Button";
    request["tracks"].append(track);
  }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "request.json", TestSupport::CompactJson(request));
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_RESOURCES_DIR) +
                                                      "/../tests/vfframework/vfgui/scripts/slider_fills.py") +
                              " panel " + TestSupport::ShellQuote((dir / "request.json").string());
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << command << "\n" << output;
  const Json::Value answer = TestSupport::ParseJson(output);
  ASSERT_EQ(answer["tracks"].size(), 2u) << output;
  for (Json::ArrayIndex i = 0; i < 2; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const Json::Value& track = answer["tracks"][i];
    EXPECT_GT(track["columns"].asInt(), 100) << track;
    EXPECT_EQ(track["mismatched"].asInt(), 0) << track;
  }
  EXPECT_EQ(answer["tracks"][0]["filled"].asInt(), 0);
  EXPECT_GT(answer["tracks"][1]["filled"].asInt(), 50);
}

// A user whose name has not arrived: an empty row, both menus dirty every
// refresh until the name is there.
TEST_F(MultiplayerMenuTest, AUserWithoutANameYetKeepsBothMenusRefreshing) {
  std::vector<std::string> names(32);
  names[1] = "Ada";
  Names(names);
  Hand& right = MakeMultiplayerHand(true);
  Hand& left = MakeMultiplayerHand(false);
  right.menu->Update(0.01f);
  left.menu->Update(0.01f);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(m_client->GetAreMenusDirty(), (std::pair<bool, bool>{true, true}));
    right.menu->Update(0.01f);
    left.menu->Update(0.01f);
    const std::vector<Element*> rows = Rows(right.panel.get());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Text(rows[1]->FindChild("username")), "");
  }
  names[7] = "Grace";
  Names(names);
  right.menu->Update(0.01f);
  left.menu->Update(0.01f);
  EXPECT_EQ(Text(Rows(right.panel.get())[1]->FindChild("username")), "Grace");
  EXPECT_EQ(Text(Rows(left.panel.get())[1]->FindChild("username")), "Grace");
  EXPECT_EQ(m_client->GetAreMenusDirty(), (std::pair<bool, bool>{false, false}));
}

// The list is built again once per join, leave, state or teacher change,
// and not on a frame where none of them changed.
TEST_F(MultiplayerMenuTest, TheListRebuildsOncePerChange) {
  Hand& h = MakeMultiplayerHand();
  h.menu->Update(0.01f);
  m_client->SetAreMenusDirty({false, false});
  // Every build sets the scroll length: a length no build sets tells.
  const auto rebuilt = [&h] {
    auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("user_volumes_scrollwindow"));
    scroll->SetScrollLength(-7.0f);
    h.menu->Update(0.01f);
    return scroll->GetScrollLength() != -7.0f;
  };
  std::vector<std::string> names(32);
  names[1] = "Ada";
  names[7] = "Grace";
  names[20] = "Linus";
  Names(names);
  EXPECT_FALSE(rebuilt());
  const struct {
    const char* what;
    std::function<void()> change;
    std::size_t rows;
  } cases[] = {
      {"a join", [this] { m_client->SetClientSlots(k_users | 1u << 20); }, 3},
      {"a leave", [this] { m_client->SetClientSlots(k_users); }, 2},
      {"the teacher", [this] { m_world->SetNarrationMenuState(static_cast<std::uint16_t>(1 << 8)); }, 2},
      {"the state", [this] { m_client->SetState(MultiplayerClient::Paused); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(Rows(h.panel.get()).size(), c.rows);
    EXPECT_EQ(ScrollLength(h.panel.get()), 165.0f * static_cast<float>(c.rows));
    EXPECT_FALSE(rebuilt()) << "built again without a change";
  }
}

// "user_volume": the gain and label at once, the other panel dirty only on
// the final value; a slot that is no listed user, or no number, changes
// nothing.
TEST_F(MultiplayerMenuTest, TheVolumeSetsTheGainAtOnceAndDirtiesTheOtherPanelOnRelease) {
  Hand& h = MakeMultiplayerHand(true);
  AudioScene* audio = m_core->GetAudioScene();
  const float ownGain = audio->GetUserGain(k_ownSlot);
  for (const bool dragging : {true, false}) {
    SCOPED_TRACE(dragging);
    m_client->SetAreMenusDirty({false, false});
    h.Slide("user_volume", "7", dragging ? 0.0f : 1.75f, dragging);
    EXPECT_EQ(audio->GetUserGain(7), dragging ? 0.0f : 1.75f);
    EXPECT_EQ(Text(h.Find("user_volume_value_7")), dragging ? "0.0x" : "1.8x");
    EXPECT_EQ(h.Find("mute_icon_7")->m_visible, dragging);
    EXPECT_EQ(m_client->GetAreMenusDirty(), (std::pair<bool, bool>{false, !dragging}));
  }
  TestSupport::LogCapture log;
  for (const char* slot : {"3", "2", "32", "-1", "99999999999", "7 ", "x", "", "0x7"}) {
    SCOPED_TRACE(slot);
    m_client->SetAreMenusDirty({false, false});
    h.Slide("user_volume", slot, 0.5f, false);
    EXPECT_EQ(audio->GetUserGain(7), 1.75f);
    EXPECT_EQ(m_client->GetAreMenusDirty(), (std::pair<bool, bool>{false, false}));
  }
  EXPECT_EQ(audio->GetUserGain(k_ownSlot), ownGain) << "the own slot's gain changed";
  EXPECT_EQ(log.Count("user_volume"), 9u) << log.Text();
  h.Slide("user_volume", "7", std::numeric_limits<float>::quiet_NaN(), false);
  EXPECT_EQ(audio->GetUserGain(7), 1.75f);
}

// The teleport against the numpy model of its six steps: a user facing the
// same way, one facing the opposite way (pi - asin), one looking straight
// down (no turn), and a head pose that is no number (nothing).
TEST_F(MultiplayerMenuTest, TheTeleportPutsTheOwnHeadAtTheOtherUsersHead) {
  Hand& h = MakeMultiplayerHand();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto facing = [](float yaw, const glm::vec3& at) {
    glm::mat4 m = glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0.0f, 0.0f, 1.0f));
    m[3] = glm::vec4(at, 1.0f);
    return m;
  };
  glm::mat4 down(1.0f);
  down[2] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
  down[3] = glm::vec4(2.0f, 1.0f, 1.6f, 1.0f);
  glm::mat4 broken = facing(0.3f, glm::vec3(1.0f));
  broken[3].x = nan;
  const struct {
    const char* what;
    glm::mat4 head;
  } cases[] = {
      {"the same way", facing(0.4f, glm::vec3(1.5f, -2.0f, 1.7f))},
      {"the opposite way", facing(0.4f + 3.1415927f, glm::vec3(-3.0f, 0.5f, 1.6f))},
      {"sideways", facing(-1.2f, glm::vec3(0.0f, 4.0f, 1.5f))},
      {"straight down", down},
      {"no number", broken},
  };
  Json::Value request(Json::objectValue);
  std::vector<std::pair<float, glm::vec3>> got;
  const glm::vec3 ownHead(0.1f, -0.2f, 1.65f);
  for (const auto& c : cases) {
    world->SetRotation(0.7f);
    world->SetTranslation(glm::vec3(0.3f, -0.4f, 0.0f));
    world->SetMatrix(facing(-0.25f, ownHead));
    world->SetHeadPosition(ownHead);
    world->AnimateTranslation(glm::vec3(9.0f));
    Json::Value one(Json::objectValue);
    one["head"] = PlacedProject::Columns(c.head);
    one["pose"] = PlacedProject::Columns(world->GetMatrix());
    one["angle"] = world->GetRotation();
    one["translation"] = PlacedProject::Vec(world->GetTranslation());
    one["ownHead"] = PlacedProject::Vec(ownHead);
    request["cases"].append(one);
    m_world->SetHeadTransform(7, c.head);
    h.Send("teleport_to", "7");
    // A head pose that is no number is no teleport: nothing is stopped.
    EXPECT_EQ(world->IsAnimating(), std::string(c.what) == "no number") << c.what;
    world->StopAnimation();
    got.emplace_back(world->GetRotation(), world->GetTranslation());
  }
  const Json::Value want = TestSupport::RunScriptOracle("multiplayer_model.py", "teleport", request)["results"];
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_NEAR(got[i].first, want[static_cast<int>(i)]["angle"].asFloat(), 1e-5f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i].second[k], want[static_cast<int>(i)]["translation"][k].asFloat(), 1e-4f);
    EXPECT_TRUE(std::isfinite(got[i].first));
  }
  // The own head stands at the other user's head after the first case.
  world->SetRotation(0.7f);
  world->SetTranslation(glm::vec3(0.3f, -0.4f, 0.0f));
  m_world->SetHeadTransform(7, cases[1].head);
  h.Send("teleport_to", "7");
  EXPECT_TRUE(PlacedProject::Close(world->GetHeadPositionWorld(), glm::vec3(cases[1].head[3])));
}

// Teleports to a slot that lists nobody, or to no number, are ignored;
// outside a session only the menu button is pressed.
TEST_F(MultiplayerMenuTest, ATeleportToNoListedUserMovesNothing) {
  Hand& h = MakeMultiplayerHand();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetRotation(0.5f);
  world->SetTranslation(glm::vec3(1.0f, 2.0f, 3.0f));
  for (int slot = 0; slot < 32; ++slot) m_world->SetHeadTransform(slot, glm::translate(glm::mat4(1.0f), glm::vec3(5.0f)));
  const bool open = m_machine->IsMenuOpen();
  for (const char* slot : {"3", "2", "31", "32", "-5", "abc", "", "1e3"}) {
    SCOPED_TRACE(slot);
    h.Send("teleport_to", slot);
    EXPECT_EQ(world->GetRotation(), 0.5f);
    EXPECT_EQ(world->GetTranslation(), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(m_machine->IsMenuOpen(), open) << "the menu button was pressed for no teleport";
  }
  // A teleport to a listed user presses the menu button (the others hear
  // that the menus changed) and moves.
  SentItems();
  h.Send("teleport_to", "7");
  EXPECT_NE(m_machine->IsMenuOpen(), open);
  const Json::Value items = SentItems();
  ASSERT_EQ(items.size(), 1u) << items;
  EXPECT_EQ(items[0]["name"].asString(), "AreMenusOpen");
  EXPECT_NE(world->GetTranslation(), glm::vec3(1.0f, 2.0f, 3.0f));
  // Outside a session only the menu button is pressed.
  world->SetTranslation(glm::vec3(1.0f, 2.0f, 3.0f));
  m_client->SetState(MultiplayerClient::Idle);
  const bool before = m_machine->IsMenuOpen();
  h.Send("teleport_to", "7");
  EXPECT_EQ(world->GetTranslation(), glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_NE(m_machine->IsMenuOpen(), before);
}

// The panel's other events as one table: what is stored, shown and sent.
TEST_F(MultiplayerMenuTest, ThePanelsEventsStoreShowAndSendTheirValues) {
  Hand& h = MakeMultiplayerHand(true);
  // The main menu open: its type (not the root's 0) goes with the teacher.
  m_machine->OnMenuButton();
  const IState* front = m_machine->GetFrontState();
  ASSERT_NE(front, nullptr);
  const int type = front->GetType();
  ASSERT_NE(type, 0);
  const struct {
    const char* action;
    const char* argument;
    bool checked;
    std::vector<std::pair<std::string, double>> sent;
  } cases[] = {
      {"emotion", "sad", false, {{"UserEmotions", 2}}},
      {"emotion", "party", false, {{"UserEmotions", 4}}},
      {"set_teacher", "", false, {{"NarrationMenuState", (k_ownSlot << 8) | (type & 255)}}},
      {"reset_teacher", "", false, {{"NarrationMenuState", 0}}},
      {"enable_mirror_mode", "", true, {{"IsMirrorModeEnabled", 1}, {"FurnitureSettingID", 1}, {"ChairCount", 10}}},
      {"enable_mirror_mode", "", false, {{"IsMirrorModeEnabled", 0}, {"FurnitureSettingID", 1}, {"ChairCount", 10}}},
      {"enable_passthrough_mode", "", true, {{"IsPassthroughModeEnabled", 1}}},
      {"mute", "", false, {}},
      {"emotion", "bored", false, {}},
      {"emotion", "Sad", false, {}},
      {"no_such_action", "7", true, {}},
  };
  SentItems();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.argument);
    h.Send(c.action, c.argument, c.checked);
    const Json::Value items = SentItems();
    ASSERT_EQ(items.size(), c.sent.size()) << items;
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      const Json::Value& item = items[static_cast<int>(i)];
      EXPECT_EQ(item["name"].asString(), c.sent[i].first);
      // A per-user item carries the slot first.
      const Json::Value& value = item["values"][item["values"].size() - 1];
      EXPECT_EQ(value.isBool() ? (value.asBool() ? 1.0 : 0.0) : value.asDouble(), c.sent[i].second);
      if (c.sent[i].first == "UserEmotions") {
        EXPECT_EQ(item["values"][0].asInt(), k_ownSlot);
      }
    }
  }
  // The last emotion stored ("party"), saved and shown.
  EXPECT_EQ(ConfigManager::GetIntVariable("avatarEmotion"), 4);
  Json::Value request(Json::objectValue);
  request["file"] = ConfigFile().string();
  request["names"].append("avatarEmotion");
  const Json::Value stored = TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  EXPECT_EQ(stored["avatarEmotion"]["value"].asString(), "4") << stored;
  for (const char* face : {"neutral", "happy", "sad", "angry", "party"}) {
    SCOPED_TRACE(face);
    EXPECT_TRUE(SameColour(ProxyColour(h.Find(std::string(face) + "_face")),
                           Variable(std::string(face) == "party" ? "AccentSolid" : "White")));
  }
  // "mute" toggled the microphone and the icon's colour.
  EXPECT_TRUE(m_client->GetIsMuted());
  EXPECT_TRUE(SameColour(ProxyColour(h.Find("mute_icon")), Variable("LightRedSolid")));
  h.Send("mute");
  EXPECT_FALSE(m_client->GetIsMuted());
  EXPECT_TRUE(SameColour(ProxyColour(h.Find("mute_icon")), Variable("White")));
}

// The check boxes are set back against the click and then show the shared
// flags every frame.
TEST_F(MultiplayerMenuTest, TheRoomModeBoxesFollowTheSharedState) {
  Hand& h = MakeMultiplayerHand();
  h.Send("enable_mirror_mode", "", true);
  EXPECT_FALSE(Checked(h.Find("enable_mirror_mode_checkbox")));
  h.Send("enable_passthrough_mode", "", true);
  EXPECT_FALSE(Checked(h.Find("enable_passthrough_mode_checkbox")));
  for (const bool mirror : {true, false}) {
    m_world->SetIsMirrorModeEnabled(mirror);
    m_world->SetIsPassthroughModeEnabled(!mirror);
    h.menu->Update(0.01f);
    EXPECT_EQ(Checked(h.Find("enable_mirror_mode_checkbox")), mirror);
    EXPECT_EQ(Checked(h.Find("enable_passthrough_mode_checkbox")), !mirror);
  }
}

// The teacher buttons: "set" only while nobody teaches, "reset" only for
// the teacher.
TEST_F(MultiplayerMenuTest, TheTeacherButtonsFollowWhoTeaches) {
  Hand& h = MakeMultiplayerHand();
  const struct {
    int teacher;
    bool set;
    bool reset;
  } cases[] = {{0, true, false}, {k_ownSlot, false, true}, {7, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.teacher);
    m_world->SetNarrationMenuState(static_cast<std::uint16_t>(c.teacher << 8));
    h.menu->Update(0.01f);
    EXPECT_EQ(Enabled(h.Find("set_teacher_button")), c.set);
    EXPECT_EQ(Enabled(h.Find("reset_teacher_button")), c.reset);
    EXPECT_TRUE(SameColour(ProxyColour(h.Find("set_teacher_button")), Variable(c.set ? "Accent" : "InactiveLightGray")));
    EXPECT_TRUE(
        SameColour(ProxyColour(h.Find("reset_teacher_button")), Variable(c.reset ? "Accent" : "InactiveLightGray")));
  }
}

// Leaving runs on the main thread later: the client leaves and the rows go;
// a job whose handler went first does nothing.
TEST_F(MultiplayerMenuTest, LeavingRunsLaterOnTheMainThreadAndTheRowsGo) {
  Hand& h = MakeMultiplayerHand();
  ASSERT_EQ(Rows(h.panel.get()).size(), 2u);
  h.Send("disconnect_multiplayer");
  EXPECT_EQ(m_client->GetState(), MultiplayerClient::Connected) << "left at once";
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(m_client->GetState(), MultiplayerClient::Idle);
  const std::vector<std::string>& calls = m_client->GetSessionCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "Disconnect");
  EXPECT_EQ(calls.back(), "Deinit");
  EXPECT_TRUE(Rows(h.panel.get()).empty());

  Join(k_users);
  h.Send("disconnect_multiplayer");
  m_hands.clear();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(m_client->GetState(), MultiplayerClient::Connected) << "a job of a handler that went ran";
}

// Names of any length and bytes: at most 64 code points shown, as sent.
TEST_F(MultiplayerMenuTest, LongNamesAreCutToSixtyFourCodePoints) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {std::string(1 << 20, 'n'), std::string(64, 'n')},
      {"<b>bold</b>", "<b>bold</b>"},
      {std::string(70, '\xC3') , std::string(64, '\xC3')},
      {[] { std::string s; for (int i = 0; i < 70; ++i) s += "\xC3\xA9"; return s; }(),
       [] { std::string s; for (int i = 0; i < 64; ++i) s += "\xC3\xA9"; return s; }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MultiplayerToolMenuHandler::ShownName(c.name), c.shown);
    std::vector<std::string> names(32);
    names[1] = c.name;
    names[7] = "Grace";
    Names(names);
    m_hands.clear();
    Hand& h = MakeMultiplayerHand();
    EXPECT_EQ(Text(Rows(h.panel.get())[0]->FindChild("username")), c.shown);
  }
}

// Over a room server in the test process: a second user's name, colour and
// head reach this panel through the server's states, and what the panel
// sends (emotion, teacher, mirror mode) reaches the second user's world
// state; the teleport lands at the head the server relayed.
TEST_F(MultiplayerToolTest, ARoomServerCarriesThePanelBothWays) {
  TestSupport::LoopbackRoom room;
  StateSync::WorldState peerWorld;
  peerWorld.Reset();
  MultiplayerClient peer(&peerWorld);
  room.Join(*m_client);
  room.Join(peer);
  const int own = m_client->GetUserId();
  const int other = peer.GetUserId();
  ASSERT_NE(own, other);
  glm::mat4 head = glm::rotate(glm::mat4(1.0f), 2.0f, glm::vec3(0.0f, 0.0f, 1.0f));
  head[3] = glm::vec4(1.5f, -0.5f, 1.7f, 1.0f);
  peer.UpdateUserName("Grace");
  peer.UpdateUserColor(0xFF8000);
  peer.UpdateHeadTransform(head);
  for (int round = 0; round < 3; ++round) room.Exchange();
  ASSERT_EQ(m_client->GetClientSlots() >> other & 1u, 1u) << "the server did not seat the second user";

  Hand& h = MakeMultiplayerHand();
  h.menu->Update(0.01f);
  const std::vector<Element*> rows = Rows(h.panel.get());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(rows[0]->FindChild("username")), "Grace");
  EXPECT_EQ(m_world->GetUserColors(other) & 0xFFFFFFu, 0xFF8000u);

  h.Send("emotion", "sad");
  h.Send("set_teacher");
  h.Send("enable_mirror_mode", "", true);
  for (int round = 0; round < 3; ++round) room.Exchange();
  EXPECT_EQ(peerWorld.GetUserEmotions(own), 2);
  EXPECT_EQ(peerWorld.GetNarrationMenuState() >> 8, own);
  EXPECT_TRUE(peerWorld.GetIsMirrorModeEnabled());
  // The shared flag comes back to this panel's box.
  h.menu->Update(0.01f);
  EXPECT_TRUE(Checked(h.Find("enable_mirror_mode_checkbox")));
  // Now this user teaches: only "reset" is offered.
  EXPECT_TRUE(Enabled(h.Find("reset_teacher_button")));
  EXPECT_FALSE(Enabled(h.Find("set_teacher_button")));

  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetHeadPosition(glm::vec3(0.2f, 0.1f, 1.6f));
  h.Send("teleport_to", std::to_string(other));
  EXPECT_TRUE(PlacedProject::Close(world->GetHeadPositionWorld(), glm::vec3(head[3])));
}

}  // namespace

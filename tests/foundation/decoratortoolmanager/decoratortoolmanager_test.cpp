// The arrow and box decorations without GL: what the store holds after each
// edit (LevelDB's Python binding and struct read it back), the write rule of
// demonstrations and sessions, the lists handed to the multiplayer client
// (sections and items decoded by Python), picking against numpy, the frame's
// recorded cylinders and line strips against a numpy model, the older record
// families, the world state's lists packed by Python, and damaged, hostile
// and odd records.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "decorationstest.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/damagedstores.h"
#include "support/jsontext.h"
#include "support/largestrequest.h"
#include "support/lengthprefixed.h"
#include "support/logcapture.h"
#include "support/recordedframe.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/storecontents.h"
#include "support/testproject.h"
#include "support/narrationplayerprobe.h"

namespace {

using namespace DecorationTesting;
using Section = StateSync::StateBuffer;
using TestSupport::CountIn;
using TestSupport::LogCapture;
using TestSupport::RawInt;

const glm::ivec4 k_red(220, 30, 30, 255);
const glm::ivec4 k_green(30, 200, 40, 255);
const glm::ivec4 k_blue(20, 40, 230, 200);
const int k_top = std::numeric_limits<int>::max();

// A session Core: the multiplayer client over the world state, and a
// narration player.
class Session {
 public:
  TestSupport::SessionCore& Core() { return m_core; }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }
  StateSync::WorldState& World() { return *m_core.GetWorldState(); }
  // Sections 9 and 10 decoded, a line each ("508 N: ..."); an absent
  // section gives no line.
  std::string Sections() {
    const Section& buffer = World().GetStateBuffer();
    TestSupport::LengthPrefixedFile file;
    if (const std::optional<std::string> arrows = buffer.Bytes(Section::k_arrowDecorationsSection))
      file.AddSection(MultiplayerClient::k_arrowDecorationsType, arrows);
    if (const std::optional<std::string> boxes = buffer.Bytes(Section::k_boxDecorationsSection))
      file.AddSection(MultiplayerClient::k_boxDecorationsType, boxes);
    return Oracle("sections " + file.Written());
  }
  // The update items sent so far, decoded ("508 uUSER N: ...").
  std::string SentItems() {
    TestSupport::LengthPrefixedFile file;
    file.AddAll(Client().GetSentUpdateItems());
    return Oracle("items " + file.Written());
  }

 private:
  TestSupport::SessionCore m_core;
};

// "TYPE [uUSER] N: rec; rec" as the oracle prints a list.
template <typename T>
std::string ListLine(int type, const std::vector<T>& list, int user = -1) {
  std::string line = std::to_string(type) + (user >= 0 ? " u" + std::to_string(user) : "") + " " +
                     std::to_string(list.size()) + ": ";
  for (std::size_t i = 0; i < list.size(); ++i) line += (i ? "; " : "") + Numbers(list[i]);
  return line + "\n";
}

std::unique_ptr<DecoratorToolManager> Opened(ProjectIO::DBAccessor& db, Core* core) {
  auto manager = std::make_unique<DecoratorToolManager>();
  if (core != nullptr) manager->InjectCore(core);
  manager->InjectDB(db);
  return manager;
}

// A record key of the state listing, or a counter line as it is.
std::string KeysAndCounters(const std::string& state) {
  std::string out;
  std::istringstream in(state);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("m_", 0) == 0 || line.find(" damaged ") != std::string::npos)
      out += line + "\n";
    else if (line.rfind("voxelSize", 0) != 0)
      out += line.substr(0, line.find(' ')) + "\n";
  }
  return out;
}

// The record's numbers as a JSON list (no NaN among them).
std::string JsonNumbers(const std::string& numbers) {
  std::string json = "[";
  for (char c : numbers) json += c == ' ' ? ',' : c;
  return json + "]";
}

class DecorationTest : public ::testing::Test {
 protected:
  void SetUp() override { m_settings.SetBool("demoMode", false); }
  std::unique_ptr<DecoratorToolManager> Open(Store& store) { return Opened(store.Db(), &m_session.Core()); }

  TestSupport::SettingsScope m_settings;
  Session m_session;
};

// ---------------------------------------------------------------------------
// The store

TEST_F(DecorationTest, TwoArrowsInAFreshExperimentAreRecordsZeroAndOneAndDeletingTheFirstLeavesOneAndTwo) {
  Store store;
  const std::unique_ptr<DecoratorToolManager> manager = Open(store);
  const glm::vec4 a0(1, 2, 3, 1), b0(4, 6, 3, 1), a1(-1, 0.5f, 2, 1), b1(0, 0, 0, 1);
  manager->PushArrow(a0, b0, 0.25f, k_red);
  manager->PushArrow(a1, b1, 0.5f, k_blue);

  const Arrow first = MadeArrow(a0, b0, 0.25f, k_red, 0, 5.0f);
  const Arrow second = MadeArrow(a1, b1, 0.5f, k_blue, 1, NumpyDistance(a1, b1));
  // Every record is 88 bytes and every counter 4 (the oracle says "damaged"
  // of any other size).
  EXPECT_EQ(store.State(), "arrowDecorations::0 " + Numbers(first) + "\narrowDecorations::1 " + Numbers(second) +
                               "\nm_arrow_count 2\nm_next_arrow_id 2\n");
  ASSERT_EQ(manager->GetArrowContainer().size(), 2u);
  EXPECT_EQ(Numbers(manager->GetArrowContainer()[1]), Numbers(second));

  manager->SelectArrow(a0);
  manager->DeleteSelectedArrows();
  EXPECT_EQ(store.State(), "arrowDecorations::1 " + Numbers(second) + "\nm_arrow_count 1\nm_next_arrow_id 2\n");
  ASSERT_EQ(manager->GetArrowContainer().size(), 1u);
  EXPECT_EQ(manager->GetArrowContainer()[0].id, 1);
}

// With voxel size (2, 2, 4) the store holds voxel units with w = 1 and the
// length of the divided ends; memory keeps what was pushed; a reopened
// project has the physical ends again (w = 1) and their own length.
TEST_F(DecorationTest, AnArrowIsStoredInVoxelUnitsAndComesBackInPhysicalUnits) {
  Store store;
  store.Write("voxelsize 2 2 4\n");
  const glm::vec4 a(2, 4, 8, 1), b(6, -2, 4, 3);
  {
    const std::unique_ptr<DecoratorToolManager> manager = Open(store);
    manager->PushArrow(a, b, 0.5f, k_green);
    const glm::vec4 storedA(1, 2, 2, 1), storedB(3, -1, 1, 1);
    EXPECT_EQ(store.State(), "arrowDecorations::0 " +
                                 Numbers(MadeArrow(storedA, storedB, 0.5f, k_green, 0, NumpyDistance(storedA, storedB))) +
                                 "\nm_arrow_count 1\nm_next_arrow_id 1\nvoxelSize 2 2 4\n");
    ASSERT_EQ(manager->GetArrowContainer().size(), 1u);
    EXPECT_EQ(Numbers(manager->GetArrowContainer()[0]), Numbers(MadeArrow(a, b, 0.5f, k_green, 0, NumpyDistance(a, b))));
  }
  const std::unique_ptr<DecoratorToolManager> reopened = Open(store);
  ASSERT_EQ(reopened->GetArrowContainer().size(), 1u);
  const glm::vec4 loadedB(6, -2, 4, 1);
  EXPECT_EQ(Numbers(reopened->GetArrowContainer()[0]),
            Numbers(MadeArrow(a, loadedB, 0.5f, k_green, 0, NumpyDistance(a, loadedB))));
  EXPECT_EQ(reopened->GetArrowCount(), 1);
  EXPECT_EQ(reopened->GetNextArrowId(), 1);
}

// A box spanned by two corners in either order is the same box: component
// minima and maxima with w = 1, 72 bytes in voxel units.
TEST_F(DecorationTest, BoxesGivenByTheirCornersInEitherOrderAreTheSame) {
  Store store;
  store.Write("voxelsize 2 2 4\n");
  const glm::vec4 p(3, -1, 5, 1), q(1, 2, -4, 7);
  {
    const std::unique_ptr<DecoratorToolManager> manager = Open(store);
    manager->PushBox(p, q, 0.75f, k_red);
    manager->PushBox(q, p, 0.75f, k_red);
    const glm::vec4 min(1, -1, -4, 1), max(3, 2, 5, 1);
    const std::vector<Box> boxes = manager->GetBoxContainer();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(Numbers(boxes[0]), Numbers(MadeBox(min, max, 0.75f, k_red, 0)));
    EXPECT_EQ(Numbers(boxes[1]), Numbers(MadeBox(min, max, 0.75f, k_red, 1)));
    const glm::vec4 smin(0.5f, -0.5f, -1, 1), smax(1.5f, 1, 1.25f, 1);
    EXPECT_EQ(store.State(), "boxDecorations::0 " + Numbers(MadeBox(smin, smax, 0.75f, k_red, 0)) +
                                 "\nboxDecorations::1 " + Numbers(MadeBox(smin, smax, 0.75f, k_red, 1)) +
                                 "\nm_box_count 2\nm_next_box_id 2\nvoxelSize 2 2 4\n");
  }
  const std::unique_ptr<DecoratorToolManager> reopened = Open(store);
  ASSERT_EQ(reopened->GetBoxContainer().size(), 2u);
  EXPECT_EQ(Numbers(reopened->GetBoxContainer()[1]),
            Numbers(MadeBox(glm::vec4(1, -1, -4, 1), glm::vec4(3, 2, 5, 1), 0.75f, k_red, 1)));
}

// The two kinds' edits in one table: the i-th decoration stands at x = 10 i.
struct Kind {
  const char* name;
  const char* family;
  const char* count;
  const char* next;
  std::function<void(DecoratorToolManager&, int)> push;
  std::function<void(DecoratorToolManager&, int)> select;
  std::function<void(DecoratorToolManager&)> deleteSelected;
  std::function<void(DecoratorToolManager&)> clear;
  std::function<std::vector<int>(const DecoratorToolManager&)> ids;
};

const Kind& ArrowKind() {
  static const Kind kind{
      "arrows", "arrowDecorations", "m_arrow_count", "m_next_arrow_id",
      [](DecoratorToolManager& m, int i) {
        m.PushArrow(glm::vec4(10.0f * i, 0, 0, 1), glm::vec4(10.0f * i + 2, 0, 0, 1), 0.5f, k_red);
      },
      [](DecoratorToolManager& m, int i) { m.SelectArrow(glm::vec4(10.0f * i + 1, 0, 0, 1)); },
      [](DecoratorToolManager& m) { m.DeleteSelectedArrows(); },
      [](DecoratorToolManager& m) { m.ClearArrows(); },
      [](const DecoratorToolManager& m) {
        std::vector<int> ids;
        for (const Arrow& a : m.GetArrowContainer()) ids.push_back(a.id);
        return ids;
      }};
  return kind;
}

const Kind& BoxKind() {
  static const Kind kind{
      "boxes", "boxDecorations", "m_box_count", "m_next_box_id",
      [](DecoratorToolManager& m, int i) {
        m.PushBox(glm::vec4(10.0f * i, 0, 0, 1), glm::vec4(10.0f * i + 2, 1, 1, 1), 0.5f, k_red);
      },
      [](DecoratorToolManager& m, int i) { m.SelectBox(glm::vec4(10.0f * i + 1, 0.5f, 0.5f, 1)); },
      [](DecoratorToolManager& m) { m.DeleteSelectedBoxes(); },
      [](DecoratorToolManager& m) { m.ClearBoxes(); },
      [](const DecoratorToolManager& m) {
        std::vector<int> ids;
        for (const Box& b : m.GetBoxContainer()) ids.push_back(b.id);
        return ids;
      }};
  return kind;
}

// Ids go up and are not given again after a deletion, also not the last
// one's; a clear empties the family in the store and starts again at 0.
TEST_F(DecorationTest, IdsAreNeverReusedUntilAClearAndAClearStartsAgainAtZero) {
  for (const Kind* kind : {&ArrowKind(), &BoxKind()}) {
    SCOPED_TRACE(kind->name);
    Store store(kind->name);
    const std::unique_ptr<DecoratorToolManager> manager = Open(store);
    const std::string f = std::string(kind->family) + "::";
    const std::string count = kind->count, next = kind->next;
    for (int i = 0; i < 3; ++i) kind->push(*manager, i);
    kind->select(*manager, 2);
    kind->select(*manager, 0);
    kind->deleteSelected(*manager);
    EXPECT_EQ(kind->ids(*manager), std::vector<int>{1});
    EXPECT_EQ(KeysAndCounters(store.State()), f + "1\n" + count + " 1\n" + next + " 3\n");
    // Deleting with nothing selected changes nothing.
    kind->deleteSelected(*manager);
    kind->push(*manager, 3);
    EXPECT_EQ(kind->ids(*manager), (std::vector<int>{1, 3}));
    EXPECT_EQ(KeysAndCounters(store.State()), f + "1\n" + f + "3\n" + count + " 2\n" + next + " 4\n");

    kind->clear(*manager);
    EXPECT_TRUE(kind->ids(*manager).empty());
    EXPECT_EQ(KeysAndCounters(store.State()), count + " 0\n" + next + " 0\n");
    kind->push(*manager, 4);
    EXPECT_EQ(kind->ids(*manager), std::vector<int>{0});
    EXPECT_EQ(KeysAndCounters(store.State()), f + "0\n" + count + " 1\n" + next + " 1\n");
  }
}

// The write rule: in demo mode and in an active session (a user, 2, or the
// narrating host, 3) the lists change and are published but the store
// stays byte for byte; idle (0) and paused (4) it follows. Reopened, the
// store's decorations are back.
TEST_F(DecorationTest, DemoModeAndAnActiveSessionLeaveTheStoreAsItWas) {
  struct Case {
    const char* name;
    bool demo;
    int client;
    bool writes;
  };
  const Case cases[] = {
      {"demo mode", true, 0, false}, {"user in a session", false, 2, false}, {"narrating host", false, 3, false},
      {"idle", false, 0, true},      {"session paused", false, 4, true},
  };
  const std::string stored =
      "arrow default arrowDecorations::0 1 1 1 1 3 1 1 1 0.5 10 20 30 255 0\n"
      "box default boxDecorations::0 0 0 0 1 1 1 1 1 0.5 40 50 60 255 0\n"
      "counter default m_arrow_count 1\ncounter default m_next_arrow_id 1\n"
      "counter default m_box_count 1\ncounter default m_next_box_id 1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    Store store(std::string("rule") + std::to_string(&c - cases));
    store.Write(stored);
    m_settings.SetBool("demoMode", false);
    std::unique_ptr<DecoratorToolManager> manager = Opened(store.Db(), &session.Core());
    ASSERT_EQ(manager->GetArrowContainer().size(), 1u);
    store.Snapshot();
    m_settings.SetBool("demoMode", c.demo);
    session.Client().SetState(c.client);
    session.Client().SetUserId(4);

    manager->PushArrow(glm::vec4(5, 5, 5, 1), glm::vec4(7, 5, 5, 1), 0.5f, k_red);
    manager->PushBox(glm::vec4(5, 5, 5, 1), glm::vec4(6, 6, 6, 1), 0.5f, k_green);
    manager->SelectArrow(glm::vec4(2, 1, 1, 1));
    manager->SelectBox(glm::vec4(0.5f, 0.5f, 0.5f, 1));
    manager->DeleteSelectedArrows();
    manager->DeleteSelectedBoxes();
    ASSERT_EQ(manager->GetArrowContainer().size(), 1u);
    EXPECT_EQ(manager->GetArrowContainer()[0].id, 1);
    ASSERT_EQ(manager->GetBoxContainer().size(), 1u);
    EXPECT_EQ(manager->GetBoxContainer()[0].id, 1);
    // The count went up and down again: its record is rewritten unchanged.
    EXPECT_EQ(store.Snapshot(), c.writes ? "changed\n- default::arrowDecorations::0\n+ default::arrowDecorations::1\n"
                                           "- default::boxDecorations::0\n+ default::boxDecorations::1\n"
                                           "~ default::m_next_arrow_id\n~ default::m_next_box_id\n"
                                         : "same\n");
    manager->ClearArrows();
    manager->ClearBoxes();
    EXPECT_EQ(store.Snapshot(), c.writes ? "changed\n- default::arrowDecorations::1\n- default::boxDecorations::1\n"
                                           "~ default::m_arrow_count\n~ default::m_box_count\n"
                                           "~ default::m_next_arrow_id\n~ default::m_next_box_id\n"
                                         : "same\n");
    // The changes were shared all the same: the last ones are the clears.
    const std::string empty = ListLine(508, std::vector<Arrow>{}) + ListLine(509, std::vector<Box>{});
    if (c.client == 2)
      EXPECT_NE(session.SentItems().find("509 0: \n"), std::string::npos);
    else
      EXPECT_EQ(session.Sections(), empty);

    m_settings.SetBool("demoMode", false);
    session.Client().SetState(0);
    manager = Opened(store.Db(), &session.Core());
    EXPECT_EQ(manager->GetArrowContainer().size(), c.writes ? 0u : 1u);
    EXPECT_EQ(manager->GetBoxContainer().size(), c.writes ? 0u : 1u);
  }
}

// ---------------------------------------------------------------------------
// Publishing

// After every change the world state's section holds the whole list in
// physical units (idle, narrating host, paused) and one item with the
// user's slot carries it (user, narrating host); a playing narration holds
// both back. A load publishes nothing.
TEST_F(DecorationTest, EveryChangeHandsTheWholeListToTheClientAsItsStateSays) {
  struct Case {
    const char* name;
    int client;
    int narration;
    bool sections;
    bool items;
  };
  const Case cases[] = {
      {"idle", 0, 0, true, false},           {"user", 2, 0, false, true},
      {"narrating host", 3, 0, true, true},  {"paused", 4, 0, true, false},
      {"narration playing", 0, NarrationPlayer::k_playing, false, false},
      {"host, narration playing", 3, NarrationPlayer::k_playing, false, false},
  };
  const glm::vec4 a0(2, 4, 8, 1), b0(4, 4, 8, 1), a1(0, 0, 0, 1), b1(0, 3, 4, 0.5f);
  const glm::vec4 p0(0, 0, 0, 1), q0(2, 2, 4, 1), p1(-4, -2, 0, 1), q1(-2, 0, 8, 1);
  const Arrow arrow0 = MadeArrow(a0, b0, 0.5f, k_red, 0, 2.0f);
  const Arrow arrow1 = MadeArrow(a1, b1, 0.25f, k_green, 1, 5.0f);
  const Box box0 = MadeBox(p0, q0, 0.5f, k_blue, 0);
  const Box box1 = MadeBox(p1, q1, 1.0f, k_red, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    Store store(std::string("publish") + std::to_string(&c - cases));
    store.Write("voxelsize 2 2 4\narrow default arrowDecorations::5 1 1 1 1 2 1 1 1 0.5 1 2 3 4 5\n");
    std::unique_ptr<DecoratorToolManager> manager = Opened(store.Db(), &session.Core());
    EXPECT_EQ(session.World().GetStateBuffer().Bytes(Section::k_arrowDecorationsSection),
              Section().Bytes(Section::k_arrowDecorationsSection));
    EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());
    manager->ClearArrows();
    session.Client().SetState(c.client);
    session.Client().SetUserId(7);
    NarrationPlayerProbe::SetState(session.Core().GetNarrationPlayer(), c.narration);
    session.Client().ClearSentUpdateItems();
    session.World().GetStateBuffer() = Section();

    std::vector<Arrow> arrows;
    std::vector<Box> boxes;
    bool boxesSet = false;
    // Each step's sections and items are kept, in order, for one decoding
    // run at the end.
    TestSupport::LengthPrefixedFile sections, items;
    std::string expectedSections, expectedItems;
    const auto step = [&](const char* what, const std::function<void()>& change, bool isBox) {
      SCOPED_TRACE(what);
      change();
      boxesSet = boxesSet || isBox;
      const Section& buffer = session.World().GetStateBuffer();
      for (const int section : {Section::k_arrowDecorationsSection, Section::k_boxDecorationsSection}) {
        const std::optional<std::string> bytes = buffer.Bytes(section);
        // A built buffer holds every section: one the manager must not
        // write still holds what it was built with, one it writes holds its
        // list (an emptied list too).
        const bool written = c.sections && (section == Section::k_arrowDecorationsSection || boxesSet);
        if (!written) EXPECT_EQ(bytes, Section().Bytes(section)) << "section " << section;
        if (written)
          sections.AddSection(section == Section::k_arrowDecorationsSection ? MultiplayerClient::k_arrowDecorationsType
                                                                            : MultiplayerClient::k_boxDecorationsType,
                              bytes);
      }
      if (c.sections) expectedSections += ListLine(508, arrows) + (boxesSet ? ListLine(509, boxes) : "");
      items.AddAll(session.Client().GetSentUpdateItems());
      if (c.items) expectedItems += isBox ? ListLine(509, boxes) : ListLine(508, arrows);
      session.Client().ClearSentUpdateItems();
      EXPECT_EQ(Numbers(manager->GetArrowContainer().empty() ? Arrow{} : manager->GetArrowContainer().back()),
                Numbers(arrows.empty() ? Arrow{} : arrows.back()));
    };
    // The clear above started the ids again at 0; the section of arrows is
    // the first one set.
    arrows = {arrow0};
    step("first arrow", [&] { manager->PushArrow(a0, b0, 0.5f, k_red); }, false);
    arrows = {arrow0, arrow1};
    step("second arrow", [&] { manager->PushArrow(a1, b1, 0.25f, k_green); }, false);
    boxes = {box0};
    step("first box", [&] { manager->PushBox(q0, p0, 0.5f, k_blue); }, true);
    boxes = {box0, box1};
    step("second box", [&] { manager->PushBox(p1, q1, 1.0f, k_red); }, true);
    arrows = {arrow1};
    step("first arrow deleted", [&] {
      manager->SelectArrow(glm::vec4(3, 4, 8, 1));
      manager->DeleteSelectedArrows();
    }, false);
    boxes = {box0};
    step("second box deleted", [&] {
      manager->SelectBox(glm::vec4(-3, -1, 4, 1));
      manager->DeleteSelectedBoxes();
    }, true);
    step("nothing deleted", [&] { manager->DeleteSelectedBoxes(); }, true);
    arrows.clear();
    step("arrows cleared", [&] { manager->ClearArrows(); }, false);
    boxes.clear();
    step("boxes cleared", [&] { manager->ClearBoxes(); }, true);
    EXPECT_EQ(Oracle("sections " + sections.Written()), expectedSections);
    EXPECT_EQ(Oracle("items " + items.Written()), expectedItems);
    NarrationPlayerProbe::SetState(session.Core().GetNarrationPlayer(), 0);
  }
}

// ---------------------------------------------------------------------------
// Picking

// The marks of each decoration after UnselectAll and a pick at `point`.
struct Picked {
  std::vector<int> arrows, boxes;
  bool operator==(const Picked&) const = default;
};
Picked PickedAt(DecoratorToolManager& manager, const glm::vec3& point) {
  manager.UnselectAll();
  manager.SelectArrow(glm::vec4(point, 1.0f));
  manager.SelectBox(glm::vec4(point, 1.0f));
  Picked picked;
  const std::vector<Arrow> arrows = manager.GetArrowContainer();
  const std::vector<Box> boxes = manager.GetBoxContainer();
  for (std::size_t i = 0; i < arrows.size(); ++i)
    if (arrows[i].isSelected) picked.arrows.push_back(static_cast<int>(i));
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i].isSelected) picked.boxes.push_back(static_cast<int>(i));
  return picked;
}

std::string Indices(const std::vector<int>& list) {
  std::string text;
  for (int i : list) text += (text.empty() ? "" : ",") + std::to_string(i);
  return text.empty() ? "-" : text;
}
std::string PickedLine(const Picked& picked) {
  return "arrows=" + Indices(picked.arrows) + " boxes=" + Indices(picked.boxes);
}

std::string JsonPoint(const glm::vec3& p) {
  const auto number = [](float v) { return std::isnan(v) ? std::string("NaN") : G9(v); };
  return "[" + number(p.x) + "," + number(p.y) + "," + number(p.z) + "]";
}

// numpy's picks of `points` among the manager's decorations: a line each.
std::vector<std::string> NumpyPicks(const DecoratorToolManager& manager, const std::vector<glm::vec3>& points) {
  std::string request = "{\"arrows\": [";
  bool first = true;
  for (const Arrow& a : manager.GetArrowContainer()) {
    request += (first ? "" : ",") + std::string("[") + Point(glm::vec3(a.a)) + "," + Point(glm::vec3(a.b)) + "," +
            G9(a.bRadius) + "]";
    first = false;
  }
  request += "], \"boxes\": [";
  first = true;
  for (const Box& b : manager.GetBoxContainer()) {
    request += (first ? "" : ",") + std::string("[") + Point(glm::vec3(b.min)) + "," + Point(glm::vec3(b.max)) + "]";
    first = false;
  }
  request += "], \"points\": [";
  for (std::size_t i = 0; i < points.size(); ++i) request += (i ? "," : "") + JsonPoint(points[i]);
  return TestSupport::NonEmptyLines(OracleWithFile("pick", request + "]}"));
}

// The edge points: both ends accepted within bRadius, nothing beyond
// the tail or before the tip, exactly bRadius picks, a length-0 arrow
// never, crossing arrows and overlapping boxes together, a box's faces,
// edges and corners included and the next float outside not.
TEST_F(DecorationTest, PicksAtTheEdgesAreNumpysAndTheRulesOwn) {
  Store store;
  const std::unique_ptr<DecoratorToolManager> manager = Open(store);
  manager->PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(4, 0, 0, 1), 0.5f, k_red);
  manager->PushArrow(glm::vec4(10, 10, 10, 1), glm::vec4(10, 10, 10, 1), 1.0f, k_red);
  manager->PushArrow(glm::vec4(2, -1, 0, 1), glm::vec4(2, 3, 0, 1), 0.25f, k_red);
  manager->PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(2, 3, 4, 1), 0.1f, k_green);
  manager->PushBox(glm::vec4(5, 5, 5, 1), glm::vec4(1, 1, 1, 1), 0.1f, k_green);
  manager->PushBox(glm::vec4(0, 0, 2, 1), glm::vec4(1, 1, 2, 1), 0.1f, k_green);

  const float above2 = std::nextafter(2.0f, 3.0f), below0 = std::nextafter(0.0f, -1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    glm::vec3 point;
    Picked expected;
  };
  const std::vector<Case> cases = {
      {"at the tip", {0, 0, 0}, {{0}, {0}}},
      {"t = 0 at bRadius", {0, 0.5f, 0}, {{0}, {0}}},
      {"t = 1 at bRadius", {4, 0, 0.5f}, {{0}, {}}},
      {"beyond the tail", {4.0625f, 0, 0}, {{}, {}}},
      {"before the tip", {-0.0625f, 0, 0}, {{}, {}}},
      {"exactly bRadius from the shaft", {1, 0.5f, 0}, {{0}, {0}}},
      {"just beyond bRadius", {1, 0.50390625f, 0}, {{}, {0}}},
      {"where two arrows cross", {2, 0, 0}, {{0, 2}, {0}}},
      {"tail of the second arrow", {2, 3, 0}, {{2}, {0}}},
      {"on the length-0 arrow", {10, 10, 10}, {{}, {}}},
      {"on a face", {2, 0.5f, 0.5f}, {{}, {0}}},
      {"on an edge", {2, 3, 0.5f}, {{}, {0}}},
      {"on the far corner, inside another box", {2, 3, 4}, {{}, {0, 1}}},
      {"on the corners of a box given the other way", {5, 5, 5}, {{}, {1}}},
      {"the next float past a face", {above2, 0.5f, 0.5f}, {{}, {}}},
      {"the next float below a face", {below0, 0.5f, 0.5f}, {{}, {}}},
      {"on a flat box inside another", {0.5f, 0.5f, 2}, {{}, {0, 2}}},
      {"the next float off the flat box", {0.5f, 0.5f, above2}, {{}, {0}}},
      {"not a number", {nan, 0, 0}, {{}, {}}},
  };
  std::vector<glm::vec3> points;
  for (const Case& c : cases) points.push_back(c.point);
  const std::vector<std::string> numpy = NumpyPicks(*manager, points);
  ASSERT_EQ(numpy.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Picked picked = PickedAt(*manager, cases[i].point);
    EXPECT_EQ(PickedLine(picked), PickedLine(cases[i].expected));
    // The edge cases are exact in float32: numpy decides them the same way.
    EXPECT_EQ(numpy[i].substr(0, numpy[i].find(" near")), PickedLine(cases[i].expected));
  }

  // Marks add up until an unselect; a pick never clears one.
  manager->UnselectAll();
  manager->SelectArrow(glm::vec4(0, 0, 0, 1));
  manager->SelectArrow(glm::vec4(2, 3, 0, 1));
  manager->SelectArrow(glm::vec4(20, 20, 20, 1));
  const std::vector<Arrow> arrows = manager->GetArrowContainer();
  EXPECT_TRUE(arrows[0].isSelected);
  EXPECT_FALSE(arrows[1].isSelected);
  EXPECT_TRUE(arrows[2].isSelected);
  manager->UnselectAll();
  for (const Arrow& a : manager->GetArrowContainer()) EXPECT_FALSE(a.isSelected);
}

// Turned arrows and boxes, 4,000 points about them: the picks are numpy's
// wherever a decision is not within rounding of its bound.
TEST_F(DecorationTest, PicksOfRandomPointsAreNumpys) {
  Store store;
  const std::unique_ptr<DecoratorToolManager> manager = Open(store);
  std::mt19937 random(40961);
  std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
  const auto any = [&] { return glm::vec3(coordinate(random), coordinate(random), coordinate(random)); };
  for (int i = 0; i < 4; ++i) manager->PushArrow(glm::vec4(any(), 1), glm::vec4(any(), 1), 0.3f + 0.4f * i, k_red);
  for (int i = 0; i < 3; ++i) manager->PushBox(glm::vec4(any(), 1), glm::vec4(any(), 1), 0.1f, k_red);
  std::vector<glm::vec3> points;
  for (int i = 0; i < 4000; ++i) points.push_back(any());
  const std::vector<std::string> numpy = NumpyPicks(*manager, points);
  ASSERT_EQ(numpy.size(), points.size());
  int compared = 0, arrowPicks = 0, boxPicks = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (numpy[i].find(" near") != std::string::npos) continue;
    ++compared;
    const Picked picked = PickedAt(*manager, points[i]);
    arrowPicks += static_cast<int>(picked.arrows.size());
    boxPicks += static_cast<int>(picked.boxes.size());
    EXPECT_EQ(PickedLine(picked), numpy[i]) << "point " << Point(points[i]);
  }
  EXPECT_GT(compared, 3900);
  EXPECT_GT(arrowPicks, 100);
  EXPECT_GT(boxPicks, 100);
}

// ---------------------------------------------------------------------------
// The frame

Json::Value ColourJson(const glm::ivec4& c) {
  Json::Value v(Json::arrayValue);
  for (int i = 0; i < 4; ++i) v.append(c[i]);
  return v;
}
Json::Value Vec3Json(const glm::vec4& p) {
  Json::Value v(Json::arrayValue);
  for (int i = 0; i < 3; ++i) v.append(static_cast<double>(p[i]));
  return v;
}

// numpy's frame of the manager's lists as they are now (selection marks
// included), at scale `s`.
Json::Value NumpyFrame(const DecoratorToolManager& manager, float s, bool shown = true) {
  Json::Value request;
  request["scale"] = static_cast<double>(s);
  request["shown"] = shown;
  request["arrows"] = Json::Value(Json::arrayValue);
  request["boxes"] = Json::Value(Json::arrayValue);
  for (const Arrow& a : manager.GetArrowContainer()) {
    Json::Value arrow;
    arrow["a"] = Vec3Json(a.a);
    arrow["b"] = Vec3Json(a.b);
    arrow["aRadius"] = static_cast<double>(a.aRadius);
    arrow["bRadius"] = static_cast<double>(a.bRadius);
    arrow["colour"] = ColourJson(a.color);
    arrow["alt"] = ColourJson(a.alternativeColor);
    arrow["selected"] = a.isSelected;
    request["arrows"].append(arrow);
  }
  for (const Box& b : manager.GetBoxContainer()) {
    Json::Value box;
    box["min"] = Vec3Json(b.min);
    box["max"] = Vec3Json(b.max);
    box["edge"] = static_cast<double>(b.edgeRadius);
    box["colour"] = ColourJson(b.color);
    box["alt"] = ColourJson(b.alternativeColor);
    box["selected"] = b.isSelected;
    request["boxes"].append(box);
  }
  return TestSupport::ParseJson(OracleWithFile("frame", TestSupport::CompactJson(request)));
}

// The renderer holds exactly the model's frame: every vertex (position,
// size, colour bytes), the cylinder and line strips, nothing else.
void ExpectFrame(const GeometryRenderer& renderer, const Json::Value& expected) {
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  ASSERT_EQ(vertices.size(), expected["vertices"].size());
  for (Json::ArrayIndex i = 0; i < vertices.size(); ++i)
    TestSupport::ExpectModelledVertex(vertices[i], expected["vertices"][i], 0.0f, "vertex " + std::to_string(i));
  EXPECT_EQ(renderer.GetCylinderIndices(), TestSupport::JsonIndices(expected["cylinders"]));
  EXPECT_EQ(renderer.GetLineIndices(), TestSupport::JsonIndices(expected["lines"]));
  EXPECT_TRUE(renderer.GetPointIndices().empty());
  EXPECT_TRUE(renderer.GetSphereIndices().empty());
  EXPECT_TRUE(renderer.GetTubeIndices().empty());
  EXPECT_TRUE(renderer.GetBoxes().empty());
}

// A project whose placement has scale 0.5, a renderer, and two arrows and
// two boxes (one arrow of colour components outside 0..255).
class DecorationFrameTest : public DecorationTest {
 protected:
  void SetUp() override {
    DecorationTest::SetUp();
    m_session.Core().AddGeometrySync(false);
    m_project.GetTransformation()->SetScale(m_scale);
    m_manager = Open(m_store);
    m_manager->PushArrow(glm::vec4(1, 2, 3, 1), glm::vec4(4, 6, 3, 1), 0.2f, glm::ivec4(300, -1, 256, 511));
    m_manager->PushArrow(glm::vec4(-1, -1, 0, 1), glm::vec4(-1, -1, 5, 1), 0.4f, k_green);
    m_manager->PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(2, 3, 4, 1), 0.25f, k_blue);
    m_manager->PushBox(glm::vec4(-5, -5, -5, 1), glm::vec4(-4, -3, -2, 1), 0.5f, k_red);
  }
  void Frame() {
    m_renderer.Clear(false);
    m_manager->Update(&m_renderer, &m_project, 1.0f / 60.0f);
  }

  const float m_scale = 0.5f;
  TestSupport::TestProject m_project{nullptr, false, true};
  Store m_store;
  std::unique_ptr<DecoratorToolManager> m_manager;
  GeometryRenderer m_renderer{0};
};

// Selected decorations are drawn white in the frame of the selection and in
// their colours in the next; a cone and a shaft of cylinders per arrow, four
// solid strips of 16 vertices per box; the colours keep their low eight
// bits; the box edges are not handed to the session as user geometry.
TEST_F(DecorationFrameTest, TheSelectionIsDrawnWhiteForThatFrameOnly) {
  m_manager->SelectArrow(glm::vec4(-1, -1, 2.5f, 1));
  m_manager->SelectBox(glm::vec4(1, 1, 1, 1));
  const Json::Value selected = NumpyFrame(*m_manager, m_scale);
  ASSERT_EQ(selected["vertices"].size(), 2u * 4u + 2u * 16u);
  Frame();
  ExpectFrame(m_renderer, selected);
  // The second arrow's four vertices and the first box's sixteen are white.
  EXPECT_EQ(static_cast<int>(m_renderer.GetVertices()[4].colour[1]), 255);
  EXPECT_EQ(static_cast<int>(m_renderer.GetVertices()[8].colour[2]), 255);
  for (const Arrow& a : m_manager->GetArrowContainer()) EXPECT_FALSE(a.isSelected);
  for (const Box& b : m_manager->GetBoxContainer()) EXPECT_FALSE(b.isSelected);
  EXPECT_EQ(m_session.Core().GetUserGeometrySync()->GetOutgoing(), "");

  const Json::Value plain = NumpyFrame(*m_manager, m_scale);
  Frame();
  ExpectFrame(m_renderer, plain);
  EXPECT_EQ(static_cast<int>(m_renderer.GetVertices()[4].colour[1]), k_green[1]);
  // (300, -1, 256, 511) is drawn as (44, 255, 0, 255).
  EXPECT_EQ(static_cast<int>(m_renderer.GetVertices()[0].colour[0]), 44);
  EXPECT_EQ(static_cast<int>(m_renderer.GetVertices()[0].colour[1]), 255);
  EXPECT_EQ(static_cast<int>(m_renderer.GetVertices()[0].colour[2]), 0);
  EXPECT_EQ(static_cast<int>(m_renderer.GetVertices()[0].colour[3]), 255);
}

// Hidden, nothing is drawn; picking, deleting and sharing go on, and the
// frame still clears the marks. Without a project the scale is 1.
TEST_F(DecorationFrameTest, HiddenDecorationsDrawNothingButPickingGoesOn) {
  m_manager->SetIsShowingDecorations(false);
  EXPECT_FALSE(m_manager->GetIsShowingDecorations());
  m_manager->SelectArrow(glm::vec4(2.5f, 4, 3, 1));
  ASSERT_TRUE(m_manager->GetArrowContainer()[0].isSelected);
  Frame();
  EXPECT_TRUE(m_renderer.GetVertices().empty());
  EXPECT_TRUE(m_renderer.GetLineIndices().empty());
  EXPECT_FALSE(m_manager->GetArrowContainer()[0].isSelected);

  m_manager->SelectArrow(glm::vec4(2.5f, 4, 3, 1));
  m_manager->DeleteSelectedArrows();
  ASSERT_EQ(m_manager->GetArrowContainer().size(), 1u);
  EXPECT_EQ(m_session.Sections().substr(0, 7), "508 1: ");
  EXPECT_EQ(KeysAndCounters(m_store.State()),
            "arrowDecorations::1\nboxDecorations::0\nboxDecorations::1\nm_arrow_count 1\nm_box_count 2\n"
            "m_next_arrow_id 2\nm_next_box_id 2\n");

  m_manager->SetIsShowingDecorations(true);
  m_renderer.Clear(false);
  m_manager->Update(&m_renderer, nullptr, 0.0f);
  ExpectFrame(m_renderer, NumpyFrame(*m_manager, 1.0f));
  // No renderer: nothing to draw into, the marks still go.
  m_manager->SelectBox(glm::vec4(1, 1, 1, 1));
  m_manager->Update(nullptr, &m_project, 0.0f);
  EXPECT_FALSE(m_manager->GetBoxContainer()[0].isSelected);
}

// ---------------------------------------------------------------------------
// Older projects and the load

// "arrows::" and "boxes::" hold physical positions under any key: the first
// load moves each to the current family under its id in voxel units (w = 1)
// and deletes it; a damaged one stays, named in one line. The lists come
// in key order with positions times the voxel size and lengths recomputed.
TEST_F(DecorationTest, OlderRecordsAreConvertedOnTheFirstLoadAndVanish) {
  Store store;
  store.Write(
      "voxelsize 2 2 4\n"
      "arrow default arrows::first 2 4 8 3 6 4 8 0.5 0.5 10 20 30 255 4 99\n"
      "arrow default arrows::second 0 0 0 1 -2 -2 -4 1 0.25 40 50 60 255 1 99\n"
      "raw default::arrows::zz 000000000000803f\n"
      "box default boxes::only -2 -2 -4 1 2 4 8 1 0.75 70 80 90 255 2\n"
      "counter default m_arrow_count 2\ncounter default m_next_arrow_id 5\n"
      "counter default m_box_count 1\ncounter default m_next_box_id 3\n");
  LogCapture log;
  const std::unique_ptr<DecoratorToolManager> manager = Open(store);
  EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
  EXPECT_EQ(CountIn(log.Text(), "E: "), 1u) << log.Text();
  EXPECT_NE(log.Text().find("\"default::arrows::zz\""), std::string::npos) << log.Text();

  // Converted records keep their other fields, the stored length among them.
  Arrow first = MadeArrow(glm::vec4(1, 2, 2, 1), glm::vec4(3, 2, 2, 1), 0.5f, glm::ivec4(10, 20, 30, 255), 4, 99.0f);
  Arrow second = MadeArrow(glm::vec4(0, 0, 0, 1), glm::vec4(-1, -1, -1, 1), 0.25f, glm::ivec4(40, 50, 60, 255), 1, 99.0f);
  const Box box = MadeBox(glm::vec4(-1, -1, -1, 1), glm::vec4(1, 2, 2, 1), 0.75f, glm::ivec4(70, 80, 90, 255), 2);
  EXPECT_EQ(store.State(), "arrowDecorations::1 " + Numbers(second) + "\narrowDecorations::4 " + Numbers(first) +
                               "\narrows::zz damaged 8\nboxDecorations::2 " + Numbers(box) +
                               "\nm_arrow_count 2\nm_box_count 1\nm_next_arrow_id 5\nm_next_box_id 3\nvoxelSize 2 2 4\n");

  const std::vector<Arrow> arrows = manager->GetArrowContainer();
  ASSERT_EQ(arrows.size(), 2u);
  second.a = glm::vec4(0, 0, 0, 1);
  second.b = glm::vec4(-2, -2, -4, 1);
  second.length = NumpyDistance(second.a, second.b);
  first.a = glm::vec4(2, 4, 8, 1);
  first.b = glm::vec4(6, 4, 8, 1);
  first.length = 4.0f;
  EXPECT_EQ(Numbers(arrows[0]), Numbers(second));
  EXPECT_EQ(Numbers(arrows[1]), Numbers(first));
  ASSERT_EQ(manager->GetBoxContainer().size(), 1u);
  EXPECT_EQ(Numbers(manager->GetBoxContainer()[0]),
            Numbers(MadeBox(glm::vec4(-2, -2, -4, 1), glm::vec4(2, 4, 8, 1), 0.75f, glm::ivec4(70, 80, 90, 255), 2)));

  // The second load finds nothing to convert and changes nothing.
  store.Snapshot();
  const std::unique_ptr<DecoratorToolManager> again = Open(store);
  EXPECT_EQ(store.Snapshot(), "same\n");
  ASSERT_EQ(again->GetArrowContainer().size(), 2u);
  EXPECT_EQ(Numbers(again->GetArrowContainer()[1]), Numbers(first));
}

// Stored next ids below loaded ids are raised above the largest; the counts
// stay as stored, and the next push takes a new id instead of replacing a
// record. Lists come in byte order of the keys ("::10" before "::5").
TEST_F(DecorationTest, AStoredNextIdBelowALoadedIdIsRaisedAboveIt) {
  Store store;
  store.Write(
      "arrow default arrowDecorations::0 0 0 0 1 1 0 0 1 0.5 1 1 1 255 0\n"
      "arrow default arrowDecorations::5 0 0 0 1 2 0 0 1 0.5 1 1 1 255 5\n"
      "arrow default arrowDecorations::10 0 0 0 1 3 0 0 1 0.5 1 1 1 255 10\n"
      "counter default m_arrow_count 7\ncounter default m_next_arrow_id 3\n"
      "box default boxDecorations::2 0 0 0 1 1 1 1 1 0.5 1 1 1 255 2\n");
  const std::unique_ptr<DecoratorToolManager> manager = Open(store);
  std::vector<int> ids;
  for (const Arrow& a : manager->GetArrowContainer()) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<int>{0, 10, 5}));
  EXPECT_EQ(manager->GetNextArrowId(), 11);
  EXPECT_EQ(manager->GetArrowCount(), 7);
  EXPECT_EQ(manager->GetNextBoxId(), 3);
  EXPECT_EQ(manager->GetBoxCount(), 0);

  store.Snapshot();
  manager->PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(0, 1, 0, 1), 0.5f, k_red);
  manager->PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(0, 1, 0, 1), 0.5f, k_red);
  EXPECT_EQ(store.Snapshot(), "changed\n+ default::arrowDecorations::11\n+ default::boxDecorations::3\n"
                              "~ default::m_arrow_count\n+ default::m_box_count\n~ default::m_next_arrow_id\n"
                              "+ default::m_next_box_id\n");
  EXPECT_EQ(KeysAndCounters(store.State()),
            "arrowDecorations::0\narrowDecorations::10\narrowDecorations::11\narrowDecorations::5\n"
            "boxDecorations::2\nboxDecorations::3\nm_arrow_count 8\nm_box_count 1\nm_next_arrow_id 12\n"
            "m_next_box_id 4\n");
}

// ---------------------------------------------------------------------------
// The session's lists

// Records for the world-state tests: a few arrows and boxes.
Arrow SessionArrow(int i) {
  return MadeArrow(glm::vec4(i, 2 * i, 1, 1), glm::vec4(i + 3, 2 * i, 1, 1), 0.5f, glm::ivec4(10 * i, 20, 30, 255), i,
                   3.0f);
}
Box SessionBox(int i) {
  return MadeBox(glm::vec4(i, 0, 0, 1), glm::vec4(i + 1, 2, 3, 1), 0.25f, glm::ivec4(5, 10 * i, 15, 255), i);
}

// Python's sections for `requests` (a JSON list of pack requests), as bytes.
std::vector<std::string> PackedSections(const std::string& requests) {
  std::vector<std::string> sections;
  for (const std::string& hex : TestSupport::NonEmptyLines(OracleWithFile("pack", requests)))
    sections.push_back(TestSupport::HexToBytes(hex));
  return sections;
}
template <typename T>
std::string PackRequest(const char* kind, const std::vector<T>& records, const std::string& extra = "") {
  std::string request = std::string("{\"kind\": \"") + kind + "\", \"records\": [";
  for (std::size_t i = 0; i < records.size(); ++i) request += (i ? "," : "") + JsonNumbers(Numbers(records[i]));
  return request + "]" + extra + "}";
}

template <typename T>
std::string ListText(const std::vector<T>& list) {
  std::string text;
  for (const T& item : list) text += Numbers(item) + "\n";
  return text;
}

class DecorationReceiveTest : public DecorationTest {
 protected:
  // A manager with two arrows and two boxes of its own.
  std::unique_ptr<DecoratorToolManager> Local(Store& store) {
    std::unique_ptr<DecoratorToolManager> manager = Open(store);
    for (int i = 0; i < 2; ++i) {
      const Arrow a = SessionArrow(i);
      manager->PushArrow(a.a, a.b, a.bRadius, a.color);
      const Box b = SessionBox(i);
      manager->PushBox(b.min, b.max, b.edgeRadius, b.color);
    }
    return manager;
  }
  // The world state as a received delta leaves it.
  void Receive(int section, const std::string& bytes) {
    m_session.World().GetStateBuffer().SetBytes(section, bytes);
    m_session.World().SetReceivedUpdate(true);
  }
  void Frame(DecoratorToolManager& manager) {
    GeometryRenderer renderer(0);
    manager.Update(&renderer, nullptr, 0.0f);
  }
};

// The count-and-last-record rule: the same length and the same last a, b
// (all four components) and colour keep the local list, whatever else
// differs; another count or another last a, b or colour replaces it; an
// empty section empties it.
TEST_F(DecorationReceiveTest, ASessionListReplacesTheLocalOneByItsCountAndLastRecord) {
  std::vector<Arrow> local = {SessionArrow(0), SessionArrow(1)};
  std::vector<Box> localBoxes = {SessionBox(0), SessionBox(1)};
  const auto arrowWith = [](const std::function<void(Arrow&)>& change) {
    Arrow a = SessionArrow(1);
    change(a);
    return a;
  };
  const auto boxWith = [](const std::function<void(Box&)>& change) {
    Box b = SessionBox(1);
    change(b);
    return b;
  };
  Arrow other = SessionArrow(7);
  struct ArrowCase {
    const char* name;
    std::vector<Arrow> received;
    bool replaces;
  };
  const std::vector<ArrowCase> arrowCases = {
      {"same last, another first", {other, SessionArrow(1)}, false},
      {"same last but radius, id, length and threshold",
       {SessionArrow(0), arrowWith([](Arrow& a) {
          a.bRadius = 3.0f;
          a.id = 9;
          a.length = 1.0f;
          a.threshold_along = glm::vec2(0.5f, 0.75f);
          a.alternativeColor = glm::ivec4(1);
        })},
       false},
      {"one more", {SessionArrow(0), SessionArrow(1), SessionArrow(2)}, true},
      {"one fewer", {SessionArrow(0)}, true},
      {"last a.w", {SessionArrow(0), arrowWith([](Arrow& a) { a.a.w = 0.5f; })}, true},
      {"last b.y", {SessionArrow(0), arrowWith([](Arrow& a) { a.b.y = 0.5f; })}, true},
      {"last colour alpha", {SessionArrow(0), arrowWith([](Arrow& a) { a.color.w = 254; })}, true},
      {"empty", {}, true},
  };
  struct BoxCase {
    const char* name;
    std::vector<Box> received;
    bool replaces;
  };
  const std::vector<BoxCase> boxCases = {
      {"same last, another first", {SessionBox(5), SessionBox(1)}, false},
      {"same last but edge and id", {SessionBox(0), boxWith([](Box& b) {
                                       b.edgeRadius = 9.0f;
                                       b.id = 4;
                                     })},
       false},
      {"one more", {SessionBox(0), SessionBox(1), SessionBox(2)}, true},
      {"last min.w", {SessionBox(0), boxWith([](Box& b) { b.min.w = 2.0f; })}, true},
      {"last max.z", {SessionBox(0), boxWith([](Box& b) { b.max.z = 2.5f; })}, true},
      {"last colour red", {SessionBox(0), boxWith([](Box& b) { b.color.x = 6; })}, true},
      {"empty", {}, true},
  };
  std::string requests = "[";
  for (const ArrowCase& c : arrowCases) requests += PackRequest("arrows", c.received) + ",";
  for (const BoxCase& c : boxCases) requests += PackRequest("boxes", c.received) + ",";
  requests.back() = ']';
  const std::vector<std::string> sections = PackedSections(requests);
  ASSERT_EQ(sections.size(), arrowCases.size() + boxCases.size());

  for (std::size_t i = 0; i < arrowCases.size(); ++i) {
    SCOPED_TRACE(std::string("arrows: ") + arrowCases[i].name);
    Store store("arrows" + std::to_string(i));
    const std::unique_ptr<DecoratorToolManager> manager = Local(store);
    Receive(Section::k_arrowDecorationsSection, sections[i]);
    Frame(*manager);
    EXPECT_EQ(ListText(manager->GetArrowContainer()), ListText(arrowCases[i].replaces ? arrowCases[i].received : local));
    EXPECT_EQ(ListText(manager->GetBoxContainer()), ListText(localBoxes));
  }
  for (std::size_t i = 0; i < boxCases.size(); ++i) {
    SCOPED_TRACE(std::string("boxes: ") + boxCases[i].name);
    Store store("boxes" + std::to_string(i));
    const std::unique_ptr<DecoratorToolManager> manager = Local(store);
    Receive(Section::k_boxDecorationsSection, sections[arrowCases.size() + i]);
    Frame(*manager);
    EXPECT_EQ(ListText(manager->GetBoxContainer()), ListText(boxCases[i].replaces ? boxCases[i].received : localBoxes));
    EXPECT_EQ(ListText(manager->GetArrowContainer()), ListText(local));
  }
}

// Only a world state marked received is read by the frame (learning
// modules call the read directly); what is taken is neither stored nor
// published again, nor written back into the world state.
TEST_F(DecorationReceiveTest, AReceivedListIsTakenInTheFrameOnlyAndNeitherStoredNorPublished) {
  const std::vector<Arrow> received = {SessionArrow(3), SessionArrow(4), SessionArrow(5)};
  const std::vector<Box> receivedBoxes = {SessionBox(6)};
  const std::vector<std::string> sections =
      PackedSections("[" + PackRequest("arrows", received) + "," + PackRequest("boxes", receivedBoxes) + "]");
  ASSERT_EQ(sections.size(), 2u);
  for (const int client : {0, 2}) {
    SCOPED_TRACE("client state " + std::to_string(client));
    Store store("client" + std::to_string(client));
    const std::unique_ptr<DecoratorToolManager> manager = Local(store);
    m_session.Client().SetState(client);
    m_session.Client().SetUserId(2);
    m_session.World().GetStateBuffer().SetBytes(Section::k_arrowDecorationsSection, sections[0]);
    m_session.World().GetStateBuffer().SetBytes(Section::k_boxDecorationsSection, sections[1]);
    m_session.World().SetReceivedUpdate(false);
    Frame(*manager);
    EXPECT_EQ(manager->GetArrowContainer().size(), 2u);
    EXPECT_EQ(manager->GetBoxContainer().size(), 2u);

    store.Snapshot();
    m_session.Client().ClearSentUpdateItems();
    m_session.World().SetReceivedUpdate(true);
    Frame(*manager);
    EXPECT_EQ(ListText(manager->GetArrowContainer()), ListText(received));
    EXPECT_EQ(ListText(manager->GetBoxContainer()), ListText(receivedBoxes));
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_TRUE(m_session.Client().GetSentUpdateItems().empty());
    EXPECT_EQ(*m_session.World().GetStateBuffer().Bytes(Section::k_arrowDecorationsSection), sections[0]);
    EXPECT_EQ(*m_session.World().GetStateBuffer().Bytes(Section::k_boxDecorationsSection), sections[1]);

    // Called directly, the read takes the lists whatever the mark says.
    m_session.World().SetReceivedUpdate(false);
    const std::unique_ptr<DecoratorToolManager> direct = Local(store);
    m_session.World().GetStateBuffer().SetBytes(Section::k_arrowDecorationsSection, sections[0]);
    m_session.World().GetStateBuffer().SetBytes(Section::k_boxDecorationsSection, sections[1]);
    direct->ReceiveWorldStateDecorations();
    EXPECT_EQ(ListText(direct->GetArrowContainer()), ListText(received));
    EXPECT_EQ(ListText(direct->GetBoxContainer()), ListText(receivedBoxes));
    m_session.Client().SetState(0);
  }
}

// Sections that do not hold what their counts say (one record more, 2^31 -
// 1, a negative count, a record cut short, a cut count) leave the local
// list with one warning per frame, in bounded memory; the next good section
// is taken.
TEST_F(DecorationReceiveTest, ASectionShortOfItsCountLeavesTheListWithOneWarning) {
  const std::vector<Arrow> two = {SessionArrow(3), SessionArrow(4)};
  const std::vector<Box> boxes = {SessionBox(3), SessionBox(4)};
  struct Case {
    const char* name;
    std::string extra;
  };
  const Case cases[] = {
      {"one more than held", ", \"count\": 3"},
      {"2^31 - 1", ", \"count\": 2147483647"},
      {"a record cut short", ", \"cut\": 3"},
      {"a negative count", ", \"count\": -1"},
      {"the count cut", ""},
  };
  for (const Case& c : cases) {
    for (const bool arrows : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (arrows ? ", arrows" : ", boxes"));
      // Two bytes of the count left.
      const std::string extra =
          c.extra.empty() ? ", \"cut\": " + std::to_string(4 + 2 * (arrows ? 88 : 72) - 2) : c.extra;
      const std::string request = arrows ? PackRequest("arrows", two, extra) : PackRequest("boxes", boxes, extra);
      const std::vector<std::string> sections =
          PackedSections("[" + request + "," + (arrows ? PackRequest("arrows", two) : PackRequest("boxes", boxes)) + "]");
      ASSERT_EQ(sections.size(), 2u);
      Store store;
      const std::unique_ptr<DecoratorToolManager> manager = Local(store);
      const std::string before = ListText(manager->GetArrowContainer()) + ListText(manager->GetBoxContainer());
      const int section = arrows ? Section::k_arrowDecorationsSection : Section::k_boxDecorationsSection;
      Receive(section, sections[0]);
      LogCapture log;
      TestSupport::g_largestRequest = 0;
      Frame(*manager);
      EXPECT_LT(TestSupport::g_largestRequest.load(), std::size_t(1) << 20);
      EXPECT_EQ(ListText(manager->GetArrowContainer()) + ListText(manager->GetBoxContainer()), before);
      const std::string warning = std::string("The session's ") + (arrows ? "arrows" : "boxes") + " could not be read";
      EXPECT_EQ(log.Count(warning), 1u) << log.Text();
      EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
      EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();

      Receive(section, sections[1]);
      Frame(*manager);
      EXPECT_EQ(arrows ? ListText(manager->GetArrowContainer()) : ListText(manager->GetBoxContainer()),
                arrows ? ListText(two) : ListText(boxes));
      EXPECT_EQ(log.Count(warning), 1u) << log.Text();
    }
  }
}

// ---------------------------------------------------------------------------
// Bad input

// The manager's lists and counters in the oracle's words.
std::string OutcomeText(const DecoratorToolManager& manager) {
  std::string text;
  for (const Arrow& a : manager.GetArrowContainer()) text += "arrow " + Numbers(a) + "\n";
  for (const Box& b : manager.GetBoxContainer()) text += "box " + Numbers(b) + "\n";
  return text + "counters " + std::to_string(manager.GetArrowCount()) + " " + std::to_string(manager.GetBoxCount()) +
         " " + std::to_string(manager.GetNextArrowId()) + " " + std::to_string(manager.GetNextBoxId()) + "\n";
}

// Every record kind the load reads, in one experiment: current and older
// arrows and boxes and the four counters; voxel size (2, 2, 4).
const char* const k_base =
    "voxelsize 2 2 4\n"
    "arrow default arrowDecorations::0 1 1 1 1 2 1 1 1 0.5 10 20 30 255 0 7\n"
    "arrow default arrowDecorations::1 0 0 0 1 0 3 4 1 0.25 40 50 60 255 1 7\n"
    "arrow default arrows::old 4 4 8 1 8 4 8 1 0.5 70 80 90 255 6 7\n"
    "box default boxDecorations::0 0 0 0 1 1 1 1 1 0.5 1 2 3 255 0\n"
    "box default boxDecorations::1 -1 -1 -1 1 0 0 0 1 0.5 4 5 6 255 1\n"
    "box default boxes::old 2 2 4 1 4 4 8 1 0.5 7 8 9 255 8\n"
    "counter default m_arrow_count 3\ncounter default m_next_arrow_id 2\n"
    "counter default m_box_count 3\ncounter default m_next_box_id 2\n";

class DecorationDamageTest : public DecorationTest {
 protected:
  void SetUp() override {
    DecorationTest::SetUp();
    Store base("base");
    base.Write(k_base);
    m_stores.SetBase(TestSupport::StoreContents(base.Db()));
    // The eleven listed and the experiment directory the store opens with.
    ASSERT_EQ(m_stores.Base().size(), 12u);
  }
  // Loads the store and lists the case for the oracle; returns the log.
  std::string LoadForOracle(ProjectIO::DBAccessor& database, const std::string& name, const std::string& what) {
    return m_stores.LoadForOracle(database, name, "default", what, [this](ProjectIO::DBAccessor& db) {
      DecoratorToolManager manager;
      manager.InjectCore(&m_session.Core());
      LogCapture capture;
      EXPECT_NO_THROW(manager.InjectDB(db));
      return TestSupport::DamagedStores::Loaded{capture.Text(), OutcomeText(manager)};
    });
  }

  // Each of `keys` cut short at every byte is named in one error line and
  // left as it is, the rest of its family loads (an older record stays
  // where it is); the oracle's model agrees with every load. An empty
  // family record is no record; an empty counter is damaged.
  void CutEachAtEveryByte(const std::vector<std::string>& keys) {
    int store = 0;
    for (const std::string& key : keys) {
      ASSERT_TRUE(m_stores.Base().count(key)) << key;
      const bool emptyIsDamaged = key.find("::m_") != std::string::npos;
      const std::string whole = m_stores.Base().at(key);
      for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::string what = key + " cut to " + std::to_string(length) + " bytes";
        SCOPED_TRACE(what);
        const std::string name = "store" + std::to_string(store++);
        auto database = m_stores.NewStore(name, {{key, whole.substr(0, length)}});
        const std::string log = LoadForOracle(*database, name, what);
        if (length > 0 || emptyIsDamaged) {
          TestSupport::ExpectOneLineNaming(log, key);
        } else {
          EXPECT_EQ(log, "");
        }
      }
    }
    EXPECT_EQ(m_stores.CheckAll(), "ok\n");
  }

  TestSupport::DamagedStores m_stores{Script()};
};

TEST_F(DecorationDamageTest, ArrowAndBoxRecordsCutAtEveryByteAreNamedOnceAndTheRestLoads) {
  CutEachAtEveryByte({"default::arrowDecorations::1", "default::boxDecorations::0"});
}

TEST_F(DecorationDamageTest, OlderRecordsAndCountersCutAtEveryByteAreNamedOnceAndTheRestLoads) {
  CutEachAtEveryByte({"default::arrows::old", "default::boxes::old", "default::m_arrow_count",
                      "default::m_next_arrow_id", "default::m_box_count", "default::m_next_box_id"});
}

// Counters of 2^31 - 1 with records of id 2^31 - 1, and of -1: the load
// reads what is stored in bounded memory and time; an id of 2^31 - 1 has
// nothing above it to raise the next id to.
TEST_F(DecorationDamageTest, CountsAtTheEndsOfTheIntRangeLoadInBoundedMemoryAndTime) {
  const std::string arrowTop = m_stores.Base().at("default::arrowDecorations::0").substr(0, 84) + RawInt(k_top);
  const std::string boxTop = m_stores.Base().at("default::boxDecorations::0").substr(0, 68) + RawInt(k_top);
  for (const int counter : {k_top, -1}) {
    SCOPED_TRACE(counter);
    std::map<std::string, std::string> changes = {
        {"default::arrowDecorations::2147483647", arrowTop}, {"default::boxDecorations::2147483647", boxTop}};
    for (const char* key : {"default::m_arrow_count", "default::m_next_arrow_id", "default::m_box_count",
                            "default::m_next_box_id"})
      changes[key] = RawInt(counter);
    const std::string name = "top" + std::to_string(counter == k_top);
    auto database = m_stores.NewStore(name, changes);
    TestSupport::g_largestRequest = 0;
    const auto start = std::chrono::steady_clock::now();
    DecoratorToolManager manager;
    LogCapture log;
    EXPECT_NO_THROW(manager.InjectDB(*database));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_LT(TestSupport::g_largestRequest.load(), std::size_t(1) << 20);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(manager.GetArrowContainer().size(), 4u);
    EXPECT_EQ(manager.GetBoxContainer().size(), 4u);
    EXPECT_EQ(manager.GetArrowCount(), counter);
    EXPECT_EQ(manager.GetNextArrowId(), counter == k_top ? k_top : 7);
    EXPECT_EQ(manager.GetNextBoxId(), counter == k_top ? k_top : 9);
    // With every number given, a push would replace the decoration of id
    // 2^31 - 1: it is refused with one line and nothing changes.
    if (counter == k_top) {
      LogCapture refused;
      manager.PushArrow(glm::vec4(1.0f), glm::vec4(2.0f), 0.1f, glm::ivec4(255));
      manager.PushBox(glm::vec4(1.0f), glm::vec4(2.0f), 0.1f, glm::ivec4(255));
      EXPECT_EQ(refused.Count("E: "), 2u) << refused.Text();
      EXPECT_EQ(manager.GetArrowContainer().size(), 4u);
      EXPECT_EQ(manager.GetBoxContainer().size(), 4u);
      EXPECT_EQ(manager.GetArrowCount(), k_top);
      EXPECT_EQ(manager.GetNextArrowId(), k_top);
    }
    database->Close();
    auto again = m_stores.NewStore(name + "b", changes);
    LoadForOracle(*again, name + "b", "counters " + std::to_string(counter));
  }
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

// Positions that are not numbers load as they are: the length is NaN, no
// point picks them, a frame draws them without harm, and pushed ones are
// stored and shared as NaN.
TEST_F(DecorationDamageTest, NaNPositionsLoadAndAreNeverPicked) {
  Store store;
  store.Write(
      "arrow default arrowDecorations::0 nan 0 0 1 1 0 0 1 0.5 10 20 30 255 0\n"
      "arrow default arrowDecorations::1 0 0 0 1 1 nan 0 1 0.5 10 20 30 255 1\n"
      "box default boxDecorations::0 nan nan nan 1 1 1 1 1 0.5 1 2 3 255 0\n"
      "box default boxDecorations::1 0 0 0 1 1 1 nan 1 0.5 1 2 3 255 1\n");
  LogCapture log;
  const std::unique_ptr<DecoratorToolManager> manager = Open(store);
  EXPECT_EQ(log.Text(), "");
  ASSERT_EQ(manager->GetArrowContainer().size(), 2u);
  for (const Arrow& a : manager->GetArrowContainer()) EXPECT_TRUE(std::isnan(a.length));
  for (const glm::vec3& p : {glm::vec3(0.5f, 0, 0), glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0.5f, 0.5f, 0.5f),
                             glm::vec3(std::numeric_limits<float>::quiet_NaN())}) {
    const Picked picked = PickedAt(*manager, p);
    EXPECT_TRUE(picked.arrows.empty()) << Point(p);
    EXPECT_TRUE(picked.boxes.empty()) << Point(p);
  }
  GeometryRenderer renderer(0);
  manager->Update(&renderer, nullptr, 0.0f);
  EXPECT_EQ(renderer.GetVertices().size(), 2u * 4u + 2u * 16u);
  EXPECT_TRUE(std::isnan(renderer.GetVertices()[0].position.x));

  manager->PushArrow(glm::vec4(std::nanf(""), 1, 1, 1), glm::vec4(2, 2, 2, 1), 0.5f, k_red);
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(store.State());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2].rfind("arrowDecorations::2 nan 1 1 1 2 2 2 1 0 1 ", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find(" nan 0.00100000005 0.5 2"), std::string::npos) << lines[2];
  EXPECT_EQ(m_session.Sections().rfind("508 3: nan 0 0 1 1 0 0 1 0 1 10 20 30 255 255 255 255 255 nan ", 0), 0u);
}

// Colour components outside 0..255 are kept as given in the store and the
// shared list (the frame draws their low eight bits: DecorationFrameTest).
TEST_F(DecorationTest, ColourComponentsOutsideTheByteRangeAreStoredAndSharedAsGiven) {
  Store store;
  const std::unique_ptr<DecoratorToolManager> manager = Open(store);
  const glm::ivec4 odd(300, -1, 256, -255), odder(1000, 65535, -256, k_top);
  manager->PushArrow(glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 2, 1), 0.5f, odd);
  manager->PushBox(glm::vec4(0, 0, 0, 1), glm::vec4(1, 1, 1, 1), 0.5f, odder);
  const Arrow arrow = MadeArrow(glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 2, 1), 0.5f, odd, 0, 2.0f);
  const Box box = MadeBox(glm::vec4(0, 0, 0, 1), glm::vec4(1, 1, 1, 1), 0.5f, odder, 0);
  EXPECT_EQ(store.State(), "arrowDecorations::0 " + Numbers(arrow) + "\nboxDecorations::0 " + Numbers(box) +
                               "\nm_arrow_count 1\nm_box_count 1\nm_next_arrow_id 1\nm_next_box_id 1\n");
  EXPECT_EQ(m_session.Sections(), ListLine(508, std::vector<Arrow>{arrow}) + ListLine(509, std::vector<Box>{box}));
  GeometryRenderer renderer(0);
  manager->Update(&renderer, nullptr, 0.0f);
  ExpectFrame(renderer, NumpyFrame(*manager, 1.0f));
  EXPECT_EQ(static_cast<int>(renderer.GetVertices()[4].colour[0]), 1000 & 0xFF);
  EXPECT_EQ(static_cast<int>(renderer.GetVertices()[4].colour[3]), 255);
}

}  // namespace

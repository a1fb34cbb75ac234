// The strokes of the free-hand drawings: undo, redo and clear as the store
// sees them (Python's LevelDB binding and struct decode "drawings"), where
// a stroke goes and what is stored or sent in each state of the multiplayer
// client, the other users' nodes taken over from world-state sections that
// Python encodes, the palette and brush settings per hand, and damaged
// records, hostile counts and indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/drawingmanager/drawingmanager.h"
#include "projectfileio/dbaccessor.h"
#include "strokestest.h"
#include "support/damagedstores.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/storecontents.h"

namespace {

using namespace StrokesTesting;
using TestSupport::CountIn;
using TestSupport::g_largestRequest;
using TestSupport::LogCapture;

const char* const k_drawingsKey = "default::drawings";

// A few distinct strokes: different lengths, places, ids, colours and modes.
Stroke StrokeA() { return Line(glm::vec3(0.0f, 0.0f, 0.0f), 3, 1); }
Stroke StrokeB() {
  Stroke stroke = Line(glm::vec3(1.0f, -2.0f, 0.5f), 2, 2);
  for (Node& n : stroke) {
    n.color = glm::vec3(0.0f, 240.0f, 15.0f);
    n.brushMode = 0;
    n.size = 0.0625f;
  }
  return stroke;
}
Stroke StrokeC() {
  Stroke stroke = Line(glm::vec3(-3.0f, 0.25f, 7.0f), 1, 3);
  stroke[0].color = glm::vec3(139.0f, 0.0f, 139.0f);
  stroke[0].normal = glm::vec3(1.0f, 0.0f, 0.0f);
  return stroke;
}

// Every slot but `except` holds no stroke.
void ExpectOtherSlotsEmpty(const DrawingManager& manager, int except) {
  for (int slot = 0; slot < DrawingManager::k_userSlots; ++slot) {
    if (slot != except) {
      EXPECT_TRUE(manager.GetUserDrawing(slot).empty()) << "slot " << slot;
    }
  }
}

// A manager of `session`'s Core with `store` injected (declared after both,
// so that it goes first).
std::unique_ptr<DrawingManager> Opened(Session& session, Store& store) {
  auto manager = std::make_unique<DrawingManager>(&session.Core());
  manager->InjectDB(store.Db());
  return manager;
}

// A session Core, a store of its own and the manager under test, which
// starts alone ("demoMode" off) with the store injected.
class StrokesTest : public ::testing::Test {
 protected:
  void SetUp() override { m_settings.SetBool("demoMode", false); }
  void TearDown() override { m_manager.reset(); }

  DrawingManager& Open() {
    m_manager = Opened(m_session, m_store);
    return *m_manager;
  }

  TestSupport::SettingsScope m_settings;
  Session m_session;
  Store m_store;
  std::unique_ptr<DrawingManager> m_manager;
};

// ---------------------------------------------------------------------------
// Undo, redo and clear, alone

TEST_F(StrokesTest, UndoStoresTheFirstStrokeAndRedoBringsTheSecondBack) {
  DrawingManager& manager = Open();
  const Stroke s1 = StrokeA();
  const Stroke s2 = StrokeB();
  manager.AddStroke(s1);
  EXPECT_EQ(m_store.Stored(), DrawingText({s1}));
  manager.AddStroke(s2);
  EXPECT_EQ(m_store.Stored(), DrawingText({s1, s2}));

  manager.Undo();
  EXPECT_EQ(m_store.Stored(), DrawingText({s1}));
  EXPECT_EQ(DrawingText(manager.GetCurrentUserDrawing()), DrawingText({s1}));
  EXPECT_EQ(DrawingText(manager.GetRedoStack()), DrawingText({s2}));

  manager.Redo();
  EXPECT_EQ(m_store.Stored(), DrawingText({s1, s2}));
  EXPECT_TRUE(manager.GetRedoStack().empty());
  EXPECT_TRUE(m_session.Client().GetSentUpdateItems().empty());
}

// With the drawing empty, one Redo brings the whole redo stack back in its
// own order: the stroke undone first comes first.
TEST_F(StrokesTest, TwoUndosThenOneRedoRestoreBothStrokesInTheOrderOfTheRedoStack) {
  DrawingManager& manager = Open();
  const Stroke s1 = StrokeA();
  const Stroke s2 = StrokeB();
  manager.AddStroke(s1);
  manager.AddStroke(s2);
  manager.Undo();
  manager.Undo();
  EXPECT_EQ(m_store.Stored(), "strokes 0\n");
  EXPECT_EQ(DrawingText(manager.GetRedoStack()), DrawingText({s2, s1}));

  manager.Redo();
  EXPECT_EQ(DrawingText(manager.GetCurrentUserDrawing()), DrawingText({s2, s1}));
  EXPECT_EQ(m_store.Stored(), DrawingText({s2, s1}));
  EXPECT_TRUE(manager.GetRedoStack().empty());
}

// A clear stores the empty drawing and empties every slot; the next Undo,
// or instead the next Redo, brings the three strokes back and stores them.
TEST_F(StrokesTest, ClearingThreeStrokesStoresAnEmptyDrawingAndUndoOrRedoBringsAllBack) {
  const Drawing three = {StrokeA(), StrokeB(), StrokeC()};
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "Undo" : "Redo");
    Session session;
    Store store(undo ? "undo" : "redo");
    const std::unique_ptr<DrawingManager> opened = Opened(session, store);
    DrawingManager& manager = *opened;
    for (const Stroke& s : three) manager.AddStroke(s);
    // Another user's stroke, taken over while alone, goes too.
    SectionMaker sections;
    session.SetDrawingPoints(sections.Make(At(4, AddNode(glm::vec3(9.0f), 5))));
    manager.ApplyWorldStateDrawings();
    ASSERT_EQ(manager.GetUserDrawing(4).size(), 1u);

    manager.ClearDrawing(false);
    EXPECT_EQ(store.Stored(), "strokes 0\n");
    ExpectOtherSlotsEmpty(manager, -1);
    EXPECT_EQ(DrawingText(manager.GetRedoStack()), DrawingText(three));

    if (undo)
      manager.Undo();
    else
      manager.Redo();
    EXPECT_EQ(DrawingText(manager.GetCurrentUserDrawing()), DrawingText(three));
    EXPECT_EQ(store.Stored(), DrawingText(three));
    EXPECT_TRUE(manager.GetRedoStack().empty());
    EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());
  }
}

TEST_F(StrokesTest, ClearingWithSkipStoreStoresNothingAndUndoStillBringsTheStrokesBack) {
  DrawingManager& manager = Open();
  const Drawing three = {StrokeA(), StrokeB(), StrokeC()};
  for (const Stroke& s : three) manager.AddStroke(s);
  m_store.Snapshot();
  manager.ClearDrawing(true);
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  EXPECT_TRUE(manager.GetCurrentUserDrawing().empty());
  manager.Undo();
  EXPECT_EQ(m_store.Stored(), DrawingText(three));
}

TEST_F(StrokesTest, InDemoModeWithoutASessionAStrokeIsStillWritten) {
  m_settings.SetBool("demoMode", true);
  DrawingManager& manager = Open();
  manager.AddStroke(StrokeB());
  EXPECT_EQ(m_store.Stored(), DrawingText({StrokeB()}));
}

// ---------------------------------------------------------------------------
// The client's states

// A participant (2) paints into its own slot, everyone else into slot 0;
// only outside a session (idle 0, paused 4) does the store follow, and
// nothing is sent for a finished stroke.
TEST_F(StrokesTest, EachClientStatePutsTheStrokeInItsSlotAndStoresOnlyOutsideASession) {
  struct Case {
    int state;
    int userId;
    int slot;
    bool stores;
  };
  const Case cases[] = {{0, -1, 0, true}, {2, 5, 5, false}, {3, 5, 5, false}, {3, 0, 0, false}, {4, 5, 0, true}};
  const Stroke stored = StrokeA();
  const Stroke painted = StrokeB();
  for (const Case& c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.state) + ", user " + std::to_string(c.userId));
    Session session;
    Store store("state" + std::to_string(c.state) + "u" + std::to_string(c.userId));
    store.Write(DrawingListing({stored}));
    const std::unique_ptr<DrawingManager> opened = Opened(session, store);
    DrawingManager& manager = *opened;
    session.Join(c.state, c.userId);
    store.Snapshot();

    manager.AddStroke(painted);
    const Drawing inSlot = c.slot == 0 ? Drawing{stored, painted} : Drawing{painted};
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(c.slot)), DrawingText(inSlot));
    if (c.slot != 0) {
      EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText({stored}));
    }
    if (c.stores) {
      EXPECT_EQ(store.Stored(), DrawingText({stored, painted}));
    } else {
      EXPECT_EQ(store.Snapshot(), "same\n");
    }
    EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());
    EXPECT_EQ(session.DrawingPoints(), "unset");
  }
}

// In a session the edits of the local drawing change memory only.
TEST_F(StrokesTest, InASessionUndoRedoAndEraseStoreNothing) {
  for (const int state : {2, 3}) {
    SCOPED_TRACE("state " + std::to_string(state));
    Session session;
    Store store("edits" + std::to_string(state));
    store.Write(DrawingListing({StrokeA()}));
    const std::unique_ptr<DrawingManager> opened = Opened(session, store);
    DrawingManager& manager = *opened;
    session.Join(state, 5);
    manager.SetCurrentUserDrawing({StrokeB(), StrokeC()});
    store.Snapshot();
    manager.Undo();
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(5)), DrawingText({StrokeB()}));
    manager.Redo();
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(5)), DrawingText({StrokeB(), StrokeC()}));
    manager.EraseStroke(0);
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(5)), DrawingText({StrokeC()}));
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText({StrokeA()}));
    EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());
  }
}

// The narrating host draws, erases and undoes in one slot, its own, with
// session id 0 as with another: the strokes the other users' nodes brought
// into their slots (slot 0 among them when the host is not 0) stay as they
// came, and nothing is stored, sent or warned about.
TEST_F(StrokesTest, TheNarratingHostDrawsErasesAndUndoesItsOwnStrokes) {
  const Node fromOther = AddNode(glm::vec3(0.0f), 9);
  const Node fromThird = AddNode(glm::vec3(2.0f, -1.0f, 0.5f), 4);
  for (const int hostId : {0, 5}) {
    SCOPED_TRACE("host id " + std::to_string(hostId));
    Session session;
    Store store("host" + std::to_string(hostId));
    const std::unique_ptr<DrawingManager> opened = Opened(session, store);
    DrawingManager& manager = *opened;
    session.Join(3, hostId);
    const int other = hostId == 0 ? 1 : 0;
    const int third = 2;
    SectionMaker sections;
    session.SetDrawingPoints(sections.Make(At(other, fromOther) + " " + At(third, fromThird)));
    manager.ApplyWorldStateDrawings();
    const auto othersAsTheyCame = [&] {
      EXPECT_EQ(DrawingText(manager.GetUserDrawing(other)), DrawingText({{fromOther}}));
      EXPECT_EQ(DrawingText(manager.GetUserDrawing(third)), DrawingText({{fromThird}}));
      for (int slot = 0; slot < DrawingManager::k_userSlots; ++slot)
        if (slot != hostId && slot != other && slot != third)
          EXPECT_TRUE(manager.GetUserDrawing(slot).empty()) << "slot " << slot;
    };
    othersAsTheyCame();
    store.Snapshot();
    LogCapture log;

    manager.AddStroke(StrokeA());
    manager.AddStroke(StrokeB());
    manager.AddStroke(StrokeC());
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(hostId)), DrawingText({StrokeA(), StrokeB(), StrokeC()}));
    EXPECT_EQ(&manager.GetCurrentUserDrawing(), &manager.GetUserDrawing(hostId));
    othersAsTheyCame();

    manager.EraseStroke(1);
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(hostId)), DrawingText({StrokeA(), StrokeC()}));
    othersAsTheyCame();

    manager.Undo();
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(hostId)), DrawingText({StrokeA()}));
    EXPECT_EQ(DrawingText(manager.GetRedoStack()), DrawingText({StrokeC()}));
    othersAsTheyCame();
    manager.Redo();
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(hostId)), DrawingText({StrokeA(), StrokeC()}));
    EXPECT_TRUE(manager.GetRedoStack().empty());
    othersAsTheyCame();

    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());
  }
}

// Paused (4) with a slot, the local drawing that Undo works on is the
// slot's while the strokes went to slot 0: the store keeps slot 0's
// strokes instead of taking the slot's (empty) drawing in their place.
TEST_F(StrokesTest, PausedWithASlotAnUndoOfTheEmptySlotLeavesTheStoredStrokes) {
  DrawingManager& manager = Open();
  m_session.Join(4, 5);
  manager.AddStroke(StrokeA());
  manager.AddStroke(StrokeB());
  ASSERT_EQ(m_store.Stored(), DrawingText({StrokeA(), StrokeB()}));
  manager.Undo();
  manager.Redo();
  EXPECT_EQ(m_store.Stored(), DrawingText({StrokeA(), StrokeB()}));
  EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText({StrokeA(), StrokeB()}));
}

// The clear of a session: the own slot emptied, one clear node sent (and,
// as the narrating host, put at the host's slot of section 27), slot 0,
// the redo stack and the store left as they were, skipStore or not.
TEST_F(StrokesTest, InASessionClearingEmptiesTheOwnSlotSendsOneClearNodeAndLeavesTheStore) {
  const std::string clearNode = "0,0,0 0,0,0 0,0,0 0 0 3 0";
  for (const int state : {2, 3}) {
    for (const bool skipStore : {false, true}) {
      SCOPED_TRACE("state " + std::to_string(state) + (skipStore ? " skipStore" : ""));
      Session session;
      Store store("clear" + std::to_string(state) + (skipStore ? "s" : ""));
      const std::unique_ptr<DrawingManager> opened = Opened(session, store);
      DrawingManager& manager = *opened;
      manager.AddStroke(StrokeA());
      manager.AddStroke(StrokeB());
      manager.Undo();
      session.Join(state, 5);
      manager.SetCurrentUserDrawing({StrokeC()});
      store.Snapshot();

      manager.ClearDrawing(skipStore);
      EXPECT_TRUE(manager.GetUserDrawing(5).empty());
      EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText({StrokeA()}));
      EXPECT_EQ(DrawingText(manager.GetRedoStack()), DrawingText({StrokeB()}));
      EXPECT_EQ(store.Snapshot(), "same\n");
      EXPECT_EQ(session.SentItems(), "526 u5 " + clearNode + "\n");
      EXPECT_EQ(session.DrawingPoints(), state == 3 ? "526 32: 5:" + clearNode + "\n" : "unset");
    }
  }
}

// InjectDB goes back to the stored strokes: every slot and the redo stack
// emptied, slot 0 read again; in a session the own slot's clear is sent.
TEST_F(StrokesTest, InjectDBReloadsSlotZeroEmptiesTheRedoStackAndInASessionSendsTheClearNode) {
  for (const int state : {0, 2}) {
    SCOPED_TRACE("state " + std::to_string(state));
    Session session;
    Store store("inject" + std::to_string(state));
    const std::unique_ptr<DrawingManager> opened = Opened(session, store);
    DrawingManager& manager = *opened;
    manager.AddStroke(StrokeA());
    manager.AddStroke(StrokeB());
    manager.Undo();
    SectionMaker sections;
    session.SetDrawingPoints(sections.Make(At(4, AddNode(glm::vec3(9.0f), 5))));
    manager.ApplyWorldStateDrawings();
    ASSERT_EQ(manager.GetUserDrawing(4).size(), 1u);
    if (state != 0) {
      session.Join(state, 5);
      manager.SetCurrentUserDrawing({StrokeB()});
    }
    // Another program changed the record meanwhile.
    store.Write(DrawingListing({StrokeC(), StrokeB()}));
    store.Snapshot();

    manager.InjectDB(store.Db());
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText({StrokeC(), StrokeB()}));
    EXPECT_TRUE(manager.GetRedoStack().empty());
    EXPECT_TRUE(manager.GetUserDrawing(5).empty());
    if (state == 0) {
      // Alone, every slot is emptied.
      ExpectOtherSlotsEmpty(manager, 0);
      EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());
    } else {
      EXPECT_EQ(session.SentItems(), "526 u5 0,0,0 0,0,0 0,0,0 0 0 3 0\n");
    }
    EXPECT_EQ(store.Snapshot(), "same\n");
  }
}

// A project without "drawings" opens with no strokes, also after a
// project that had some.
TEST_F(StrokesTest, AProjectWithoutDrawingsOpensWithNoStrokes) {
  m_store.Write(DrawingListing({StrokeA(), StrokeB()}));
  DrawingManager& manager = Open();
  ASSERT_EQ(manager.GetUserDrawing(0).size(), 2u);
  Store other("other");
  other.Write("raw default::arrowDecorations::0 00\n");
  LogCapture log;
  manager.InjectDB(other.Db());
  ExpectOtherSlotsEmpty(manager, -1);
  EXPECT_TRUE(manager.GetRedoStack().empty());
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(other.Stored(), "none\n");
}

TEST_F(StrokesTest, GettingAndSettingTheCurrentUserDrawingStoresAndSendsNothing) {
  struct Case {
    int state;
    int userId;
    int slot;
  };
  for (const Case c : {Case{0, -1, 0}, Case{2, 5, 5}, Case{3, 7, 7}}) {
    SCOPED_TRACE("state " + std::to_string(c.state));
    Session session;
    Store store("current" + std::to_string(c.state));
    store.Write(DrawingListing({StrokeA()}));
    const std::unique_ptr<DrawingManager> opened = Opened(session, store);
    DrawingManager& manager = *opened;
    session.Join(c.state, c.userId);
    store.Snapshot();
    manager.SetCurrentUserDrawing({StrokeB(), StrokeC()});
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(c.slot)), DrawingText({StrokeB(), StrokeC()}));
    EXPECT_EQ(&manager.GetCurrentUserDrawing(), &manager.GetUserDrawing(c.slot));
    if (c.slot != 0) {
      EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText({StrokeA()}));
    }
    manager.GetCurrentUserDrawing().push_back(StrokeA());
    EXPECT_EQ(manager.GetUserDrawing(c.slot).size(), 3u);
    EXPECT_EQ(store.Snapshot(), "same\n");
    EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());
    EXPECT_EQ(session.DrawingPoints(), "unset");
  }
}

// ---------------------------------------------------------------------------
// Other users' nodes

// A participant (state 2, slot 1) with every slot occupied; each frame the
// world state holds a section that Python encodes.
class RemoteNodesTest : public StrokesTest {
 protected:
  void SetUp() override {
    StrokesTest::SetUp();
    Open();
    m_session.Join(2, 1);
    m_session.Client().SetClientSlots(0xFFFFFFFFu);
  }
  void Frame(const std::string& words) {
    m_session.SetDrawingPoints(m_sections.Make(words));
    m_manager->ApplyWorldStateDrawings();
  }
  std::string Slot(int slot) { return DrawingText(m_manager->GetUserDrawing(slot)); }

  SectionMaker m_sections;
};

TEST_F(RemoteNodesTest, AddNodesStartAndExtendStrokesAndARepeatedNodeIsTakenOnce) {
  const Node a1 = AddNode(glm::vec3(0.0f, 0.0f, 1.0f), 7);
  const Node a2 = AddNode(glm::vec3(0.5f, 0.0f, 1.0f), 7);
  const Node a3 = AddNode(glm::vec3(1.0f, 0.0f, 1.0f), 8, 0.5f, glm::vec3(0.0f, 0.0f, 255.0f), 0);
  const Node b1 = AddNode(glm::vec3(-1.0f, 2.0f, 3.0f), 2);
  LogCapture log;
  Frame(At(3, a1) + " " + At(4, b1));
  Frame(At(3, a2) + " " + At(4, b1));  // b1 again: already taken
  Frame(At(3, a3) + " " + At(4, b1));  // another stroke id: a new stroke
  m_manager->ApplyWorldStateDrawings();  // the same section again
  // A node of command 0 is no node: it does not replace the last one, so
  // a3 after it is still known.
  Node nothing = a1;
  nothing.command = 0;
  Frame(At(3, nothing));
  Frame(At(3, a3));
  // Same place and command: taken as already seen, whatever else differs.
  Node samePlace = a3;
  samePlace.strokeId = 9;
  samePlace.color = glm::vec3(1.0f, 2.0f, 3.0f);
  Frame(At(3, samePlace));

  EXPECT_EQ(Slot(3), DrawingText({{a1, a2}, {a3}}));
  EXPECT_EQ(Slot(4), DrawingText({{b1}}));
  for (int slot = 0; slot < DrawingManager::k_userSlots; ++slot) {
    if (slot != 3 && slot != 4) {
      EXPECT_TRUE(m_manager->GetUserDrawing(slot).empty()) << slot;
    }
  }
  // Taken over, never stored nor sent.
  EXPECT_EQ(m_store.Stored(), "none\n");
  EXPECT_TRUE(m_session.Client().GetSentUpdateItems().empty());
  EXPECT_EQ(log.Text(), "");
}

// An erase of radius 0.5 around (1, 2, 3): a stroke with a point 0.4 away
// and one with a point a float step under 0.5 away go; one whose nearest
// point is exactly 0.5 away (along each axis) stays, as do the far one and
// the strokes of another slot. numpy's float32 model agrees on which stay.
TEST_F(RemoteNodesTest, AnEraseRemovesTheStrokesWithAPointStrictlyInsideItsRadius) {
  const glm::vec3 c(1.0f, 2.0f, 3.0f);
  const float justUnder = std::nextafter(3.5f, 0.0f);
  const Drawing strokes = {
      {AddNode(glm::vec3(5.0f, 5.0f, 5.0f), 1), AddNode(glm::vec3(5.0f, 5.0f, 6.0f), 1)},
      {AddNode(glm::vec3(4.0f, 2.0f, 3.0f), 2), AddNode(glm::vec3(1.0f, 2.0f, 3.4f), 2)},
      {AddNode(glm::vec3(1.0f, 2.0f, justUnder), 3)},
      {AddNode(glm::vec3(1.0f, 2.0f, 3.5f), 4), AddNode(glm::vec3(1.5f, 2.0f, 3.0f), 4),
       AddNode(glm::vec3(1.0f, 1.5f, 3.0f), 4), AddNode(glm::vec3(0.5f, 2.0f, 3.0f), 4)},
      {AddNode(glm::vec3(-5.0f, 2.0f, 3.0f), 5)},
  };
  std::string strokeArgs;
  for (const Stroke& s : strokes) strokeArgs += " " + TestSupport::ShellQuote(StrokeArg(s));
  EXPECT_EQ(Oracle("erase " + TestSupport::Point(c) + " 0.5" + strokeArgs), "kept 0 3 4\n");

  const Node other = AddNode(c, 40);
  for (const Stroke& s : strokes)
    for (const Node& n : s) Frame(At(6, n) + " " + At(7, other));
  ASSERT_EQ(Slot(6), DrawingText(strokes));
  Frame(At(6, EraseNode(c, 0.5f)) + " " + At(7, other));
  EXPECT_EQ(Slot(6), DrawingText({strokes[0], strokes[3], strokes[4]}));
  EXPECT_EQ(Slot(7), DrawingText({{other}}));
}

TEST_F(RemoteNodesTest, AClearNodeEmptiesOnlyTheSendersSlot) {
  const Node a = AddNode(glm::vec3(1.0f), 1);
  const Node b = AddNode(glm::vec3(2.0f), 1);
  Frame(At(3, a) + " " + At(4, b));
  Frame(At(3, ClearNode()) + " " + At(4, b));
  EXPECT_EQ(Slot(3), "strokes 0\n");
  EXPECT_EQ(Slot(4), DrawingText({{b}}));
  // Painting again after the clear starts a stroke, even with the old id.
  Frame(At(3, a));
  EXPECT_EQ(Slot(3), DrawingText({{a}}));
}

// The local slot is never taken over; a participant also skips slots that
// the client does not report occupied, the narrating host does not. A
// skipped node still counts as seen.
TEST_F(RemoteNodesTest, TheLocalSlotAndAParticipantsUnoccupiedSlotsAreSkipped) {
  const Node a = AddNode(glm::vec3(1.0f), 1);
  const Node b = AddNode(glm::vec3(2.0f), 1);
  const Node c = AddNode(glm::vec3(3.0f), 1);
  const Node c2 = AddNode(glm::vec3(3.5f), 1);
  for (const int state : {2, 3}) {
    SCOPED_TRACE("state " + std::to_string(state));
    Session session;
    Store store("slots" + std::to_string(state));
    const std::unique_ptr<DrawingManager> opened = Opened(session, store);
    DrawingManager& manager = *opened;
    session.Join(state, 1);
    session.Client().SetClientSlots((1u << 1) | (1u << 3));
    const auto frame = [&](const std::string& words) {
      session.SetDrawingPoints(m_sections.Make(words));
      manager.ApplyWorldStateDrawings();
    };
    frame(At(1, a) + " " + At(3, b) + " " + At(9, c));
    EXPECT_TRUE(manager.GetUserDrawing(1).empty());
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(3)), DrawingText({{b}}));
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(9)), state == 2 ? "strokes 0\n" : DrawingText({{c}}));

    session.Client().SetClientSlots((1u << 1) | (1u << 3) | (1u << 9));
    frame(At(1, a) + " " + At(3, b) + " " + At(9, c));
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(9)), state == 2 ? "strokes 0\n" : DrawingText({{c}}));
    frame(At(9, c2));
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(9)), state == 2 ? DrawingText({{c2}}) : DrawingText({{c, c2}}));
    EXPECT_TRUE(manager.GetUserDrawing(1).empty());
  }
}

// A section of fewer than 32 nodes: the slots it does not reach carry
// nothing, and what they held before stays, their last node included.
TEST_F(RemoteNodesTest, ASectionOfFewerThan32NodesLeavesTheMissingSlotsAsTheyWere) {
  const Node a = AddNode(glm::vec3(1.0f), 1);
  const Node b = AddNode(glm::vec3(2.0f), 1);
  const Node d = AddNode(glm::vec3(4.0f), 1);
  Frame(At(10, d));
  LogCapture log;
  Frame("count=3 " + At(2, a));
  Frame("count=0");
  EXPECT_EQ(Slot(2), DrawingText({{a}}));
  EXPECT_EQ(Slot(10), DrawingText({{d}}));
  Frame(At(10, d) + " " + At(12, b));
  EXPECT_EQ(Slot(10), DrawingText({{d}}));
  EXPECT_EQ(Slot(12), DrawingText({{b}}));
  EXPECT_EQ(log.Text(), "");
}

// A section that does not decode (cut inside a node, after whole nodes, a
// count beyond what it holds, a negative count) gives one warning and is
// not taken at all: its nodes count as unseen when they come back sound.
TEST_F(RemoteNodesTest, ADamagedSectionIsReportedOnceAndNothingOfItIsTaken) {
  const Node a = AddNode(glm::vec3(1.0f), 1);
  const Node b = AddNode(glm::vec3(2.0f), 1);
  const std::string nodes = At(0, a) + " " + At(2, b);
  const char* const damages[] = {"cut=124", "cut=254", "cut=3", "count=2147483647", "count=-1"};
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    LogCapture log;
    g_largestRequest = 0;
    Frame(std::string(damage) + " " + nodes);
    EXPECT_LT(g_largestRequest.load(), std::size_t(1) << 20);
    EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();
    EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
    EXPECT_NE(log.Text().find("drawing nodes"), std::string::npos) << log.Text();
    ExpectOtherSlotsEmpty(*m_manager, -1);
  }
  Frame(nodes);
  EXPECT_EQ(Slot(0), DrawingText({{a}}));
  EXPECT_EQ(Slot(2), DrawingText({{b}}));
}

TEST_F(RemoteNodesTest, ASectionNeverSetTakesNothingAndSaysNothing) {
  LogCapture log;
  m_manager->ApplyWorldStateDrawings();
  ExpectOtherSlotsEmpty(*m_manager, -1);
  EXPECT_EQ(log.Text(), "");
}

// ---------------------------------------------------------------------------
// Palette and brush settings

// The drawing tool's palette, in index order.
const glm::ivec3 k_palette[8] = {{255, 0, 15}, {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                                 {0, 255, 255}, {0, 0, 255},  {139, 0, 139},  {255, 255, 255}};

TEST(DrawingPaletteTest, SetColorIndexWrapsAroundThePalettePerHand) {
  struct Case {
    int index;
    int selected;
  };
  const Case cases[] = {{0, 0}, {3, 3}, {7, 7}, {8, 0}, {-1, 7}, {100, 0},
                        {std::numeric_limits<int>::max(), 0}, {std::numeric_limits<int>::min(), 7}};
  for (const bool hand : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(hand ? "hand true" : "hand false") + ", index " + std::to_string(c.index));
      DrawingManager manager(nullptr);
      manager.SetColorIndex(2, !hand);
      manager.SetColorIndex(c.index, hand);
      EXPECT_EQ(manager.GetColorIndex(hand), c.selected);
      EXPECT_EQ(manager.GetColor(hand), k_palette[c.selected]);
      EXPECT_EQ(manager.GetColorIndex(!hand), 2);
      EXPECT_EQ(manager.GetColor(!hand), k_palette[2]);
    }
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(DrawingManager::Palette()[static_cast<std::size_t>(i)], k_palette[i]) << i;
}

// A forced index is kept as given; the colour of an index outside the
// palette is the first one.
TEST(DrawingPaletteTest, ForceColorIndexKeepsAnyValueAndItsColourIsTheFirst) {
  for (const int index : {8, -1, 12345, std::numeric_limits<int>::min(), 5}) {
    SCOPED_TRACE(index);
    DrawingManager manager(nullptr);
    manager.ForceColorIndex(index, false);
    EXPECT_EQ(manager.GetColorIndex(false), index);
    EXPECT_EQ(manager.GetColor(false), index == 5 ? k_palette[5] : k_palette[0]);
    EXPECT_EQ(manager.GetColorIndex(true), 0);
  }
}

TEST(DrawingPaletteTest, BrushModeAndSavedIndexArePerHandAndMenuRefreshFlagsRoundTrip) {
  DrawingManager manager(nullptr);
  for (const bool hand : {true, false}) {
    EXPECT_EQ(manager.GetColorIndex(hand), 0);
    EXPECT_EQ(manager.GetBrushMode(hand), 1);
    EXPECT_EQ(manager.GetSavedColorIndex(hand), 0);
  }
  EXPECT_EQ(manager.GetMenuRefreshFlags(), 0);
  manager.SetBrushMode(0, true);
  manager.SetSavedColorIndex(6, false);
  EXPECT_EQ(manager.GetBrushMode(true), 0);
  EXPECT_EQ(manager.GetBrushMode(false), 1);
  EXPECT_EQ(manager.GetSavedColorIndex(false), 6);
  EXPECT_EQ(manager.GetSavedColorIndex(true), 0);
  // Any value is kept, as the tool sets it.
  manager.SetBrushMode(7, false);
  EXPECT_EQ(manager.GetBrushMode(false), 7);
  EXPECT_EQ(manager.GetBrushMode(true), 0);
  for (const std::int16_t flags : {std::int16_t{0x0102}, std::int16_t{0x00FF}, std::int16_t{-256}, std::int16_t{-1},
                                   std::int16_t{0x7F80}, std::int16_t{0}}) {
    manager.SetMenuRefreshFlags(flags);
    EXPECT_EQ(manager.GetMenuRefreshFlags(), flags);
  }
}

// ---------------------------------------------------------------------------
// Damaged records and bad indices

// Base record: three strokes of 1, 3 and 2 nodes (316 bytes) that Python
// packs; cut at every byte, each load keeps the strokes that stand whole
// before the cut (Python's struct reading of the same bytes), names the
// key and the project in one warning, and the next stroke is stored behind
// them, each cut kept as it was under a copy key of its own.
TEST_F(StrokesTest, ADrawingsRecordCutAtEveryByteKeepsItsWholeStrokesAndTheNextStoreLosesNone) {
  const Drawing base = {StrokeC(), StrokeA(), StrokeB()};
  m_store.Write(DrawingListing(base));
  std::string whole;
  ASSERT_TRUE(m_store.Db().GetRaw(k_drawingsKey, whole));
  ASSERT_EQ(whole.size(), 316u);
  const Stroke added = Line(glm::vec3(0.0f, 9.0f, 0.0f), 2, 11);
  // ": NODE; NODE", what follows "stroke K" in the oracle's line of it.
  std::string addedNodes = DrawingText({added});
  addedNodes = addedNodes.substr(addedNodes.find("stroke 0") + 8);
  addedNodes.pop_back();

  TestSupport::LengthPrefixedFile cuts;
  TestSupport::LengthPrefixedFile stored;
  std::vector<std::string> loaded;
  std::vector<std::string> damagedHex;
  Session session;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    const std::string cut = whole.substr(0, length);
    ASSERT_TRUE(m_store.Db().PutRaw(k_drawingsKey, cut));
    DrawingManager manager(&session.Core());
    LogCapture log;
    manager.InjectDB(m_store.Db());
    if (length == 0) {
      EXPECT_EQ(log.Text(), "");  // an empty value is no record
    } else {
      EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();
      EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
      EXPECT_NE(log.Text().find(std::string("\"") + k_drawingsKey + "\""), std::string::npos) << log.Text();
      EXPECT_NE(log.Text().find("\"" + m_store.Folder().string() + "\""), std::string::npos) << log.Text();
      damagedHex.push_back(TestSupport::LowerHex(cut));
    }
    loaded.push_back(DrawingText(manager.GetUserDrawing(0)));
    manager.AddStroke(added);
    std::string after;
    ASSERT_TRUE(m_store.Db().GetRaw(k_drawingsKey, after));
    cuts.Add(cut);
    stored.Add(after);
  }

  // Python's whole strokes of each cut, then its reading of what was stored.
  const auto split = [](const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("== ", 0) == 0)
        records.emplace_back();
      else if (!records.empty())
        records.back().push_back(line);
    }
    return records;
  };
  const auto before = split(Oracle("records " + cuts.Written()));
  const auto after = split(Oracle("records " + stored.Written()));
  ASSERT_EQ(before.size(), whole.size());
  ASSERT_EQ(after.size(), whole.size());
  std::size_t longest = 0;
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    std::vector<std::string> strokeLines;
    for (const std::string& line : before[length])
      if (line.rfind("stroke ", 0) == 0) strokeLines.push_back(line);
    longest = std::max(longest, strokeLines.size());
    std::string expectedLoaded = "strokes " + std::to_string(strokeLines.size()) + "\n";
    for (const std::string& line : strokeLines) expectedLoaded += line + "\n";
    EXPECT_EQ(loaded[length], expectedLoaded);
    std::vector<std::string> expectedStored = {"strokes " + std::to_string(strokeLines.size() + 1)};
    expectedStored.insert(expectedStored.end(), strokeLines.begin(), strokeLines.end());
    expectedStored.push_back("stroke " + std::to_string(strokeLines.size()) + addedNodes);
    EXPECT_EQ(after[length], expectedStored);
  }
  EXPECT_EQ(longest, 2u);  // the cuts reach into the third stroke

  // Each damaged cut went under a copy key of its own before the stroke
  // replaced it.
  std::vector<std::string> copiedHex;
  for (const std::string& line : TestSupport::NonEmptyLines(m_store.Copies()))
    copiedHex.push_back(line.substr(line.find(' ') + 1));
  std::sort(copiedHex.begin(), copiedHex.end());
  std::sort(damagedHex.begin(), damagedHex.end());
  EXPECT_EQ(copiedHex, damagedHex);
}

// Counts at the ends of the int range: the load reads what is stored and
// no more, in bounded memory and time, with one warning naming the key;
// the next stroke is stored behind what loaded.
TEST_F(StrokesTest, HostileCountsLoadWhatIsStoredInBoundedMemoryWithOneLine) {
  const Stroke a = StrokeA();
  const Stroke b = StrokeB();
  struct Case {
    const char* name;
    std::string listing;
    Drawing loaded;
  };
  const Case cases[] = {
      {"stroke count 2^31 - 1", "drawing default count=2147483647 " + StrokeArg(a) + " " + StrokeArg(b), {a, b}},
      {"stroke count -1", "drawing default count=-1 " + StrokeArg(a), {}},
      {"node count 2^31 - 1", "drawing default " + StrokeArg(a) + " n=2147483647:" + StrokeArg(b), {a}},
      {"node count -1", "drawing default " + StrokeArg(a) + " n=-1:" + StrokeArg(b), {a}},
      {"stroke count -2^31", "drawing default count=-2147483648 " + StrokeArg(a), {}},
  };
  int store = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    Store db("hostile" + std::to_string(store++));
    db.Write(c.listing + "\n");
    DrawingManager manager(&session.Core());
    LogCapture log;
    g_largestRequest = 0;
    const auto start = std::chrono::steady_clock::now();
    manager.InjectDB(db.Db());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_LT(g_largestRequest.load(), std::size_t(1) << 20);
    EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();
    EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
    EXPECT_NE(log.Text().find(std::string("\"") + k_drawingsKey + "\""), std::string::npos) << log.Text();
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText(c.loaded));
    manager.AddStroke(StrokeC());
    Drawing expected = c.loaded;
    expected.push_back(StrokeC());
    EXPECT_EQ(db.Stored(), DrawingText(expected));
  }
}

// The copy key of a damaged "drawings" record: the key, ".damaged-" and the
// local date and time of the copy, "-N" when that name is taken.
bool IsCopyKey(const std::string& key) {
  return std::regex_match(key, std::regex(R"(default::drawings\.damaged-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(-\d+)?)"));
}

// "KEY HEX" lines of the oracle's copies, as key to hex.
std::map<std::string, std::string> CopiesOf(Store& store) {
  std::map<std::string, std::string> copies;
  for (const std::string& line : TestSupport::NonEmptyLines(store.Copies())) {
    if (line == "none") continue;
    const std::size_t space = line.find(' ');
    copies[line.substr(0, space)] = space == std::string::npos ? std::string() : line.substr(space + 1);
  }
  return copies;
}

// A "drawings" record that does not read to its end (bytes that are no
// drawing, a stroke count above the strokes there, a node count above the
// nodes there), written by Python: opening the project changes nothing in
// its store and gives one warning naming the record, the project and the
// copy key; the first stroke puts the damaged bytes, as Python wrote them,
// under that key, and the record holds the strokes that loaded with the
// stroke behind them (the strokes shown, so that the next opening shows
// what the user saw, while the original stays in the copy). Later strokes
// and openings leave the copy alone, and the record then loads without a
// word.
TEST_F(StrokesTest, ADamagedRecordIsKeptUnderItsCopyKeyWhenTheFirstStrokeIsStored) {
  struct Case {
    const char* name;
    std::string listing;
    Drawing loaded;
  };
  const Case cases[] = {
      {"bytes that are no drawing", "raw default::drawings 010203", {}},
      {"a stroke count above the strokes",
       "drawing default count=3 " + StrokeArg(StrokeA()) + " " + StrokeArg(StrokeB()),
       {StrokeA(), StrokeB()}},
      {"a node count above the nodes",
       "drawing default " + StrokeArg(StrokeB()) + " n=4:" + StrokeArg(StrokeA()),
       {StrokeB()}},
  };
  int name = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store("damaged" + std::to_string(name++));
    store.Write(c.listing + "\n");
    std::string original;
    ASSERT_TRUE(store.Db().GetRaw(k_drawingsKey, original));
    store.Snapshot();
    Session session;
    DrawingManager manager(&session.Core());
    LogCapture log;
    manager.InjectDB(store.Db());
    EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();
    EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
    EXPECT_NE(log.Text().find(std::string("\"") + k_drawingsKey + "\""), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("\"" + store.Folder().string() + "\""), std::string::npos) << log.Text();
    EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText(c.loaded));
    EXPECT_EQ(store.Snapshot(), "same\n");  // only looked at

    manager.AddStroke(StrokeC());
    const std::map<std::string, std::string> copies = CopiesOf(store);
    ASSERT_EQ(copies.size(), 1u) << store.Copies();
    const std::string& copyKey = copies.begin()->first;
    EXPECT_TRUE(IsCopyKey(copyKey)) << copyKey;
    EXPECT_EQ(copies.begin()->second, TestSupport::LowerHex(original));
    EXPECT_NE(log.Text().find("\"" + copyKey + "\""), std::string::npos) << log.Text();
    Drawing expected = c.loaded;
    expected.push_back(StrokeC());
    EXPECT_EQ(store.Stored(), DrawingText(expected));

    manager.AddStroke(StrokeA());
    manager.Undo();
    manager.ClearDrawing(false);
    log.Clear();
    manager.InjectDB(store.Db());
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(store.Stored(), DrawingText({}));
    EXPECT_EQ(CopiesOf(store), copies);
  }
}

// The same damaged bytes found again after their copy was made name that
// copy and add none; other damaged bytes go under a new key, the first
// copy staying as it was.
TEST_F(StrokesTest, TheSameDamagedBytesShareOneCopyAndOtherBytesGetANewOne) {
  const std::string first = "drawing default count=2 " + StrokeArg(StrokeA());
  const std::string second = "raw default::drawings ffffffff";
  m_store.Write(first + "\n");
  std::string firstBytes;
  ASSERT_TRUE(m_store.Db().GetRaw(k_drawingsKey, firstBytes));
  Open().AddStroke(StrokeB());
  const std::map<std::string, std::string> once = CopiesOf(m_store);
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(once.begin()->second, TestSupport::LowerHex(firstBytes));

  m_store.Write(first + "\n");
  LogCapture log;
  DrawingManager& again = Open();
  EXPECT_NE(log.Text().find("\"" + once.begin()->first + "\""), std::string::npos) << log.Text();
  again.AddStroke(StrokeC());
  EXPECT_EQ(CopiesOf(m_store), once);
  EXPECT_EQ(m_store.Stored(), DrawingText({StrokeA(), StrokeC()}));

  m_store.Write(second + "\n");
  Open().AddStroke(StrokeC());
  const std::map<std::string, std::string> twice = CopiesOf(m_store);
  ASSERT_EQ(twice.size(), 2u) << m_store.Copies();
  EXPECT_EQ(twice.at(once.begin()->first), once.begin()->second);
  for (const auto& [key, hex] : twice) {
    EXPECT_TRUE(IsCopyKey(key)) << key;
    if (key != once.begin()->first) {
      EXPECT_EQ(hex, "ffffffff");
    }
  }
  EXPECT_EQ(m_store.Stored(), DrawingText({StrokeC()}));
}

// A store that cannot keep the copy writes neither the copy nor the
// record, with one error line naming both; the next store, once the store
// takes writes again, writes both.
TEST_F(StrokesTest, AStoreThatCannotKeepTheDamagedRecordLeavesItAsItWas) {
  m_store.Write("drawing default count=2 " + StrokeArg(StrokeA()) + "\n");
  std::string original;
  ASSERT_TRUE(m_store.Db().GetRaw(k_drawingsKey, original));
  DrawingManager& manager = Open();
  m_store.Db().Close();
  LogCapture log;
  manager.AddStroke(StrokeB());
  EXPECT_EQ(CountIn(log.Text(), "E: "), 1u) << log.Text();
  EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
  EXPECT_NE(log.Text().find(std::string("\"") + k_drawingsKey + "\""), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("\"default::drawings.damaged-"), std::string::npos) << log.Text();
  ASSERT_TRUE(m_store.Db().Open(false, false));
  EXPECT_TRUE(CopiesOf(m_store).empty());
  std::string kept;
  ASSERT_TRUE(m_store.Db().GetRaw(k_drawingsKey, kept));
  EXPECT_EQ(TestSupport::LowerHex(kept), TestSupport::LowerHex(original));

  manager.AddStroke(StrokeC());
  const std::map<std::string, std::string> copies = CopiesOf(m_store);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies.begin()->second, TestSupport::LowerHex(original));
  EXPECT_EQ(m_store.Stored(), DrawingText({StrokeA(), StrokeB(), StrokeC()}));
}

// Positions that are not numbers are kept as they are; a remote node at
// NaN that stays in the world state is taken once, not once a frame, and
// an erase at NaN or of radius NaN removes nothing.
TEST_F(StrokesTest, NaNPositionsAreStoredAndLoadedAsTheyAreAndARepeatedNaNNodeIsTakenOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  DrawingManager& manager = Open();
  Stroke stroke = StrokeA();
  stroke[1].position = glm::vec3(nan, 1.0f, nan);
  manager.AddStroke(stroke);
  const std::string stored = m_store.Stored();
  EXPECT_NE(stored.find("nan,1,nan"), std::string::npos) << stored;
  EXPECT_EQ(stored, DrawingText({stroke}));
  manager.InjectDB(m_store.Db());
  EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText({stroke}));

  m_session.Join(2, 1);
  m_session.Client().SetClientSlots(0xFFFFFFFFu);
  SectionMaker sections;
  const Node lost = AddNode(glm::vec3(nan, 0.0f, 0.0f), 3);
  const Node kept = AddNode(glm::vec3(0.0f), 3);
  const std::string frames[] = {At(5, kept), At(5, lost), At(5, lost), At(5, lost),
                                At(5, EraseNode(glm::vec3(nan), 10.0f)), At(5, EraseNode(glm::vec3(0.0f), nan))};
  for (const std::string& frame : frames) {
    m_session.SetDrawingPoints(sections.Make(frame));
    manager.ApplyWorldStateDrawings();
    manager.ApplyWorldStateDrawings();
  }
  EXPECT_EQ(DrawingText(manager.GetUserDrawing(5)), DrawingText({{kept, lost}}));
}

// Another program's stroke with no nodes is left out at loading; the next
// store writes the strokes that loaded. The manager never adds one.
TEST_F(StrokesTest, StoredStrokesWithoutNodesAreSkippedAndAnEmptyStrokeIsNeverAdded) {
  m_store.Write("drawing default " + StrokeArg(StrokeA()) + " - " + StrokeArg(StrokeB()) + " -\n");
  LogCapture log;
  DrawingManager& manager = Open();
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(DrawingText(manager.GetUserDrawing(0)), DrawingText({StrokeA(), StrokeB()}));
  m_store.Snapshot();
  manager.AddStroke({});
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  EXPECT_EQ(manager.GetUserDrawing(0).size(), 2u);
  manager.AddStroke(StrokeC());
  EXPECT_EQ(m_store.Stored(), DrawingText({StrokeA(), StrokeB(), StrokeC()}));
}

// An index outside the local drawing is refused with one warning and
// changes nothing; one inside removes that stroke and stores the rest.
TEST_F(StrokesTest, EraseStrokeOutsideTheDrawingIsRefusedWithOneWarning) {
  m_store.Write(DrawingListing({StrokeA(), StrokeB(), StrokeC()}));
  DrawingManager& manager = Open();
  m_store.Snapshot();
  for (const int index : {-1, 3, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(index);
    LogCapture log;
    manager.EraseStroke(index);
    EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();
    EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
    EXPECT_EQ(manager.GetUserDrawing(0).size(), 3u);
  }
  EXPECT_EQ(m_store.Snapshot(), "same\n");
  manager.EraseStroke(1);
  EXPECT_EQ(m_store.Stored(), DrawingText({StrokeA(), StrokeC()}));

  // A participant's local drawing is its own slot, empty here.
  m_session.Join(2, 5);
  LogCapture log;
  manager.EraseStroke(0);
  EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();
  EXPECT_EQ(manager.GetUserDrawing(0).size(), 2u);
}

}  // namespace

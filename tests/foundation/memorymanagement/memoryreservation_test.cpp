/*
 * Checks how a reservation's bytes move between handles and when they return to the budget.
 * Carving with MakeAReservation makes a child that pays back into its parent, while SplitOff makes
 * a sibling that pays back wherever the original would. A reservation's size is not read directly:
 * the helpers provoke log messages and infer it from them, while GetMemoryInUse shows what the
 * reserver still counts. Assigning an empty MemoryReservation is how the tests drop a handle at a
 * chosen moment.
 */
#include "foundation/memorymanagement/memoryreservation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "foundation/memorymanagement/memoryreserver.h"
#include "support/logcapture.h"

namespace {

constexpr const char* k_uninitialised = "Uninitialized MemoryReservation was used!";
constexpr const char* k_notEnough = "Initial reservation happened to be not enough.";

// Both callbacks do nothing, so no purge can make room. The tests therefore stay well below the
// budget, with at most 300 of 1000 bytes in use.
MemoryReserver MakeReserver(std::size_t budget) {
  MemoryReserver reserver([] {}, [] {});
  reserver.SetCacheSize(budget);
  return reserver;
}

// Whether the reservation holds exactly n (> 0) bytes, told by what carving
// reports: n comes out quietly, n + 1 is "not enough". Each carved child
// goes at once and gives its bytes back, so the reservation is as before.
bool Holds(MemoryReservation& reservation, std::size_t n) {
  // For n = 60, a reservation of 59 already logs at the first carve, and one of 61 stays quiet at
  // the second, so only exactly 60 passes.
  TestSupport::LogCapture log;
  reservation.MakeAReservation(n);
  const bool quietAtN = log.Text().empty();
  log.Clear();
  reservation.MakeAReservation(n + 1);
  return quietAtN && log.Has(k_notEnough) && !log.Has(k_uninitialised);
}

// Not free of side effects when the answer is false: the byte split off goes back to where the
// reservation came from, leaving it one byte smaller.
bool IsEmpty(MemoryReservation& reservation) {
  TestSupport::LogCapture log;
  reservation.SplitOff(1);
  return log.Has(k_uninitialised);
}

TEST(MemoryReservation, CarvedChildGivesItsBytesBackToTheParentNotTheReserver) {
  MemoryReserver reserver = MakeReserver(1000);
  MemoryReservation parent = reserver.MakeReservation(100);
  MemoryReservation child = parent.MakeAReservation(40);
  EXPECT_TRUE(Holds(parent, 60));
  EXPECT_TRUE(Holds(child, 40));
  EXPECT_EQ(reserver.GetMemoryInUse(), 100u);

  child = MemoryReservation();
  EXPECT_TRUE(Holds(parent, 100));
  EXPECT_EQ(reserver.GetMemoryInUse(), 100u);

  parent = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

// Parent and child keep 50 and 20 bytes after the carving and splitting, but the reserver sees one
// block of 100. It shrinks only when the last descendant has gone, not piece by piece.
TEST(MemoryReservation, ChildrenKeepTheirParentAliveUntilTheLastOneGoes) {
  MemoryReserver reserver = MakeReserver(1000);
  MemoryReservation parent = reserver.MakeReservation(100);
  MemoryReservation child = parent.MakeAReservation(50);
  MemoryReservation grandchild = child.MakeAReservation(20);
  MemoryReservation splitOfChild = child.SplitOff(10);  // returns into the parent too

  parent = MemoryReservation();
  child = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 100u);
  grandchild = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 100u);
  splitOfChild = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

TEST(MemoryReservation, SplitOffPartGoesStraightBackToTheReserver) {
  MemoryReserver reserver = MakeReserver(1000);
  MemoryReservation whole = reserver.MakeReservation(100);
  MemoryReservation part = whole.SplitOff(30);
  EXPECT_TRUE(Holds(whole, 70));
  EXPECT_TRUE(Holds(part, 30));

  part = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 70u);
  whole = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

TEST(MemoryReservation, OnlyTheLastCopyReleasesAndOnlyOnce) {
  MemoryReserver reserver = MakeReserver(1000);
  MemoryReservation original = reserver.MakeReservation(100);
  {
    MemoryReservation copy = original;
    // Destroyed before the copy, so its 25 bytes go back first. The copy then releases nothing,
    // because the original still shares the record of 75.
    MemoryReservation part = copy.SplitOff(25);  // shrinks the shared record
  }
  EXPECT_EQ(reserver.GetMemoryInUse(), 75u);
  EXPECT_TRUE(Holds(original, 75));

  MemoryReservation last = original;
  original = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 75u);
  last = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

struct MisuseCase {
  const char* name;
  std::size_t held;  // 0: an uninitialised reservation
  bool carve;        // MakeAReservation, else SplitOff
  std::size_t size;
  const char* expression;  // nullptr: nothing reported
  const char* message;
  std::size_t childHolds;
};

TEST(MemoryReservation, MisuseIsReportedAndNeverWrapsTheSize) {
  // The expressions are matched as logged text, so rewording a check in the implementation means
  // changing them here. Carving 0 from nothing passes the size check (0 <= 0) and is caught by the
  // next one; carving 5 already fails on size. Splitting too much is quiet and yields what there
  // is.
  const MisuseCase cases[] = {
      {"split nothing off nothing", 0, false, 0, nullptr, nullptr, 0},
      {"split bytes off nothing", 0, false, 5, "m_impl->m_reservationSize != 0 || size == 0", k_uninitialised, 0},
      {"carve nothing out of nothing", 0, true, 0, "m_impl->m_reservationSize != 0", k_uninitialised, 0},
      {"carve bytes out of nothing", 0, true, 5, "size <= m_impl->m_reservationSize", k_notEnough, 0},
      {"carve more than held", 100, true, 150, "size <= m_impl->m_reservationSize", k_notEnough, 100},
      {"split more than held", 100, false, 150, nullptr, nullptr, 100},
  };
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReserver reserver = MakeReserver(1000);
    // Makes a wrong release visible: were the child to give back the 150 asked for instead of the
    // 100 held, the final count would be 150, not 200.
    MemoryReservation bystander = reserver.MakeReservation(200);
    MemoryReservation reservation = c.held != 0 ? reserver.MakeReservation(c.held) : MemoryReservation();
    MemoryReservation child;
    {
      TestSupport::LogCapture log;
      child = c.carve ? reservation.MakeAReservation(c.size) : reservation.SplitOff(c.size);
      if (c.expression == nullptr) {
        EXPECT_EQ(log.Text(), "");
      } else {
        EXPECT_TRUE(log.Has(std::string("): ") + c.expression)) << log.Text();
        EXPECT_TRUE(log.Has(std::string("W: ") + c.message)) << log.Text();
        EXPECT_TRUE(log.Has("File:")) << log.Text();
      }
    }
    // What was held moved to the child as a whole; the rest stays empty.
    EXPECT_TRUE(IsEmpty(reservation));
    if (c.childHolds == 0) {
      EXPECT_TRUE(IsEmpty(child));
    } else {
      EXPECT_TRUE(Holds(child, c.childHolds));
    }
    child = MemoryReservation();
    reservation = MemoryReservation();
    EXPECT_EQ(reserver.GetMemoryInUse(), 200u);
  }
}

TEST(MemoryReservation, MovedFromReservationIsAnUninitialisedOne) {
  MemoryReserver reserver = MakeReserver(1000);
  MemoryReservation first = reserver.MakeReservation(100);
  MemoryReservation second = std::move(first);
  EXPECT_TRUE(IsEmpty(first));
  EXPECT_TRUE(Holds(second, 100));
  // The moved-from handle is still in scope here, yet the count reaches zero, so it holds no share
  // of the bytes.
  second = MemoryReservation();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

}  // namespace

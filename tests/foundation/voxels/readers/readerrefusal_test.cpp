// The reason a reader notes for its failure belongs to the thread that read,
// and the first complaint after a Clear is the one kept.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/voxels/readers/readerrefusal.h"

namespace {

TEST(ReaderRefusal, KeepsTheFirstReasonSinceTheLastClear) {
  ReaderRefusal::Clear();
  EXPECT_EQ(ReaderRefusal::WithReason("The source could not deliver plane 2."), "The source could not deliver plane 2.");
  ReaderRefusal::Note("a.bmp: unknown BMP header size 80\n");
  ReaderRefusal::Note("Failed to Read BMP");
  EXPECT_EQ(ReaderRefusal::Reason(), "a.bmp: unknown BMP header size 80");
  EXPECT_EQ(ReaderRefusal::WithReason("The source could not deliver plane 2."),
            "The source could not deliver plane 2: a.bmp: unknown BMP header size 80");
  // A message that carries the reason already is not given it twice.
  EXPECT_EQ(ReaderRefusal::WithReason("cannot read: a.bmp: unknown BMP header size 80"),
            "cannot read: a.bmp: unknown BMP header size 80");
  ReaderRefusal::Clear();
  ReaderRefusal::Note("line one\nline two");
  EXPECT_EQ(ReaderRefusal::Reason(), "line one line two");
  ReaderRefusal::Clear();
  EXPECT_EQ(ReaderRefusal::Reason(), "");
}

TEST(ReaderRefusal, AnotherThreadsReasonIsNotThisOnes) {
  ReaderRefusal::Clear();
  std::string seenThere;
  std::thread reader([&seenThere] {
    ReaderRefusal::Clear();
    ReaderRefusal::Log("test", 1, 2, "plane %d of %s is damaged", 3, "b.tif");
    seenThere = ReaderRefusal::Reason();
  });
  reader.join();
  EXPECT_EQ(seenThere, "plane 3 of b.tif is damaged");
  EXPECT_EQ(ReaderRefusal::Reason(), "");
  // Warnings are not reasons for a failure.
  ReaderRefusal::Log("test", 1, 1, "part of the plane was made up");
  EXPECT_EQ(ReaderRefusal::Reason(), "");
}

}  // namespace

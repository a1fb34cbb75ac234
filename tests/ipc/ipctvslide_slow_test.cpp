// The TV slide command's slow cases: a slide service that answers only
// after the request's time-out, and PNGs cut short at a thousand places.
#include "ipctvslidetest.h"

namespace {

using namespace SlideTest;

// A slide service that answers only after the request's time-out: the
// command gives up by itself, and the server answers the next command.
TEST_F(IpcSlide, LateAnswer) {
  ShowFirstSlide();
  if (HasFatalFailure()) return;
  const RoomState before = StateOf(Room());
  Json::Value plan;
  plan["slide"]["file"] = PictureFile(Pictures()[1].name).string();
  plan["slide"]["fileName"] = "late.png";
  plan["delay"] = 35;
  m_server->Plan(plan);
  std::chrono::duration<double> took{};
  EXPECT_EQ(Slide("admin/late.png", std::chrono::seconds(60), &took).lines, Lines{k_cannotOpen});
  EXPECT_LT(took.count(), 34.0) << "the command waited for the late answer";
  EXPECT_FALSE(fs::exists(Slides() / "late.png"));
  EXPECT_EQ(StateOf(Room()), before);
  m_server->ServeSlide(PictureFile(Pictures()[1].name), "next.png");
  EXPECT_EQ(SlideLines("admin/next.png"), Lines{k_set});
}

// PNGs cut short at many places: each is refused with its line, or, where
// PIL decodes the cut file to the whole picture, shown as that picture;
// never another picture, never a crash.
TEST_F(IpcSlide, Cuts) {
  const PictureCase c = Pictures().front();
  const fs::path png = PictureFile(c.name);
  const std::string frame = TestSupport::ReadFileBytes(m_dir / (c.name + ".raw"));
  std::istringstream verdicts(Python("cuts " + TestSupport::ShellQuote(png.string()) + " 1000 90"));
  std::vector<std::pair<int, std::string>> cuts;
  int length = 0;
  std::string verdict;
  while (verdicts >> length >> verdict) cuts.emplace_back(length, verdict);
  ASSERT_EQ(cuts.size(), 1000u);
  // A slide other than the cut one first: a refused cut leaves it.
  const PictureCase other = Pictures()[2];
  m_server->ServeSlide(PictureFile(other.name), "other.png");
  ASSERT_EQ(SlideLines("admin/other.png"), Lines{k_set});
  RoomState expected = StateOf(Room());
  int shown = 0;
  int refusedWhole = 0;
  for (const auto& [cut, oracle] : cuts) {
    Json::Value plan;
    plan["slide"]["file"] = png.string();
    plan["slide"]["fileName"] = "cut.png";
    plan["slide"]["cut"] = cut;
    m_server->Plan(plan);
    const Lines lines = SlideLines("admin/cut.png");
    const std::string where = "cut at " + std::to_string(cut) + " (PIL: " + oracle + ")";
    if (oracle == "whole" && lines == Lines{k_set}) {
      ++shown;
      EXPECT_EQ(FirstDifference(PackedRows(Room().GetSlideRaster()), frame, c.frameWidth, c.channels), "") << where;
      expected = StateOf(Room());
      continue;
    }
    refusedWhole += oracle == "whole";
    ASSERT_EQ(lines, Lines{k_cannotRead}) << where;
    if (HasFailure()) return;
    EXPECT_EQ(Room().GetDisplayState(), expected.displayState) << where;
    ASSERT_EQ(FirstDifference(PackedRows(Room().GetSlideRaster()), expected.slideRows, 1, 1), "") << where;
  }
  EXPECT_EQ(StateOf(Room()), expected);
  std::printf("of the %d cuts PIL decodes to the whole picture, %d were shown and %d refused\n", shown + refusedWhole,
              shown, refusedWhole);
}

}  // namespace

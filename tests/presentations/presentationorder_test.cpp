// The order in which a presentation's items follow each other, against a
// Python model of it over random orders and operations (lists shorter than
// the order, negative and outside indexes, steps while a video is
// captured), and the cases a viewer meets.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "presentations/presentationorder.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

using PresentationOrder::Indexes;
using PresentationOrder::Kind;
using ItemType = PresentationFile::PresentationItemType;

constexpr ItemType N = ItemType::NarrationItem;
constexpr ItemType M = ItemType::LearningModuleItem;

PresentationFile Presentation(std::uint16_t version, std::vector<ItemType> order, std::size_t narrations,
                              std::size_t modules) {
  PresentationFile p;
  p.header.formatVersion = version;
  p.presentationOrder = std::move(order);
  p.narrations.resize(narrations);
  p.learningModules.resize(modules);
  return p;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Narration:
      return "narration";
    case Kind::LearningModule:
      return "module";
    case Kind::None:
      break;
  }
  return "none";
}

TEST(PresentationOrder, FollowsThePythonModelOverRandomOrdersAndOperations) {
  std::mt19937 random(205);
  const std::uint16_t versions[] = {1, 2, 3, 4, 5, 0x8005};
  Json::Value cases(Json::arrayValue);
  std::vector<PresentationFile> files;
  for (int c = 0; c < 300; ++c) {
    const std::uint16_t version = versions[random() % std::size(versions)];
    std::vector<ItemType> order(random() % 7);
    std::size_t narrationItems = 0;
    for (ItemType& t : order) {
      t = random() % 3 == 0 ? M : N;
      if (t == N) ++narrationItems;
    }
    // Now and then a list shorter or longer than the order says.
    std::size_t narrations = narrationItems;
    std::size_t modules = order.size() - narrationItems;
    if (random() % 4 == 0) narrations = random() % 5;
    if (random() % 4 == 0) modules = random() % 3;
    // As read from a file, an old format holds no play order; the model is
    // given the order anyway and must ignore it.
    files.push_back(Presentation(version, (version & 0x7FFF) >= 3 ? order : std::vector<ItemType>{}, narrations,
                                 modules));
    Json::Value item;
    item["version"] = version;
    item["narrations"] = static_cast<Json::UInt>(narrations);
    item["modules"] = static_cast<Json::UInt>(modules);
    item["order"] = Json::Value(Json::arrayValue);
    for (const ItemType t : order) item["order"].append(static_cast<int>(t));
    item["ops"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < 12; ++k) {
      Json::Value op(Json::arrayValue);
      switch (random() % 3) {
        case 0:
          op.append("move");
          op.append(static_cast<int>(random() % 10) - 2);
          break;
        case 1:
          op.append("step");
          op.append(random() % 2 == 0);
          break;
        default:
          op.append("find");
          op.append(static_cast<int>(random() % 7) - 1);
      }
      item["ops"].append(op);
    }
    cases.append(item);
  }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "cases.json", TestSupport::CompactJson(cases));
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                   "/presentation_order_model.py") +
                           " < " + TestSupport::ShellQuote((dir / "cases.json").string());
  ASSERT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  const Json::Value expected = TestSupport::ParseJson(output);
  ASSERT_EQ(expected.size(), cases.size());

  for (Json::ArrayIndex c = 0; c < cases.size(); ++c) {
    const PresentationFile& file = files[c];
    const Json::Value& ops = cases[c]["ops"];
    const Json::Value& trace = expected[c]["trace"];
    SCOPED_TRACE("case " + std::to_string(c) + ": " + TestSupport::CompactJson(cases[c]));
    EXPECT_EQ(PresentationOrder::NumberOfItems(file), expected[c]["items"].asInt());
    Indexes at;
    for (Json::ArrayIndex k = 0; k < ops.size(); ++k) {
      const std::string what = ops[k][0].asString();
      Json::Value extra;
      if (what == "move") {
        at = PresentationOrder::MoveIndexesForward(file.presentationOrder, ops[k][1].asInt());
      } else if (what == "step") {
        extra = PresentationOrder::StepPastFinishedItem(file, at, ops[k][1].asBool());
      } else {
        extra = PresentationOrder::PositionOfNarration(file.presentationOrder, ops[k][1].asInt()).value_or(-1);
      }
      const Json::Value& want = trace[k];
      SCOPED_TRACE("operation " + std::to_string(k) + " " + TestSupport::CompactJson(ops[k]));
      EXPECT_EQ(at.presentation, want[0].asInt());
      EXPECT_EQ(at.narration, want[1].asInt());
      EXPECT_EQ(at.learningModule, want[2].asInt());
      EXPECT_EQ(KindName(PresentationOrder::CurrentKind(file, at)), want[3].asString());
      if (!want[4].isNull()) {
        EXPECT_EQ(extra, want[4]);
      }
      EXPECT_EQ(PresentationOrder::Position(file, at), want[5].asInt());
    }
  }
}

TEST(PresentationOrder, TheCasesAViewerMeets) {
  // Narration, module, narration: during the module one narration lies
  // behind; after it the second narration plays.
  const PresentationFile five = Presentation(5, {N, M, N}, 2, 1);
  Indexes at;
  EXPECT_FALSE(PresentationOrder::StepPastFinishedItem(five, at, false));
  EXPECT_EQ(at, (Indexes{1, 1, 0}));
  EXPECT_EQ(PresentationOrder::CurrentKind(five, at), Kind::LearningModule);
  EXPECT_FALSE(PresentationOrder::StepPastFinishedItem(five, at, false));
  EXPECT_EQ(at, (Indexes{2, 1, 1}));
  EXPECT_EQ(PresentationOrder::CurrentKind(five, at), Kind::Narration);
  EXPECT_TRUE(PresentationOrder::StepPastFinishedItem(five, at, false));

  // While a video is captured the module is skipped.
  at = Indexes{};
  EXPECT_FALSE(PresentationOrder::StepPastFinishedItem(five, at, true));
  EXPECT_EQ(at, (Indexes{2, 1, 1}));

  // The order's length and a negative index both go back to the start.
  EXPECT_EQ(PresentationOrder::MoveIndexesForward(five.presentationOrder, 3), Indexes{});
  EXPECT_EQ(PresentationOrder::MoveIndexesForward(five.presentationOrder, -1), Indexes{});

  // Three narrations of format 2: the second is item 1, the third the last.
  const PresentationFile two = Presentation(2, {}, 3, 0);
  at = Indexes{};
  EXPECT_FALSE(PresentationOrder::StepPastFinishedItem(two, at, false));
  EXPECT_EQ(PresentationOrder::Position(two, at), 1);
  EXPECT_FALSE(PresentationOrder::StepPastFinishedItem(two, at, false));
  EXPECT_TRUE(PresentationOrder::StepPastFinishedItem(two, at, false));
  EXPECT_EQ(PresentationOrder::NumberOfItems(two), 3);

  // An order naming more narrations than the file holds starts nothing.
  const PresentationFile lying = Presentation(5, {N, N}, 1, 0);
  EXPECT_EQ(PresentationOrder::CurrentKind(lying, Indexes{1, 1, 0}), Kind::None);
  // The encrypted bit does not make an old presentation ordered.
  EXPECT_FALSE(PresentationOrder::HasPlayOrder(Presentation(0x8002, {N}, 1, 0)));
  EXPECT_TRUE(PresentationOrder::HasPlayOrder(Presentation(0x8003, {N}, 1, 0)));
}

}  // namespace

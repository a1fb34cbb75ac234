// The values the application computes rather than reads: the user list's
// lines against a Python port, the drone-follow turn against numpy, the
// matrix comparison with NaNs, the build number Core gets, the room
// picture's padding, and the login name against Python's pwd module.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/raster/raster.h"
#include "platform/username.h"
#include "support/testfiles.h"
#include "vxapplication/applicationstartup.h"
#include "vxapplication/roomdisplaylines.h"
#include "vxapplication/sharedtransforms.h"

namespace {

std::string Script(const std::string& name) { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name; }

// Runs a model script with `input` on its standard input.
std::string RunModel(const std::string& arguments, const std::string& input) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "input.txt", input);
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + arguments + " < " +
                                                 TestSupport::ShellQuote((dir / "input.txt").string()),
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

TEST(RoomDisplayLinesTest, UserListLinesEqualThePythonPortByteForByte) {
  struct Case {
    std::uint32_t argb;
    std::string name;
  };
  const std::vector<Case> cases = {
      {0xFF336699u, "Ann"},
      {0x00000000u, ""},
      {0x80FFFFFFu, "abcdefghijklmnopqrstuvwxyz0123"},  // 30 characters: 24 stay
      {0xFFCC0000u, "abcdefghijklmnopqrstuvwx"},        // exactly 24
      {0x01020304u, "Zoë Åström-Müller und Großvater"},  // cut between multi-byte characters
      {0xFFFFFFFFu, "日本語の名前はここで二十四文字を超えてしまうのでしょうか本当に"},
      {0xFF000000u, "100% sure %s %n"},  // stays text
      {0xDEADBEEFu, "emoji 😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"},
  };
  std::string input;
  for (const Case& c : cases) input += std::to_string(c.argb) + " " + TestSupport::BytesToHex(c.name) + "\n";
  const std::vector<std::string> expected = TestSupport::NonEmptyLines(RunModel(
      TestSupport::ShellQuote(Script("frame_model.py")) + " user-lines", input));
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(RoomDisplayLines::UserListLine(cases[i].argb, cases[i].name), TestSupport::HexToBytes(expected[i]))
        << "case " << i;
  }
}

TEST(RoomDisplayLinesTest, CutNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t characters;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", 24, ""},
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"é", 1, "é"},
      {"aé", 1, "a"},
      {"😀x", 1, "😀"},
      // Invalid bytes count as characters of their own; a cut keeps them whole.
      {"\xFF\xFEz", 2, "\xFF\xFE"},
      // A continuation byte without its lead: one character.
      {"\x80" "ab", 1, "\x80"},
      // A lead byte cut short by the end of the text.
      {"ab\xE2\x82", 3, "ab\xE2\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoomDisplayLines::CutUtf8(c.text, c.characters), c.expected)
        << TestSupport::BytesToHex(c.text) << " / " << c.characters;
  }
}

TEST(RoomDisplayLinesTest, ServerClientLineWritesTheAddressMostSignificantByteFirst) {
  EXPECT_EQ(RoomDisplayLines::ServerClientLine(0xC0A80102u, 7777, 3, "Bob"), "192.168.1.2:7777 \t loss: 3% \t Bob");
  EXPECT_EQ(RoomDisplayLines::ServerClientLine(0u, 0, 0, ""), "0.0.0.0:0 \t loss: 0% \t ");
  EXPECT_EQ(RoomDisplayLines::ServerClientLine(0xFFFFFFFFu, 65535, 100, "%s"),
            "255.255.255.255:65535 \t loss: 100% \t %s");
}

TEST(SharedTransformsTest, DroneFollowTurnEqualsNumpy) {
  const std::string output =
      RunModel(TestSupport::ShellQuote(Script("drone_angle.py")) + " 11 300", "");
  int cases = 0;
  int none = 0;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    std::istringstream in(line);
    glm::mat4 drone;
    glm::mat4 world;
    for (int i = 0; i < 16; ++i) in >> drone[i / 4][i % 4];
    for (int i = 0; i < 16; ++i) in >> world[i / 4][i % 4];
    std::string expected;
    in >> expected;
    ASSERT_FALSE(in.fail()) << line;
    const std::optional<float> angle = SharedTransforms::DroneFollowRotation(drone, world);
    ++cases;
    if (expected == "none") {
      ++none;
      EXPECT_FALSE(angle.has_value()) << line;
      continue;
    }
    ASSERT_TRUE(angle.has_value()) << line;
    // Turns are equal on the circle. Near a quarter turn asin magnifies the
    // single-precision rounding of its argument (an error of about the
    // square root of the float epsilon); a wrong sign or branch is off by
    // far more.
    const double difference = std::remainder(static_cast<double>(*angle) - std::stod(expected), 2.0 * M_PI);
    EXPECT_NEAR(difference, 0.0, 1e-3) << line;
  }
  EXPECT_GT(cases, 300);
  EXPECT_EQ(none, 2);
}

TEST(SharedTransformsTest, OnlyOrderedDifferencesCount) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const glm::mat4 identity(1.0f);
  glm::mat4 withNan = identity;
  withNan[2][1] = nan;
  glm::mat4 changed = identity;
  changed[3][0] = 0.5f;
  glm::mat4 negativeZero(0.0f);
  negativeZero[1][1] = -0.0f;
  glm::mat4 nanAndChange = withNan;
  nanAndChange[0][0] = 2.0f;
  struct Case {
    const char* what;
    glm::mat4 a;
    glm::mat4 b;
    bool differs;
  };
  const Case cases[] = {
      {"same", identity, identity, false},
      {"NaN against a number", withNan, identity, false},
      {"number against NaN", identity, withNan, false},
      {"one element changed", changed, identity, true},
      {"-0 against +0", negativeZero, glm::mat4(0.0f), false},
      {"NaN beside a real change", nanAndChange, identity, true},
  };
  for (const Case& c : cases) EXPECT_EQ(SharedTransforms::Differs(c.a, c.b), c.differs) << c.what;
}

TEST(ApplicationStartupTest, BuildNumberForCore) {
  struct Case {
    const char* build;
    int expected;
  };
  const Case cases[] = {
      {"local", 0},        {"1234", 1234},        {"1234abc", 1234},       {"", 0},
      {"abc", 0},          {"  42", 42},          {"-7", -7},              {"Local", 0},
      {"99999999999", 2147483647},                {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplicationStartup::BuildNumberForCore(c.build), c.expected) << c.build;
}

TEST(ApplicationStartupTest, RoomPicturePadsToThreeByTwo) {
  struct Case {
    int width, height;
    glm::ivec2 size, offset;
  };
  const Case cases[] = {
      {300, 100, {300, 200}, {0, 50}},  // wider than 3:2: rows added
      {100, 100, {150, 100}, {25, 0}},  // narrower: columns added
      {150, 100, {150, 100}, {0, 0}},   // already 3:2
      {3, 1, {3, 2}, {0, 0}},           // 3 x 0.6666667 truncates to 2; the half row rounds down
      {1, 1, {1, 1}, {0, 0}},           // 1 x 1.5 truncates to 1
  };
  for (const Case& c : cases) {
    const ApplicationStartup::PaddedLayout layout = ApplicationStartup::ThreeByTwoLayout(c.width, c.height);
    EXPECT_EQ(layout.size, c.size) << c.width << "x" << c.height;
    EXPECT_EQ(layout.offset, c.offset) << c.width << "x" << c.height;
  }
}

TEST(ApplicationStartupTest, PaddedPictureKeepsItsPixelsAtTheOffset) {
  // 6 x 2 RGB, wider than 3:2: 4 rows, the picture from row 1.
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, {6, 2, 1});
  for (int y = 0; y < 2; ++y) {
    std::uint8_t* row = picture.GetScanLinePtr(y, 0);
    for (int x = 0; x < 6 * 3; ++x) row[x] = static_cast<std::uint8_t>(1 + y * 18 + x);
  }
  const Raster padded = ApplicationStartup::PadToThreeByTwo(picture);
  ASSERT_EQ(padded.GetSize(), glm::ivec3(6, 4, 1));
  EXPECT_EQ(padded.GetDataType(), Raster::RGB8);
  for (int y = 0; y < 4; ++y) {
    const std::uint8_t* row = padded.GetScanLinePtr(y, 0);
    for (int x = 0; x < 6 * 3; ++x) {
      const int expected = (y == 1 || y == 2) ? 1 + (y - 1) * 18 + x : 0;
      ASSERT_EQ(row[x], expected) << "row " << y << " byte " << x;
    }
  }
  EXPECT_FALSE(ApplicationStartup::PadToThreeByTwo(Raster()).Valid());
}

TEST(UserNameTest, LoginNameEqualsThePasswordDatabase) {
  std::string expected;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                                        " -c 'import os, pwd; print(pwd.getpwuid(os.getuid()).pw_name, end=\"\")'",
                                    &expected),
            0);
  EXPECT_EQ(Platform::GetLoginName(), expected);
}

}  // namespace

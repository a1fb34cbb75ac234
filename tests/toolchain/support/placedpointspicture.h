#pragma once
// The picture tests of the tools that place coloured points with the
// Trigger (counting, point tracing): four scripted tips about 0.4 in front
// of the eyes, the runtime's script that presses and releases the Trigger
// at each and then moves the hand out of sight, and the check that each
// point glows in both eyes at the pixel numpy projects its tip to
// (tools_oracle.py pose and project_world), in its colour through the
// eye's sRGB encoding, with the eye dark between them and in a corner.
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "support/toolharness.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/pictureproject.h"

namespace PlacedPointsPicture {

constexpr int k_eyeSize = 512;

inline const TestSupport::Pose12 k_head = TestSupport::PoseAt(glm::vec3(0.0f));
// Out of both eyes' sight, low and to the right.
inline const TestSupport::Pose12 k_away = TestSupport::PoseAt(glm::vec3(0.3f, -0.35f, -0.1f));

struct Placed {
  const char* name;
  int colour;      // the colour index chosen before the press
  glm::ivec3 rgb;  // what the manager names for it
  glm::vec3 hand;  // the controller, held level (tracking space)
};
// Tips about 0.4 in front of the eyes, 0.1 and more apart.
inline const Placed k_points[] = {
    {"red", 0, {240, 0, 15}, {-0.08f, 0.05f, -0.33f}},
    {"yellow", 2, {255, 240, 15}, {0.07f, 0.06f, -0.35f}},
    {"green", 3, {0, 240, 15}, {-0.05f, -0.07f, -0.31f}},
    {"blue", 5, {0, 0, 255}, {0.09f, -0.05f, -0.33f}},
};

inline std::string Event(const char* kind) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"trigger\"}";
}

// Per point: a frame there, the trigger pressed, released; then the hand
// away for the rest.
inline std::string Description() {
  using TestSupport::PoseAt;
  using TestSupport::PoseJson;
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"frames\":[";
  const std::string head = "\"head\":{\"pose\":" + PoseJson(k_head) + "}";
  // The frame that finds the controller.
  text += "{" + head + ",\"right\":{\"pose\":" + PoseJson(PoseAt(k_points[0].hand)) + "}}";
  for (const Placed& p : k_points) {
    const std::string pose = "\"pose\":" + PoseJson(PoseAt(p.hand));
    text += ",{\"right\":{" + pose + "}}";
    text += ",{\"right\":{" + pose + ",\"pressed\":[\"trigger\"]},\"events\":[" + Event("press") + "]}";
    text += ",{\"right\":{" + pose + ",\"pressed\":[]},\"events\":[" + Event("unpress") + "]}";
  }
  for (int i = 0; i < 4; ++i) text += ",{\"right\":{\"pose\":" + PoseJson(k_away) + "}}";
  return text + "]}";
}

// The eye's target encodes sRGB: a colour the program writes comes out
// through that encoding.
inline int Encoded(int byte) {
  const double linear = byte / 255.0;
  const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(s * 255.0));
}

// Each point glowing in both eyes of `frame` where numpy projects its tip.
inline void ExpectGlowAtTheTips(TestSupport::ToolHarness& harness, const TestSupport::ToolFrame& frame) {
  using PictureProject::Brightest;
  using PictureProject::Found;
  using PictureProject::Text;
  ASSERT_EQ(frame.eyes.size(), 2u);
  std::string list = "\"points\":[";
  for (std::size_t i = 0; i < std::size(k_points); ++i) {
    const std::vector<double> pose = TestSupport::RunToolsOracleNumbers(
        "pose", harness.OracleRequest(k_head, TestSupport::PoseAt(k_points[i].hand)));
    ASSERT_EQ(pose.size(), 19u);
    list += (i > 0 ? "," : "") + std::string("[") + std::to_string(pose[16]) + "," + std::to_string(pose[17]) + "," +
            std::to_string(pose[18]) + "]";
  }
  list += "]";
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness.OracleRequest(k_head, k_away, list));
  const std::size_t n = std::size(k_points);
  ASSERT_EQ(pixels.size(), 4 * n);
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (std::size_t i = 0; i < n; ++i) {
      const Placed& p = k_points[i];
      SCOPED_TRACE(std::string(p.name) + ", eye " + std::to_string(eye));
      const double px = pixels[eye * 2 * n + 2 * i];
      const double py = pixels[eye * 2 * n + 2 * i + 1];
      ASSERT_TRUE(px > 10 && py > 10 && px < k_eyeSize - 10 && py < k_eyeSize - 10) << px << ", " << py;
      const Found f = Brightest(frame.eyes[eye], px, py, 2);
      ASSERT_TRUE(f.lit) << "nothing at " << px << ", " << py << ": " << Text(f);
      // The glow's core: the colour the manager gives, through the eye's
      // encoding.
      const glm::ivec3 want(Encoded(p.rgb.x), Encoded(p.rgb.y), Encoded(p.rgb.z));
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(f.colour[c], want[c], 8) << "channel " << c << " of " << Text(f) << " near " << px << ", " << py;
    }
    // Halfway between two points, and in a corner, the eye is dark.
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double mx = (pixels[eye * 2 * n + 2 * i] + pixels[eye * 2 * n + 2 * i + 2]) / 2;
      const double my = (pixels[eye * 2 * n + 2 * i + 1] + pixels[eye * 2 * n + 2 * i + 3]) / 2;
      EXPECT_FALSE(Brightest(frame.eyes[eye], mx, my, 2).lit) << "eye " << eye << " lit between points " << i;
    }
    EXPECT_FALSE(Brightest(frame.eyes[eye], 12, 12, 8).lit);
  }
}

// The scripted run with the bounding box hidden and points at their own
// size; the project is placed turned and scaled in front of the head.
class PlacedPointsPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetFloat("radiusMultiplier", 1.0f);
  }

  // The converted 64³ UINT16 volume at `path` opened and placed.
  VoxelProject* OpenPlaced(const std::filesystem::path& path) {
    VoxelProject* project = PictureProject::Open(harness->GetCore(), path);
    PictureProject::Place(project, glm::vec3(0.05f, 0.4f, -0.02f), glm::vec3(0.3f, 1.0f, -0.2f), 0.6f, 0.012f);
    return project;
  }
  // A series of `frames` time points, opened and placed.
  VoxelProject* OpenPlacedSeries(int frames) {
    VoxelProject* project = OpenPlaced(ConvertedVolume::WriteSeries(dir / "pictureseries", "pictureseries",
                                                                    glm::vec3(1.0f), ProjectIO::SingleChannel, frames));
    EXPECT_EQ(project->GetFrameCount(), frames);
    return project;
  }
};

}  // namespace PlacedPointsPicture

// The special views' geometry against a numpy model written from its
// description (double precision, its own quaternion interpolation), and the
// cases whose answer the description states outright: the thumbnail's
// eyes, the unsmoothed setting, the shorter arc, the avatar distances.
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "roommanager/roommanager.h"
#include "support/roommanagerprobe.h"
#include "support/testfiles.h"
#include "vxapplication/viewcameras.h"
#include "vxapplication/viewcamerasmodel.h"

namespace {

using namespace ViewCameras;
using namespace ViewCamerasModel;

constexpr double k_pi = 3.14159265358979323846;

void Append(std::vector<float>& out, const glm::vec3& v) { out.insert(out.end(), {v.x, v.y, v.z}); }
void Append(std::vector<float>& out, const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out.push_back(m[c][r]);
  }
}

glm::mat4 Rotation(float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); }

glm::mat4 RandomRotation(std::mt19937& rng) {
  std::normal_distribution<float> normal;
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
  return Rotation(angle(rng), glm::vec3(normal(rng), normal(rng), normal(rng)));
}

glm::vec3 RandomVector(std::mt19937& rng, float range) {
  std::uniform_real_distribution<float> u(-range, range);
  return glm::vec3(u(rng), u(rng), u(rng));
}

glm::mat4 RandomPose(std::mt19937& rng) {
  glm::mat4 pose = RandomRotation(rng);
  pose[3] = glm::vec4(RandomVector(rng, 3.0f), 1.0f);
  return pose;
}

// Ten chairs round a table, each turned about z and placed on the floor.
std::vector<glm::mat4> RandomChairs(std::mt19937& rng, std::size_t count) {
  std::uniform_real_distribution<float> turn(-3.1f, 3.1f), place(-2.5f, 2.5f), height(0.0f, 0.5f);
  std::vector<glm::mat4> chairs;
  for (std::size_t i = 0; i < count; ++i) {
    glm::mat4 chair = Rotation(turn(rng), glm::vec3(0.0f, 0.0f, 1.0f));
    chair[3] = glm::vec4(place(rng), place(rng), height(rng), 1.0f);
    chairs.push_back(chair);
  }
  return chairs;
}

TEST(ViewCamerasTest, ThumbnailLooksAlongTheSmallestExtent) {
  const std::vector<glm::vec3> sizes = {
      {2, 2, 2},          // cube: x wins every tie
      {1, 2, 3},       {3, 1, 2},    {3, 2, 1},
      {1, 1, 5},          // x and y tie
      {5, 1, 1},          // y and z tie
      {1, 5, 1},          // x and z tie
      {1024, 1024, 80},   // a typical confocal stack
      {0.25f, 0.5f, 0.25f},
  };
  std::string input;
  for (const glm::vec3& size : sizes) input += "thumb " + Text(size) + "\n";
  const std::vector<std::vector<double>> expected = RunModel(input);
  ASSERT_EQ(expected.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::vector<float> actual;
    Append(actual, ThumbnailEye(sizes[i]));
    ExpectNearModel(actual, expected[i], "size " + Text(sizes[i]));
  }
  // Stated outright: a flat stack is seen from just off straight above,
  // a cube from the side.
  EXPECT_EQ(ThumbnailEye({3, 2, 1}), glm::vec3(0.0f, -0.001f, 2.4f));
  EXPECT_EQ(ThumbnailEye({2, 2, 2}), glm::vec3(-1.0f, 0.0f, 1.4f));
  EXPECT_EQ(ThumbnailEye({5, 1, 1}), glm::vec3(0.0f, -1.0f, 1.4f));
}

TEST(ViewCamerasTest, StereoEyesAreToedInAndShiftedLikeTheModel) {
  std::mt19937 rng(1234);
  std::vector<glm::mat4> poses = {glm::mat4(1.0f), Rotation(0.7f, {0, 0, 1})};
  poses[1][3] = glm::vec4(0.5f, -1.0f, 1.6f, 1.0f);
  for (int i = 0; i < 6; ++i) poses.push_back(RandomPose(rng));
  const glm::vec3 project(0.2f, 0.3f, 1.1f);
  const float device = 0.064f;
  struct Case {
    glm::mat4 pose;
    int eye;
    ShiftAxis axis;
    bool withProject;
  };
  std::vector<Case> cases;
  std::string input;
  for (const glm::mat4& pose : poses) {
    for (int eye : {0, 1}) {
      for (ShiftAxis axis : {ShiftAxis::k_toedIn, ShiftAxis::k_pose}) {
        for (bool withProject : {false, true}) {
          cases.push_back({pose, eye, axis, withProject});
          input += "stereo " + std::to_string(eye) + (axis == ShiftAxis::k_toedIn ? " toed " : " pose ") +
                   Text(device) + (withProject ? " 1 " : " 0 ") + Text(project) + " " + Text(pose) + "\n";
        }
      }
    }
  }
  const std::vector<std::vector<double>> expected = RunModel(input);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const float s = StereoSeparation(device, glm::vec3(c.pose[3]), c.withProject ? &project : nullptr);
    const CameraPose placed = StereoEyePlacement(c.pose, s, c.eye, c.axis);
    std::vector<float> actual;
    Append(actual, placed.eye);
    Append(actual, placed.direction);
    Append(actual, placed.up);
    ExpectNearModel(actual, expected[i], "case " + std::to_string(i));
  }
}

TEST(ViewCamerasTest, StereoEyesTurnTowardsEachOther) {
  // From an unturned pose the right eye sits to the right and looks a degree
  // to the left, and the other way round, whichever axis carries the shift.
  for (ShiftAxis axis : {ShiftAxis::k_toedIn, ShiftAxis::k_pose}) {
    const CameraPose left = StereoEyePlacement(glm::mat4(1.0f), 0.1f, 0, axis);
    const CameraPose right = StereoEyePlacement(glm::mat4(1.0f), 0.1f, 1, axis);
    EXPECT_LT(left.eye.x, 0.0f);
    EXPECT_GT(right.eye.x, 0.0f);
    EXPECT_NEAR(right.eye.x - left.eye.x, 0.1f, 1e-4f);
    EXPECT_GT(left.direction.x, 0.0f);
    EXPECT_LT(right.direction.x, 0.0f);
    EXPECT_NEAR(std::acos(-right.direction.z), 0.0174533f, 1e-5f);
  }
  EXPECT_EQ(StereoShift(0, 0.2f), -0.1f);
  EXPECT_EQ(StereoShift(1, 0.2f), 0.1f);
  EXPECT_EQ(StereoSeparation(0.064f, glm::vec3(5.0f, 0.0f, 0.0f), nullptr), 0.064f);
  const glm::vec3 project(0.0f, 0.0f, 0.0f);
  EXPECT_NEAR(StereoSeparation(0.064f, glm::vec3(0.0f, 10.0f, 0.0f), &project), 0.349101052f, 1e-6f);
}

TEST(ViewCamerasTest, SmoothingFactorIsTheModelsAndStaysWithinNoneAndMost) {
  struct Case {
    int frameRate;
    float smoothing;
  };
  const std::vector<Case> cases = {
      {30, 1.0f}, {30, 2.0f}, {30, 5.0f}, {60, 3.0f}, {24, 4.5f}, {1, 3.0f},
      {0, 3.0f},      // no frame rate: no division by zero
      {-5, 3.0f},
      {30, 0.0f},     // below the range: unsmoothed, not a backwards camera
      {30, 9.0f},     // above: the most smoothing, not a negative share
      {30, -1.0f}, {30, 1.0001f},
  };
  std::string input;
  for (const Case& c : cases) input += "factor " + std::to_string(c.frameRate) + " " + Text(c.smoothing) + "\n";
  const std::vector<std::vector<double>> expected = RunModel(input);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const float a = NarrationSmoothingFactor(c.frameRate, c.smoothing);
    ExpectNearModel({a}, expected[i], "frame rate " + std::to_string(c.frameRate) + ", smoothing " + Text(c.smoothing));
    EXPECT_LE(a, 1.0f);
    if (c.frameRate > 0) {
      EXPECT_GE(a, 1.0f / static_cast<float>(c.frameRate) - 1e-7f);
    }
  }
  for (int frameRate : {1, 7, 24, 30, 60, 90}) {
    EXPECT_EQ(NarrationSmoothingFactor(frameRate, 1.0f), 1.0f) << frameRate;
    EXPECT_EQ(NarrationSmoothingFactor(frameRate, 0.0f), 1.0f) << frameRate;
    EXPECT_FLOAT_EQ(NarrationSmoothingFactor(frameRate, 5.0f), 1.0f / static_cast<float>(frameRate)) << frameRate;
    EXPECT_EQ(NarrationSmoothingFactor(frameRate, 9.0f), NarrationSmoothingFactor(frameRate, 5.0f)) << frameRate;
  }
  EXPECT_EQ(NarrationSmoothingFactor(0, 5.0f), 1.0f);
  EXPECT_EQ(NarrationSmoothingFactor(-30, 5.0f), 1.0f);
  EXPECT_EQ(NarrationSmoothingFactor(30, std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST(ViewCamerasTest, SmoothedPoseStepsLikeTheModel) {
  std::mt19937 rng(77);
  struct Case {
    SmoothedPose stored;
    glm::mat4 head;
    float factor;
  };
  std::vector<Case> cases;
  for (float factor : {1.0f, 0.5f, 0.2f, 1.0f / 30.0f}) {
    for (int i = 0; i < 3; ++i) {
      Case c{{RandomRotation(rng), RandomVector(rng, 2.0f)}, RandomPose(rng), factor};
      cases.push_back(c);
    }
  }
  // Nothing stored yet: the first step takes the head, the rest smooth.
  cases.push_back({SmoothedPose{}, RandomPose(rng), 0.25f});
  // Rotations whose quaternions lie in opposite hemispheres.
  glm::mat4 far = Rotation(-2.9f, {0, 0, 1});
  far[3] = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
  cases.push_back({{Rotation(2.9f, {0, 0, 1}), {0.0f, 0.5f, 1.5f}}, far, 0.3f});
  const int steps = 6;
  std::string input;
  for (const Case& c : cases) {
    input += "smooth " + std::to_string(steps) + " " + Text(c.factor) + " " + Text(c.stored.rotation) + " " +
             Text(c.stored.position) + " " + Text(c.head) + "\n";
  }
  const std::vector<std::vector<double>> expected = RunModel(input);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SmoothedPose pose = cases[i].stored;
    std::vector<float> actual;
    for (int step = 0; step < steps; ++step) {
      pose = SmoothNarrationPose(pose, cases[i].head, cases[i].factor);
      Append(actual, pose.rotation);
      Append(actual, pose.position);
    }
    ExpectNearModel(actual, expected[i], "case " + std::to_string(i));
  }
}

TEST(ViewCamerasTest, SmoothedPoseTakesTheShorterArcAndSettlesOnTheHead) {
  // 170 and -170 degrees about z are 20 degrees apart across 180: half-way
  // is 180, not 0.
  SmoothedPose stored{Rotation(170.0f * static_cast<float>(k_pi) / 180.0f, {0, 0, 1}), {1.0f, 0.0f, 0.0f}};
  glm::mat4 head = Rotation(-170.0f * static_cast<float>(k_pi) / 180.0f, {0, 0, 1});
  head[3] = glm::vec4(3.0f, 0.0f, 0.0f, 1.0f);
  const SmoothedPose half = SmoothNarrationPose(stored, head, 0.5f);
  EXPECT_NEAR(half.rotation[0][0], -1.0f, 1e-5f);
  EXPECT_NEAR(half.rotation[0][1], 0.0f, 1e-5f);
  EXPECT_EQ(half.position, glm::vec3(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(half.rotation[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));

  // Nothing stored: the head's own pose, translation taken out.
  const SmoothedPose first = SmoothNarrationPose(SmoothedPose{}, head, 0.01f);
  glm::mat4 headRotation = head;
  headRotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(first.rotation, headRotation);
  EXPECT_EQ(first.position, glm::vec3(3.0f, 0.0f, 0.0f));

  // A still head is reached, whatever the stored pose was.
  std::mt19937 rng(5);
  SmoothedPose pose{RandomRotation(rng), {-2.0f, 1.0f, 0.5f}};
  const glm::mat4 still = RandomPose(rng);
  for (int step = 0; step < 300; ++step) pose = SmoothNarrationPose(pose, still, 0.1f);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(pose.rotation[c][r], still[c][r], 1e-4f) << c << "," << r;
  }
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(pose.position[r], still[3][r], 1e-4f) << r;
}

TEST(ViewCamerasTest, NarrationCameraLikeTheModel) {
  std::mt19937 rng(99);
  const float device = 0.064f;
  const glm::vec3 project(0.4f, -0.2f, 1.2f);
  struct Case {
    NarrationView view;
    bool withProject;
  };
  std::vector<Case> cases;
  std::string input;
  for (bool third : {false, true}) {
    for (bool anaglyph : {false, true}) {
      for (int eye : {0, 1}) {
        for (bool withProject : {false, true}) {
          NarrationView view;
          view.head = SmoothedPose{RandomRotation(rng), RandomVector(rng, 2.0f)};
          view.viewerPosition = RandomVector(rng, 3.0f);
          view.viewerLook = glm::normalize(RandomVector(rng, 1.0f));
          view.thirdPerson = third;
          view.anaglyph = anaglyph;
          view.eye = eye;
          view.separation =
              StereoSeparation(device, third ? view.viewerPosition : view.head.position, withProject ? &project : nullptr);
          cases.push_back({view, withProject});
          input += "narration " + std::to_string(third) + " " + std::to_string(anaglyph) + " " + std::to_string(eye) +
                   " " + Text(device) + " " + std::to_string(withProject) + " " + Text(project) + " " +
                   Text(view.head.rotation) + " " + Text(view.head.position) + " " + Text(view.viewerPosition) + " " +
                   Text(view.viewerLook) + "\n";
        }
      }
    }
  }
  const std::vector<std::vector<double>> expected = RunModel(input);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const NarrationView& view = cases[i].view;
    const NarrationCameraResult result = NarrationCamera(view);
    std::vector<float> actual;
    Append(actual, result.camera.eye);
    Append(actual, result.camera.direction);
    Append(actual, result.camera.up);
    Append(actual, result.fakeHeadPosition);
    ExpectNearModel(actual, expected[i],
                    std::string(view.thirdPerson ? "third" : "first") + " person" +
                        (view.anaglyph ? ", anaglyph eye " + std::to_string(view.eye) : "") +
                        (cases[i].withProject ? ", project" : ""));
    if (!view.anaglyph) {
      // Outside a red/cyan pair the camera is the narrator's or the viewer's.
      EXPECT_EQ(result.camera.eye, view.thirdPerson ? view.viewerPosition : view.head.position);
      EXPECT_EQ(result.fakeHeadPosition, result.camera.eye);
    }
  }
}

TEST(ViewCamerasTest, MirrorAvatarsLeanAndSitLikeTheModel) {
  std::mt19937 rng(2024);
  const std::vector<glm::mat4> tenChairs = RandomChairs(rng, 10);
  RoomManager room;
  RoomManagerProbe::SetChairs(room, 10, tenChairs);
  std::string input;
  // A local slot above every remote one leaves each slot its own seat.
  constexpr int k_localAbove = 31;
  std::vector<std::pair<int, glm::mat4>> avatars;
  for (int seat = 0; seat <= 12; ++seat) {
    avatars.push_back({seat, RandomPose(rng)});
    input += "avatar " + std::to_string(seat) + " " + Text(avatars.back().second) + " " + Text(tenChairs) + "\n";
  }
  const std::vector<glm::mat4> fiveChairs = RandomChairs(rng, 5);
  const glm::mat4 otherRoomHead = RandomPose(rng);
  input += "avatar 3 " + Text(otherRoomHead) + " " + Text(fiveChairs) + "\n";
  // The local user's own slot is closed up: slot 4 beside local user 3 sits
  // on seat 3.
  const glm::mat4 besideLocal = RandomPose(rng);
  input += "avatar 3 " + Text(besideLocal) + " " + Text(tenChairs) + "\n";

  const std::vector<std::vector<double>> expected = RunModel(input);
  ASSERT_EQ(expected.size(), avatars.size() + 2);
  std::size_t at = 0;
  for (const auto& [seat, head] : avatars) {
    std::vector<float> actual;
    Append(actual, MirrorAvatarMatrix(head, seat, k_localAbove, &room));
    ExpectNearModel(actual, expected[at++], "avatar of seat " + std::to_string(seat));
  }
  RoomManager fiveChairRoom;
  RoomManagerProbe::SetChairs(fiveChairRoom, 5, fiveChairs);
  std::vector<float> actual;
  Append(actual, MirrorAvatarMatrix(otherRoomHead, 3, k_localAbove, &fiveChairRoom));
  ExpectNearModel(actual, expected[at++], "avatar in a room of five chairs");
  actual.clear();
  Append(actual, MirrorAvatarMatrix(besideLocal, 4, 3, &room));
  ExpectNearModel(actual, expected[at++], "slot 4 beside local user 3");
}

TEST(ViewCamerasTest, AvatarDrawnAndFaceShownAtTheStatedDistances) {
  // A head at (0, 0, 1.5) facing -y; the viewer stands along a direction
  // from it, at distances that are exact in float.
  glm::mat4 head = Rotation(-static_cast<float>(k_pi) / 2.0f, {1, 0, 0});
  head[3] = glm::vec4(0.0f, 0.0f, 1.5f, 1.0f);
  struct Case {
    glm::vec3 offset;  // viewer - head
    bool mirror;
    bool drawn;
    bool faceShown;
  };
  const std::vector<Case> cases = {
      {{0.0f, -0.29f, 0.0f}, false, false, false},  // in front, too close for either
      {{0.0f, -0.3f, 0.0f}, false, false, false},   // 0.3 itself is still too close for the face
      {{0.0f, -0.31f, 0.0f}, false, false, true},   // face shown, yet inside 0.5
      {{0.0f, -0.49f, 0.0f}, false, false, true},
      {{0.0f, -0.5f, 0.0f}, false, true, true},     // only nearer than 0.5 is left out
      {{0.0f, -0.51f, 0.0f}, false, true, true},
      {{0.0f, 0.6f, 0.0f}, false, true, false},     // behind the head
      {{0.6f, 0.0f, 0.0f}, false, true, false},     // level with the face: not in front
      {{0.3f, -0.5f, 0.2f}, false, true, true},
      {{0.0f, 0.1f, 0.0f}, true, true, true},       // mirror mode draws and shows all
      {{0.0f, -0.29f, 0.0f}, true, true, true},
      {{0.0f, 0.0f, 0.0f}, false, false, false},
  };
  std::string input;
  for (const Case& c : cases) {
    input += "visible " + std::to_string(c.mirror) + " " + Text(head) + " " + Text(glm::vec3(head[3]) + c.offset) + "\n";
  }
  std::mt19937 rng(8);
  std::vector<std::pair<glm::mat4, glm::vec3>> randomCases;
  for (int i = 0; i < 20; ++i) {
    randomCases.push_back({RandomPose(rng), RandomVector(rng, 3.0f)});
    input += "visible " + std::to_string(i % 4 == 0) + " " + Text(randomCases.back().first) + " " +
             Text(randomCases.back().second) + "\n";
  }
  const std::vector<std::vector<double>> expected = RunModel(input);
  ASSERT_EQ(expected.size(), cases.size() + randomCases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const AvatarVisibility v = RemoteAvatarVisibility(head, glm::vec3(head[3]) + c.offset, c.mirror);
    EXPECT_EQ(v.drawn, c.drawn) << "case " << i;
    EXPECT_EQ(v.faceShown, c.faceShown) << "case " << i;
    // At exactly 0.3 the model's double 0.3 lies below the float one; the
    // stated answer above is the check there.
    if (c.offset.y != -0.3f) {
      ExpectNearModel({static_cast<float>(v.drawn), static_cast<float>(v.faceShown)}, expected[i],
                      "case " + std::to_string(i));
    }
  }
  for (std::size_t i = 0; i < randomCases.size(); ++i) {
    const AvatarVisibility v = RemoteAvatarVisibility(randomCases[i].first, randomCases[i].second, i % 4 == 0);
    ExpectNearModel({static_cast<float>(v.drawn), static_cast<float>(v.faceShown)}, expected[cases.size() + i],
                    "random case " + std::to_string(i));
  }
}

}  // namespace

// The user coordinate frame of a project: random operation scripts against
// the numpy model in scripts/transformation_model.py, the setters as
// inverses of their getters, resets that always land in the same place,
// and the bounding box drawing with its limits.
#include "projects/usercoordinateframetransformation.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "geometryrenderer/geometryrenderer.h"
#include "platform/messagebox.h"
#include "support/linestrips.h"
#include "support/logcapture.h"
#include "support/modelcases.h"
#include "support/testfiles.h"

namespace {

// Copies the words from index first onward, so that passing 1 skips the operation name. A word
// that does not start with a number makes std::stof throw, which ends the running test as a
// failure.
std::vector<float> Floats(const std::vector<std::string>& words, std::size_t first) {
  std::vector<float> values;
  for (std::size_t i = first; i < words.size(); ++i) values.push_back(std::stof(words[i]));
  return values;
}

// Takes sixteen floats column by column, so values 12 to 14 are the translation. The vector must
// hold at least that many, as nothing here checks its size.
glm::mat4 Matrix(const std::vector<float>& values) { return glm::make_mat4(values.data()); }
// Starts at index at, which lets one flat list carry several vectors: a box line is read with 0
// for its lower and 3 for its upper corner.
glm::vec3 Vec(const std::vector<float>& values, std::size_t at = 0) {
  return glm::vec3(values[at], values[at + 1], values[at + 2]);
}

void Append(std::vector<float>& out, const glm::vec3& v) { out.insert(out.end(), {v.x, v.y, v.z}); }
void Append(std::vector<float>& out, const glm::mat4& m) {
  // Writes the columns in the same order in which Matrix reads them, so a printed matrix can be
  // fed back in as an argument.
  const float* p = glm::value_ptr(m);
  out.insert(out.end(), p, p + 16);
}

// The room's move of a project in front of the chair, through the
// transformation's getters and setters: one unit along the negative first
// axis of the room rotation, which then turns a quarter about z.
void MoveInFrontOfChair(ITransformation& t) {
  // Both steps below work from this one reading. If the turn came first and were read again, the
  // move from an identity room would go along (0, -1, 0) instead of (-1, 0, 0).
  const glm::mat4 r = t.GetRoomRotation();
  const glm::mat4 q = glm::inverse(r);
  // Indexing is column first, so this is the fourth row of the inverse minus its first row. For a
  // pure rotation the fourth row contributes zeros and the inverse is the transpose, which leaves
  // the negated first column of r: (-1, 0, 0) for the identity, (0, -1, 0) after a quarter turn
  // about z.
  const glm::vec3 d = glm::normalize(glm::vec3(q[0][3] - q[0][0], q[1][3] - q[1][0], q[2][3] - q[2][0]));
  t.SetRoomOffset(t.GetRoomOffset() + d);
  // glm::rotate multiplies on the right, so the quarter turn is about the z axis of the already
  // rotated room, not that of the fixed one.
  t.SetRoomRotation(glm::rotate(r, 1.5707964f, glm::vec3(0.0f, 0.0f, 1.0f)));
}

// Runs one operation line; returns what it prints, in segments that are
// compared each at its own scale (an inverse matrix is as large as the
// scale is small).
std::vector<std::vector<float>> RunOperation(UserCoordinateFrameTransformation& t,
                                             const std::vector<std::string>& w) {
  const std::string& op = w[0];
  // Operations without arguments, such as reset and state, get an empty list here and must not
  // index into it.
  const std::vector<float> a = Floats(w, 1);
  if (op == "box") {
    t.SetBoundingBox(Vec(a, 0), Vec(a, 3));
  } else if (op == "position") {
    t.SetPosition(Vec(a));
  } else if (op == "rotation") {
    t.SetRotation(Matrix(a));
  } else if (op == "scale") {
    t.SetScale(a[0]);
  } else if (op == "roomoffset") {
    t.SetRoomOffset(Vec(a));
  } else if (op == "roomrotation") {
    t.SetRoomRotation(Matrix(a));
  } else if (op == "voxelscale") {
    t.SetVoxelScale(Vec(a));
  } else if (op == "matrix") {
    t.SetMatrix(Matrix(a));
  } else if (op == "localmatrix") {
    t.SetLocalMatrix(Matrix(a));
  } else if (op == "rotate") {
    t.Rotate(Matrix(a));
  } else if (op == "reset") {
    t.Reset();
  } else if (op == "mirror") {
    // The only setter that prints: 1 when the call switched the mode, 0 when the mode was already
    // set.
    return {{t.SetMirrorMode(a[0] != 0.0f) ? 1.0f : 0.0f}};
  } else if (op == "chair") {
    MoveInFrontOfChair(t);
  } else if (op == "state") {
    // The order of these segments is the order of the numbers in the model's output line; a getter
    // added or moved here has to change there too. Both box corners share segment 6, so they are
    // judged at one common scale.
    std::vector<std::vector<float>> s(13);
    Append(s[0], t.GetPosition());
    Append(s[1], t.GetRotation());
    s[2].push_back(t.GetScale());
    Append(s[3], t.GetRoomOffset());
    Append(s[4], t.GetRoomRotation());
    Append(s[5], t.GetVoxelScale());
    Append(s[6], t.GetBoundingBox().first);
    Append(s[6], t.GetBoundingBox().second);
    Append(s[7], t.GetMatrix());
    Append(s[8], t.GetCorrectedTransform());
    Append(s[9], t.GetInverseMatrix());
    Append(s[10], t.GetInverseCorrectedTransform());
    Append(s[11], t.GetLocalMatrix());
    s[12].push_back(t.GetFitScale());
    return s;
  } else if (op == "point") {
    std::vector<std::vector<float>> s(3);
    Append(s[0], t.RoomToVoxel(Vec(a)));
    Append(s[1], t.VoxelToRoom(Vec(a)));
    Append(s[2], t.RoomToLocal(Vec(a)));
    return s;
  } else if (op == "ray") {
    // RoomToLocalRay overwrites both of its arguments, hence the local copies, which are printed
    // afterwards.
    glm::vec3 origin = Vec(a, 0);
    glm::vec3 direction = Vec(a, 3);
    t.RoomToLocalRay(origin, direction);
    std::vector<std::vector<float>> s(2);
    Append(s[0], origin);
    Append(s[1], direction);
    return s;
  } else if (op == "length") {
    return {{t.RoomToVoxelLength(a[0])}};
  } else {
    // Records a failure without stopping, so the function still reaches its return and the script
    // goes on.
    ADD_FAILURE() << "unknown operation " << op;
  }
  // Operations that print nothing give no segments, which matches the "-" in the model's expected
  // lines.
  return {};
}

// Only the script path is quoted. The arguments go in as they are, so that "cases 1 60 80" arrives
// as separate words.
std::string RunModel(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/transformation_model.py") + " " +
          arguments,
      &output);
  // The fatal ASSERT macros need a function returning void, so a failing script is only recorded
  // here and its output still goes to the caller.
  EXPECT_EQ(status, 0) << output;
  return output;
}

TEST(UserCoordinateFrameTransformationModel, RandomScriptsAgreeWithTheNumpyModel) {
  const std::vector<TestSupport::ModelCase> cases = TestSupport::ParseModelCases(RunModel("cases 1 60 80"));
  ASSERT_EQ(cases.size(), 60u);
  for (const TestSupport::ModelCase& c : cases) {
    // Every case starts from a new object and then keeps it through its whole script, so an error
    // in one operation also shows in the state printed by later ones.
    UserCoordinateFrameTransformation t;
    const std::vector<TestSupport::ScriptOperation> operations = TestSupport::ScriptOperations(c.script);
    // Operations and expected lines are matched by index, so each operation needs exactly one
    // line, even if that is just "-".
    ASSERT_EQ(operations.size(), c.expected.size()) << "seed " << c.seed;
    for (std::size_t i = 0; i < operations.size(); ++i) {
      const std::vector<std::vector<float>> segments = RunOperation(t, operations[i].words);
      std::vector<float> expected;
      if (c.expected[i] != "-") {
        std::istringstream in(c.expected[i]);
        for (float v; in >> v;) expected.push_back(v);
      }
      // The expected numbers are one flat list; the segment borders come from RunOperation alone,
      // and at carries the position across them.
      std::size_t at = 0;
      for (const std::vector<float>& segment : segments) {
        // Starting at 1 keeps the tolerance from shrinking to nothing for small values: a segment
        // whose largest number is 0.02 is allowed 2e-4, one that reaches 500 is allowed 0.1.
        float largest = 1.0f;
        // The second condition covers a model line that is too short; the comparison below then
        // reports it with its seed.
        for (std::size_t k = 0; k < segment.size() && at + k < expected.size(); ++k) {
          largest = std::max(largest, std::fabs(expected[at + k]));
        }
        for (float got : segment) {
          ASSERT_LT(at, expected.size()) << "seed " << c.seed << ": " << operations[i].line;
          ASSERT_NEAR(got, expected[at], 2e-4f * largest)
              << "seed " << c.seed << " value " << at << " of: " << operations[i].line;
          ++at;
        }
      }
      // Catches the opposite case, in which the model printed more numbers than the operation
      // returned.
      ASSERT_EQ(at, expected.size()) << "seed " << c.seed << ": " << operations[i].line;
    }
  }
}

// Indices in the message are column, then row. A tolerance of 0 asks for equal values, and a NaN
// on either side fails.
void ExpectMatrixNear(const glm::mat4& got, const glm::mat4& expected, float tolerance, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], expected[c][r], tolerance) << what << " [" << c << "][" << r << "]";
  }
}

void ExpectVecNear(const glm::vec3& got, const glm::vec3& expected, float tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << what << " [" << i << "]";
}

// Placements that the room manager and the session produce: any room
// offset, a room rotation turned by quarters or arbitrarily, mirror mode on
// or off.
struct Placement {
  const char* name;
  bool mirror;
  glm::vec3 roomOffset;
  glm::mat4 roomRotation;
};

std::vector<Placement> Placements() {
  // The angle is a rounded quarter circle, so entries that should be zero are only close to it.
  // Results that pass through this matrix need a tolerance.
  const glm::mat4 quarter = glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(0.0f, 0.0f, 1.0f));
  // The axis lies along none of the coordinate axes, so all three coordinates mix and a swapped or
  // transposed rotation cannot go unnoticed as easily as with quarter turns.
  const glm::mat4 oblique = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, -2.0f, 0.5f)));
  return {
      {"plain", false, glm::vec3(0.0f), glm::mat4(1.0f)},
      {"offset", false, glm::vec3(0.4f, -1.0f, 2.0f), glm::mat4(1.0f)},
      {"room turned", false, glm::vec3(0.0f), quarter},
      {"mirror", true, glm::vec3(-1.0f, 0.3f, 1.4f), glm::mat4(1.0f)},
      {"mirror, room turned", true, glm::vec3(-1.0f, 0.3f, 1.4f), quarter},
      {"mirror, room oblique", true, glm::vec3(0.5f, 2.0f, -0.25f), oblique},
  };
}

UserCoordinateFrameTransformation Placed(const Placement& p) {
  UserCoordinateFrameTransformation t;
  // The mode has to come first: switching it resets the transformation, which would replace a room
  // offset set earlier with the one belonging to the new mode.
  t.SetMirrorMode(p.mirror);
  t.SetRoomOffset(p.roomOffset);
  t.SetRoomRotation(p.roomRotation);
  return t;
}

TEST(UserCoordinateFrameTransformation, EverySetterIsTheInverseOfItsGetter) {
  const glm::vec3 position(0.3f, -1.2f, 2.5f);
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 2.1f, glm::normalize(glm::vec3(0.2f, 1.0f, -0.4f)));
  // Built with one uniform scale, because a pose holds a single scale and a rotation. The matrix
  // then splits into position, rotation and 0.37 without loss.
  const glm::mat4 matrix = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.5f, -0.75f)) * rotation *
                           glm::scale(glm::mat4(1.0f), glm::vec3(0.37f));
  for (const Placement& p : Placements()) {
    UserCoordinateFrameTransformation t = Placed(p);
    // Each value is read back directly after it is written, before the next setter can disturb it;
    // SetMatrix, for one, replaces the position, rotation and scale set above it.
    t.SetPosition(position);
    ExpectVecNear(t.GetPosition(), position, 1e-5f, std::string(p.name) + ": position");
    t.SetRotation(rotation);
    ExpectMatrixNear(t.GetRotation(), rotation, 1e-5f, std::string(p.name) + ": rotation");
    t.SetScale(2.0f);
    EXPECT_EQ(t.GetScale(), 2.0f) << p.name;
    t.SetMatrix(matrix);
    ExpectMatrixNear(t.GetMatrix(), matrix, 1e-5f, std::string(p.name) + ": matrix");
    t.SetLocalMatrix(matrix);
    ExpectMatrixNear(t.GetLocalMatrix(), matrix, 1e-5f, std::string(p.name) + ": local matrix");
    t.SetVoxelScale(glm::vec3(1.0f, 2.0f, 0.5f));
    EXPECT_EQ(t.GetVoxelScale(), glm::vec3(1.0f, 2.0f, 0.5f)) << p.name;
    t.SetBoundingBox(glm::vec3(-3.0f, -2.0f, -1.0f), glm::vec3(3.0f, 2.0f, 1.0f));
    EXPECT_EQ(t.GetBoundingBox().first, glm::vec3(-3.0f, -2.0f, -1.0f)) << p.name;
    EXPECT_EQ(t.GetBoundingBox().second, glm::vec3(3.0f, 2.0f, 1.0f)) << p.name;
  }
}

// Spinning, the session and captures write back what they read: the pose
// must not move when nothing changed.
TEST(UserCoordinateFrameTransformation, WritingBackTheMatrixChangesNothing) {
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), -0.9f, glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)));
  for (const Placement& p : Placements()) {
    UserCoordinateFrameTransformation t = Placed(p);
    t.SetPosition(glm::vec3(0.2f, 0.1f, 1.0f));
    t.SetRotation(rotation);
    t.SetScale(0.02f);
    // The reference is what the getters return before the loop, not the literals above, so only a
    // drift caused by writing back can fail the test.
    const glm::mat4 model = t.GetMatrix();
    const glm::vec3 position = t.GetPosition();
    const glm::mat4 turned = t.GetRotation();
    // Several rounds let an error that is small in one round add up.
    for (int i = 0; i < 5; ++i) t.SetMatrix(t.GetMatrix());
    ExpectMatrixNear(t.GetMatrix(), model, 1e-5f, std::string(p.name) + ": matrix");
    ExpectVecNear(t.GetPosition(), position, 1e-5f, std::string(p.name) + ": position");
    ExpectMatrixNear(t.GetRotation(), turned, 1e-5f, std::string(p.name) + ": rotation");
    EXPECT_NEAR(t.GetScale(), 0.02f, 1e-7f) << p.name;
  }
}

// In mirror mode the room moves the project in front of the chair after
// each reset, turning the room rotation a quarter; every reset must bring
// the project to the same place, not to the next side.
TEST(UserCoordinateFrameTransformation, RepeatedResetsInFrontOfTheChairLandInOnePlace) {
  for (const bool mirror : {false, true}) {
    UserCoordinateFrameTransformation t;
    // Set ahead of both resets, the one that switching to mirror mode brings and the explicit one,
    // since the reset scale and position depend on the box.
    t.SetBoundingBox(glm::vec3(-20.0f, -10.0f, -5.0f), glm::vec3(20.0f, 10.0f, 5.0f));
    t.SetMirrorMode(mirror);
    // Needed for the plain pass, where SetMirrorMode(false) changes nothing and so does not reset.
    t.Reset();
    MoveInFrontOfChair(t);
    const glm::mat4 model = t.GetMatrix();
    const glm::vec3 offset = t.GetRoomOffset();
    const glm::mat4 roomRotation = t.GetRoomRotation();
    // Also taken as a reference because the room rotation can change this result while the model
    // matrix stays the same.
    const glm::vec3 roomPoint = t.RoomToLocal(glm::vec3(1.0f, 2.0f, 3.0f));
    // If the quarter turns added up, the first repeat would already stand at two quarters instead
    // of one. The room rotation would only match again at the fourth, with five quarters.
    for (int i = 0; i < 4; ++i) {
      t.Reset();
      MoveInFrontOfChair(t);
      const std::string what = std::string(mirror ? "mirror" : "plain") + ", reset " + std::to_string(i);
      ExpectMatrixNear(t.GetMatrix(), model, 1e-6f, what + ": matrix");
      ExpectVecNear(t.GetRoomOffset(), offset, 1e-6f, what + ": room offset");
      ExpectMatrixNear(t.GetRoomRotation(), roomRotation, 1e-6f, what + ": room rotation");
      ExpectVecNear(t.RoomToLocal(glm::vec3(1.0f, 2.0f, 3.0f)), roomPoint, 1e-5f, what + ": room to local");
    }
  }
}

TEST(UserCoordinateFrameTransformation, ResetPlacesTheBoxCentreInFrontOfTheUser) {
  struct Case {
    const char* name;
    glm::vec3 min, max;
    float fit;
  };
  // The fit is one over the longest side: 1 / 100 for the slab, 1 / 4 for sides of 4, 2 and 1, and
  // 1 / 2 for the default. A box without extent has no such quotient and gets 0.01.
  const Case cases[] = {
      {"flat slab", {-50.0f, -50.0f, -10.0f}, {50.0f, 50.0f, 10.0f}, 0.01f},
      {"off-centre", {10.0f, 0.0f, 4.0f}, {14.0f, 2.0f, 5.0f}, 0.25f},
      {"empty", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.01f},
      {"default", {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, 0.5f},
  };
  for (const Case& c : cases) {
    UserCoordinateFrameTransformation t;
    t.SetBoundingBox(c.min, c.max);
    EXPECT_FLOAT_EQ(t.GetFitScale(), c.fit) << c.name;
    // Gives the reset a turned room to start from; the place of the box centre must not depend on
    // it.
    t.SetRoomRotation(glm::rotate(glm::mat4(1.0f), 1.0f, glm::vec3(0.0f, 0.0f, 1.0f)));
    t.Reset();
    EXPECT_FLOAT_EQ(t.GetScale(), c.fit) << c.name;
    // The centre, not the voxel origin, is what lands there. For the off-centre box that is voxel
    // (12, 1, 4.5).
    ExpectVecNear(t.VoxelToRoom((c.min + c.max) * 0.5f), glm::vec3(0.0f, 0.25f, 1.4f), 1e-5f, c.name);
    ExpectMatrixNear(t.GetRotation(), glm::mat4(1.0f), 0.0f, std::string(c.name) + ": rotation");
    EXPECT_EQ(t.GetRoomOffset(), glm::vec3(0.0f)) << c.name;
  }
}

TEST(UserCoordinateFrameTransformation, MirrorModeResetsOnlyWhenItChanges) {
  UserCoordinateFrameTransformation t;
  t.SetPosition(glm::vec3(3.0f, 2.0f, 1.0f));
  // Setting the mode that is already active returns false and must leave the position alone.
  EXPECT_FALSE(t.SetMirrorMode(false));
  EXPECT_EQ(t.GetPosition(), glm::vec3(3.0f, 2.0f, 1.0f));
  EXPECT_TRUE(t.SetMirrorMode(true));
  EXPECT_EQ(t.GetRoomOffset(), glm::vec3(0.0f, 0.3f, 1.4f));
  EXPECT_EQ(t.GetPosition(), glm::vec3(0.0f, 0.3f, 1.4f));
  // The mirror anchor enters the model matrix.
  ExpectVecNear(glm::vec3(t.GetMatrix()[3]), glm::vec3(0.0f, 0.3f, 1.4f), 0.0f, "mirror translation");
  // Moves the project off the anchor, so that an unwanted reset by the repeated call below would
  // be visible.
  t.SetPosition(glm::vec3(1.0f, 1.0f, 1.0f));
  EXPECT_FALSE(t.SetMirrorMode(true));
  EXPECT_EQ(t.GetPosition(), glm::vec3(1.0f, 1.0f, 1.0f));
  EXPECT_TRUE(t.SetMirrorMode(false));
  // Leaving mirror mode resets as well: the room offset returns to zero and the placement is again
  // the one at height 0.25, not the mirror's 0.3.
  EXPECT_EQ(t.GetRoomOffset(), glm::vec3(0.0f));
  ExpectVecNear(t.GetPosition(), glm::vec3(0.0f, 0.25f, 1.4f), 1e-6f, "back from mirror mode");
}

TEST(UserCoordinateFrameTransformation, DecompositionAveragesTheColumnLengths) {
  UserCoordinateFrameTransformation t;
  t.SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 5.0f, 6.0f)) *
                   glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)));
  // The columns have lengths 1, 2 and 3, so the average is 2. Dividing them by it gives the 0.5, 1
  // and 1.5 expected below, and scale times rotation still yields the original matrix.
  EXPECT_FLOAT_EQ(t.GetScale(), 2.0f);
  EXPECT_EQ(t.GetPosition(), glm::vec3(4.0f, 5.0f, 6.0f));
  // The rotation keeps the columns over the averaged scale.
  ExpectMatrixNear(t.GetRotation(), glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 1.0f, 1.5f)), 1e-6f, "rotation");
}

TEST(UserCoordinateFrameTransformation, RoomAndVoxelPointsRoundTrip) {
  for (const Placement& p : Placements()) {
    UserCoordinateFrameTransformation t = Placed(p);
    // Different values per axis, so that a voxel scale applied along the wrong axis in just one of
    // the two directions breaks the round trip.
    t.SetVoxelScale(glm::vec3(0.5f, 1.5f, 3.0f));
    t.SetMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, 1.0f, 1.2f)) *
                glm::rotate(glm::mat4(1.0f), 1.3f, glm::normalize(glm::vec3(0.3f, -0.2f, 1.0f))) *
                glm::scale(glm::mat4(1.0f), glm::vec3(0.004f)));
    for (const glm::vec3 point : {glm::vec3(0.0f), glm::vec3(1.0f, -2.0f, 0.5f), glm::vec3(-0.3f, 0.7f, 2.9f)}) {
      // At scale 0.004 and a voxel scale of 0.5, one room unit becomes 500 voxels along x.
      // Rounding at that size is why the tolerance is wider than for the plain getters.
      ExpectVecNear(t.VoxelToRoom(t.RoomToVoxel(point)), point, 1e-4f, p.name);
    }
  }
}

// What DrawBoundingBox put into a renderer: its line strips.
struct DrawnBoxes {
  GeometryRenderer renderer;
  std::vector<TestSupport::LineStrip> Draw(UserCoordinateFrameTransformation& t) {
    // Empties the renderer before drawing, so the strips returned belong to this call and not to
    // an earlier one.
    renderer.Clear(false);
    t.DrawBoundingBox(&renderer, glm::ivec4(76, 157, 189, 100));
    // Two indices make one line segment, so an odd count would mean a line without an end.
    EXPECT_EQ(renderer.GetLineIndices().size() % 2, 0u);
    return TestSupport::LineStrips(renderer);
  }
};

TEST(UserCoordinateFrameTransformation, BoundingBoxIsDrawnDashedInVoxelCoordinates) {
  UserCoordinateFrameTransformation t;
  t.SetBoundingBox(glm::vec3(-50.0f, -50.0f, -10.0f), glm::vec3(50.0f, 50.0f, 10.0f));
  t.Reset();
  // Comes after the reset, which has set the scale to 0.01. The dash length is then 0.1 / (0.01 *
  // 2) = 5, and the checks below expect it on the y and z edges too, although only x is stretched.
  t.SetVoxelScale(glm::vec3(2.0f, 1.0f, 1.0f));
  DrawnBoxes drawn;
  const std::vector<TestSupport::LineStrip> strips = drawn.Draw(t);
  // 0.1 room units at scale 0.01 and a voxel twice as long in x: dashes and
  // gaps of 5 voxels, so 10 dashes along each edge of 100 and 2 along each
  // of 20, every one a strip of its own.
  ASSERT_EQ(strips.size(), 8u * 10u + 4u * 2u);
  for (const TestSupport::LineStrip& strip : strips) {
    ASSERT_EQ(strip.size(), 2u);
    EXPECT_NEAR(glm::length(strip[1].position - strip[0].position), 5.0f, 1e-4f);
  }
  // Untransformed: the corners are the box's own.
  const TestSupport::StripBounds bounds = TestSupport::BoundsOf(strips);
  // The first edge starts with a dash and ends in a gap, its last dash stopping at x = 45. The
  // bounds still reach the upper corner because other edges lie in the far faces of the box.
  EXPECT_EQ(bounds.lo, glm::vec3(-50.0f, -50.0f, -10.0f));
  EXPECT_EQ(bounds.hi, glm::vec3(50.0f, 50.0f, 10.0f));
  // Pins the start of the pattern: the first dash begins exactly in the lower corner and runs
  // along x.
  EXPECT_EQ(strips[0][0].position, glm::vec3(-50.0f, -50.0f, -10.0f));
  EXPECT_EQ(strips[0][1].position, glm::vec3(-45.0f, -50.0f, -10.0f));
  EXPECT_TRUE(bounds.oneColour);
  EXPECT_EQ(bounds.colour, glm::ivec4(76, 157, 189, 100));
  for (const TestSupport::LineStrip& strip : strips)
    for (const GeometryVertex& v : strip) ASSERT_FLOAT_EQ(v.size, 0.005f);
}

TEST(UserCoordinateFrameTransformation, BoxesTooLargeOrEmptyAreNotDrawn) {
  struct Case {
    const char* name;
    glm::vec3 min, max;
    float scale;
    bool drawn;
  };
  // What counts is the box diagonal times the scale, which must be above 0 and below 100. The
  // slab's diagonal is the root of 100² + 100² + 20², about 142.8: drawn as 1.428 at scale 0.01,
  // left out at scale 1. A box flat in one axis still has a diagonal and is drawn.
  const Case cases[] = {
      {"diagonal 142.8 at 0.01", {-50.0f, -50.0f, -10.0f}, {50.0f, 50.0f, 10.0f}, 0.01f, true},
      {"diagonal 142.8 at 1", {-50.0f, -50.0f, -10.0f}, {50.0f, 50.0f, 10.0f}, 1.0f, false},
      {"exactly 100", {0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, 1.0f, false},
      {"just under 100", {0.0f, 0.0f, 0.0f}, {99.0f, 0.0f, 0.0f}, 1.0f, true},
      {"a point", {2.0f, 2.0f, 2.0f}, {2.0f, 2.0f, 2.0f}, 1.0f, false},
      {"flat in one axis", {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, true},
  };
  for (const Case& c : cases) {
    UserCoordinateFrameTransformation t;
    t.SetBoundingBox(c.min, c.max);
    // Set directly and without a reset, which would replace the case's scale with the fitted one.
    t.SetScale(c.scale);
    DrawnBoxes drawn;
    EXPECT_EQ(drawn.Draw(t).empty(), !c.drawn) << c.name;
  }
}

TEST(UserCoordinateFrameTransformation, ANaNPoseIsReportedAndNotDrawn) {
  // Answers message boxes in code, so the test cannot stall on a dialog: the last button offered
  // is chosen, or plain OK if the request names none.
  Platform::MessageBoxHandler saved = Platform::SetMessageBoxHandler(
      [](const Platform::MessageBoxRequest& request) {
        return request.buttons.empty() ? Platform::k_answerOk : request.buttons.back().id;
      });
  // Has to exist before the drawing call, whose message it is meant to catch.
  TestSupport::LogCapture log;
  UserCoordinateFrameTransformation t;
  // One NaN component is enough, as the voxel scale is part of the corrected transform that
  // drawing asks for.
  t.SetVoxelScale(glm::vec3(std::nanf(""), 1.0f, 1.0f));
  DrawnBoxes drawn;
  EXPECT_TRUE(drawn.Draw(t).empty());
  EXPECT_TRUE(log.Has("GetCorrectedTransform returned NaNs")) << log.Text();
  // The handler is global to the process, so it must be put back for later tests. The checks above
  // are EXPECTs for that reason: a failing ASSERT would return before this line.
  Platform::SetMessageBoxHandler(saved);
}

TEST(UserCoordinateFrameTransformation, RoomRotationTurnsOnlyThePlacementSpace) {
  UserCoordinateFrameTransformation t;
  t.SetRoomOffset(glm::vec3(0.0f, 0.0f, 1.0f));
  t.SetRoomRotation(glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(0.0f, 0.0f, 1.0f)));
  // Outside mirror mode the room offset and rotation do not enter the model matrix, which stays
  // exactly the identity.
  EXPECT_EQ(t.GetMatrix(), glm::mat4(1.0f));
  // Room (1, 0, 1) is one unit along x from the offset; the placement
  // space is turned a quarter about z, so there it lies along -y.
  ExpectVecNear(t.RoomToLocal(glm::vec3(1.0f, 0.0f, 1.0f)), glm::vec3(0.0f, -1.0f, 0.0f), 1e-6f, "point");
  glm::vec3 origin(1.0f, 0.0f, 1.0f);
  glm::vec3 direction(1.0f, 0.0f, 0.0f);
  // The origin is moved by the offset and then turned, the direction only turned. With the offset
  // applied to it as well, the direction would come out as (0, -1, -1).
  t.RoomToLocalRay(origin, direction);
  ExpectVecNear(origin, glm::vec3(0.0f, -1.0f, 0.0f), 1e-6f, "ray origin");
  ExpectVecNear(direction, glm::vec3(0.0f, -1.0f, 0.0f), 1e-6f, "ray direction");
}

}  // namespace

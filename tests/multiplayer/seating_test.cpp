// Mirror-mode seating against the numpy model of scripts/seating_model.py,
// which builds the conference table's chairs from the room's rule on its own
// and checks itself against the stated seat table.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "multiplayer/seating.h"
#include "roommanager/roommanager.h"
#include "roommanager/roomseating.h"
#include "support/roommanagerprobe.h"
#include "support/scriptoracle.h"

namespace {

Json::Value Numbers(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(static_cast<double>(m[c][r]));
  return out;
}

void ExpectNear(const glm::mat4& got, const Json::Value& want, double bound, const std::string& what) {
  ASSERT_EQ(want.size(), 16u) << what;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(got[c][r], want[c * 4 + r].asDouble(), bound) << what << " column " << c << " row " << r;
}

void ExpectNear(const glm::vec3& got, const Json::Value& want, double bound, const std::string& what) {
  ASSERT_EQ(want.size(), 3u) << what;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i].asDouble(), bound) << what << " component " << i;
}

struct Room {
  std::string label;
  int count;
  std::vector<glm::mat4> chairs;
  bool conference;  // the model builds the chairs from the table's rule
};

glm::mat4 RandomPose(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  glm::vec3 axis(unit(rng), unit(rng), unit(rng));
  if (glm::length(axis) < 0.1f) axis = {0.2f, 0.5f, -0.7f};
  glm::mat4 m = glm::rotate(glm::mat4(1.0f), 3.0f * unit(rng), glm::normalize(axis));
  m[3] = glm::vec4(unit(rng), unit(rng), 1.0f + unit(rng), 1.0f);
  return m;
}

class Seating : public ::testing::Test {
 protected:
  RoomManager m_room;
};

TEST_F(Seating, PosesMatchTheModelInEveryRoom) {
  const std::vector<glm::mat4> ten = RoomSeating::Arrange(RoomSeating::k_conferenceTable, 10).chairs;
  ASSERT_EQ(ten.size(), 10u);
  const std::vector<Room> rooms = {
      {"conference table of ten", 10, ten, true},
      {"nine chairs", 9, RoomSeating::Arrange(RoomSeating::k_conferenceTable, 9).chairs, false},
      {"eleven chairs", 11, RoomSeating::Arrange(RoomSeating::k_roundTable, 11).chairs, false},
      {"no table", 0, {}, false},
      {"round table of ten", 10, RoomSeating::Arrange(RoomSeating::k_roundTable, 10).chairs, false},
      // The count says ten while the list is shorter: chairs beyond it give
      // the origin, those within it stay seated.
      {"ten reported, six listed", 10, std::vector<glm::mat4>(ten.begin(), ten.begin() + 6), false},
  };
  struct Pair {
    int remote;
    int local;
  };
  std::vector<Pair> pairs = {{2, 1}, {1, 2}, {0, -1}, {5, -1}, {31, 3}, {0, 0}, {7, 31}};
  for (int remote : {1, 2, 4, 5, 6, 7, 8, 9, 10}) pairs.push_back({remote, 3});
  for (int remote = 0; remote <= 12; ++remote) pairs.push_back({remote, 0});

  std::mt19937 rng(188);
  Json::Value cases(Json::arrayValue);
  struct Asked {
    const Room* room;
    Pair pair;
    glm::mat4 head;
    glm::mat4 hand;
  };
  std::vector<Asked> asked;
  for (const Room& room : rooms) {
    for (const Pair& pair : pairs) {
      asked.push_back({&room, pair, RandomPose(rng), RandomPose(rng)});
      Json::Value c(Json::objectValue);
      c["count"] = room.count;
      if (room.conference) {
        c["chairs"] = "conference";
      } else {
        c["chairs"] = Json::Value(Json::arrayValue);
        for (const glm::mat4& chair : room.chairs) c["chairs"].append(Numbers(chair));
      }
      c["remote"] = pair.remote;
      c["local"] = pair.local;
      c["head"] = Numbers(asked.back().head);
      c["hand"] = Numbers(asked.back().hand);
      cases.append(c);
    }
  }
  Json::Value request(Json::objectValue);
  request["cases"] = cases;
  const Json::Value answer = TestSupport::RunScriptOracle("seating_model.py", "", request);
  ASSERT_EQ(answer["cases"].size(), asked.size());

  for (std::size_t i = 0; i < asked.size(); ++i) {
    const Asked& a = asked[i];
    const Json::Value& want = answer["cases"][static_cast<int>(i)];
    const std::string what = a.room->label + ", remote " + std::to_string(a.pair.remote) + ", local " +
                             std::to_string(a.pair.local);
    RoomManagerProbe::SetChairs(m_room, a.room->count, a.room->chairs);
    const int seat = SeatIndex(a.pair.remote, a.pair.local);
    EXPECT_EQ(seat, want["seat"].asInt()) << what;
    ExpectNear(SeatPosition(seat, &m_room), want["position"], 1e-6, what + ": position");
    EXPECT_NEAR(SeatYaw(seat, &m_room), want["yaw"].asDouble(), 1e-5) << what << ": yaw";
    glm::mat4 head = a.head;
    SeatHeadTransform(head, a.pair.remote, a.pair.local, &m_room);
    ExpectNear(head, want["head"], 1e-5, what + ": head");
    glm::mat4 hand = a.hand;
    SeatToolTransform(hand, a.pair.remote, a.pair.local, &m_room);
    ExpectNear(hand, want["hand"], 1e-5, what + ": hand");
  }

  // The stated pose table, to its four decimals, on the room's own chairs.
  RoomManagerProbe::SetChairs(m_room, 10, ten);
  ASSERT_GT(answer["table"].size(), 0u);
  for (const Json::Value& row : answer["table"]) {
    const int seat = row[0].asInt();
    ExpectNear(SeatPosition(seat, &m_room), row[1], 1e-4, "stated seat " + std::to_string(seat));
    EXPECT_NEAR(SeatYaw(seat, &m_room), row[2].asDouble(), 1e-4) << "stated seat " << seat;
  }
}

TEST_F(Seating, StatedEdgeCasesHoldExactly) {
  RoomManagerProbe::SetChairs(m_room, 10, RoomSeating::Arrange(RoomSeating::k_conferenceTable, 10).chairs);
  EXPECT_EQ(GetSeatTarget(), glm::vec3(0.0f, -0.9f, 1.3f));

  // Two users see each other on the same chair of the far row.
  EXPECT_EQ(SeatIndex(2, 1), 1);
  EXPECT_EQ(SeatIndex(1, 2), 1);
  // Local 3: remote 1, 2, 4..10 take seats 1..9, nine chairs, never chair 2.
  std::vector<glm::vec3> taken;
  for (int remote : {1, 2, 4, 5, 6, 7, 8, 9, 10}) {
    const glm::vec3 p = SeatPosition(SeatIndex(remote, 3), &m_room);
    for (const glm::vec3& q : taken) EXPECT_NE(p, q) << "remote " << remote;
    EXPECT_NE(p, glm::vec3(0.0f, -1.0f, 1.1f)) << "remote " << remote;
    taken.push_back(p);
  }
  // Local -1, remote 0: seat -1 on chair 2 turned by pi.
  EXPECT_EQ(SeatIndex(0, -1), -1);
  EXPECT_EQ(SeatPosition(-1, &m_room), glm::vec3(0.0f, -1.0f, 1.1f));
  EXPECT_FLOAT_EQ(SeatYaw(-1, &m_room), 3.1415927f);
  // Seat 5 stands right across the target point: exactly pi.
  EXPECT_EQ(SeatYaw(5, &m_room), 3.1415927f);

  // An identity head on seat 6 (local 0, remote 7): the turn by 1.4120 and
  // the seat's position; its own translation plays no part.
  for (const glm::vec3& moved : {glm::vec3(0.0f), glm::vec3(5.0f, -3.0f, 9.0f)}) {
    glm::mat4 head = glm::translate(glm::mat4(1.0f), moved);
    SeatHeadTransform(head, 7, 0, &m_room);
    const float c = std::cos(1.4120f);
    const float s = std::sin(1.4120f);
    EXPECT_NEAR(head[0][0], c, 1e-4);
    EXPECT_NEAR(head[0][1], s, 1e-4);
    EXPECT_NEAR(head[1][0], -s, 1e-4);
    EXPECT_NEAR(head[1][1], c, 1e-4);
    EXPECT_EQ(head[2], glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(head[3], glm::vec4(2.0f, -1.0f, 1.1f, 1.0f));
  }

  // A hand 0.3 along y from the target point, seat 5 (local 0, remote 6).
  glm::mat4 hand = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.3f, 0.0f));
  SeatToolTransform(hand, 6, 0, &m_room);
  EXPECT_NEAR(hand[3][0], 0.0f, 1e-6);
  EXPECT_NEAR(hand[3][1], 0.7f, 1e-6);
  EXPECT_NEAR(hand[3][2], 1.1f, 1e-6);

  // Without the room every seat is the origin.
  EXPECT_EQ(SeatPosition(3, nullptr), glm::vec3(0.0f));
}

}  // namespace

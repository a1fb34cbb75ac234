// Two peers of one session: what tools on one draw through the sync reaches
// the other rounded to the wire's three decimals (scripts/usergeometry_oracle.py
// rounded) and draws the same picture there; it is gone the frame after its
// owner stops sending; a paused peer sends nothing and still applies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "floatbits.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "geometrytestsupport.h"
#include "support/glcontext.h"
#include "support/gldepthtarget.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// The drawing target is square because AimCamera sets an aspect ratio of 1.
constexpr int k_side = 128;
constexpr int k_slotA = 3;
constexpr int k_slotB = 7;
// One bit for each occupied slot: bits 3 and 7 give 8 + 128 = 136. Both peers get the same mask
// and differ only in their user id.
constexpr std::uint32_t k_slots = (1u << k_slotA) | (1u << k_slotB);

using GeometryTests::Bits;

// Two complete session cores in one process with no connection between them. A test carries the
// text across by hand: it takes what one client sent and puts it into the other's state buffer
// with Receive. Both peers are drawn with the same camera, so their pictures can be compared pixel
// by pixel.
class TwoPeersTest : public GeometryTests::DrawTest {
 protected:
  void SetUp() override {
    GeometryTests::DrawTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // peers would go on to load shaders after a failed setup.
    if (HasFatalFailure()) return;
    for (auto [peer, slot] : {std::pair{&m_a, k_slotA}, std::pair{&m_b, k_slotB}}) {
      peer->AddGeometrySync(/*shaders=*/true);
      // State 2 is one of the states in which Send hands the text to the client. The pause test
      // below switches one peer to 4.
      peer->GetMultiplayerClient()->SetState(2);
      peer->GetMultiplayerClient()->SetUserId(slot);
      peer->GetMultiplayerClient()->SetClientSlots(k_slots);
    }
    // From 5 units away a 60-degree view shows about 2.89 units to either side of the origin (5 *
    // tan 30°), so the shapes from Tools, which stay within about 1.5, fit into the picture.
    GeometryTests::AimCamera(m_camera, glm::vec3(0.0f, -5.0f, 0.0f), glm::vec3(0.0f), 0.1f);
  }

  // What each tool does: vertices into the renderer, the sync's close, then
  // the renderer's.
  static void Tools(TestSupport::SessionCore& peer) {
    GeometryRenderer& r = *peer.GetGeometryRenderer();
    UserGeometrySync& sync = *peer.GetUserGeometrySync();
    // Several coordinates have more than three decimals, so the text really changes them: -1.23456
    // travels as -1.235 and 0.0001 as 0.000.
    r.AddVertex(glm::vec3(-1.23456f, 0.0f, -1.0f), 0.05f, glm::ivec3(255, 0, 0));
    r.AddVertex(glm::vec3(-0.5f, 0.0001f, -0.43219f), 0.05f, glm::ivec3(255, 0, 0));
    r.AddVertex(glm::vec3(-0.1f, 0.0f, -1.2f), 0.05f, glm::ivec3(255, 0, 0));
    // The sync has to close first. It reads the vertices that are still pending, and the
    // renderer's close consumes them; in the opposite order only the tag would reach the text.
    sync.EndLines();
    r.EndLines();
    r.AddVertex(glm::vec3(1.0f, 0.0f, 0.5f), 0.2f, glm::ivec3(255, 255, 0));
    r.AddVertex(glm::vec3(0.61234f, 0.0f, 1.0f), 0.15f, glm::ivec3(0, 255, 255));
    sync.EndPoints();
    r.EndPoints();
    r.AddVertex(glm::vec3(-1.2f, 0.0f, 1.0f), 0.05f, glm::ivec4(0, 200, 0, 255));
    r.AddVertex(glm::vec3(-0.4f, 0.0f, 1.3333f), 0.05f, glm::ivec4(0, 200, 0, 255));
    sync.EndCylinders();
    r.EndCylinders();
    r.AddVertex(glm::vec3(0.6f, 1.0f, -0.3f), 0.3f, glm::ivec3(255, 0, 255));
    r.AddVertex(glm::vec3(1.1f, 0.5f, -0.9f), 0.2f, glm::ivec3(128, 0, 255));
    sync.EndSpheres();
    r.EndSpheres();
  }

  // Lit pixels, bottom row first.
  std::vector<bool> Draw(TestSupport::SessionCore& peer) {
    TestSupport::GlDepthTarget target(k_side);
    target.BindCleared();
    peer.GetGeometryRenderer()->Draw(&m_camera);
    // This has to be an EXPECT, because a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> pixels = target.ReadAndUnbind();
    std::vector<bool> lit(k_side * k_side);
    // Pixel i starts at byte 4 * i. Alpha is left out of the test, so a background with opaque
    // alpha does not count as lit.
    for (int i = 0; i < k_side * k_side; ++i) lit[i] = pixels[4 * i] || pixels[4 * i + 1] || pixels[4 * i + 2];
    return lit;
  }

  // Lit pixels of `a` with no lit pixel of `b` within one pixel.
  static int Unmatched(const std::vector<bool>& a, const std::vector<bool>& b) {
    // Rounding moves a vertex by up to about 0.0005, which can flip a pixel on an edge, hence the
    // tolerance of one pixel. The check runs one way only: extra pixels in b go unnoticed, so
    // callers compare in both directions.
    int unmatched = 0;
    for (int y = 0; y < k_side; ++y) {
      for (int x = 0; x < k_side; ++x) {
        if (!a[y * k_side + x]) continue;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy) {
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            const int u = x + dx, v = y + dy;
            // The bounds are tested before the lookup. At x = 0 the left neighbour has u = -1,
            // which would otherwise read the end of the row before.
            near = u >= 0 && v >= 0 && u < k_side && v < k_side && b[v * k_side + u];
          }
        }
        unmatched += near ? 0 : 1;
      }
    }
    return unmatched;
  }

  void Receive(TestSupport::SessionCore& peer, int slot, const std::string& text) {
    // Set receives a full list of 32 texts in which the other slots are empty, so text given
    // earlier for another slot does not remain. The slot must be 0 to 31, as the index is not
    // checked.
    std::vector<std::string> texts(32);
    texts[static_cast<std::size_t>(slot)] = text;
    peer.GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_userGeometrySection, texts);
  }

  TestSupport::SessionCore m_a;
  TestSupport::SessionCore m_b;
  VF::Camera m_camera;
};

TEST_F(TwoPeersTest, WhatOneDrawsTheOtherDraws) {
  Tools(m_a);
  m_a.GetUserGeometrySync()->Send();
  ASSERT_EQ(m_a.GetMultiplayerClient()->GetSentUserGeometry().size(), 1u);
  Receive(m_b, k_slotA, m_a.GetMultiplayerClient()->GetSentUserGeometry().back());
  // B has captured nothing, so its own text is empty. A's vertices come in with ApplyRemote.
  m_b.GetUserGeometrySync()->Send();
  m_b.GetUserGeometrySync()->ApplyRemote();

  // Floats are written through Bits because a stream's default formatting keeps only six
  // significant digits and could hide a small difference.
  std::ostringstream dump;
  for (const GeometryVertex& v : m_a.GetGeometryRenderer()->GetVertices()) {
    dump << "A " << Bits(v.position.x) << ' ' << Bits(v.position.y) << ' ' << Bits(v.position.z) << ' ' << Bits(v.size)
         << '\n';
  }
  for (const GeometryVertex& v : m_b.GetGeometryRenderer()->GetVertices()) {
    dump << "B " << Bits(v.position.x) << ' ' << Bits(v.position.y) << ' ' << Bits(v.position.z) << ' ' << Bits(v.size)
         << '\n';
  }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "peers.txt", dump.str());
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/usergeometry_oracle.py") +
                                        " rounded " + TestSupport::ShellQuote((dir / "peers.txt").string()),
                                    &output),
            0)
      << output;
  const GeometryRenderer& a = *m_a.GetGeometryRenderer();
  const GeometryRenderer& b = *m_b.GetGeometryRenderer();
  // Indices are absolute, so the lists can only match because both renderers started empty and the
  // text keeps the order in which A closed its runs.
  EXPECT_EQ(b.GetLineIndices(), a.GetLineIndices());
  EXPECT_EQ(b.GetPointIndices(), a.GetPointIndices());
  EXPECT_EQ(b.GetCylinderIndices(), a.GetCylinderIndices());
  EXPECT_EQ(b.GetSphereIndices(), a.GetSphereIndices());
  // The loop ends with the shorter list to stay in range. Missing vertices show up in the index
  // lists compared above.
  for (std::size_t i = 0; i < a.GetVertices().size() && i < b.GetVertices().size(); ++i) {
    // Colours travel as whole numbers, so unlike the positions they must match exactly.
    EXPECT_EQ(std::memcmp(a.GetVertices()[i].colour, b.GetVertices()[i].colour, 4), 0) << i;
  }

  const std::vector<bool> pictureA = Draw(m_a);
  const std::vector<bool> pictureB = Draw(m_b);
  int litA = 0;
  for (bool lit : pictureA) litA += lit ? 1 : 0;
  // Two black pictures would also match each other, so A must have lit more than 100 of the 16384
  // pixels.
  EXPECT_GT(litA, 100);
  EXPECT_EQ(Unmatched(pictureA, pictureB), 0);
  EXPECT_EQ(Unmatched(pictureB, pictureA), 0);

  // The next frame A draws nothing shared: B draws none of it.
  m_a.GetGeometryRenderer()->Clear(false);
  m_b.GetGeometryRenderer()->Clear(false);
  // Nothing was captured since the last Send, so this one hands over an empty text. That text
  // replaces A's old one in B's state buffer, which is what makes the shapes disappear.
  m_a.GetUserGeometrySync()->Send();
  Receive(m_b, k_slotA, m_a.GetMultiplayerClient()->GetSentUserGeometry().back());
  m_b.GetUserGeometrySync()->ApplyRemote();
  EXPECT_TRUE(m_b.GetGeometryRenderer()->GetVertices().empty());
  const std::vector<bool> after = Draw(m_b);
  EXPECT_EQ(std::count(after.begin(), after.end(), true), 0);
}

TEST_F(TwoPeersTest, APausedPeerSendsNothingAndStillApplies) {
  Tools(m_b);
  m_b.GetUserGeometrySync()->Send();
  const std::string fromB = m_b.GetMultiplayerClient()->GetSentUserGeometry().back();
  m_b.GetGeometryRenderer()->Clear(false);

  m_a.GetMultiplayerClient()->SetState(4);
  Tools(m_a);
  m_a.GetUserGeometrySync()->Send();
  EXPECT_TRUE(m_a.GetMultiplayerClient()->GetSentUserGeometry().empty());
  // The text is emptied although it was not sent, so shapes drawn during a pause do not pile up
  // and go out later.
  EXPECT_EQ(m_a.GetUserGeometrySync()->GetOutgoing(), "");

  m_a.GetGeometryRenderer()->Clear(false);
  Receive(m_a, k_slotB, fromB);
  m_a.GetUserGeometrySync()->ApplyRemote();
  // A's own shapes were cleared above, so these are B's vertices alone: three for the lines and
  // two each for points, cylinders and spheres.
  EXPECT_EQ(m_a.GetGeometryRenderer()->GetVertices().size(), 9u);
  const std::vector<bool> picture = Draw(m_a);
  EXPECT_GT(std::count(picture.begin(), picture.end(), true), 100);
}

}  // namespace

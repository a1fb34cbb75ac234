// The octree driver's cut planes with the shipped render schemes: the slots,
// the count and the selection, the "CUT_PLANE" option and the variant sent
// to the other users, and what the streaming's readers see of the list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "misc/coretrace.h"
#include "octreecasterfixture.h"
#include "support/sessioncore.h"

namespace {

class OctreeCutPlanesTest : public OctreeCasterTesting::OctreeDrawTest {
 protected:
  void SetUp() override {
    OctreeDrawTest::SetUp();
    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(8), 1, 1);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, &m_core, false, nullptr);
    ShellTrace::Clear();
  }
  static int SentVariants() {
    int sent = 0;
    for (const std::string& entry : ShellTrace::Entries())
      sent += entry.rfind("MultiplayerClient::UpdateShaderVariant(", 0) == 0;
    return sent;
  }
  bool CutPlaneOption() { return m_schemes->GetCurrentRender()->IsOptionEnabled("CUT_PLANE"); }
  // Whether the request predicate, as the store's readers call it, still
  // wants a box lying wholly below x = -0.5.
  bool ReadersWantLowXBox() {
    m_driver->SetResolutionMode(1);
    m_driver->Update();
    OctreeDriver::BlockRequest request;
    request.parentBox = OctreeBox{glm::vec3(-1.0f), glm::vec3(-0.6f, 1.0f, 1.0f)};
    request.box = request.parentBox;
    return OctreeDriverTestAccess(*m_driver).Predicate(request)();
  }

  TestSupport::SessionCore m_core;
  // Keeps x > -0.5.
  const glm::vec4 m_plane{1.0f, 0.0f, 0.0f, 0.5f};
};

TEST_F(OctreeCutPlanesTest, APlaneInSlotThreeCountsFourAndTheZeroSlotsEndTheReadersList) {
  ASSERT_FALSE(CutPlaneOption());
  m_driver->SelectCutplaneIndex(3);
  m_driver->SetCutPlaneObject(m_plane);
  EXPECT_EQ(m_driver->GetCutPlaneCount(), 4);
  const std::vector<glm::vec4> planes = m_driver->GetCutPlaneList();
  ASSERT_EQ(planes.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(planes[i], i == 3 ? m_plane : glm::vec4(0.0f)) << "slot " << i;
  EXPECT_TRUE(CutPlaneOption());
  EXPECT_EQ(SentVariants(), 1);
  // Slot 0 is empty: the readers stop there and the plane cuts nothing.
  EXPECT_TRUE(ReadersWantLowXBox());

  m_driver->SelectCutplaneIndex(0);
  m_driver->SetCutPlaneObject(m_plane);
  EXPECT_FALSE(ReadersWantLowXBox());
  // The option was on already: nothing more is sent.
  EXPECT_EQ(SentVariants(), 1);
}

TEST_F(OctreeCutPlanesTest, SelectionCyclesThroughTheTenSlots) {
  m_driver->SelectCutplaneIndex(9);
  m_driver->NextCutplane();
  EXPECT_EQ(m_driver->GetCutplaneIndex(), 0);
  m_driver->PreviousCutplane();
  EXPECT_EQ(m_driver->GetCutplaneIndex(), 0);
  m_driver->NextCutplane();
  m_driver->NextCutplane();
  EXPECT_EQ(m_driver->GetCutplaneIndex(), 2);
  m_driver->PreviousCutplane();
  EXPECT_EQ(m_driver->GetCutplaneIndex(), 1);
}

TEST_F(OctreeCutPlanesTest, RemovingMovesLaterPlanesDownAndEmptySlotsChangeNothing) {
  const glm::vec4 planes[3] = {{1, 0, 0, 0.1f}, {0, 1, 0, 0.2f}, {0, 0, 1, 0.3f}};
  for (int i = 0; i < 3; ++i) {
    m_driver->SelectCutplaneIndex(i);
    m_driver->SetCutPlaneObject(planes[i]);
  }
  // Slots that hold no plane in use, and slots that do not exist.
  for (int slot : {3, 9, 10, -1, 42}) {
    m_driver->RemoveCutplane(slot);
    EXPECT_EQ(m_driver->GetCutPlaneCount(), 3) << "slot " << slot;
    EXPECT_EQ(m_driver->GetCutplaneIndex(), 2) << "slot " << slot;
  }
  m_driver->RemoveCutplane(1);
  const std::vector<glm::vec4> after = m_driver->GetCutPlaneList();
  ASSERT_EQ(after.size(), 10u);
  EXPECT_EQ(after[0], planes[0]);
  EXPECT_EQ(after[1], planes[2]);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(after[i], glm::vec4(0.0f)) << "slot " << i;
  EXPECT_EQ(m_driver->GetCutPlaneCount(), 2);
  EXPECT_EQ(m_driver->GetCutplaneIndex(), 2);

  m_driver->RemoveCutplane(0);
  m_driver->RemoveCutplane(0);
  EXPECT_EQ(m_driver->GetCutPlaneCount(), 0);
  EXPECT_EQ(m_driver->GetCutplaneIndex(), 0);
  // Nothing in use: the count and the selection stay at 0.
  m_driver->RemoveCutplane(0);
  EXPECT_EQ(m_driver->GetCutPlaneCount(), 0);
  EXPECT_EQ(m_driver->GetCutplaneIndex(), 0);
}

TEST_F(OctreeCutPlanesTest, ResetWithoutSharingKeepsTheOptionAndWithSharingSwitchesItOff) {
  m_driver->SelectCutplaneIndex(4);
  m_driver->SetCutPlaneObject(m_plane);
  ASSERT_TRUE(CutPlaneOption());
  m_driver->ResetCutplane(false);
  EXPECT_EQ(m_driver->GetCutPlaneCount(), 0);
  EXPECT_EQ(m_driver->GetCutplaneIndex(), 0);
  EXPECT_EQ(m_driver->GetCutPlaneList(), std::vector<glm::vec4>(10, glm::vec4(0.0f)));
  EXPECT_EQ(m_renderer.GetClipPlaneCount(), 0);
  EXPECT_TRUE(CutPlaneOption());
  EXPECT_EQ(SentVariants(), 1);

  m_driver->ResetCutplane(true);
  EXPECT_FALSE(CutPlaneOption());
  EXPECT_EQ(SentVariants(), 2);
}

TEST_F(OctreeCutPlanesTest, PlanesOutsideTheSlotsOrNotANumberAreNotStored) {
  const glm::vec4 bad[] = {{std::nanf(""), 0, 0, 0}, {0, 0, 1, INFINITY}};
  for (const glm::vec4& plane : bad) m_driver->SetCutPlaneObject(plane);
  EXPECT_EQ(m_driver->GetCutPlaneCount(), 0);
  EXPECT_FALSE(CutPlaneOption());
  for (int slot : {10, 11, -1}) {
    m_driver->SelectCutplaneIndex(slot);
    m_driver->SetCutPlaneObject(m_plane);
    EXPECT_EQ(m_driver->GetCutPlaneCount(), 0) << "slot " << slot;
  }
  EXPECT_EQ(m_driver->GetCutPlaneList(), std::vector<glm::vec4>(10, glm::vec4(0.0f)));
}

}  // namespace

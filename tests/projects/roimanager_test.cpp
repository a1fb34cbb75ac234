// The region of interest of an opened project: saved regions read from and
// written to its store (plyvel and struct in scripts/roi_oracle.py), the
// box held inside the volume (numpy), selection, the size queries, and
// damaged or out-of-range records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/multivariatedata/multivariatedata.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "openedprojectgltest.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// Runs roi_oracle.py with the given arguments and returns what it printed. stderr is merged into
// the text so that a Python traceback appears in the failure message. A non-zero exit fails the
// test but does not stop it, and the caller still gets the output.
std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/roi_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

// Nine significant digits are enough to tell any two floats apart, so comparing texts is as strict
// as comparing values, and a number handed to Python arrives unchanged. 1.6f, for example, reads
// 1.60000002.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

// Six numbers, corner `a` before corner `b`, with no newline at the end. Callers that compare
// against a line printed by the oracle add the newline themselves.
std::string Box(const glm::vec3& a, const glm::vec3& b) {
  return Number(a.x) + " " + Number(a.y) + " " + Number(a.z) + " " + Number(b.x) + " " + Number(b.y) + " " +
         Number(b.z);
}

std::string Vec(const glm::vec3& v) { return Number(v.x) + " " + Number(v.y) + " " + Number(v.z); }

// A space follows each id, the last one included, so expected texts read "1 3 " and an empty list
// gives an empty string. The order is the one GetRoiList returns.
std::string Ids(const std::vector<ROIManager::RoiMeta>& rois) {
  std::string text;
  for (const ROIManager::RoiMeta& roi : rois) text += std::to_string(roi.id) + " ";
  return text;
}

// Tests run against a project on disk whose store is seeded and inspected by a separate Python
// process. `m_store` names the store of the latest OpenWith, so Dump must be given that project
// and not one opened earlier in the same test.
class RoiManagerTest : public OpenedProjectGlTest {
 protected:
  // The volume is centred on the origin, so it reaches 8 voxels to each side: a voxel size of
  // (0.5, 0.25, 1) gives a box of +-4, +-2 and +-8.
  static constexpr int k_side = 16;

  // A converted k_side^3 UINT16 project with `voxelSize`; its store is left
  // closed in its folder, `spec` written into it by the oracle, then the
  // project is opened as the room's current project.
  VoxelProject* OpenWith(glm::vec3 voxelSize, const std::string& spec, int frames = 1) {
    // The counter gives each call its own folder, so a test can open several projects, one per
    // case, without them sharing a store.
    const fs::path parent = m_dir / ("roi" + std::to_string(m_written++));
    fs::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_side), frames, 0);
    file.SetVoxelSize(voxelSize);
    for (int frame = 0; frame < frames; ++frame) {
      Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_side));
      MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
      // The raster and the memory reserved for it are both moved into the project, so the size has
      // to be read for the reservation before this call.
      EXPECT_TRUE(file.AddBlock(std::move(raster), 0, frame, std::move(reservation), true));
    }
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    // The path is taken while the project is still open; the oracle and Dump use it after the
    // accessor and the project have been closed.
    m_store = fs::path(file.GetDBAccessor().GetPath());
    // LevelDB locks a store to one process. If it stayed open here, the Python process could not
    // write the spec into it.
    file.GetDBAccessor().Close();
    file.Close();
    const fs::path specFile = parent / "spec.txt";
    // The voxel line is joined directly to `spec`, so a spec that is not empty must end with a
    // newline or its last record would run into this line.
    TestSupport::WriteFileBytes(specFile, spec + "voxel " + Vec(voxelSize) + "\n");
    Oracle("write " + ShellQuote(m_store.string()) + " " + ShellQuote(specFile.string()));
    // `m_projects` owns the project; the pointer returned to the test is borrowed and must not be
    // deleted.
    m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
    VoxelProject* project = m_projects.back().get();
    project->Init();
    if (!project->OpenProjectFile((parent / "volume").string().c_str(), false)) {
      // The ASSERT macros return void and cannot be used in a function with a return value, so the
      // failure is recorded and null returned. Callers check for null before they go on.
      ADD_FAILURE() << "the project does not open";
      return nullptr;
    }
    m_core.SetCurrentProject(project);
    return project;
  }

  // The store's region records as the oracle reads them (closed for it).
  std::string Dump(VoxelProject& project) {
    // The store is closed for the time the oracle reads it and opened again through the same
    // accessor, so the test can go on saving and dumping afterwards. Skipping the close would
    // leave the oracle facing a locked store.
    ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
    database.Close();
    const std::string text = Oracle("dump " + ShellQuote(m_store.string()));
    EXPECT_TRUE(database.Open(false, false));
    return text;
  }

  void TearDown() override {
    // The core lets go of the project before the base fixture's teardown runs.
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }

  fs::path m_store;
  TestSupport::SettingsScope m_settings;
};

// Loading orders the regions by id (negative ones last) and hands out the
// next ids past those loaded; the voxel units of the store become physical.
TEST_F(RoiManagerTest, LoadingOrdersTheRegionsAndHandsOutTheNextIds) {
  // In demo mode a save writes no roiMeta record, and those are the records this test compares.
  m_settings.SetBool("demoMode", false);
  struct Case {
    const char* name;
    std::string spec;
    const char* order;
    const char* saved;  // the records a save and an overlapping save add
  };
  // With 3, -2 and 1 loaded, a plain save takes 3 + 1 = 4 and an overlapping one takes -2 - 1 =
  // -3. An empty store starts at 1 and -1. The saved box from 1 to 2 is divided by the voxel size
  // (2, 2, 4), which gives 0.5 0.5 0.25 and 1 1 0.5.
  const Case cases[] = {
      {"ids 3, -2, 1", "roi default 3 0 0 0 1 1 1\nroi default -2 0 0 0 1 1 1\nroi default 1 0 0 0 1 1 1\n",
       "1 3 -2 ", "default::roiMeta::-3 -3 0.5 0.5 0.25 1 1 0.5\ndefault::roiMeta::4 4 0.5 0.5 0.25 1 1 0.5\n"},
      {"an empty store", "", "",
       "default::roiMeta::-1 -1 0.5 0.5 0.25 1 1 0.5\ndefault::roiMeta::1 1 0.5 0.5 0.25 1 1 0.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoxelProject* project = OpenWith(glm::vec3(2.0f, 2.0f, 4.0f), c.spec);
    ASSERT_NE(project, nullptr);
    ROIManager* roi = project->GetROIManager();
    EXPECT_EQ(Ids(roi->GetRoiList()), c.order);
    // Taken before the saves so that the records the spec put there can be left out of the
    // comparison.
    const std::string before = Dump(*project);
    roi->SetRoiBB(glm::vec3(1.0f), glm::vec3(2.0f), true);
    roi->SaveRoiMeta(false);
    roi->SaveRoiMeta(true);
    std::string added;
    const std::string after = Dump(*project);
    // Keeps the roiMeta lines that were not there before. The saves also write roiMin and roiMax
    // records, which are dropped here and checked in the test of saving. Lines come in key order,
    // where '-' sorts before digits, so -3 stands before 4 although it was saved second.
    for (const std::string& line : TestSupport::NonEmptyLines(after))
      if (line.find("::roiMeta::") != std::string::npos && before.find(line) == std::string::npos)
        added += line + "\n";
    EXPECT_EQ(added, c.saved);
  }
}

// Each stored corner is multiplied by the voxel size of its axis: (0.5, 1, 1) times (2, 2, 4)
// becomes (1, 2, 4), and (2, 2, 2) becomes (4, 4, 8). The id -4 has to survive as a signed number.
TEST_F(RoiManagerTest, AStoredRecordIsHeldInPhysicalUnits) {
  VoxelProject* project = OpenWith(glm::vec3(2.0f, 2.0f, 4.0f), "roi default -4 0.5 1 1 2 2 2\n");
  ASSERT_NE(project, nullptr);
  const std::vector<ROIManager::RoiMeta> rois = project->GetROIManager()->GetRoiList();
  ASSERT_EQ(rois.size(), 1u);
  EXPECT_EQ(rois[0].id, -4);
  EXPECT_EQ(Box(rois[0].bb.first, rois[0].bb.second), "1 2 4 4 4 8");
}

// A zero box is no region; overlapping regions count down from -1; the
// physical corners go under roiMin and roiMax whatever the demo mode.
TEST_F(RoiManagerTest, SavingWritesTheRecordsUnlessInDemoMode) {
  for (const bool demo : {false, true}) {
    SCOPED_TRACE(demo ? "demo mode" : "normal");
    m_settings.SetBool("demoMode", demo);
    VoxelProject* project = OpenWith(glm::vec3(2.0f, 2.0f, 4.0f), "");
    ASSERT_NE(project, nullptr);
    ROIManager* roi = project->GetROIManager();
    MultiplayerClient* client = m_core.GetMultiplayerClient();
    // Counted from here because the client may already hold updates sent before these saves.
    const std::size_t sentBefore = client->GetSentRois().size();
    // No box has been set yet, so it is still zero: the save adds no region and writes no record,
    // in either mode.
    roi->SaveRoiMeta(true);
    EXPECT_EQ(roi->GetROICount(), 0);
    EXPECT_EQ(Dump(*project), "");
    // The volume is +-16, +-16 and +-32 here, so this box is not cut. Divided by (2, 2, 4) it
    // gives the voxel corners -2 -1 0 and 1 3 2 expected in the roiMeta records.
    roi->SetRoiBB(glm::vec3(-4.0f, -2.0f, 0.0f), glm::vec3(2.0f, 6.0f, 8.0f), true);
    roi->SaveRoiMeta(true);
    roi->SaveRoiMeta(true);
    // The region just saved becomes the selected one: the first save made -1, the second -2.
    EXPECT_EQ(roi->GetSelectedRoiID(), -2);
    // Ids in their unsigned order: -2 before -1.
    EXPECT_EQ(Ids(roi->GetRoiList()), "-2 -1 ");
    const std::string meta = demo ? "" :
        "default::roiMeta::-1 -1 -2 -1 0 1 3 2\ndefault::roiMeta::-2 -2 -2 -1 0 1 3 2\n";
    // The dump follows the bytes of the keys, so roiMax, roiMeta and roiMin come in that order,
    // and "-1" before "-2", the reverse of the list above. roiMin and roiMax hold physical units
    // while roiMeta holds voxels.
    EXPECT_EQ(Dump(*project),
              "default::roiMax::-1 2 6 8\ndefault::roiMax::-2 2 6 8\n" + meta +
                  "default::roiMin::-1 -4 -2 0\ndefault::roiMin::-2 -4 -2 0\n");
    // Each save told the room: the box, saved, overlapping.
    ASSERT_GE(client->GetSentRois().size(), sentBefore + 2);
    const MultiplayerClient::RoiUpdate& sent = client->GetSentRois().back();
    EXPECT_EQ(Box(sent.box.first, sent.box.second), "-4 -2 0 2 6 8");
    EXPECT_TRUE(sent.first);
    EXPECT_TRUE(sent.second);
  }
}

TEST_F(RoiManagerTest, ErasingDeletesTheRecordAndItsMaskUnlessKeptOrInDemoMode) {
  struct Case {
    const char* name;
    bool demo;
    bool keep;
    const char* left;
  };
  // Erasing takes the region out of the list in each case; what differs is the store. Keeping the
  // record spares roiMeta::1 but its roiMask::1 still goes, while demo mode leaves both.
  const Case cases[] = {
      {"erased", false, false, "default::roiMeta::2 2 0 0 0 1 1 1\n"},
      {"record kept", false, true, "default::roiMeta::1 1 0 0 0 1 1 1\ndefault::roiMeta::2 2 0 0 0 1 1 1\n"},
      {"demo mode", true, false,
       "default::roiMask::1 raw 0102\ndefault::roiMeta::1 1 0 0 0 1 1 1\ndefault::roiMeta::2 2 0 0 0 1 1 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_settings.SetBool("demoMode", c.demo);
    VoxelProject* project = OpenWith(glm::vec3(1.0f),
                                     "roi default 1 0 0 0 1 1 1\nroi default 2 0 0 0 1 1 1\n"
                                     "raw default::roiMask::1 0102\n");
    ASSERT_NE(project, nullptr);
    ROIManager* roi = project->GetROIManager();
    roi->EraseROI(7, false);  // not held: nothing
    EXPECT_EQ(roi->GetROICount(), 2);
    // Region 1 is the one with a mask record in the spec, so the dump shows what became of the
    // record and of the mask.
    roi->EraseROI(1, c.keep);
    EXPECT_EQ(Ids(roi->GetRoiList()), "2 ");
    EXPECT_EQ(roi->GetROICount(), 1);
    EXPECT_EQ(Dump(*project), c.left);
  }
}

// The box is ordered and held inside the project's bounding box (numpy);
// corners that are not finite leave it as it was.
TEST_F(RoiManagerTest, TheBoxIsOrderedAndHeldInsideTheVolume) {
  VoxelProject* project = OpenWith(glm::vec3(0.5f, 0.25f, 1.0f), "");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  ITransformation* transformation = project->GetTransformation();
  const auto original = transformation->GetBoundingBox();
  struct Case {
    glm::vec3 a, b;
    bool flipBounds;
  };
  // With the volume at +-4, +-2 and +-8, the corners (5, 0, 0) and (1, 9, 2) are first ordered to
  // (1, 0, 0) and (5, 9, 2), then held to (1, 0, 0) and (4, 2, 2). Other rows have a box that
  // already fits, one larger than the volume, and one with two axes reversed.
  const Case cases[] = {
      {{5, 0, 0}, {1, 9, 2}, false},  {{5, 0, 0}, {1, 9, 2}, true},   {{1, 1, 1}, {2, 2, 2}, false},
      {{-9, -9, -9}, {9, 9, 9}, false}, {{-9, -9, -9}, {9, 9, 9}, true}, {{3, -1, 20}, {-3, 1, -20}, false},
  };
  for (const Case& c : cases) {
    // Flipped bounds hand the volume's own corners over in the wrong order; the result must not
    // depend on which of them is the lower.
    const glm::vec3 lo = c.flipBounds ? original.second : original.first;
    const glm::vec3 hi = c.flipBounds ? original.first : original.second;
    transformation->SetBoundingBox(lo, hi);
    roi->SetRoiBB(c.a, c.b, true);
    const std::string want = Oracle("clamp " + Vec(c.a) + " " + Vec(c.b) + " " + Vec(lo) + " " + Vec(hi));
    EXPECT_EQ(Box(roi->GetMin(), roi->GetMax()) + "\n", want) << Vec(c.a) << " / " << Vec(c.b);
    EXPECT_EQ(Vec(roi->GetROIDimensions()), Vec(glm::abs(roi->GetMax() - roi->GetMin())));
  }
  // The flipped cases changed the project's own transformation, so its box is put back before the
  // checks that follow.
  transformation->SetBoundingBox(original.first, original.second);
  // A known box to fall back on: each bad corner below is tried as the first and as the second
  // argument, and neither call may move this box, not even on the axes whose values are finite.
  roi->SetRoiBB(glm::vec3(-1.0f), glm::vec3(1.0f), true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const glm::vec3& bad : {glm::vec3(nan, 0, 0), glm::vec3(0, inf, 0), glm::vec3(0, 0, -inf)}) {
    TestSupport::LogCapture log;
    roi->SetRoiBB(bad, glm::vec3(2.0f), true);
    EXPECT_EQ(Box(roi->GetMin(), roi->GetMax()), "-1 -1 -1 1 1 1");
    roi->SetRoiBB(glm::vec3(2.0f), bad, true);
    EXPECT_EQ(Box(roi->GetMin(), roi->GetMax()), "-1 -1 -1 1 1 1");
    EXPECT_TRUE(log.Has("not finite")) << log.Text();
  }
}

TEST_F(RoiManagerTest, AValidBoxIsTwoVoxelsThickWhileShown) {
  VoxelProject* project = OpenWith(glm::vec3(2.0f, 1.0f, 1.0f), "");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  // 3.0 / 2.0 is 1.5 voxels in x, below the two required. One thin axis is enough to refuse the
  // box, although y and z are 4 voxels thick.
  roi->SetRoiBB(glm::vec3(0.0f), glm::vec3(3.0f, 4.0f, 4.0f), true);  // 1.5 voxels in x
  EXPECT_FALSE(roi->IsRoiValid());
  // 4 / 2 is exactly 2 in x, and y and z are 2 as well, so the limit itself counts as valid.
  roi->SetRoiBB(glm::vec3(0.0f), glm::vec3(4.0f, 2.0f, 2.0f), true);  // two voxels on every axis
  EXPECT_TRUE(roi->IsRoiValid());
  // The last argument leaves the box not shown, and then thickness does not matter: 0.5 is far
  // below two voxels and the box still counts as valid.
  roi->SetRoiBB(glm::vec3(0.0f), glm::vec3(0.5f), false);
  EXPECT_TRUE(roi->IsRoiValid());
}

TEST_F(RoiManagerTest, SizesReadAsPowersOfAThousand) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The step to the next unit comes above 1000, not at it: 1000 stays in B and 1001 becomes 1.00
  // KB. TB is the last unit listed, and 999.999999999999 TB is rounded to 1000.00 by the two
  // decimals. The two spaces before the unit belong to the text.
  const Case cases[] = {
      {0, "0.00  B"},           {1000, "1000.00  B"},          {1001, "1.00  KB"},
      {1500000, "1.50  MB"},    {1000000001, "1.00  GB"},      {1000000000001ull, "1.00  TB"},
      {999999999999999ull, "1000.00  TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(ROIManager::ConvertROIDataSizeToString(c.bytes), c.text) << c.bytes;
}

// Bytes of a region over every frame (numpy with the same truncations).
TEST_F(RoiManagerTest, TheDataSizeOfARegion) {
  VoxelProject* project = OpenWith(glm::vec3(0.5f, 0.25f, 1.5f), "roi default 2 0 0 0 6 9 3\n", 2);
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  // The extents 4.2, 1.8 and 5.4 come to about 8.4, 7.2 and 3.6 voxels. None is whole, so the
  // result depends on where the fractions are cut.
  roi->SetRoiBB(glm::vec3(-1.3f, -0.7f, -2.1f), glm::vec3(2.9f, 1.1f, 3.3f), true);
  const glm::vec3 box = roi->GetROIDimensions();
  // Saved corners are in voxels, so the region's physical extent is (6, 9, 3) times the voxel
  // size, or 3 x 2.25 x 4.5.
  const glm::vec3 saved = glm::vec3(6, 9, 3) * glm::vec3(0.5f, 0.25f, 1.5f);
  struct Case {
    int id;
    int channels;
    glm::vec3 extent;
    int bytesPerVoxel;
  };
  // Id 0 asks for the current box, 2 for the saved region, and 9 is not held and counts as an
  // empty extent. The last row has no channels and must give 0; its zero bytes per voxel tells the
  // loop to expect that without asking the oracle.
  const Case cases[] = {{0, 1, box, 2}, {2, 1, saved, 2}, {9, 1, glm::vec3(0.0f), 2}, {0, 0, box, 0}};
  for (const Case& c : cases) {
    const std::string want = c.bytesPerVoxel == 0
                                 ? "0\n"
                                 : Oracle("size " + Vec(c.extent) + " " + std::to_string(c.bytesPerVoxel) + " 2 " +
                                          Vec(glm::vec3(0.5f, 0.25f, 1.5f)));
    EXPECT_EQ(std::to_string(roi->GetROIDataSize(c.id, c.channels)) + "\n", want) << c.id;
  }
}

TEST_F(RoiManagerTest, AVoxelSizeThatCannotDivideGivesNoSizeAndNoValidBox) {
  VoxelProject* project = OpenWith(glm::vec3(1.0f), "roi default 1 0 0 0 2 2 2\n");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  roi->SetRoiBB(glm::vec3(-2.0f), glm::vec3(2.0f), true);
  // Shows that the box is valid with a sound voxel size, so the refusals below come from the voxel
  // size and not from the box.
  ASSERT_TRUE(roi->IsRoiValid());
  for (const glm::vec3& bad : {glm::vec3(0.0f, 1.0f, 1.0f), glm::vec3(1.0f, std::nanf(""), 1.0f)}) {
    // Dividing by 0 or NaN would give an infinite or NaN voxel count, which has no defined
    // conversion to an integer. The answer must be a size of 0, both for the current box (id 0)
    // and for the saved region 1.
    project->GetProjectFile().SetVoxelSize(bad);
    EXPECT_FALSE(roi->IsRoiValid());
    EXPECT_EQ(roi->GetROIDataSize(0, 1), 0u);
    EXPECT_EQ(roi->GetROIDataSize(1, 1), 0u);
  }
}

// The grid of proofreading regions over the volume (numpy), its records
// in voxel units, and the grids that are not made.
TEST_F(RoiManagerTest, ProofreadingRegionsCoverTheVolume) {
  m_settings.SetBool("demoMode", false);
  VoxelProject* project = OpenWith(glm::vec3(6.25f, 3.125f, 0.625f), "roi default 5 0 0 0 1 1 1\n");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  // 16 voxels of 6.25, 3.125 and 0.625 make a volume of 100 x 50 x 10.
  ASSERT_EQ(Vec(project->GetStackSize()), "100 50 10");
  // Cleared first, so that the flags checked after the loop show whether a refused grid touched
  // the menus.
  roi->SetAreMenusDirty({false, false});
  // A zero or negative count on one axis is enough for no grid to be made; the loaded region 5
  // stays the sole one.
  for (const glm::ivec3 none : {glm::ivec3(0, 1, 1), glm::ivec3(1, -2, 1), glm::ivec3(1, 1, 0)}) {
    roi->CreateProofreadingROIs(none);
    EXPECT_EQ(roi->GetROICount(), 1);
  }
  EXPECT_EQ(roi->GetAreMenusDirty(), std::make_pair(false, false));
  roi->CreateProofreadingROIs(glm::ivec3(2, 1, 1));
  EXPECT_EQ(roi->GetAreMenusDirty(), std::make_pair(true, true));
  const std::vector<ROIManager::RoiMeta> rois = roi->GetRoiList();
  // The new regions take the ids after the largest one loaded, 5.
  ASSERT_EQ(Ids(rois), "5 6 7 ");
  EXPECT_EQ(Box(rois[1].bb.first, rois[1].bb.second) + "\n" + Box(rois[2].bb.first, rois[2].bb.second) + "\n",
            Oracle("grid 2 1 1 100 50 10"));
  // Neighbouring regions overlap. Along x the first runs from -50 to 10, past the middle at 0, and
  // the second starts at -5 and ends at the volume's edge, 50.
  EXPECT_EQ(Box(rois[1].bb.first, rois[1].bb.second), "-50 -25 -5 10 25 5");
  const std::string dump = Dump(*project);
  // The same boxes divided by the voxel size: 10 / 6.25 = 1.6 ends region 6 and -5 / 6.25 = -0.8
  // starts region 7. The trailing digits are those of the nearest floats.
  EXPECT_NE(dump.find("default::roiMeta::6 6 -8 -8 -8 1.60000002 8 8\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("default::roiMeta::7 7 -0.800000012 -8 -8 8 8 8\n"), std::string::npos) << dump;

  // 3 x 3 x 3 more would run past the largest id.
  VoxelProject* last = OpenWith(glm::vec3(1.0f), "roi default 2147483630 0 0 0 1 1 1\n");
  ASSERT_NE(last, nullptr);
  TestSupport::LogCapture log;
  // 2147483630 + 27 = 2147483657 lies beyond 2147483647, so the whole grid is refused rather than
  // made as far as the ids reach.
  last->GetROIManager()->CreateProofreadingROIs(glm::ivec3(3));
  EXPECT_EQ(last->GetROIManager()->GetROICount(), 1);
  EXPECT_TRUE(log.Has("past the largest region id")) << log.Text();
  // 2147483630 + 17 is exactly 2147483647, the largest id, so this grid just fits: 17 new regions
  // and the loaded one make 18.
  last->GetROIManager()->CreateProofreadingROIs(glm::ivec3(17, 1, 1));
  EXPECT_EQ(last->GetROIManager()->GetROICount(), 18);
}

// Ids at the ends of int32 load from their keys; no id past them is made.
TEST_F(RoiManagerTest, IdsAtTheInt32LimitsLoadAndNoneIsMadePastThem) {
  m_settings.SetBool("demoMode", false);
  VoxelProject* project = OpenWith(glm::vec3(1.0f), "roi default 2147483647 0 0 0 1 1 1\n"
                                                    "roi default -2147483648 0 0 0 1 1 1\n");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  // The order compares ids as unsigned numbers, where -2147483648 is 2147483648 and so comes right
  // after 2147483647.
  EXPECT_EQ(Ids(roi->GetRoiList()), "2147483647 -2147483648 ");
  roi->SetRoiBB(glm::vec3(1.0f), glm::vec3(2.0f), true);
  TestSupport::LogCapture log;
  // A plain save would need 2147483647 + 1 and an overlapping one -2147483648 - 1. Both are
  // refused with a log line instead of wrapping round to an id that is already held.
  roi->SaveRoiMeta(false);
  roi->SaveRoiMeta(true);
  EXPECT_EQ(roi->GetROICount(), 2);
  EXPECT_EQ(log.Count("No region id left"), 2u) << log.Text();
  // The refused saves leave no trace in the store, not even roiMin or roiMax records.
  EXPECT_EQ(Dump(*project), "default::roiMeta::-2147483648 -2147483648 0 0 0 1 1 1\n"
                            "default::roiMeta::2147483647 2147483647 0 0 0 1 1 1\n");
  roi->SelectRoiByID(2147483647);
  EXPECT_EQ(Box(roi->GetMin(), roi->GetMax()), "0 0 0 1 1 1");
}

// A record cut short anywhere is reported by its key and skipped; the
// others load, and a second load replaces what the first held.
TEST_F(RoiManagerTest, ATruncatedRecordIsSkippedAndTheRestLoad) {
  // Id 2 is left free between the two: its damaged record is read between intact ones, so loading
  // has to carry on past it.
  VoxelProject* project = OpenWith(glm::vec3(1.0f), "roi default 1 0 0 0 1 1 1\nroi default 3 0 0 0 2 2 2\n");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  ASSERT_EQ(Ids(roi->GetRoiList()), "1 3 ");
  ProjectIO::DBAccessor database = project->GetProjectFile().GetDBAccessor();
  std::string whole;
  ASSERT_TRUE(database.GetRaw("default::roiMeta::2", whole) == false);
  // A record is the id as four bytes followed by six floats, lower corner first: 4 + 24 = 28
  // bytes, copied as they lie in memory.
  const std::int32_t id = 2;
  const float corners[6] = {0, 0, 0, 4, 4, 4};
  whole.assign(reinterpret_cast<const char*>(&id), 4);
  whole.append(reinterpret_cast<const char*>(corners), 24);
  // Lengths 1 to 27 cut the record inside the id, between fields and inside a float.
  for (std::size_t length = 1; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(database.PutRaw("default::roiMeta::2", whole.substr(0, length)));
    TestSupport::LogCapture log;
    // The same manager loads again in each round. The count staying at 2 shows that a load
    // replaces the list instead of adding to it.
    roi->InjectDB(database);
    EXPECT_EQ(Ids(roi->GetRoiList()), "1 3 ");
    EXPECT_EQ(roi->GetROICount(), 2);
    // One error per load: the damaged record is reported once and the intact ones cause none.
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("\"default::roiMeta::2\"")) << log.Text();
  }
  ASSERT_TRUE(database.PutRaw("default::roiMeta::2", whole));
  roi->InjectDB(database);
  EXPECT_EQ(Ids(roi->GetRoiList()), "1 2 3 ");
  EXPECT_EQ(roi->GetROICount(), 3);
}

// Selecting a saved region makes it the box in mask-octree preview; an id
// not held clears the box.
TEST_F(RoiManagerTest, SelectingARegion) {
  VoxelProject* project = OpenWith(glm::vec3(1.0f), "roi default 4 -2 -3 -4 20 5 6\n");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  OctreeDriver* driver = project->GetOctree();
  MultiplayerClient* client = m_core.GetMultiplayerClient();
  // The statistics plot shows a measured mask until the region changes.
  MVD::Visualization& statistics = *project->GetMultivariateDataMap().at(MVD::MaskStatistics);
  // Gives the plot a row to lose. The check that it shows one point keeps the later check for no
  // points from passing on a plot that was empty all along.
  statistics.GetTable().AddRow("9", {"9", "1"});
  statistics.Rebuild();
  ASSERT_EQ(statistics.GetPoints().size(), 1u);
  // Cleared here, so the MeshSet::RefreshFromROI entry looked for below must come from this
  // selection.
  ShellTrace::Clear();
  roi->SelectRoiByID(4);
  EXPECT_EQ(roi->GetSelectedRoiID(), 4);
  // Held inside the volume of +-8.
  EXPECT_EQ(Box(roi->GetMin(), roi->GetMax()), "-2 -3 -4 8 5 6");
  EXPECT_TRUE(roi->GetShowRoi());
  EXPECT_TRUE(roi->GetLocked());
  EXPECT_TRUE(roi->GetIsRoiDrawn());
  EXPECT_TRUE(roi->GetPerformRoi());
  EXPECT_TRUE(roi->ResetNeedRunCountShader());
  EXPECT_TRUE(renderer->GetMaskOctreePreview());
  EXPECT_TRUE(renderer->IsMaskUpdatePending());
  RenderSchemes* schemes = project->GetRenderSchemes();
  ASSERT_NE(schemes, nullptr);
  RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID());
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(render->IsOptionEnabled("ROI"));
  // The renderer's region in the unit cube of the volume (-8..8).
  const glm::mat4 transform = renderer->GetRoiTransform();
  // The lower corner (-2, -3, -4) in a cube from -8 to 8 is (6, 5, 4) / 16. The scale on the next
  // line is the extent (10, 8, 10) / 16, with x already cut from 20 to 8.
  EXPECT_EQ(Vec(glm::vec3(transform[3])), "0.375 0.3125 0.25");
  EXPECT_EQ(Vec(glm::vec3(transform[0][0], transform[1][1], transform[2][2])), "0.625 0.5 0.625");
  const std::vector<std::string> trace = ShellTrace::Entries();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "MeshSet::RefreshFromROI"), trace.end());
  // The region's masks are measured anew: the statistics plot lost its
  // points and its values, not its columns.
  EXPECT_TRUE(statistics.GetPoints().empty());
  ASSERT_FALSE(statistics.GetTable().GetColumns().empty());
  for (const auto& column : statistics.GetTable().GetColumns()) EXPECT_EQ(column->GetValueCount(), 0u);

  const std::size_t sent = client->GetSentRois().size();
  // Nothing is held under 5, so the box, its lock and its display are cleared, the preview ends
  // and the transform returns to identity. The room gets one update, a zero box that is not marked
  // as saved.
  roi->SelectRoiByID(5);
  EXPECT_EQ(Box(roi->GetMin(), roi->GetMax()), "0 0 0 0 0 0");
  EXPECT_FALSE(roi->GetShowRoi());
  EXPECT_FALSE(roi->GetLocked());
  EXPECT_FALSE(roi->GetIsRoiDrawn());
  EXPECT_FALSE(renderer->GetMaskOctreePreview());
  EXPECT_FALSE(renderer->IsMaskUpdatePending());
  EXPECT_EQ(driver->GetResolutionMode(), 0);
  EXPECT_EQ(renderer->GetRoiTransform(), glm::mat4(1.0f));
  ASSERT_EQ(client->GetSentRois().size(), sent + 1);
  EXPECT_EQ(Box(client->GetSentRois().back().box.first, client->GetSentRois().back().box.second), "0 0 0 0 0 0");
  EXPECT_FALSE(client->GetSentRois().back().first);
  // The mask raster is empty again.
  const std::shared_ptr<Raster> mask = renderer->GetMaskRaster();
  ASSERT_NE(mask, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(mask->GetData());
  EXPECT_TRUE(std::all_of(bytes, bytes + mask->GetDataSize(), [](unsigned char b) { return b == 0; }));

  // A preview shows region 4 without selecting it: the selected id stays at 5 from the call above,
  // although no region has that id.
  roi->PreviewRoiByID(4);
  EXPECT_EQ(roi->GetSelectedRoiID(), 5);
  EXPECT_TRUE(roi->GetEnableResizingForMaskOctree());
  EXPECT_EQ(driver->GetResolutionMode(), 1);
  EXPECT_TRUE(renderer->GetMaskOctreePreview());
  EXPECT_EQ(Box(roi->GetMin(), roi->GetMax()), "-2 -3 -4 8 5 6");
}

// Only the main project's count proofreading starts over with a new box,
// and only while points are being placed.
TEST_F(RoiManagerTest, ANewBoxResetsTheMainProjectsCountingMenus) {
  VoxelProject* project = OpenWith(glm::vec3(1.0f), "");
  ASSERT_NE(project, nullptr);
  CountingPointManager* points = project->GetCountingPointManager();
  // State 0 is the one in which points are being placed, so the same box must mark the menus there
  // and leave them alone in state 1.
  for (const int state : {0, 1}) {
    points->SetState(state);
    points->SetAreMenusDirty({false, false});
    project->GetROIManager()->SetRoiBB(glm::vec3(-1.0f), glm::vec3(1.0f), true);
    EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(state == 0, state == 0)) << state;
  }
  // A second manager on the same core, built as an attached one. It sets the very box that marked
  // the menus through the project's own manager.
  ROIManager attached(&m_core, true);
  // The loop ended in state 1, where nothing is marked anyway; back in state 0, clean flags really
  // are due to the manager being attached.
  points->SetState(0);
  points->SetAreMenusDirty({false, false});
  attached.SetRoiBB(glm::vec3(-1.0f), glm::vec3(1.0f), true);
  EXPECT_EQ(points->GetAreMenusDirty(), std::make_pair(false, false));
}

// The frame's update refreshes the project's surfaces from the box, when it
// publishes a box of its own and when it follows a shared one: a surface
// whose triangle misses the box carried into mesh-set space by
// inverse(S . Z) is hidden (numpy's separating axis test in
// scripts/roi_meshes_oracle.py); a box not shown shows every surface.
TEST_F(RoiManagerTest, TheFramesUpdateHidesTheSurfacesOutsideThePublishedOrFollowedBox) {
  VoxelProject* project = OpenWith(glm::vec3(1.0f), "");
  ASSERT_NE(project, nullptr);
  ROIManager* roi = project->GetROIManager();
  const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
  ASSERT_NE(set, nullptr);
  // The scale is applied to a point first and the move second. Both differ per axis, so a box that
  // is not carried into mesh-set space properly would hide the wrong surfaces.
  set->SetTransform(glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, -2.0f, 0.5f)),
                               glm::vec3(2.0f, 0.5f, 1.25f)));
  const glm::mat4 sz = set->GetMeshSetMatrix();
  std::string matrix;
  // Written column by column, as glm stores it; the script has to read the sixteen numbers in that
  // order.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) matrix += Number(sz[c][r]) + " ";
  const fs::path matrixFile = m_dir / "sz.txt";
  const fs::path sceneFile = m_dir / "scene.txt";
  TestSupport::WriteFileBytes(matrixFile, matrix);
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/roi_meshes_oracle.py") +
                                        " scene 7 " + ShellQuote(matrixFile.string()) + " " +
                                        ShellQuote(sceneFile.string()) + " 2>&1",
                                    &output),
            0)
      << output;
  std::vector<std::pair<glm::vec3, glm::vec3>> boxes;
  std::vector<std::string> visible;
  std::vector<std::shared_ptr<SurfaceMesh>> surfaces;
  std::istringstream scene(TestSupport::ReadFileBytes(sceneFile));
  // Each line starts with its kind. Triangles become surfaces in file order, and the flags of a
  // "visible" line are joined into one string, so character i belongs to surface i and the k-th
  // such string to the k-th box.
  for (std::string line; std::getline(scene, line);) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "box") {
      glm::vec3 a, b;
      fields >> a.x >> a.y >> a.z >> b.x >> b.y >> b.z;
      boxes.emplace_back(a, b);
    } else if (kind == "tri") {
      std::vector<float> positions(9);
      for (float& p : positions) fields >> p;
      surfaces.push_back(MeshSetTests::Surface("s" + std::to_string(surfaces.size()), positions, {0, 1, 2}));
      set->AddMesh(surfaces.back());
    } else if (kind == "visible") {
      std::string flags;
      for (std::string flag; fields >> flag;) flags += flag;
      visible.push_back(flags);
    }
  }
  // The first two boxes are published and the last two followed. The flag strings are indexed by
  // surface below, so their number and length are checked first.
  ASSERT_EQ(boxes.size(), 4u);
  ASSERT_EQ(visible.size(), boxes.size());
  ASSERT_EQ(surfaces.size(), visible[0].size());
  // Each frame starts from the opposite of what it should leave.
  const auto scramble = [&](const std::string& expected) {
    // Without this, an Update that did nothing could pass on flags left right by the round before.
    for (std::size_t i = 0; i < surfaces.size(); ++i) surfaces[i]->SetVisible(expected[i] != '1');
  };
  const auto seen = [&] {
    std::string flags;
    for (const auto& surface : surfaces) flags += surface->IsVisible() ? "1" : "0";
    return flags;
  };
  const std::string all(surfaces.size(), '1');

  // Publishing: the box of this user, sent by the next frame.
  for (std::size_t k = 0; k < 2; ++k) {
    roi->SetRoiBB(boxes[k].first, boxes[k].second, true);
    ASSERT_TRUE(roi->GetShowRoi());
    // Asks the next Update to publish the box. Update clears the flag again, which the check below
    // it relies on.
    roi->SetPerformRoi(true);
    scramble(visible[k]);
    roi->Update(nullptr, project);
    EXPECT_FALSE(roi->GetPerformRoi());
    EXPECT_EQ(seen(), visible[k]) << "published box " << k;
  }
  // A zero box that is not shown hides nothing, so each surface has to come back, starting from a
  // state where they are all hidden.
  roi->SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), false);
  roi->SetPerformRoi(true);
  scramble(all);
  roi->Update(nullptr, project);
  EXPECT_EQ(seen(), all) << "a box not shown";

  // Following: a guest takes the room's box in the frame it arrives.
  MultiplayerClient* client = m_core.GetMultiplayerClient();
  // From here the client is a guest, and the box comes from the shared world state instead of
  // SetRoiBB. No publish is requested in this part.
  client->SetState(2);
  StateSync::WorldState& world = *m_core.GetWorldState();
  for (std::size_t k = 2; k < 4; ++k) {
    world.SetROICorner(0, boxes[k].first);
    world.SetROICorner(1, boxes[k].second);
    world.SetRoiLocked(false);
    world.SetHasSnapshot(true);
    scramble(visible[k]);
    roi->Update(nullptr, project);
    EXPECT_EQ(seen(), visible[k]) << "followed box " << k;
  }
  // Two zero corners are how the shared state says that the box was put away.
  world.SetROICorner(0, glm::vec3(0.0f));
  world.SetROICorner(1, glm::vec3(0.0f));
  scramble(all);
  roi->Update(nullptr, project);
  EXPECT_EQ(seen(), all) << "the room's box put away";
  // This fixture's teardown does not reset the client, so the test leaves the guest state and
  // drops the snapshot itself.
  client->SetState(0);
  world.SetHasSnapshot(false);
}

}  // namespace

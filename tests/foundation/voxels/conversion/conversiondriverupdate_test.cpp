// Changing existing projects through the conversion driver: one more time
// frame, and fragments pasted into a frame. Every block of the changed frame
// is read back and checked by a numpy model (leaves from the source or the
// pasted volume, parents as 2 x 2 x 2 reductions, means or, for masks, the
// most frequent label); a counting store tells which blocks were written.
#include "foundation/voxels/conversion/conversiondriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "conversiontestkit.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projectimplstandard.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using namespace ConversionTesting;
namespace fs = std::filesystem;

// Counts the blocks written per (frame, path) and can refuse or lose one.
class CountingStore : public ProjectIO::ProjectImplStandard {
 public:
  // The attempt is counted before the refusal is decided, so a refused block counts as well, and
  // an empty count means that no write was even tried. The lock is released before the base class
  // is called, so that it guards the map alone and does not serialise the writing.
  bool AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool cacheIt) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_adds[{frame, path}];
    }
    // Matched by path alone: the block is refused in whichever frame it is written. The base class
    // is not called, so nothing is stored.
    if (path == refusePath.load()) return false;
    return ProjectImplStandard::AddBlock(std::move(raster), frame, path, std::move(reservation), cacheIt);
  }
  // An empty raster plays the unreadable block. Dump reads through this method too, so losePath
  // has to stay at -1 in tests that dump a frame.
  Raster GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) override {
    if (path == losePath.load()) return Raster();
    return ProjectImplStandard::GetBlockSynchronous(frame, path, std::move(reservation), addToCache);
  }
  // Returns a copy made under the lock, from path to number of attempts. A path that was never
  // written has no entry at all, not a count of 0.
  std::map<int, int> Adds(int frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::map<int, int> out;
    for (const auto& [key, count] : m_adds) {
      if (key.first == frame) out[key.second] = count;
    }
    return out;
  }
  // -1 matches no path, so by default nothing is refused or lost. The values are atomic because
  // the test thread sets them while the store may be called from other threads.
  std::atomic<int> refusePath{-1};
  std::atomic<int> losePath{-1};

 private:
  std::mutex m_mutex;
  std::map<std::pair<int, int>, int> m_adds;
};

// With height 2 there are four leaves along each axis, so the octree spans 32 x 32 x 16 voxels.
// One block of 16-bit samples is 512 bytes.
const glm::ivec3 k_block{8, 8, 4};
// The stored frames are 0, 1 and 2. An added time point therefore becomes frame 3, and 3 is also
// the first frame number a fragment cannot use.
constexpr int k_frames = 3;

// Block content: pseudo-random samples, or for masks labels from {0, 3, 5}.
Raster Content(int frame, int path, bool labels) {
  // Every block gets its own seed, since paths stay below 977: frame 1, path 9 gives 997. Parents
  // are filled the same way and are not reductions of their children, so a parent that was not
  // rebuilt after a change is told apart from one that was.
  Raster raster = Raster::ConstructEmpty(Raster::R16, k_block);
  const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), 977u * frame + path + 11);
  auto* samples = reinterpret_cast<std::uint16_t*>(raster.GetData());
  const std::size_t n = raster.GetDataSize() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    // Two bytes make one sample, low byte first. The casts to unsigned char keep a byte above 127
    // from being sign-extended over the other half.
    const std::uint16_t v = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    samples[i] = labels ? static_cast<std::uint16_t>(std::array<int, 3>{0, 3, 5}[v % 3]) : v;
  }
  return raster;
}

// A volume "<dir>/grow.vxg" of 8 x 8 x 4 UINT16 blocks, written, finished and
// opened again for changes through a counting store.
struct Existing {
  // Builds the volume in two passes. A plain store writes and closes it, then a counting store
  // opens the same file for update, so the counts start at zero and hold only what the test itself
  // writes.
  Existing(int height, bool labels) : height(height) {
    {
      auto writer = std::make_shared<ProjectIO::ProjectImplStandard>();
      writer->SetPointer(writer);
      writer->SetMaskMode(false);
      writer->SetPaths(dir.Path(), "grow");
      EXPECT_TRUE(writer->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
      writer->InitMemoryReservation();
      ProjectIO::Project project(writer);
      project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_block, k_frames, height);
      // 1 + 8 + 64 = 73 blocks for height 2, and a single one for height 0. Paths run from the
      // root, 0, through its children, 1 to 8, to the leaves, 9 to 72.
      const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(height));
      for (int frame = 0; frame < k_frames; ++frame) {
        for (int path = 0; path < perFrame; ++path) {
          Raster block = Content(frame, path, labels);
          EXPECT_TRUE(project.AddBlock(block, frame, path, project.GetReserver().MakeReservation(block.GetDataSize()),
                                       false));
        }
      }
      // Blocks that were added may still be on their way to the file; they have to be written
      // before the volume is finalised and closed.
      project.Wait();
      project.FinilizeConversion();
      project.Close();
    }
    store = std::make_shared<CountingStore>();
    store->SetPointer(store);
    store->SetMaskMode(false);
    store->SetPaths(dir.Path(), "grow");
    EXPECT_TRUE(store->OpenVolumeFile(VF::IFile::FILE_READ_UPDATE));
    store->InitMemoryReservation();
    // The index is built from the file just opened, and the status must be valid before a test
    // starts to change anything.
    store->CreateIndex();
    EXPECT_EQ(store->GetStatus(), ProjectIO::PS_VALID);
  }
  // Each call wraps the same store, so what the driver writes through one project is counted, and
  // is visible to Dump through another.
  ProjectIO::Project Project() const { return ProjectIO::Project(store); }
  int BlocksPerFrame() const { return static_cast<int>(ProjectIO::BlocksPerFrame(height)); }
  // Every block of `frame`, in path order, rows packed.
  fs::path Dump(int frame, const std::string& name) {
    ProjectIO::Project project = Project();
    // The driver's last writes may still be pending, and reading before they are done could miss a
    // block.
    project.Wait();
    std::string bytes;
    for (int path = 0; path < BlocksPerFrame(); ++path) {
      // The reservation of 4096 bytes is ample for a block of 512.
      const Raster block =
          project.GetBlockSynchronous(frame, path, project.GetReserver().MakeReservation(4096), false);
      // An unreadable block fails the test here and is left out of the file, which is then too
      // short for the 73 blocks of a frame.
      EXPECT_TRUE(block.Valid()) << "block " << path << " of frame " << frame;
      if (block.Valid()) bytes.append(reinterpret_cast<const char*>(block.GetData()), block.GetDataSize());
    }
    const fs::path file = dir / (name + ".raw");
    TestSupport::WriteFileBytes(file, bytes);
    return file;
  }

  int height;
  // Declared before the store and therefore destroyed after it, so the directory outlives the
  // store that has a file open in it.
  TestSupport::TempDir dir;
  std::shared_ptr<CountingStore> store;
};

std::string Model(const std::string& mode, const fs::path& cases) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/update_model.py") +
          " " + mode + " " + TestSupport::ShellQuote(cases.string()) + " 2>&1",
      &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // Error output is merged into the answer, so when the script breaks, its message appears in the
  // failed comparison. The "exit" prefix keeps such an answer from ever passing for one that
  // begins with "ok".
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

std::string Json(glm::ivec3 v) {
  return "[" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + "]";
}

// --- time points ----------------------------------------------------------

TEST(ConversionDriverUpdate, ATimePointBecomesFrameThreeFromTheRightSourceFrame) {
  // sourceFrame is the frame the driver is expected to read. Both kinds of source have four
  // frames: one with arbitrary reads is asked for the frame whose number the new one gets, 3, and
  // one read by planes for its frame 0.
  struct Case {
    const char* name;
    bool arbitrary;
    bool mask;
    int sourceFrame;
  };
  const std::vector<Case> cases = {
      {"box", true, false, 3}, {"planes", false, false, 0}, {"box mask", true, true, 3}, {"planes mask", false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Existing existing(2, c.mask);
    std::shared_ptr<SyntheticReader> reader;
    // Inside the 32 x 32 x 16 voxels of the octree, with padding on every axis.
    DataProvider source = MakeSource({{30, 27, 13}, ProjectIO::UINT16, ProjectIO::SingleChannel, 4, c.arbitrary},
                                     &reader, c.mask ? &SyntheticReader::LabelSample : nullptr);
    ConversionDriver driver(c.mask);
    driver.SetInput(source);
    driver.SetOutput(existing.Project());
    driver.AddTimepoint();
    ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
    EXPECT_EQ(driver.GetPercentage(), 100.0f);
    EXPECT_GE(driver.GetElapsedTime(), 0.0f);
    EXPECT_EQ(driver.GetRemainingTime(), 0.0f);
    // Checks each request, not just the result, because a stray read of another frame would leave
    // no trace in the blocks. The count after it makes sure that the loop had something to check.
    for (const SyntheticReader::Request& request : reader->Requests()) EXPECT_EQ(request.frame, c.sourceFrame);
    EXPECT_GT(reader->TotalReads(), 0);
    // Each block of frame 3 was written once.
    const std::map<int, int> adds = existing.store->Adds(3);
    // All 73 paths must appear, each with a count of 1. A parent written early and then again when
    // more children arrive would show up as 2.
    EXPECT_EQ(static_cast<int>(adds.size()), existing.BlocksPerFrame());
    for (const auto& [path, count] : adds) EXPECT_EQ(count, 1) << "path " << path;

    const fs::path blocks = existing.Dump(3, "frame3");
    const std::string sourceText = DumpSource(*reader, existing.dir.Path(), "source");
    // DumpSource returns its text quoted for the shell. The first and last characters are those
    // quotes, and they must not end up inside the JSON string.
    std::string unquoted = sourceText.substr(1, sourceText.size() - 2);
    const std::string json = "{\"blocks\": \"" + blocks.string() + "\", \"source\": \"" + unquoted +
                             "\", \"frame\": " + std::to_string(c.sourceFrame) + ", \"block\": " + Json(k_block) +
                             ", \"height\": 2, \"mask\": " + (c.mask ? "true" : "false") + "}";
    const fs::path file = existing.dir / "timepoint.json";
    TestSupport::WriteFileBytes(file, json);
    // 64 leaves, 8 parents and the root. The source covers only 30 x 27 x 13 of the 32 x 32 x 16
    // voxels, so the padding at the far faces is checked along with the image.
    EXPECT_EQ(Model("timepoint", file), "ok 73 blocks");
  }
}

TEST(ConversionDriverUpdate, ATimePointThatDoesNotFitTheProjectIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    SourceShape shape;
    const char* reason;
  };
  // Each case differs in one respect from the source accepted in the test above. The sizes exceed
  // the octree by a single voxel, 33 against 32 in x and 17 against 16 in z.
  const std::vector<Case> cases = {
      {"type", {{30, 27, 13}, ProjectIO::UINT8, ProjectIO::SingleChannel, 4, true}, "sample type"},
      {"channels", {{30, 27, 13}, ProjectIO::UINT16, ProjectIO::TwoChannels, 4, true}, "channel count"},
      {"too large", {{33, 27, 13}, ProjectIO::UINT16, ProjectIO::SingleChannel, 4, true}, "does not fit"},
      {"too deep", {{30, 27, 17}, ProjectIO::UINT16, ProjectIO::SingleChannel, 4, false}, "does not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Existing existing(2, false);
    std::shared_ptr<SyntheticReader> reader;
    ConversionDriver driver;
    driver.SetInput(MakeSource(c.shape, &reader));
    driver.SetOutput(existing.Project());
    TestSupport::LogCapture log;
    driver.AddTimepoint();
    EXPECT_EQ(driver.GetState(), ConversionDriver::Failed);
    EXPECT_NE(driver.GetErrorMessage().find(c.reason), std::string::npos) << driver.GetErrorMessage();
    EXPECT_LT(driver.GetPercentage(), 100.0f);
    EXPECT_EQ(reader->TotalReads(), 0);
    // Refused attempts are counted too, so an empty map means that the driver did not even try to
    // write a block of the new frame.
    EXPECT_TRUE(existing.store->Adds(3).empty());
  }
}

TEST(ConversionDriverUpdate, ARefusedOrUnreadableBlockEndsTheTimePointFailed) {
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "refused" : "unreadable");
    Existing existing(2, false);
    // Only parents made from written children read any back.
    std::optional<ReadBackRoad> readBack;
    // Without it the parents would be built from children in memory, block 20 would not be read
    // back, and losing it would go unnoticed.
    if (!refuse) readBack.emplace();
    if (refuse) {
      // Block 20 is a leaf, and its parent is (20 - 1) / 8 = 2, built from leaves 17 to 24.
      // Refusing it fails a leaf's write; losing it fails the building of block 2.
      existing.store->refusePath = 20;
    } else {
      existing.store->losePath = 20;
    }
    ConversionDriver driver;
    driver.SetInput(MakeSource({{30, 27, 13}, ProjectIO::UINT16, ProjectIO::SingleChannel, 4, true}));
    driver.SetOutput(existing.Project());
    TestSupport::LogCapture log;
    driver.AddTimepoint();
    EXPECT_EQ(driver.GetState(), ConversionDriver::Failed);
    EXPECT_NE(driver.GetErrorMessage().find("20"), std::string::npos) << driver.GetErrorMessage();
    EXPECT_LT(driver.GetPercentage(), 100.0f);
  }
}

// --- fragments ------------------------------------------------------------

struct Paste {
  glm::ivec3 size;
  // Maps voxel coordinates of the fragment to those of the frame, not the other way round.
  glm::mat4 matrix;
};

glm::mat4 Translation(glm::vec3 t) {
  glm::mat4 m(1.0f);
  // glm matrices are indexed by column first, so m[3] is the translation.
  m[3] = glm::vec4(t, 1.0f);
  return m;
}

// A quarter turn about z, exact in floats: (x, y, z) -> (t.x - y, t.y + x, t.z + z).
glm::mat4 QuarterTurn(glm::vec3 t) {
  // Starts from zero, not identity, so that only the entries set below count: m[0][1] carries x
  // into y, and m[1][0] carries -y into x. With t = (20, 3, 5), the voxel (11, 5, 2) lands on (15,
  // 14, 7).
  glm::mat4 m(0.0f);
  m[0][1] = 1.0f;
  m[1][0] = -1.0f;
  m[2][2] = 1.0f;
  m[3] = glm::vec4(t, 1.0f);
  return m;
}

// Pastes the fragments one after another and describes the run to the model as JSON: the frame
// before, each fragment with its matrix, the frame after, and the writes per block. Returns the
// model's verdict, or a text that does not begin with "ok" if the driver failed.
std::string RunPastes(Existing& existing, int frame, const std::vector<Paste>& pastes, bool mask) {
  const fs::path before = existing.Dump(frame, "before");
  std::string json = "{\"before\": \"" + before.string() + "\", \"block\": " + Json(k_block) +
                     ", \"height\": " + std::to_string(existing.height) + ", \"dtype\": \"<u2\", \"mask\": " +
                     (mask ? "true" : "false") + ", \"pastes\": [";
  // One driver makes all the pastes, so each works on the result of the one before, and a finished
  // run must not hinder the next. No input is set, since a fragment needs only the output.
  ConversionDriver driver(mask);
  driver.SetOutput(existing.Project());
  for (std::size_t i = 0; i < pastes.size(); ++i) {
    Raster fragment = Raster::ConstructEmpty(Raster::R16, pastes[i].size);
    auto* samples = reinterpret_cast<std::uint16_t*>(fragment.GetData());
    const std::string bytes = TestSupport::PseudoRandomBytes(fragment.GetDataSize(), 31 + i);
    for (std::size_t k = 0; k < fragment.GetDataSize() / 2; ++k) {
      const unsigned v = static_cast<unsigned char>(bytes[2 * k]) | static_cast<unsigned char>(bytes[2 * k + 1]) << 8;
      // Mask fragments hold just 3 and 5, labels that the volume has as well, so pasted voxels
      // compete with existing ones when the parents take their most frequent label.
      samples[k] = static_cast<std::uint16_t>(mask ? (v % 2 ? 3 : 5) : v);
    }
    const fs::path raw = existing.dir / ("fragment" + std::to_string(i) + ".raw");
    std::string packed;
    for (int z = 0; z < pastes[i].size.z; ++z) {
      // Copied row by row, so the file has x running fastest, then y, then z, whatever the
      // raster's layout in memory.
      for (int y = 0; y < pastes[i].size.y; ++y) {
        packed.append(reinterpret_cast<const char*>(fragment.GetScanLinePtr(y, z)), fragment.GetScanLineSize());
      }
    }
    TestSupport::WriteFileBytes(raw, packed);
    driver.AddImageFragment(fragment, pastes[i].matrix, frame);
    if (driver.GetState() != ConversionDriver::Done) return "failed: " + driver.GetErrorMessage();
    if (driver.GetPercentage() != 100.0f) return "percentage " + std::to_string(driver.GetPercentage());
    std::ostringstream matrix;
    // Written column by column, as glm stores it: a translation by (10, 0, 0) ends in 10, 0, 0, 1.
    // The model has to read the 16 numbers in that order.
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) matrix << (c || r ? ", " : "") << pastes[i].matrix[c][r];
    }
    json += std::string(i ? ", " : "") + "{\"raw\": \"" + raw.string() + "\", \"size\": " + Json(pastes[i].size) +
            ", \"matrix\": [" + matrix.str() + "]}";
  }
  const fs::path after = existing.Dump(frame, "after");
  json += "], \"after\": \"" + after.string() + "\", \"adds\": {";
  bool first = true;
  // These counts are totals over all the pastes. A block reached by both fragments of "two
  // compose" is written by each run and stands here with 2.
  for (const auto& [path, count] : existing.store->Adds(frame)) {
    json += (first ? "\"" : ", \"") + std::to_string(path) + "\": " + std::to_string(count);
    first = false;
  }
  const fs::path file = existing.dir / "fragment.json";
  // The first brace closes the counts, the second the whole object opened at the top.
  TestSupport::WriteFileBytes(file, json + "}}");
  return Model("fragment", file);
}

TEST(ConversionDriverUpdate, FragmentsArePastedAndTheirAncestorsRebuiltOnce) {
  struct Case {
    const char* name;
    int height;
    bool mask;
    std::vector<Paste> pastes;
    // The model's full answer where the number of written blocks is worked out by hand. With
    // nullptr the model still has to be satisfied, but the number is left to it.
    const char* verdict;
  };
  // In "translation" x runs from 10 to 18 and meets leaves 1 and 2, which lie under different
  // parents: 8 + 2 + 1 = 11. In "touching" x runs from 0 to 8, and leaves 0 and 1 share a parent:
  // 8 + 1 + 1 = 10. At height 0 the one block is both leaf and root.
  const std::vector<Case> cases = {
      // A block-sized raster moved by (10, 0, 0): two leaves in x, and in y
      // and z the leaves its far faces touch (8), their two parents and the
      // root, each written once.
      {"translation", 2, false, {{k_block, Translation({10, 0, 0})}}, "ok 11 written"},
      // Ends exactly on the next leaf's first voxel: that leaf counts too.
      {"touching", 2, false, {{{8, 8, 4}, Translation({0, 0, 0})}}, "ok 10 written"},
      {"quarter turn", 2, false, {{{12, 6, 3}, QuarterTurn({20, 3, 5})}}, nullptr},
      {"two compose", 2, false, {{{9, 5, 3}, Translation({3, 2, 1})}, {{6, 7, 2}, Translation({6, 5, 2})}}, nullptr},
      {"outside", 2, false, {{{4, 4, 4}, Translation({1000, 0, 0})}}, "ok 0 written"},
      {"height 0", 0, false, {{{5, 3, 2}, Translation({2, 1, 1})}}, "ok 1 written"},
      {"mask", 2, true, {{{9, 5, 3}, Translation({3, 2, 1})}, {{12, 6, 3}, QuarterTurn({20, 3, 5})}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Existing existing(c.height, c.mask);
    // Frame 1 has a neighbour on either side, so a frame number off by one in either direction
    // would show up in the checks of frames 0 and 2.
    const std::string verdict = RunPastes(existing, 1, c.pastes, c.mask);
    if (c.verdict != nullptr) {
      EXPECT_EQ(verdict, c.verdict);
    } else {
      EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
    }
    // The other frames are untouched.
    EXPECT_TRUE(existing.store->Adds(0).empty());
    EXPECT_TRUE(existing.store->Adds(2).empty());
  }
}

TEST(ConversionDriverUpdate, AFragmentThatCannotBePlacedIsRefusedAndWritesNothing) {
  glm::mat4 singular(1.0f);
  // With its second column zero the matrix flattens y, so no voxel of the frame can be traced back
  // to a single place in the fragment.
  singular[1] = glm::vec4(0.0f);
  glm::mat4 notFinite = Translation({1, 2, 3});
  // The rotation part stays the identity, so looking at that part alone would not catch this
  // matrix; only its translation is not a number.
  notFinite[3][0] = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Raster fragment;
    glm::mat4 matrix;
    int frame;
    const char* reason;
  };
  // Frame 3 is one past the last: a fragment needs an existing frame and does not append one as
  // AddTimepoint does. The volume holds 16-bit samples, so an 8-bit raster is turned down with the
  // same reason as an empty one.
  const std::vector<Case> cases = {
      {"frame", Raster::ConstructEmpty(Raster::R16, {4, 4, 4}), Translation({1, 1, 1}), 3, "has no frame 3"},
      {"negative frame", Raster::ConstructEmpty(Raster::R16, {4, 4, 4}), Translation({1, 1, 1}), -1, "has no frame -1"},
      {"singular", Raster::ConstructEmpty(Raster::R16, {4, 4, 4}), singular, 1, "cannot be inverted"},
      {"not finite", Raster::ConstructEmpty(Raster::R16, {4, 4, 4}), notFinite, 1, "cannot be inverted"},
      {"type", Raster::ConstructEmpty(Raster::R8, {4, 4, 4}), Translation({1, 1, 1}), 1, "does not hold"},
      {"empty", Raster(), Translation({1, 1, 1}), 1, "does not hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Existing existing(2, false);
    ConversionDriver driver;
    driver.SetOutput(existing.Project());
    TestSupport::LogCapture log;
    driver.AddImageFragment(c.fragment, c.matrix, c.frame);
    EXPECT_EQ(driver.GetState(), ConversionDriver::Failed);
    EXPECT_NE(driver.GetErrorMessage().find(c.reason), std::string::npos) << driver.GetErrorMessage();
    for (int frame = 0; frame < k_frames; ++frame) EXPECT_TRUE(existing.store->Adds(frame).empty());
  }
}

TEST(ConversionDriverUpdate, ARefusedOrUnreadableBlockEndsTheFragmentFailed) {
  // Leaf 9 is the fragment's; its parent 1 is rebuilt from leaves 9..16.
  for (const auto& [refuse, lose] : std::vector<std::pair<int, int>>{{9, -1}, {1, -1}, {-1, 9}, {-1, 12}}) {
    // The pairs hit four different steps: writing the leaf, writing its parent, reading the leaf's
    // old content, and reading a sibling, 12, which the paste does not touch but the parent needs.
    // No ReadBackRoad is set up, because those siblings exist only in the store.
    SCOPED_TRACE(::testing::Message() << "refuse " << refuse << " lose " << lose);
    Existing existing(2, false);
    existing.store->refusePath = refuse;
    existing.store->losePath = lose;
    ConversionDriver driver;
    driver.SetOutput(existing.Project());
    TestSupport::LogCapture log;
    // The fragment spans 2 to 5 in x and y and 1 to 3 in z, well inside leaf 9, which ends at 8 x
    // 8 x 4. It covers only part of that leaf, so the remaining voxels have to come from the
    // stored block.
    driver.AddImageFragment(Raster::ConstructEmpty(Raster::R16, {3, 3, 2}), Translation({2, 2, 1}), 1);
    EXPECT_EQ(driver.GetState(), ConversionDriver::Failed);
    // The four cases fail at different blocks, so only the presence of a message is required.
    // Nothing is said about the blocks of frame 1 either, some of which may have been written
    // before the failure.
    EXPECT_FALSE(driver.GetErrorMessage().empty());
    EXPECT_LT(driver.GetPercentage(), 100.0f);
  }
}

}  // namespace

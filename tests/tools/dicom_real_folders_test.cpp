// Series discovery on folders of real DICOM files, built from pydicom's own
// test data at test time, through voxmira convert as a user runs it: a
// series number shared by two sample layouts two files each, and a series
// holding a damaged copy of the given slice, files converted where pydicom's
// test folder keeps them among dozens of unrelated ones, a file padded past
// its image and a deflated one. Each converts the given file's slices, with
// one warning per file left out, to the voxels pydicom decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hostrun.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;
using HostTesting::HostRun;

class DicomRealFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made =
        HostTesting::RunScript("dicom_real_folders.py", TestSupport::ShellQuote(m_folder.Path().string()));
    // GDCM talks on standard error while it decodes; the verdict is the
    // script's last line.
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(made);
    ASSERT_FALSE(lines.empty());
    if (lines.back().rfind("skip", 0) == 0) GTEST_SKIP() << made;
    ASSERT_EQ(lines.back(), "ok") << made;
  }

  // The warnings of a run, each "left out <path>: <reason>".
  static std::vector<std::string> LeftOut(const HostRun& run) {
    std::vector<std::string> lines;
    for (const std::string& line : TestSupport::NonEmptyLines(run.err)) {
      if (line.rfind("voxmira: warning: left out ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  HostFolder m_folder;
};

TEST_F(DicomRealFolders, ATieOfTwoLayoutsConvertsTheGivenFilesLayout) {
  const fs::path tie = m_folder / "tie";
  const HostRun run = m_folder.Run({"convert", (tie / "JPEG-lossy.dcm").string(), (m_folder / "out").string(),
                                    "--name", "p"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> leftOut = LeftOut(run);
  ASSERT_EQ(leftOut.size(), 2u) << run.err;
  const std::string against = "Bits Stored 16, signed, no Image Position differ from the given file's (Columns x "
                              "Rows 256 x 1024, 1 samples per pixel, Bits Allocated 16, Bits Stored 12, unsigned";
  for (const char* name : {"JPEG2000-embedded-sequence-delimiter.dcm", "JPEG2000.dcm"}) {
    SCOPED_TRACE(name);
    const bool named = std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& line) {
      return line.find("left out " + (tie / name).string() + ": its ") != std::string::npos &&
             line.find(against) != std::string::npos;
    });
    EXPECT_TRUE(named) << run.err;
  }
  const std::string check = m_folder.CheckLeaves(m_folder / "out" / "p" / "p.vxg", m_folder / "tie.npy");
  EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
}

// From the other side of the tie the JPEG files are the ones left out. The
// J2K pair's second file repeats the given slice (Instance Number 3, no
// position) with a code stream that OpenJPEG (and GDCM) cannot read: the
// readable copy is converted, the other left out with a word.
TEST_F(DicomRealFolders, TheOtherSideOfTheTieLeavesOutTheOtherLayout) {
  const fs::path tie = m_folder / "tie";
  const std::string given = (tie / "JPEG2000.dcm").string();
  const HostRun run = m_folder.Run({"convert", given, (m_folder / "out").string(), "--name", "p"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("not an image file of a known type"), std::string::npos) << run.err;
  const std::vector<std::string> leftOut = LeftOut(run);
  ASSERT_EQ(leftOut.size(), 3u) << run.err;
  for (const char* name : {"JPEG-lossy.dcm", "JPGExtended.dcm"}) {
    const bool named = std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& line) {
      return line.find("left out " + (tie / name).string() + ": its ") != std::string::npos;
    });
    EXPECT_TRUE(named) << name << "\n" << run.err;
  }
  const bool copyNamed = std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& line) {
    return line.find("left out " + (tie / "JPEG2000-embedded-sequence-delimiter.dcm").string() + ": ") !=
               std::string::npos &&
           line.find("cannot be decoded") != std::string::npos &&
           line.find("it repeats slice 3, which JPEG2000.dcm holds readable") != std::string::npos;
  });
  EXPECT_TRUE(copyNamed) << run.err;
  const std::string check = m_folder.CheckLeaves(m_folder / "out" / "p" / "p.vxg", m_folder / "tie-j2k.npy");
  EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
}

TEST_F(DicomRealFolders, ADamagedCopyOfTheGivenSliceIsLeftOut) {
  const fs::path copy = m_folder / "copy";
  const HostRun run = m_folder.Run({"convert", (copy / "MR_small.dcm").string(), (m_folder / "out").string(),
                                    "--name", "p"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> leftOut = LeftOut(run);
  ASSERT_EQ(leftOut.size(), 1u) << run.err;
  EXPECT_NE(leftOut[0].find("left out " + (copy / "MR_truncated.dcm").string() + ": the pixel data is cut short"),
            std::string::npos)
      << run.err;
  EXPECT_NE(leftOut[0].find("it repeats slice 1, which MR_small.dcm holds readable"), std::string::npos) << run.err;
  const std::string check = m_folder.CheckLeaves(m_folder / "out" / "p" / "p.vxg", m_folder / "copy.npy");
  EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
}

// In pydicom's own test folder, beside files of other series (some in
// syntaxes no reader here decodes) and DICOM files whose series cannot be
// told (no pixel data, no Instance Number): none of them decides the given
// file's series, each is left out with one warning naming it.
TEST_F(DicomRealFolders, FilesConvertWhereTheyLieAmongUnrelatedOnes) {
  const fs::path inplace = m_folder / "inplace";
  const struct {
    const char* given;
    const char* volume;
  } cases[] = {{"JPEG2000.dcm", "tie-j2k.npy"}, {"JPEG-lossy.dcm", "tie.npy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string name = std::string("p") + std::to_string(&c - cases);
    const HostRun run =
        m_folder.Run({"convert", (inplace / c.given).string(), (m_folder / "out").string(), "--name", name});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> leftOut = LeftOut(run);
    for (const char* other : {"image_dfl.dcm", "SC_rgb_rle.dcm", "rtplan.dcm", "CT_small.dcm"}) {
      const std::string prefix = "left out " + (inplace / other).string() + ": ";
      const auto count = std::count_if(leftOut.begin(), leftOut.end(),
                                       [&](const std::string& line) { return line.find(prefix) != std::string::npos; });
      // A readable file of another series is passed over without a word.
      EXPECT_EQ(count, std::string(other) == "CT_small.dcm" || std::string(other) == "image_dfl.dcm" ? 0 : 1)
          << other << "\n"
          << run.err;
    }
    const std::string check = m_folder.CheckLeaves(m_folder / "out" / name / (name + ".vxg"), m_folder / c.volume);
    EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
  }
}

// Zeros past the image, short of a frame, are padding that pydicom and GDCM
// pass over: read with one warning that names the file and the excess.
TEST_F(DicomRealFolders, PixelDataPaddedPastTheImageIsReadWithAWarning) {
  const fs::path file = m_folder / "padded" / "MR_small_padded.dcm";
  const HostRun run = m_folder.Run({"convert", file.string(), (m_folder / "out").string(), "--name", "p"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::size_t warnings = 0;
  for (const std::string& line : TestSupport::NonEmptyLines(run.err)) {
    if (line.find(file.string() + ": its pixel data runs 128 bytes of zeros past the image (8192 bytes)") != std::string::npos)
      ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << run.err;
  const std::string check = m_folder.CheckLeaves(m_folder / "out" / "p" / "p.vxg", m_folder / "padded.npy");
  EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
}

TEST_F(DicomRealFolders, ADeflatedDataSetIsInflated) {
  const fs::path file = m_folder / "deflated" / "image_dfl.dcm";
  const HostRun run = m_folder.Run({"convert", file.string(), (m_folder / "out").string(), "--name", "p"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string check = m_folder.CheckLeaves(m_folder / "out" / "p" / "p.vxg", m_folder / "deflated.npy");
  EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
}

}  // namespace

// What a user sees of a retrieve: a series of the fetched study converted
// with `voxmira convert` and drawn with `voxmira render` equals the numpy
// caster's picture of pydicom's pixel data of the same files. (The study's
// MR series: its CT series came in JPEG-LS, which the DICOM reader does not
// decode.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../tools/hostrun.h"
#include "pacs/dicomquery.h"
#include "pacsarchive.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

TEST(DicomRetrieveRender, AFetchedStudyConvertsAndDrawsAsPydicomReadsIt) {
  ASSERT_EQ(PacsTest::EnterOwnNetwork(), "");
  PacsTest::UseEngineSettings();
  PacsTest::Archive archive;
  ASSERT_TRUE(archive.Running()) << archive.Log();
  DICOMQuery::Load(archive.Server(), "P001", PacsTest::StudyUID(1));
  const std::filesystem::path fetched =
      VF::FileSystem::GetAbsolutePath(VF::Path("TempDCM"), VF::Location::LocalAppData);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(fetched))
    if (entry.path().filename().string().rfind("MR.", 0) == 0) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);

  HostTesting::HostFolder host;
  // The oracle reads every file of the folder it is given: the series alone.
  const std::filesystem::path series = host / "series";
  std::filesystem::create_directories(series);
  for (const auto& file : files) std::filesystem::copy_file(file, series / file.filename());
  const HostTesting::HostRun convert =
      host.Run({"convert", files.front().string(), (host / "projects").string(), "--name", "head"});
  ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
  const std::filesystem::path project = host / "projects" / "head" / "head.vxg";
  const std::filesystem::path picture = host / "head.png";
  const HostTesting::HostRun drawn = host.Run({"render", project.string(), picture.string()});
  ASSERT_EQ(drawn.status, 0) << drawn.out << drawn.err;
  const std::string verdict = HostTesting::RunScript(
      "../../tools/scripts/render_fixture.py",
      "check-ct " + TestSupport::ShellQuote(host.Path().string()) + " " + TestSupport::ShellQuote(project.string()) +
          " " + TestSupport::ShellQuote(picture.string()) + " " + TestSupport::ShellQuote(series.string()));
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

}  // namespace

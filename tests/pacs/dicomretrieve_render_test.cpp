// What a user sees of a retrieve: the fetched study converted with
// `voxmira convert` and drawn with `voxmira render` equals the numpy
// caster's picture of pydicom's pixel data of the same files.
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
  DICOMQuery::Load(archive.Server(), "P001", PacsTest::StudyUID(2));
  const std::filesystem::path fetched =
      VF::FileSystem::GetAbsolutePath(VF::Path("TempDCM"), VF::Location::LocalAppData);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(fetched)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u);

  HostTesting::HostFolder host;
  const HostTesting::HostRun convert =
      host.Run({"convert", files.front().string(), (host / "projects").string(), "--name", "chest"});
  ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
  const std::filesystem::path project = host / "projects" / "chest" / "chest.vxg";
  const std::filesystem::path picture = host / "chest.png";
  const HostTesting::HostRun drawn = host.Run({"render", project.string(), picture.string()});
  ASSERT_EQ(drawn.status, 0) << drawn.out << drawn.err;
  const std::string verdict = HostTesting::RunScript(
      "../../tools/scripts/render_fixture.py",
      "check-ct " + TestSupport::ShellQuote(host.Path().string()) + " " + TestSupport::ShellQuote(project.string()) +
          " " + TestSupport::ShellQuote(picture.string()) + " " + TestSupport::ShellQuote(fetched.string()));
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

}  // namespace

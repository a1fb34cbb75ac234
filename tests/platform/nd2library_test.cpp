// The ND2 library layer: it loads a library only from the absolute path of
// its setting and forwards every call to it; otherwise no file opens.
//
// A loaded library stays for the process, so the refusals come first in
// this file (ctest runs every test in a process of its own anyway).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fakend2control.h"
#include "platform/fakend2pattern.h"
#include "platform/nd2library.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::WorkingDirectory;

std::string DescribedFile(const TestSupport::TempDir& folder) {
  const fs::path path = folder / "sample.nd2";
  FakeNd2::WriteFile(path, FakeNd2::Attributes(5, 3, 8, 1), "{\"channels\": []}",
                     {{"TimeLoop", 2}, {"ZStackLoop", 4}});
  return path.string();
}

TEST(Nd2Library, NoFileOpensWithoutASetting) {
  TestSupport::TempDir folder;
  const std::string file = DescribedFile(folder);
  unsetenv(Platform::k_nd2LibraryVariable);
  TestSupport::LogCapture log;
  EXPECT_EQ(Lim_FileOpenForReadUtf8(file.c_str()), nullptr);
  EXPECT_EQ(log.Text(), "");

  // The other calls are harmless without a library.
  LIMPICTURE picture;
  std::memset(&picture, 0x5A, sizeof(picture));
  EXPECT_EQ(Lim_InitPicture(&picture, 4, 4, 8, 1), 0u);
  EXPECT_EQ(picture.pImageData, nullptr);
  EXPECT_NE(Lim_FileGetImageData(nullptr, 0, &picture), k_limOk);
  Lim_DestroyPicture(&picture);
  EXPECT_EQ(Lim_FileGetCoordSize(nullptr), 0u);
  char name[8] = "garbage";
  EXPECT_EQ(Lim_FileGetCoordInfo(nullptr, 0, name, sizeof(name)), 0u);
  EXPECT_STREQ(name, "");
}

TEST(Nd2Library, RefusesEverySettingButAnAbsolutePathToACompleteLibrary) {
  TestSupport::TempDir folder;
  const std::string file = DescribedFile(folder);
  TestSupport::WriteFileBytes(folder / "notalibrary.so", "plain text\n");
  const fs::path library(FAKE_ND2_LIBRARY);
  // Relative forms would reach the real library from its own folder.
  WorkingDirectory inLibraryFolder(library.parent_path());

  struct Case {
    std::string setting;
    std::string logged;
  };
  const Case cases[] = {
      {library.filename().string(), "the path is not absolute"},
      {"./" + library.filename().string(), "the path is not absolute"},
      {(folder / "missing.so").string(), "cannot be loaded"},
      {(folder / "notalibrary.so").string(), "cannot be loaded"},
      {FAKE_ND2_INCOMPLETE_LIBRARY, "it lacks Lim_DestroyPicture"},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.setting);
    FakeNd2::UseLibrary(refused.setting);
    TestSupport::LogCapture log;
    EXPECT_EQ(Lim_FileOpenForReadUtf8(file.c_str()), nullptr);
    EXPECT_TRUE(log.Has(refused.logged)) << log.Text();
    EXPECT_TRUE(log.Has(refused.setting)) << log.Text();
    // Probing a folder of files repeats the open: one line is enough.
    EXPECT_EQ(Lim_FileOpenForReadUtf8(file.c_str()), nullptr);
    EXPECT_EQ(log.Count("ND2 library"), 1u) << log.Text();
  }
}

TEST(Nd2Library, ForwardsEveryCallToTheConfiguredLibrary) {
  TestSupport::TempDir folder;
  const std::string file = DescribedFile(folder);
  FakeNd2::UseLibrary(FAKE_ND2_LIBRARY);

  LIMFILEHANDLE handle = Lim_FileOpenForReadUtf8(file.c_str());
  ASSERT_NE(handle, nullptr);
  FakeNd2::Counters counters(FAKE_ND2_LIBRARY);
  ASSERT_TRUE(counters.Loaded());
  EXPECT_EQ(counters.OpenFiles(), 1);

  LIMSTR attributes = Lim_FileGetAttributes(handle);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(std::string(attributes), FakeNd2::Attributes(5, 3, 8, 1));
  LIMSTR metadata = Lim_FileGetMetadata(handle);
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(std::string(metadata), "{\"channels\": []}");
  EXPECT_EQ(counters.LiveStrings(), 2);
  Lim_FileFreeString(attributes);
  Lim_FileFreeString(metadata);
  EXPECT_EQ(counters.LiveStrings(), 0);

  ASSERT_EQ(Lim_FileGetCoordSize(handle), 2u);
  char name[128];
  EXPECT_EQ(Lim_FileGetCoordInfo(handle, 0, name, sizeof(name)), 2u);
  EXPECT_STREQ(name, "TimeLoop");
  EXPECT_EQ(Lim_FileGetCoordInfo(handle, 1, name, sizeof(name)), 4u);
  EXPECT_STREQ(name, "ZStackLoop");
  // A name that fills the buffer is still cut to a C string.
  char small[5];
  Lim_FileGetCoordInfo(handle, 0, small, sizeof(small));
  EXPECT_STREQ(small, "Time");

  LIMPICTURE picture{};
  EXPECT_EQ(Lim_InitPicture(&picture, 5, 3, 8, 1), 24u);
  EXPECT_EQ(picture.uiWidthBytes, 8u);
  ASSERT_EQ(Lim_FileGetImageData(handle, 6, &picture), k_limOk);
  const auto* bytes = static_cast<const std::uint8_t*>(picture.pImageData);
  EXPECT_EQ(bytes[8 * 2 + 4], FakeNd2::PatternByte(6, 2, 4));
  EXPECT_EQ(bytes[8 * 2 + 5], FakeNd2::k_paddingByte);
  Lim_DestroyPicture(&picture);
  EXPECT_EQ(counters.LivePictures(), 0);

  Lim_FileClose(handle);
  EXPECT_EQ(counters.OpenFiles(), 0);

  // Loaded, the library still answers for the files themselves.
  EXPECT_EQ(Lim_FileOpenForReadUtf8((folder / "missing.nd2").string().c_str()), nullptr);
}

}  // namespace

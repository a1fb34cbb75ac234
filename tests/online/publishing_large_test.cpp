// Bodies too large to hold: a download of 1 GiB reaches its file whole
// (Python's hashlib over the file and over the bytes the loopback server
// sent) while the process's resident memory stays far below the body, and a
// size probe of a link that announces no length keeps none of what it
// receives. Bounded to 120 s each.
#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "online/presentationsdatasupplier.h"
#include "online/viewdatasupplier.h"
#include "support/messageboxrecorder.h"
#include "support/publishingsites.h"
#include "support/residentmemory.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;

std::string Sha(const char* command, const char* member, const Json::Value& value) {
  Json::Value request(Json::objectValue);
  request[member] = value;
  return TestSupport::RunScriptOracle("publishing_oracle.py", command, request)["hex"].asString();
}

TEST(PublishingLarge, AGibibyteDownloadStreamsIntoItsFile) {
  constexpr std::uint64_t k_bytes = 1ull << 30;
  TestSupport::Watchdog watchdog(std::chrono::seconds(120), "a 1 GiB download");
  TestSupport::PublishingSites sites;
  ASSERT_TRUE(sites.Started());
  TestSupport::TempDir folder;
  ASSERT_GT(fs::space(folder.Path()).available, 3 * k_bytes) << "no room for the download in " << folder.Path();
  const fs::path target = folder / "large project.vxp";
  TestSupport::WriteFileBytes(target, "an older version");
  ViewDataSupplier supplier;
  const TestSupport::ResidentGrowth growth;
  ASSERT_TRUE(supplier.DownloadProject(sites.Data().Url("/large/large project.vxp?bytes=" + std::to_string(k_bytes)),
                                       target.string()));
  EXPECT_LT(growth.KiB(), 100 * 1024);
  EXPECT_EQ(fs::file_size(target), k_bytes);
  EXPECT_EQ(Sha("sha256", "file", target.string()), Sha("pattern", "bytes", static_cast<Json::UInt64>(k_bytes)));
  EXPECT_EQ(fs::directory_iterator(folder.Path())->path().filename(), "large project.vxp");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(PublishingLarge, AProbeOfALinkWithoutALengthKeepsNoneOfTheBody) {
  TestSupport::Watchdog watchdog(std::chrono::seconds(120), "a probe of 200 MiB");
  TestSupport::PublishingSites sites;
  ASSERT_TRUE(sites.Started());
  TestSupport::MessageBoxRecorder boxes;
  PresentationsDataSupplier supplier;
  const TestSupport::ResidentGrowth growth;
  EXPECT_FALSE(supplier.CreateEntry(sites.Data().Url("/chunked?bytes=" + std::to_string(200u << 20)), "t", "a", "d",
                                    "c", "u"));
  EXPECT_LT(growth.KiB(), 32 * 1024);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0].rfind("No data was found at the link provided. ", 0), 0u) << boxes.Texts()[0];
  EXPECT_TRUE(sites.Site().Requests().empty());
}

}  // namespace

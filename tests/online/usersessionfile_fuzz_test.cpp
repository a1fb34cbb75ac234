// Damaged session files: the record cut at every byte and 500 copies with
// one byte changed, each read in a child bounded in time and memory. A
// copy that is not one record is moved aside and nobody is logged in; one
// that still is reads back to exactly its bytes.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "online/userauthenticator.h"
#include "online/usersessionfile.h"
#include "support/fuzzbatches.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

UserAuthenticator::UserCredentials Sample() {
  UserAuthenticator::UserCredentials session;
  session.email = "fuzz@example.org";
  session.userTokenExpiration = "2030-01-01T00:00:00Z";
  session.ec2_ssm_creds.awsTokenExpiration = "2030-01-01T00:00:00Z";
  session.ec2_ssm_creds.awsRoleID = "arn:role:u:fuzz";
  session.dydb_s3_creds.awsTokenExpiration = "2030-01-01T00:00:00Z";
  session.firstName = "F";
  session.lastName = "Uzz";
  session.role = "student";
  session.adminID = "admin-f";
  session.rememberMe = true;
  return session;
}

TEST(UserSessionFileFuzz, DamagedFilesAreMovedAsideAndWholeOnesReadBackExactly) {
  TestSupport::TempDir home;
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  // No secret store: a record that reads is looked up in none.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
  const std::string original = UserSessionFile::Encode(Sample());
  std::vector<std::string> inputs;
  for (std::size_t cut = 0; cut < original.size(); ++cut) inputs.push_back(original.substr(0, cut));
  const std::size_t cuts = inputs.size();
  for (std::string& flipped : TestSupport::CutAndFlippedCopies(original, 0, 500, 190)) inputs.push_back(flipped);
  const fs::path file = UserSessionFile::Path();
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = cuts;
  plan.batch = 100;
  plan.kinds = 2;
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
    return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) -> std::string {
      const std::string& bytes = inputs[i];
      std::string reason;
      const std::optional<UserAuthenticator::UserCredentials> decoded = UserSessionFile::Decode(bytes, &reason);
      if (decoded) {
        ++tally[1];
        return UserSessionFile::Encode(*decoded) == bytes ? "" : "read back differently";
      }
      ++tally[0];
      if (reason.empty()) return "refused without a reason";
      fs::create_directories(file.parent_path());
      TestSupport::WriteFileBytes(file, bytes);
      UserAuthenticator users;
      if (users.IsLoggedIn()) return "logged in from a damaged file";
      if (fs::exists(file)) return "the damaged file stayed in place";
      if (TestSupport::ReadFileBytes(file.string() + ".damaged") != bytes) return "the file moved aside changed";
      return "";
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  // Every cut is refused; some flips (of a text's byte) still read.
  EXPECT_GE(outcome.tally[0], static_cast<int>(cuts));
}

}  // namespace

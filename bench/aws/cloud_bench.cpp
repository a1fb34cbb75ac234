// The cloud handlers' side of compare_cloud.py, which times them against
// Debian's awscli and a botocore client on the same loopback stand-in of
// the provider's services (tests/aws/scripts/aws_standin.py) in the same
// run. The credentials come from AWS_ACCESS_KEY_ID and
// AWS_SECRET_ACCESS_KEY, as awscli takes them; the storage prefix is "P7",
// the machines' user "u7".
//
//   cloud_bench upload ORIGIN CAFILE FILE KEY     FILE to KEY through the
//                                                 storage handler's queue
//   cloud_bench download ORIGIN CAFILE NAME DEST  the user's object NAME
//                                                 into DEST
//   cloud_bench describe ORIGIN CAFILE COUNT      COUNT DescribeInstances,
//                                                 one after the other
//
// Prints the milliseconds the work took (from the handler's credentials to
// its last answer) and exits 0, or says what failed and exits 1.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "aws/ec2handler.h"
#include "aws/s3handler.h"
#include "configsettings/configmanager.h"
#include "csharp/csharpcallback.h"
#include "online/userauthenticator.h"
#include "support/testfiles.h"
#include "support/userauthenticatorprobe.h"

namespace {

class DoneCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { result.store(1); }
  void CancelCallback() override { result.store(2); }
  std::atomic<int> result{0};
};

// Runs the queue's front until the transfer is told; true when it
// completed.
bool RunQueue(S3Handler& storage, DoneCallback& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (done.result.load() == 0 && std::chrono::steady_clock::now() < until) {
    storage.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done.result.load() == 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "upload" || mode == "download") && argc == 6) && !(mode == "describe" && argc == 5)) {
    std::fprintf(stderr,
                 "usage: cloud_bench upload ORIGIN CAFILE FILE KEY | download ORIGIN CAFILE NAME DEST | "
                 "describe ORIGIN CAFILE COUNT\n");
    return 1;
  }
  const char* keyId = std::getenv("AWS_ACCESS_KEY_ID");
  const char* secret = std::getenv("AWS_SECRET_ACCESS_KEY");
  if (keyId == nullptr || secret == nullptr) {
    std::fprintf(stderr, "cloud_bench: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set\n");
    return 1;
  }
  TestSupport::TempDir home;
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  for (const char* setting : {"awsMachineServiceAddress", "awsCommandServiceAddress", "awsStorageServiceAddress"})
    ConfigManager::SetStringVariable(setting, argv[2]);
  ConfigManager::SetStringVariable("httpsCaFile", argv[3]);
  UserAuthenticator users;
  UserAuthenticatorProbe(users).SetCloudCredentials(
      {keyId, secret, "2030-01-01T00:00:00Z", "", "arn:aws:iam::12:role/u:u7"},
      {keyId, secret, "2030-01-01T00:00:00Z", "", "arn:aws:iam::12:role/s::P7"});

  const auto start = std::chrono::steady_clock::now();
  if (mode == "describe") {
    const int count = std::atoi(argv[4]);
    EC2Handler machines(&users);
    machines.SetCredentials();
    for (int i = 0; i < count; ++i) {
      if (machines.DescribeInstances().empty()) {
        std::fprintf(stderr, "cloud_bench: call %d listed no machine\n", i);
        return 1;
      }
    }
  } else {
    S3Handler storage(&users);
    storage.SetCredentials();
    DoneCallback done;
    if (mode == "upload")
      storage.AddUploadTask(argv[4], argv[5], nullptr, &done);
    else
      storage.AddDownloadTask(argv[4], argv[5], nullptr, &done);
    if (!RunQueue(storage, done)) {
      std::fprintf(stderr, "cloud_bench: the %s of %s did not complete\n", mode.c_str(), argv[4]);
      return 1;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", ms);
  return 0;
}

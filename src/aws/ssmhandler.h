#pragma once
// PowerShell commands run on the user's cloud machines through the command
// service of the region "us-east-2" (its address the setting
// "awsCommandServiceAddress").
#include <memory>
#include <string>

#include "aws/awshandlerbase.h"

namespace Aws {
namespace SSM {
class SSMClient;
}
}  // namespace Aws

class SSMHandler : public AWSHandlerBase {
 public:
  explicit SSMHandler(UserAuthenticator* authenticator);
  ~SSMHandler() override;

  void SetCredentials();
  // True when the service took the command; its run is not awaited. The
  // working directory goes only when it is not empty.
  bool SendPowerShellCommand(const std::string& instanceID, const std::string& command,
                             const std::string& workingDirectory);

 protected:
  void BuildClient() override;
  void ReleaseClient() override { m_client.reset(); }
  bool HasClient() const override { return m_client != nullptr; }

 private:
  std::shared_ptr<Aws::SSM::SSMClient> m_client;
};

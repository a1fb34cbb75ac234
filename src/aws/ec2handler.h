#pragma once
// The user's cloud machines: listed by the user's tag, started and stopped
// by id, through the machine service of the region "us-east-2" (its
// address the setting "awsMachineServiceAddress").
#include <memory>
#include <string>
#include <vector>

#include "aws/awshandlerbase.h"

namespace Aws {
namespace EC2 {
class EC2Client;
}
}  // namespace Aws

class EC2Handler : public AWSHandlerBase {
 public:
  struct InstanceDetails {
    std::string instanceID;
    std::string instanceState;
  };

  explicit EC2Handler(UserAuthenticator* authenticator);
  ~EC2Handler() override;

  // Loads the instance services' credentials and builds a new client.
  void SetCredentials();
  // The machines tagged with the user id, reservation by reservation;
  // empty on failure.
  std::vector<InstanceDetails> DescribeInstances();
  bool StartInstance(const std::string& instanceID);
  bool StopInstance(const std::string& instanceID);

 protected:
  void BuildClient() override;
  void ReleaseClient() override { m_client.reset(); }
  bool HasClient() const override { return m_client != nullptr; }

 private:
  std::shared_ptr<Aws::EC2::EC2Client> m_client;
};

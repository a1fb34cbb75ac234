/*
 * Lists, starts and stops the user's cloud machines through one client. SetCredentials loads the
 * credentials and builds that client; until then the base's Call turns each request down. The
 * requests are lambdas handed to Call, which may run them a second time after a fresh login.
 */
#include "aws/ec2handler.h"

#include "misc/coretrace.h"
#include "platform/aws/ec2client.h"

EC2Handler::EC2Handler(UserAuthenticator* authenticator) : AWSHandlerBase(authenticator) {
  ShellTrace::Add("EC2Handler");
}

EC2Handler::~EC2Handler() { ShellTrace::Add("~EC2Handler"); }

void EC2Handler::SetCredentials() {
  LoadInstanceCredentials();
  BuildClient();
}

void EC2Handler::BuildClient() {
  m_client = std::make_shared<Aws::EC2::EC2Client>(m_credentials,
                                                   Configuration("us-east-2", "awsMachineServiceAddress"));
}

std::vector<EC2Handler::InstanceDetails> EC2Handler::DescribeInstances() {
  std::vector<InstanceDetails> machines;
  // Holds an error until Call fills it, which happens only on success; the result is read only
  // then.
  Aws::EC2::DescribeInstancesOutcome outcome{Aws::Client::AWSError()};
  // Reads m_userID and m_client when it runs, not when it is made, so a repeat after a new login
  // uses the reloaded user id and the rebuilt client.
  const auto send = [this] {
    Aws::EC2::Model::DescribeInstancesRequest request;
    request.AddFilters(Aws::EC2::Model::Filter().WithName("tag:UserID").AddValues(m_userID));
    return m_client->DescribeInstances(request);
  };
  if (!Call<Aws::EC2::DescribeInstancesOutcome>(send, "EC2 error describing instances: ", &outcome,
                                                std::source_location::current()))
    return machines;
  for (const Aws::EC2::Model::Reservation& reservation : outcome.GetResult().GetReservations()) {
    for (const Aws::EC2::Model::Instance& instance : reservation.GetInstances()) {
      machines.push_back({instance.GetInstanceId(), Aws::EC2::Model::InstanceStateNameMapper::GetNameForInstanceStateName(
                                                        instance.GetState().GetName())});
    }
  }
  return machines;
}

bool EC2Handler::StartInstance(const std::string& instanceID) {
  // The id is captured by reference, which holds because Call is done with the lambda before it
  // returns.
  const auto send = [this, &instanceID] {
    return m_client->StartInstances(Aws::EC2::Model::StartInstancesRequest().AddInstanceIds(instanceID));
  };
  return Call<Aws::EC2::StartInstancesOutcome>(send, "EC2 error starting instance " + instanceID + ": ", nullptr,
                                               std::source_location::current());
}

bool EC2Handler::StopInstance(const std::string& instanceID) {
  const auto send = [this, &instanceID] {
    return m_client->StopInstances(Aws::EC2::Model::StopInstancesRequest().AddInstanceIds(instanceID));
  };
  return Call<Aws::EC2::StopInstancesOutcome>(send, "EC2 error stopping instance " + instanceID + ": ", nullptr,
                                              std::source_location::current());
}

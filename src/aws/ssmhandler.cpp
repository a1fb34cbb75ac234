#include "aws/ssmhandler.h"

#include "misc/coretrace.h"
#include "platform/aws/ssmclient.h"

SSMHandler::SSMHandler(UserAuthenticator* authenticator) : AWSHandlerBase(authenticator) {
  ShellTrace::Add("SSMHandler");
}

SSMHandler::~SSMHandler() { ShellTrace::Add("~SSMHandler"); }

void SSMHandler::SetCredentials() {
  LoadInstanceCredentials();
  BuildClient();
}

void SSMHandler::BuildClient() {
  m_client = std::make_shared<Aws::SSM::SSMClient>(m_credentials, Configuration("us-east-2", "awsCommandServiceAddress"));
}

bool SSMHandler::SendPowerShellCommand(const std::string& instanceID, const std::string& command,
                                       const std::string& workingDirectory) {
  const auto send = [&] {
    Aws::SSM::Model::SendCommandRequest request;
    request.AddInstanceIds(instanceID).WithDocumentName("AWS-RunPowerShellScript").AddParameters("commands", {command});
    if (!workingDirectory.empty()) request.AddParameters("workingDirectory", {workingDirectory});
    return m_client->SendCommand(request);
  };
  return Call<Aws::SSM::SendCommandOutcome>(send, "SSM error running PowerShell command: ", nullptr,
                                            std::source_location::current());
}

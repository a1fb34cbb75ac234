#pragma once
// The command service's client: a document run on machines by id, over the
// service's JSON 1.1 protocol.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "platform/aws/awsclient.h"
#include "platform/aws/awscredentials.h"

namespace Aws {
namespace SSM {
namespace Model {

class SendCommandRequest {
 public:
  SendCommandRequest& AddInstanceIds(std::string id) {
    m_instanceIds.push_back(std::move(id));
    return *this;
  }
  SendCommandRequest& WithDocumentName(std::string name) {
    m_documentName = std::move(name);
    return *this;
  }
  SendCommandRequest& AddParameters(std::string name, std::vector<std::string> values) {
    m_parameters[std::move(name)] = std::move(values);
    return *this;
  }
  const std::vector<std::string>& GetInstanceIds() const { return m_instanceIds; }
  const std::string& GetDocumentName() const { return m_documentName; }
  const std::map<std::string, std::vector<std::string>>& GetParameters() const { return m_parameters; }

 private:
  std::vector<std::string> m_instanceIds;
  std::string m_documentName;
  std::map<std::string, std::vector<std::string>> m_parameters;
};

class SendCommandResult {
 public:
  const std::string& GetCommandId() const { return m_commandId; }
  void SetCommandId(std::string id) { m_commandId = std::move(id); }

 private:
  std::string m_commandId;
};

}  // namespace Model

using SendCommandOutcome = Client::Outcome<Model::SendCommandResult>;

class VOXMIRA_API SSMClient {
 public:
  SSMClient(Auth::AWSCredentials credentials, Client::ClientConfiguration configuration);

  SendCommandOutcome SendCommand(const Model::SendCommandRequest& request) const;

  const std::string& GetEndpoint() const { return m_endpoint; }

 private:
  Auth::AWSCredentials m_credentials;
  Client::ClientConfiguration m_configuration;
  std::string m_endpoint;
  Auth::SigV4Signer m_signer;
  // Kept open between calls; shared by the client's copies.
  std::shared_ptr<Http::Connections> m_connections = std::make_shared<Http::Connections>();
};

}  // namespace SSM
}  // namespace Aws

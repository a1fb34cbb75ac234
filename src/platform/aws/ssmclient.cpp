// The command service over JSON 1.1.
#include "platform/aws/ssmclient.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <exception>
#include <memory>
#include <sstream>

namespace Aws {
namespace SSM {
namespace {

bool ParseJson(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Deep nesting from a hostile answer must not exhaust the stack.
  builder["stackLimit"] = 64;
  std::string errors;
  std::istringstream in(text);
  // jsoncpp throws, rather than fails, past its stack limit.
  try {
    return Json::parseFromStream(builder, in, &value, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

Client::AWSError JsonError(const Http::Reply& reply) {
  if (reply.status == 0)
    return Client::AWSError("NetworkError", "the command service did not answer: " + reply.failure);
  Json::Value body;
  if (!ParseJson(reply.body, body) || !body.isObject()) {
    return Client::AWSError("InvalidResponse",
                            "the command service's answer to a failed request (status " +
                                std::to_string(reply.status) + ") is not a JSON object",
                            static_cast<int>(reply.status));
  }
  // "__type" may carry the shape's namespace before a "#".
  std::string type = body.get("__type", "").isString() ? body.get("__type", "").asString() : "";
  const std::size_t hash = type.rfind('#');
  if (hash != std::string::npos) type = type.substr(hash + 1);
  if (type.empty()) {
    return Client::AWSError("InvalidResponse",
                            "the command service's answer to a failed request (status " +
                                std::to_string(reply.status) + ") names no error type",
                            static_cast<int>(reply.status));
  }
  std::string message;
  for (const char* key : {"message", "Message"}) {
    if (body.isMember(key) && body[key].isString()) {
      message = body[key].asString();
      break;
    }
  }
  return Client::AWSError(type, message, static_cast<int>(reply.status));
}

}  // namespace

SSMClient::SSMClient(Auth::AWSCredentials credentials, Client::ClientConfiguration configuration)
    : m_credentials(std::move(credentials)),
      m_configuration(std::move(configuration)),
      m_endpoint(m_configuration.endpointOverride.empty() ? "https://ssm." + m_configuration.region + ".amazonaws.com"
                                                          : m_configuration.endpointOverride),
      m_signer("ssm", m_configuration.region, false) {}

SendCommandOutcome SSMClient::SendCommand(const Model::SendCommandRequest& request) const {
  Json::Value body(Json::objectValue);
  body["DocumentName"] = request.GetDocumentName();
  Json::Value ids(Json::arrayValue);
  for (const std::string& id : request.GetInstanceIds()) ids.append(id);
  body["InstanceIds"] = ids;
  if (!request.GetParameters().empty()) {
    Json::Value parameters(Json::objectValue);
    for (const auto& [name, values] : request.GetParameters()) {
      Json::Value list(Json::arrayValue);
      for (const std::string& value : values) list.append(value);
      parameters[name] = list;
    }
    body["Parameters"] = parameters;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string text = Json::writeString(writer, body);

  Auth::SigningRequest signing;
  signing.method = "POST";
  signing.path = "/";
  signing.headers = {{"Content-Type", "application/x-amz-json-1.1"}, {"X-Amz-Target", "AmazonSSM.SendCommand"}};
  const Http::Reply reply =
      Http::SendSigned(m_configuration, m_endpoint, m_signer, m_credentials, signing, text, m_connections.get());
  if (reply.status < 200 || reply.status >= 300) return JsonError(reply);
  Json::Value answer;
  if (!ParseJson(reply.body, answer) || !answer.isObject()) {
    return Client::AWSError("InvalidResponse", "the command service's answer is not a JSON object",
                            static_cast<int>(reply.status));
  }
  Model::SendCommandResult result;
  const Json::Value& command = answer["Command"];
  if (command.isObject() && command["CommandId"].isString()) result.SetCommandId(command["CommandId"].asString());
  return result;
}

}  // namespace SSM
}  // namespace Aws

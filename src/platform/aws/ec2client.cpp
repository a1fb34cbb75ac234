// The machine service over its query protocol.
#include "platform/aws/ec2client.h"

#include <pugixml.hpp>

#include "platform/aws/awsxml.h"

namespace Aws {
namespace EC2 {
namespace {

// Lists, starts and stops machines by posting one signed form per call and turning the answer into
// an Outcome. A request becomes a string of numbered form fields, Call sends it over the client's
// connections, and the status is tested before the body is read. Failed answers go through
// QueryError, which other clients can call too, so its texts take the service's name as an
// argument. One state table serves both directions of the name mapper, and the listing reads its
// states through it.
const char* const k_version = "2016-11-15";

struct StateName {
  Model::InstanceStateName state;
  const char* name;
};
// Both mapper functions search this table, so a state added to the enum needs a row here; without
// one it maps to an empty name and its name reads back as NOT_SET.
const StateName k_stateNames[] = {
    {Model::InstanceStateName::pending, "pending"},
    {Model::InstanceStateName::running, "running"},
    {Model::InstanceStateName::shutting_down, "shutting-down"},
    {Model::InstanceStateName::terminated, "terminated"},
    {Model::InstanceStateName::stopping, "stopping"},
    {Model::InstanceStateName::stopped, "stopped"},
};

// Begins with the separator, so a pair can only follow something already in the form; Form
// supplies that unprefixed start.
std::string FormPair(const std::string& name, const std::string& value) {
  return "&" + Auth::UriEncode(name, false) + "=" + Auth::UriEncode(value, false);
}

std::string Form(const char* action) { return std::string("Action=") + action + FormPair("Version", k_version); }

// Numbers the ids from 1 in the order they were added: ids a and b give InstanceId.1=a and
// InstanceId.2=b after the action and version. An empty list adds no field, and the form is still
// sent.
template <typename Request>
std::string IdsForm(const char* action, const Model::InstanceIdsRequest<Request>& request) {
  std::string form = Form(action);
  int index = 1;
  for (const std::string& id : request.GetInstanceIds()) form += FormPair("InstanceId." + std::to_string(index++), id);
  return form;
}

using Xml::Child;
using Xml::Text;

// For status 0 only: the error's response code stays at its default 0, which tells callers that no
// answer came.
Client::AWSError TransportError(const Http::Reply& reply, const char* service) {
  return Client::AWSError("NetworkError", std::string("the ") + service + " service did not answer: " + reply.failure);
}

// The reason continues the sentence "the machine service's answer ...", so it has to start with a
// verb or a phrase such as "to a failed request".
Client::AWSError InvalidResponse(const Http::Reply& reply, const char* service, const std::string& why) {
  return Client::AWSError("InvalidResponse", std::string("the ") + service + " service's answer " + why,
                          static_cast<int>(reply.status));
}

bool Succeeded(const Http::Reply& reply) { return reply.status >= 200 && reply.status < 300; }

}  // namespace

namespace Model {
namespace InstanceStateNameMapper {

std::string GetNameForInstanceStateName(InstanceStateName state) {
  for (const StateName& entry : k_stateNames)
    if (entry.state == state) return entry.name;
  return "";
}

InstanceStateName GetInstanceStateNameForName(const std::string& name) {
  for (const StateName& entry : k_stateNames)
    if (name == entry.name) return entry.state;
  // Also the result for an empty name, which is what a listing yields for a machine without a
  // state element.
  return InstanceStateName::NOT_SET;
}

}  // namespace InstanceStateNameMapper
}  // namespace Model

// Turns an unsuccessful reply into an error in three steps: no answer at all, a body that cannot
// be read as an error, and last the service's own code and message. The status is carried along in
// the latter two.
Client::AWSError QueryError(const Http::Reply& reply, const char* service) {
  if (reply.status == 0) return TransportError(reply, service);
  pugi::xml_document document;
  if (!document.load_buffer(reply.body.data(), reply.body.size())) {
    return InvalidResponse(reply, service,
                           "to a failed request (status " + std::to_string(reply.status) + ") is not XML");
  }
  // The machine service nests its error in Response/Errors/Error, the
  // storage service puts it at the top.
  pugi::xml_node error = Child(document, "Error");
  // A missing level gives an empty node, and looking for a child of that gives another, so the
  // chain needs no checks between its steps.
  if (!error) error = Child(Child(Child(document, "Response"), "Errors"), "Error");
  const std::string code = Text(error, "Code");
  // Covers both a missing Error element and one without a code, since either reads as empty text.
  if (code.empty()) {
    return InvalidResponse(reply, service,
                           "to a failed request (status " + std::to_string(reply.status) + ") names no error code");
  }
  return Client::AWSError(code, Text(error, "Message"), static_cast<int>(reply.status));
}

// The endpoint and the signer read m_configuration, not the parameter, which has been moved from
// by then; this relies on m_configuration being declared before both. An override changes the
// address only: requests are still signed for the configured region.
EC2Client::EC2Client(Auth::AWSCredentials credentials, Client::ClientConfiguration configuration)
    : m_credentials(std::move(credentials)),
      m_configuration(std::move(configuration)),
      m_endpoint(m_configuration.endpointOverride.empty() ? "https://ec2." + m_configuration.region + ".amazonaws.com"
                                                          : m_configuration.endpointOverride),
      m_signer("ec2", m_configuration.region, false) {}

Http::Reply EC2Client::Call(const std::string& form) const {
  Auth::SigningRequest request;
  request.method = "POST";
  request.path = "/";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
  return Http::SendSigned(m_configuration, m_endpoint, m_signer, m_credentials, request, form, m_connections.get());
}

// Filters and their values are each numbered from 1, the values anew for every filter. A first
// filter with values a and b gives Filter.1.Name, Filter.1.Value.1=a and Filter.1.Value.2=b.
DescribeInstancesOutcome EC2Client::DescribeInstances(const Model::DescribeInstancesRequest& request) const {
  std::string form = Form("DescribeInstances");
  int filterIndex = 1;
  for (const Model::Filter& filter : request.GetFilters()) {
    const std::string prefix = "Filter." + std::to_string(filterIndex++);
    form += FormPair(prefix + ".Name", filter.GetName());
    int valueIndex = 1;
    for (const std::string& value : filter.GetValues())
      form += FormPair(prefix + ".Value." + std::to_string(valueIndex++), value);
  }
  const Http::Reply reply = Call(form);
  if (!Succeeded(reply)) return QueryError(reply, "machine");
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(reply.body.data(), reply.body.size());
  if (!parsed) return InvalidResponse(reply, "machine", std::string("is not XML: ") + parsed.description());
  const pugi::xml_node root = Child(document, "DescribeInstancesResponse");
  if (!root) return InvalidResponse(reply, "machine", "is no DescribeInstancesResponse");
  Model::DescribeInstancesResponse response;
  // A missing or empty set has no children, so an answer without machines is a success with no
  // reservations.
  for (pugi::xml_node item : Child(root, "reservationSet").children()) {
    Model::Reservation reservation;
    for (pugi::xml_node machine : Child(item, "instancesSet").children()) {
      Model::Instance instance;
      instance.SetInstanceId(Text(machine, "instanceId"));
      Model::InstanceState state;
      state.SetName(Model::InstanceStateNameMapper::GetInstanceStateNameForName(
          Text(Child(machine, "instanceState"), "name")));
      instance.SetState(state);
      reservation.AddInstances(std::move(instance));
    }
    response.AddReservations(std::move(reservation));
  }
  return response;
}

StartInstancesOutcome EC2Client::StartInstances(const Model::StartInstancesRequest& request) const {
  const Http::Reply reply = Call(IdsForm("StartInstances", request));
  // The 2xx status alone decides success; the body, with the state changes it may list, is not
  // read.
  if (!Succeeded(reply)) return QueryError(reply, "machine");
  return Client::NoResult{};
}

StopInstancesOutcome EC2Client::StopInstances(const Model::StopInstancesRequest& request) const {
  const Http::Reply reply = Call(IdsForm("StopInstances", request));
  if (!Succeeded(reply)) return QueryError(reply, "machine");
  return Client::NoResult{};
}

}  // namespace EC2
}  // namespace Aws

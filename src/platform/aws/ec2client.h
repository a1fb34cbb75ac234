#pragma once
// The machine service's client: the user's machines listed by a tag, and
// started and stopped by id, over the service's query protocol (a form
// body, an XML answer).
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "platform/aws/awsclient.h"
#include "platform/aws/awscredentials.h"

namespace Aws {
namespace EC2 {
namespace Model {

enum class InstanceStateName { NOT_SET, pending, running, shutting_down, terminated, stopping, stopped };

namespace InstanceStateNameMapper {
// The service's name of a state ("shutting-down" for shutting_down); ""
// for NOT_SET.
VOXMIRA_API std::string GetNameForInstanceStateName(InstanceStateName state);
// NOT_SET for a name the service does not use.
VOXMIRA_API InstanceStateName GetInstanceStateNameForName(const std::string& name);
}  // namespace InstanceStateNameMapper

class Filter {
 public:
  Filter& WithName(std::string name) {
    m_name = std::move(name);
    return *this;
  }
  Filter& AddValues(std::string value) {
    m_values.push_back(std::move(value));
    return *this;
  }
  const std::string& GetName() const { return m_name; }
  const std::vector<std::string>& GetValues() const { return m_values; }

 private:
  std::string m_name;
  std::vector<std::string> m_values;
};

class DescribeInstancesRequest {
 public:
  DescribeInstancesRequest& AddFilters(Filter filter) {
    m_filters.push_back(std::move(filter));
    return *this;
  }
  const std::vector<Filter>& GetFilters() const { return m_filters; }

 private:
  std::vector<Filter> m_filters;
};

class InstanceState {
 public:
  InstanceStateName GetName() const { return m_name; }
  void SetName(InstanceStateName name) { m_name = name; }

 private:
  InstanceStateName m_name = InstanceStateName::NOT_SET;
};

class Instance {
 public:
  const std::string& GetInstanceId() const { return m_instanceId; }
  const InstanceState& GetState() const { return m_state; }
  void SetInstanceId(std::string id) { m_instanceId = std::move(id); }
  void SetState(InstanceState state) { m_state = state; }

 private:
  std::string m_instanceId;
  InstanceState m_state;
};

class Reservation {
 public:
  const std::vector<Instance>& GetInstances() const { return m_instances; }
  void AddInstances(Instance instance) { m_instances.push_back(std::move(instance)); }

 private:
  std::vector<Instance> m_instances;
};

class DescribeInstancesResponse {
 public:
  const std::vector<Reservation>& GetReservations() const { return m_reservations; }
  void AddReservations(Reservation reservation) { m_reservations.push_back(std::move(reservation)); }

 private:
  std::vector<Reservation> m_reservations;
};

// Start and stop name their machines by id.
template <typename Request>
class InstanceIdsRequest {
 public:
  Request& AddInstanceIds(std::string id) {
    m_ids.push_back(std::move(id));
    return static_cast<Request&>(*this);
  }
  const std::vector<std::string>& GetInstanceIds() const { return m_ids; }

 private:
  std::vector<std::string> m_ids;
};
class StartInstancesRequest : public InstanceIdsRequest<StartInstancesRequest> {};
class StopInstancesRequest : public InstanceIdsRequest<StopInstancesRequest> {};

}  // namespace Model

using DescribeInstancesOutcome = Client::Outcome<Model::DescribeInstancesResponse>;
using StartInstancesOutcome = Client::Outcome<Client::NoResult>;
using StopInstancesOutcome = Client::Outcome<Client::NoResult>;

class VOXMIRA_API EC2Client {
 public:
  EC2Client(Auth::AWSCredentials credentials, Client::ClientConfiguration configuration);

  // The first page of the machines that match the filters.
  DescribeInstancesOutcome DescribeInstances(const Model::DescribeInstancesRequest& request) const;
  StartInstancesOutcome StartInstances(const Model::StartInstancesRequest& request) const;
  StopInstancesOutcome StopInstances(const Model::StopInstancesRequest& request) const;

  // The address the client calls: the override, or the region's own.
  const std::string& GetEndpoint() const { return m_endpoint; }

 private:
  Http::Reply Call(const std::string& form) const;

  Auth::AWSCredentials m_credentials;
  Client::ClientConfiguration m_configuration;
  std::string m_endpoint;
  Auth::SigV4Signer m_signer;
  // Kept open between calls; shared by the client's copies.
  std::shared_ptr<Http::Connections> m_connections = std::make_shared<Http::Connections>();
};

// The outcome of a query-protocol answer that carries no result: its
// error, read from the XML body, when the status is not 2xx. For the
// storage client too, whose errors have the same elements.
VOXMIRA_API Client::AWSError QueryError(const Http::Reply& reply, const char* service);

}  // namespace EC2
}  // namespace Aws

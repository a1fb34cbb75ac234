// What the VR selector's station mode sends to the class dashboard and the
// concierge service, watched at two loopback HTTPS stand-ins
// (tests/online/scripts/loopback_backend.py): the counts of each report
// against the float32 Python model of the periods
// (scripts/station_model.py), their bodies, and the connected state of the
// reports that only "report to dashboard" sends.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "cloudxr/cloudxrconcierge.h"
#include "core/core.h"
#include "online/webservice.h"
#include "support/cloudxrconciergeprobe.h"
#include "support/loginbackend.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vrselectorstationmodel.h"
#include "vrselectortest.h"

namespace {

using namespace VRSelectorTesting;
using TestSupport::LoginBackend;

// The step Run passes to Update comes from the station model's header, so a change made there also
// changes the updates here.
constexpr float k_dt = k_stationDt;


struct Services {
  TestSupport::TempDir folder;
  LoginBackend site{true};
  LoginBackend concierge{true};
  Services() {
    const std::filesystem::path authorities = folder.Path() / "authorities.pem";
    TestSupport::WriteFileBytes(authorities, TestSupport::ReadFileBytes(site.CertificateFile()) +
                                                 TestSupport::ReadFileBytes(concierge.CertificateFile()));
    WebUtils::ConnectionSettings settings(5, 20);
    settings.m_caFile = authorities.string();
    WebUtils::Service::GetInstance().Init(3, settings);
  }
};

// Built on the first call and then shared by the tests of this process, so rules and recorded
// requests outlive a test and SetUp has to reset them.
Services& TheServices() {
  static Services services;
  return services;
}

std::vector<Json::Value> WithPathPrefix(const std::vector<Json::Value>& requests, const std::string& prefix) {
  std::vector<Json::Value> found;
  // rfind with position 0 can match only at the start: "/pullCommands/x" passes for
  // "/pullCommands/", "/a/pullCommands/" does not.
  for (const Json::Value& request : requests)
    if (request["path"].asString().rfind(prefix, 0) == 0) found.push_back(request);
  return found;
}

std::string Paths(const std::vector<Json::Value>& requests) {
  std::string text;
  for (const Json::Value& request : requests) text += request["path"].asString() + "\n";
  return text;
}

class VRSelectorDashboardTest : public VRSelectorTest {
 protected:
  void SetUp() override {
    VRSelectorTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so this one has to stop by
    // itself before it uses m_core.
    if (HasFatalFailure()) return;
    Services& services = TheServices();
    ASSERT_TRUE(services.site.Started()) << "the cloud site did not start";
    ASSERT_TRUE(services.concierge.Started()) << "the concierge service did not start";
    m_settings.SetString("dashboardAddress", services.site.Origin());
    m_settings.SetString("conciergeAddress", services.concierge.Origin());
    m_settings.SetInt("dashboardCommandWaitSeconds", 120);
    // Pulls get an empty JSON array, so no command comes back to disturb the counted run.
    services.site.SetRules({{"/pullCommands/", 200, "application/json", "[]"}});
    services.concierge.SetRules({});
    // Without this, requests of an earlier test would be added to this one's counts.
    services.site.ClearRequests();
    services.concierge.ClearRequests();
    ASSERT_NE(m_core->GetCloudXRConcierge(), nullptr);
    // Reports without a station identifier go out only for a joined class.
    CloudXRConciergeProbe::SetJoinedClass(*m_core->GetCloudXRConcierge(), "class-9");
    Use(Runtime::Working, Runtime::Missing);
  }
  void TearDown() override {
    Selector().SetAutoBindSteamVR(false);
    Selector().SetReportToDashboard(false);
    Settle();
    VRSelectorTest::TearDown();
  }
  // The timers advance by a fixed step per update, not by the wall clock, so the counts don't
  // depend on the machine's speed.
  void Run(int updates) {
    for (int i = 0; i < updates; ++i) Selector().Update(VF::ScreenBufferSizes{}, glm::vec2(1.0f), k_dt);
  }
  // Polls for up to 60 s, then asks once more so that an end right at the deadline still counts. A
  // failure here leaves only Settle; the caller goes on.
  void Settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && !WebUtils::Service::GetInstance().Finished())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WebUtils::Service::GetInstance().Finished()) << "the web service did not end its requests";
  }
  LoginBackend& Site() { return TheServices().site; }
  LoginBackend& ConciergeService() { return TheServices().concierge; }
};

TEST_F(VRSelectorDashboardTest, AutoBindReportsFollowTheModel) {
  const int updates = 750;
  const Json::Value model = StationModel(true, false, false, updates);
  // jsoncpp reads a missing count in a null value as 0, so a model that failed to run has to be
  // caught before its numbers are compared.
  ASSERT_TRUE(model.isObject());
  Selector().SetAutoBindSteamVR(true);
  Run(updates);
  Settle();
  const std::vector<Json::Value> service = ConciergeService().Requests();
  EXPECT_EQ(WithPathPrefix(service, "/serverApp/acceptMacAddress").size(), model["stops"].asUInt()) << Paths(service);
  const std::vector<Json::Value> statuses = WithPathPrefix(service, "/serverApp/acceptServerStatus/");
  ASSERT_EQ(statuses.size(), model["server"].asUInt()) << Paths(service);
  // No head set: status 1.
  for (const Json::Value& status : statuses) EXPECT_EQ(status["path"].asString(), "/serverApp/acceptServerStatus/Ready/");
  const std::vector<Json::Value> requests = Site().Requests();
  const std::vector<Json::Value> reports = WithPathPrefix(requests, "/cacheNarrationStatus/");
  EXPECT_EQ(reports.size(), model["presentations"].asUInt()) << Paths(requests);
  for (const Json::Value& report : reports) {
    const Json::Value body = TestSupport::ParseJsonText(LoginBackend::Body(report));
    EXPECT_EQ(body["vxgStatus"].asString(), "Ready");
    // No administrator signed in: the joined class's code.
    EXPECT_EQ(body["classCode"].asString(), "class-9");
    EXPECT_EQ(body["projectOpen"].asString(), "");
  }
  EXPECT_EQ(WithPathPrefix(requests, "/pullCommands/").size(), model["pulls"].asUInt()) << Paths(requests);
}

TEST_F(VRSelectorDashboardTest, NoPullBeforeTheFirstServerTick) {
  // 349 is written out here, not taken from the model: a shorter server period or a larger step
  // can bring the first tick inside this run.
  Selector().SetAutoBindSteamVR(true);
  Run(349);
  Settle();
  EXPECT_TRUE(WithPathPrefix(Site().Requests(), "/pullCommands/").empty()) << Paths(Site().Requests());
  EXPECT_TRUE(ConciergeService().Requests().empty()) << Paths(ConciergeService().Requests());
}

TEST_F(VRSelectorDashboardTest, ReportOnlyIsConnectedOnlyInAHeadset) {
  // One run through the states: the timers carry over, so each block's
  // counts are the model's difference between its end and its start.
  const int updates = 100;
  Selector().SetReportToDashboard(true);
  EXPECT_TRUE(m_core->GetCloudXRConcierge()->GetReportToDashboard());
  for (int state : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(state);
    // For state 2 the model runs 200 and then 300 updates, and the difference is what updates 201
    // to 300 send.
    const Json::Value before = StationModel(false, false, true, state * updates);
    const Json::Value after = StationModel(false, false, true, (state + 1) * updates);
    ASSERT_TRUE(before.isObject() && after.isObject());
    Selector().SetState(state);
    // The previous block has already settled, so none of its requests can arrive after this.
    Site().ClearRequests();
    Run(updates);
    Settle();
    const std::vector<Json::Value> requests = Site().Requests();
    const std::vector<Json::Value> reports = WithPathPrefix(requests, "/cacheNarrationStatus/");
    ASSERT_EQ(reports.size(), after["presentations"].asUInt() - before["presentations"].asUInt()) << Paths(requests);
    // An expected difference of 0 would pass the count check above, and reports[0] needs an
    // element.
    ASSERT_FALSE(reports.empty());
    const Json::Value body = TestSupport::ParseJsonText(LoginBackend::Body(reports[0]));
    EXPECT_EQ(body["vxgStatus"].asString(), state == 2 || state == 3 ? "Connected" : "Ready");
    EXPECT_EQ(WithPathPrefix(requests, "/pullCommands/").size(), after["pulls"].asUInt() - before["pulls"].asUInt());
  }
  Selector().SetState(0);
  // The concierge's requests are not cleared between the blocks, so this covers all five states at
  // once.
  EXPECT_TRUE(ConciergeService().Requests().empty()) << Paths(ConciergeService().Requests());
}

}  // namespace

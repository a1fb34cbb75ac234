// The web service, concierge and login as the menus use them before the
// network services exist: requests are built, refused while they run,
// recorded as they were queued, and ended by whoever plays the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cloudxr/cloudxrconcierge.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

using WebUtils::Service;
using WebUtils::UrlRequest;
using WebUtils::UrlRequestPtr;

// Every test starts from an empty record: the service is process-wide.
class WebServiceTest : public ::testing::Test {
 protected:
  // Clearing on both sides keeps the tests independent: here against requests left by code that
  // ran outside this fixture, in TearDown so that nothing recorded here is seen by a later test.
  void SetUp() override { Service::GetInstance().ClearRecordedRequests(); }
  void TearDown() override { Service::GetInstance().ClearRecordedRequests(); }
};

// Several tests compare the record and the warnings with the literal address, header lines and
// body set here, so a change to one of these values has to be carried into their expectations. The
// request comes back idle: the caller queues it.
UrlRequestPtr SurveyLikeRequest() {
  UrlRequestPtr request = UrlRequest::Create();
  request->SetMethod(2);
  request->SetUrl("https://example.invalid/recordSurveyResponse/");
  request->SetHeaders("vxg-client-secret", "123");
  request->SetHeaders("Content-Type", "application/json");
  request->SetData("{\"a\":1}\n");
  return request;
}

TEST_F(WebServiceTest, ANewRequestIsEmptyWithTheDefaultMethodAndNotRunning) {
  const UrlRequestPtr request = UrlRequest::Create();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->GetUrl(), "");
  // 1 is the value later tests must move away from to show that a change, or a refused change,
  // really did what it claims.
  EXPECT_EQ(request->GetMethod(), 1);
  EXPECT_TRUE(request->GetHeaders().empty());
  EXPECT_EQ(request->GetData(), "");
  EXPECT_FALSE(request->IsRunning());
  // Each Create is a request of its own.
  EXPECT_NE(UrlRequest::Create(), request);
}

// Each call adds one finished line, so the name and the value are not kept apart. The odd rows
// show that neither part is inspected: an empty name gives ": only value", and a colon inside a
// value stays as it is.
TEST_F(WebServiceTest, HeadersAreAppendedAsNameColonValueInTheOrderSet) {
  const UrlRequestPtr request = UrlRequest::Create();
  struct Header {
    const char* name;
    const char* value;
    const char* line;
  };
  const Header headers[] = {
      {"vxg-client-secret", "123", "vxg-client-secret: 123"},
      {"Content-Type", "application/json", "Content-Type: application/json"},
      // Repeated names are separate lines, not replacements.
      {"Content-Type", "text/plain", "Content-Type: text/plain"},
      {"X-Empty", "", "X-Empty: "},
      {"", "only value", ": only value"},
      {"X-Colon", "a: b", "X-Colon: a: b"},
  };
  std::vector<std::string> expected;
  for (const Header& header : headers) {
    request->SetHeaders(header.name, header.value);
    expected.push_back(header.line);
    // The whole list is compared after every step, so a line that is reordered, merged or replaced
    // shows up at the header that caused it and not just at the end.
    EXPECT_EQ(request->GetHeaders(), expected);
  }
}

TEST_F(WebServiceTest, TheMethodTakesTheFourCodesAndRefusesOthersWithAWarning) {
  const UrlRequestPtr request = UrlRequest::Create();
  TestSupport::LogCapture log;
  // The order starts away from the default 1 and comes back to it last, so that each of the four
  // calls changes the value and none passes by doing nothing.
  for (const int method : {2, 3, 4, 1}) {
    request->SetMethod(method);
    EXPECT_EQ(request->GetMethod(), method);
  }
  EXPECT_EQ(log.Text(), "");
  // The refused codes are tried from 3 and not from the default: a setter that fell back to 1 on a
  // bad code would otherwise go unnoticed.
  request->SetMethod(3);
  for (const int method : {0, 5, -1, 1000}) {
    SCOPED_TRACE(method);
    // Cleared for each code, so the count of one below belongs to this call alone.
    log.Clear();
    request->SetMethod(method);
    EXPECT_EQ(request->GetMethod(), 3);
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("method " + std::to_string(method) + " is not")) << log.Text();
  }
}

// Follows one request through its whole life: queued, recorded, ended, changed. The record has to
// hold copies of the values, as the request may be reused with another address afterwards.
TEST_F(WebServiceTest, QueuingRecordsTheRequestAsItWasThen) {
  const UrlRequestPtr request = SurveyLikeRequest();
  // The empty file handle and the null listener are what toFile and hasListener report as false
  // below.
  Service::GetInstance().AddRequest(request, VF::FileHandle(), nullptr);
  EXPECT_TRUE(request->IsRunning());

  const std::vector<Service::RecordedRequest> recorded = Service::GetInstance().GetRecordedRequests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, 2);
  EXPECT_EQ(recorded[0].url, "https://example.invalid/recordSurveyResponse/");
  EXPECT_EQ(recorded[0].headers,
            (std::vector<std::string>{"vxg-client-secret: 123", "Content-Type: application/json"}));
  EXPECT_EQ(recorded[0].data, "{\"a\":1}\n");
  EXPECT_FALSE(recorded[0].toFile);
  EXPECT_FALSE(recorded[0].hasListener);
  // The entry refers to its request weakly, so it has to be locked, and the result is null once
  // the last owner has let go of the request.
  EXPECT_EQ(recorded[0].request.lock(), request);
  EXPECT_EQ(Service::GetInstance().GetDroppedRequestCount(), 0u);

  // Ending a request nobody listens to is quiet; it can be changed again,
  // and what was recorded stays as it was sent.
  TestSupport::LogCapture log;
  EXPECT_TRUE(Service::GetInstance().FinishRequest(request));
  EXPECT_FALSE(request->IsRunning());
  request->SetUrl("https://example.invalid/other");
  EXPECT_EQ(request->GetUrl(), "https://example.invalid/other");
  EXPECT_EQ(Service::GetInstance().GetRecordedRequests()[0].url, "https://example.invalid/recordSurveyResponse/");
  EXPECT_EQ(log.Text(), "");
}

// Each setter is tried twice on the same request, first while it runs and then after it has ended,
// so the refusal is shown to depend on the running state and not on the arguments.
TEST_F(WebServiceTest, EverySetterIsRefusedWithOneWarningWhileTheRequestRuns) {
  struct Setter {
    const char* name;
    std::function<void(UrlRequest&)> call;
  };
  const Setter setters[] = {
      {"SetMethod", [](UrlRequest& request) { request.SetMethod(3); }},
      {"SetUrl", [](UrlRequest& request) { request.SetUrl("https://example.invalid/changed"); }},
      {"SetData", [](UrlRequest& request) { request.SetData("changed"); }},
      {"SetHeaders", [](UrlRequest& request) { request.SetHeaders("X-Late", "1"); }},
  };
  for (const Setter& setter : setters) {
    SCOPED_TRACE(setter.name);
    // A new request for each setter, so a change that took effect in one round cannot hide or fake
    // one in the next.
    const UrlRequestPtr request = SurveyLikeRequest();
    Service::GetInstance().AddRequest(request, VF::FileHandle(), nullptr);
    // The four values are copied before the refused call, as the comparison needs what the request
    // held and not what it holds afterwards.
    const int method = request->GetMethod();
    const std::string url = request->GetUrl();
    const std::string data = request->GetData();
    const std::vector<std::string> headers = request->GetHeaders();

    TestSupport::LogCapture log;
    setter.call(*request);
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(std::string(setter.name) + " is refused")) << log.Text();
    EXPECT_TRUE(log.Has("\"https://example.invalid/recordSurveyResponse/\" is running")) << log.Text();
    EXPECT_EQ(request->GetMethod(), method);
    EXPECT_EQ(request->GetUrl(), url);
    EXPECT_EQ(request->GetData(), data);
    EXPECT_EQ(request->GetHeaders(), headers);

    // Once ended, the same call takes effect without a word.
    ASSERT_TRUE(Service::GetInstance().FinishRequest(request));
    log.Clear();
    setter.call(*request);
    EXPECT_EQ(log.Text(), "");
    // One differing value is enough, as each setter touches one of them. This works because every
    // argument in the table differs from what SurveyLikeRequest sets, for example method 3 against
    // 2.
    const bool changed = request->GetMethod() != method || request->GetUrl() != url ||
                         request->GetData() != data || request->GetHeaders() != headers;
    EXPECT_TRUE(changed);
  }
}

// The second FinishRequest returns false because the first one ended the run. A request that was
// never queued and a null pointer are refused in the same way, so a worker can use the return
// value to tell whether it ended something.
TEST_F(WebServiceTest, TheListenerIsToldOnceWhenTheRequestEnds) {
  const UrlRequestPtr request = SurveyLikeRequest();
  std::vector<UrlRequestPtr> told;
  // The lambda holds told by reference, so the vector has to outlive the run. The listener gets
  // the very request that was queued, not a copy.
  Service::GetInstance().AddRequest(request, VF::FileHandle(),
                                    [&told](const UrlRequestPtr& ended) { told.push_back(ended); });
  EXPECT_TRUE(Service::GetInstance().GetRecordedRequests().back().hasListener);
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(Service::GetInstance().FinishRequest(request));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], request);
  // Not running any more: a second end is refused and tells nobody.
  EXPECT_FALSE(Service::GetInstance().FinishRequest(request));
  EXPECT_EQ(told.size(), 1u);
  EXPECT_FALSE(Service::GetInstance().FinishRequest(UrlRequest::Create()));
  EXPECT_FALSE(Service::GetInstance().FinishRequest(nullptr));
}

TEST_F(WebServiceTest, AListenerMayChangeAndQueueItsRequestAgain) {
  const UrlRequestPtr request = SurveyLikeRequest();
  int rounds = 0;
  // The listener queues itself again through a reference to its own variable, so that variable
  // must live until the last round has ended. It works only if the request has stopped running
  // before the listener is called: otherwise SetUrl and AddRequest would both be refused.
  WebUtils::RequestListener again = [&](const UrlRequestPtr& ended) {
    if (++rounds < 3) {
      ended->SetUrl("https://example.invalid/round" + std::to_string(rounds));
      Service::GetInstance().AddRequest(ended, VF::FileHandle(), again);
    }
  };
  Service::GetInstance().AddRequest(request, VF::FileHandle(), again);
  // The first end makes rounds 1 and queues round1, the second makes it 2 and queues round2, the
  // third makes it 3 and queues nothing. The fourth call then finds an idle request, returns false
  // and ends the loop.
  while (Service::GetInstance().FinishRequest(request)) {
  }
  EXPECT_EQ(rounds, 3);
  const std::vector<Service::RecordedRequest> recorded = Service::GetInstance().GetRecordedRequests();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[1].url, "https://example.invalid/round1");
  EXPECT_EQ(recorded[2].url, "https://example.invalid/round2");
}

// The service has to share the stream while the request runs, since the caller may drop its own
// handle, and has to let go of it when the request ends.
TEST_F(WebServiceTest, AnOutputFileIsNotedAndReleasedWhenTheRequestEnds) {
  TestSupport::TempDir folder;
  const std::string path = (folder / "reply.json").string();
  VF::FileHandle output(new VF::NativeFile(path, VF::IFile::FILE_WRITE), path);
  ASSERT_TRUE(output.Valid());
  const UrlRequestPtr request = SurveyLikeRequest();
  Service::GetInstance().AddRequest(request, output, nullptr);
  EXPECT_TRUE(Service::GetInstance().GetRecordedRequests().back().toFile);
  // Checked as more than one owner and not as an exact number, which leaves open how many
  // references a running request takes.
  EXPECT_GT(output.GetFile().use_count(), 1);
  ASSERT_TRUE(Service::GetInstance().FinishRequest(request));
  // An ended request keeps no file open behind its caller's back.
  EXPECT_EQ(output.GetFile().use_count(), 1);
}

// A refused call must leave three things alone: the running state, the record and the listener of
// the first queuing.
TEST_F(WebServiceTest, ARunningOrNullRequestIsNotQueuedAgain) {
  const UrlRequestPtr request = SurveyLikeRequest();
  int told = 0;
  Service::GetInstance().AddRequest(request, VF::FileHandle(), [&told](const UrlRequestPtr&) { ++told; });
  TestSupport::LogCapture log;
  Service::GetInstance().AddRequest(request, VF::FileHandle(), nullptr);
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("is already running")) << log.Text();
  log.Clear();
  Service::GetInstance().AddRequest(nullptr, VF::FileHandle(), nullptr);
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  // Still one entry: neither the second queuing nor the null request was written to the record.
  EXPECT_EQ(Service::GetInstance().GetRecordedRequests().size(), 1u);
  // The refused second queuing did not take the first listener's place.
  ASSERT_TRUE(Service::GetInstance().FinishRequest(request));
  EXPECT_EQ(told, 1);
}

TEST_F(WebServiceTest, TheRecordKeepsTheNewestRequestsAndCountsTheDropped) {
  // The dropping is exercised only while this number is larger than k_recordLimit, so raising the
  // limit past it would leave that path untested.
  constexpr int k_requests = 5000;
  for (int i = 0; i < k_requests; ++i) {
    const UrlRequestPtr request = UrlRequest::Create();
    request->SetUrl("https://example.invalid/" + std::to_string(i));
    Service::GetInstance().AddRequest(request, VF::FileHandle(), nullptr);
    // Each request is ended before its pointer goes out of scope, which is what allows the weak
    // references below to have expired.
    Service::GetInstance().FinishRequest(request);
  }
  const std::vector<Service::RecordedRequest> recorded = Service::GetInstance().GetRecordedRequests();
  EXPECT_LE(recorded.size(), Service::k_recordLimit);
  // Anything from half the limit up to the limit is accepted, so the record may discard its oldest
  // entries in blocks instead of one by one.
  EXPECT_GE(recorded.size(), Service::k_recordLimit / 2);
  EXPECT_EQ(Service::GetInstance().GetDroppedRequestCount() + recorded.size(), static_cast<std::uint64_t>(k_requests));
  // The number of the oldest entry still kept. If 1000 of the 5000 remained, it would be 4000, and
  // the entries would have to run from 4000 to 4999 without a gap.
  const int first = k_requests - static_cast<int>(recorded.size());
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    ASSERT_EQ(recorded[i].url, "https://example.invalid/" + std::to_string(first + static_cast<int>(i)));
    // The record does not keep the ended requests alive.
    EXPECT_TRUE(recorded[i].request.expired());
  }
  Service::GetInstance().ClearRecordedRequests();
  EXPECT_TRUE(Service::GetInstance().GetRecordedRequests().empty());
  EXPECT_EQ(Service::GetInstance().GetDroppedRequestCount(), 0u);
}

// A worker thread ends requests while the caller keeps changing and
// queuing them: each setter either lands while the request is idle or is
// refused, and the record holds what the request was when it was queued.
TEST_F(WebServiceTest, RequestsEndedOnAnotherThreadStayConsistent) {
  // One request is shared by both threads on purpose. It starts idle, so the address and body of
  // the first round always land and the record never holds an empty body that std::stoi would
  // throw on.
  const UrlRequestPtr request = UrlRequest::Create();
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop.load()) Service::GetInstance().FinishRequest(request);
  });
  // The captured text is not examined: how many setters and queuings are refused depends on how
  // the two threads happen to interleave.
  TestSupport::LogCapture log;
  for (int i = 0; i < 2000; ++i) {
    request->SetUrl("https://example.invalid/" + std::to_string(i));
    request->SetData(std::to_string(i));
    Service::GetInstance().AddRequest(request, VF::FileHandle(), nullptr);
  }
  // The flag has to be set before the join, as the worker loops until it sees it.
  stop.store(true);
  worker.join();
  for (const Service::RecordedRequest& recorded : Service::GetInstance().GetRecordedRequests()) {
    // The URL is set before the body: once the URL lands the request is
    // idle until it is queued again, so the body lands too. A body newer
    // than the URL is possible (the URL was refused, then the request
    // ended), an older one never.
    const int url = std::stoi(recorded.url.substr(recorded.url.rfind('/') + 1));
    ASSERT_LE(url, std::stoi(recorded.data));
  }
}

TEST(CloudXRConcierge, TheDashboardAddressIsAnHttpsBaseWithoutATrailingSlash) {
  const std::string address = CloudXRConcierge::GetDashboardAddress();
  const std::string scheme = "https://";
  // Fatal, because the searches below start behind the scheme and mean something only if a host
  // follows it.
  ASSERT_GT(address.size(), scheme.size());
  EXPECT_EQ(address.compare(0, scheme.size(), scheme), 0) << address;
  EXPECT_NE(address.back(), '/') << address;
  // A host only: callers append "/" and the endpoint.
  EXPECT_EQ(address.find('/', scheme.size()), std::string::npos) << address;
  // A blank, a query or a fragment in the base would end up in front of the endpoint that callers
  // append.
  EXPECT_EQ(address.find_first_of(" ?#", scheme.size()), std::string::npos) << address;
}

// The flag and the code have to change together: joining sets both, joining another class replaces
// the code without leaving first, and leaving clears both.
TEST(CloudXRConcierge, TheClassCodeIsEmptyUnlessAClassIsJoined) {
  CloudXRConcierge concierge(nullptr);
  EXPECT_FALSE(concierge.GetHasJoinedClass());
  EXPECT_EQ(concierge.GetHardwareClassCode(), "");
  concierge.SetJoinedClass("HW-4711");
  EXPECT_TRUE(concierge.GetHasJoinedClass());
  EXPECT_EQ(concierge.GetHardwareClassCode(), "HW-4711");
  concierge.SetJoinedClass("HW-0815");
  EXPECT_EQ(concierge.GetHardwareClassCode(), "HW-0815");
  concierge.LeaveClass();
  EXPECT_FALSE(concierge.GetHasJoinedClass());
  EXPECT_EQ(concierge.GetHardwareClassCode(), "");
}

TEST(UserAuthenticator, TheAdminIdIsEmptyUntilSet) {
  UserAuthenticator authenticator;
  EXPECT_EQ(authenticator.GetAdminID(), "");
  authenticator.SetAdminID("admin-42");
  EXPECT_EQ(authenticator.GetAdminID(), "admin-42");
  // An empty id is accepted and reads just like one that was never set, so the empty string is the
  // only sign of a missing id.
  authenticator.SetAdminID("");
  EXPECT_EQ(authenticator.GetAdminID(), "");
}

}  // namespace

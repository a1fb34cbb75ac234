// The HTTP client against a loopback server of Python's http.server, which
// tells what really went over the wire: method, path and query, headers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/watchdog.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

using Clock = std::chrono::steady_clock;
using WebUtils::ConnectionSettings;
using WebUtils::Service;
using WebUtils::UrlConnection;
using WebUtils::UrlRequest;
using WebUtils::UrlRequestPtr;
using WebUtils::UrlResponse;
using WebUtils::UrlResponsePtr;

// The server script as a child of this test; it ends when its standard
// input closes (here, or when the test process dies) or after its lifetime.
class LoopbackServer {
 public:
  // Given up to 5 s to end by itself once its input closes.
  LoopbackServer()
      : m_server({VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/loopback_http.py", "120"},
                 TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL}) {}

  int Port() const { return m_server.Port(); }
  std::string Url(const std::string& path) const { return m_server.Address() + path; }

 private:
  TestSupport::PortServer m_server;
};

// Collects the responses that finished callbacks receive.
class Finishes {
 public:
  std::function<void(UrlResponsePtr)> Callback() {
    return [this](UrlResponsePtr response) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responses.push_back(std::move(response));
      }
      m_changed.notify_all();
    };
  }
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_responses.size() >= count; });
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_responses.size();
  }
  UrlResponsePtr At(std::size_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_responses.at(index);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<UrlResponsePtr> m_responses;
};

// Runs one request on `connection` on this thread.
UrlResponsePtr RunOn(UrlConnection& connection, const UrlRequestPtr& request, const VF::FileHandle& body = {}) {
  UrlResponsePtr response = std::make_shared<UrlResponse>(body);
  if (connection.AttachRequest(request, response)) connection.RunRequest();
  return response;
}

UrlRequestPtr Request(int method, const std::string& url) {
  UrlRequestPtr request = UrlRequest::Create();
  request->SetMethod(method);
  request->SetUrl(url);
  return request;
}

bool WaitUntilRunning(const UrlRequestPtr& request) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until) {
    if (request->GetState() == UrlRequest::RUNNING) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool WaitUntilFinished(const Service& service) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until) {
    if (service.Finished()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A port on the loopback interface that nothing listens on.
int ClosedPort() {
  const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
  close(socketFd);
  return ntohs(address.sin_port);
}

std::string Pattern(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((7 * i + 3) & 255);
  return bytes;
}

// The header lines the server saw, as "Name: value".
std::vector<std::string> SeenHeaders(const Json::Value& echo) {
  std::vector<std::string> lines;
  for (const Json::Value& pair : echo["headers"]) lines.push_back(pair[0].asString() + ": " + pair[1].asString());
  return lines;
}

std::size_t CountOf(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// What the process writes on its standard error while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    m_file = std::tmpfile();
    m_saved = dup(STDERR_FILENO);
    dup2(fileno(m_file), STDERR_FILENO);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(m_file);
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), m_file)) > 0) text.append(buffer, count);
    return text;
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    m_saved = -1;
  }
  std::FILE* m_file = nullptr;
  int m_saved = -1;
};

class WebServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(m_server.Port(), 0) << "the loopback server did not start"; }

  TestSupport::Watchdog m_watchdog{std::chrono::seconds(120), "a web service test"};
  LoopbackServer m_server;
};

TEST_F(WebServiceTest, GetDataBecomesTheQueryAndTheAgentAndHeadersGoOverTheWire) {
  // The process-wide service, set up as the application sets it up.
  Finishes finishes;
  Service::GetInstance().Init(3, ConnectionSettings());
  const UrlRequestPtr request = UrlRequest::Create();
  request->SetMethod(UrlRequest::GET);
  request->SetUrl(m_server.Url("/echo"));
  request->AddData("a", "1");
  EXPECT_EQ(request->GetData(), "a=1");
  request->AddData("b", "2");
  EXPECT_EQ(request->GetData(), "a=1&b=2");
  request->SetHeaders("X-Test", "one");
  request->SetHeaders("Content-Type", "application/json");
  request->SetFinishedCallback(finishes.Callback());
  const UrlResponsePtr response = Service::GetInstance().AddRequest(request);
  ASSERT_TRUE(finishes.WaitFor(1));
  EXPECT_EQ(finishes.At(0), response);
  ASSERT_TRUE(response->IsSucceeded());
  EXPECT_EQ(response->GetStatusCode(), 200);
  EXPECT_EQ(request->GetState(), UrlRequest::FINISHED);

  const Json::Value echo = response->GetJson();
  EXPECT_EQ(echo["requestLine"].asString(), "GET /echo?a=1&b=2 HTTP/1.1");
  const std::vector<std::string> seen = SeenHeaders(echo);
  EXPECT_EQ(CountOf(seen, "X-Test: one"), 1u);
  EXPECT_EQ(CountOf(seen, "Content-Type: application/json"), 1u);
  EXPECT_EQ(CountOf(seen, "User-Agent: "), 1u);
  EXPECT_EQ(CountOf(seen, "User-Agent: Voxmira"), 1u);
  // The run's agent line is not added to the caller's request.
  EXPECT_EQ(request->GetHeaders(), (std::vector<std::string>{"X-Test: one", "Content-Type: application/json"}));
  // Finished once the callback has returned (which may be just after it
  // told us).
  EXPECT_TRUE(WaitUntilFinished(Service::GetInstance()));
}

// One connection runs every method in turn, so what one request set on the
// reused handle must not reach the next.
TEST_F(WebServiceTest, EachMethodSendsWhatItShouldOnOneReusedConnection) {
  struct Case {
    int method;
    const char* url;
    const char* data;
    const char* requestLine;
    const char* body;
  };
  const Case cases[] = {
      {UrlRequest::POST, "/echo", "x=1&y=2", "POST /echo HTTP/1.1", "x=1&y=2"},
      {UrlRequest::DELETE, "/echo", "", "DELETE /echo HTTP/1.1", ""},
      {UrlRequest::NONE, "/echo", "a=1", "GET /echo HTTP/1.1", ""},
      {UrlRequest::PATCH, "/echo", "{\"k\":1}", "PATCH /echo HTTP/1.1", "{\"k\":1}"},
      {UrlRequest::GET, "/echo?z=0", "a=1", "GET /echo?z=0&a=1 HTTP/1.1", ""},
      {UrlRequest::POST, "/echo", "", "POST /echo HTTP/1.1", ""},
      {UrlRequest::GET, "/echo", "", "GET /echo HTTP/1.1", ""},
      // No method after a POST: libcurl's default, not the last body again.
      {UrlRequest::POST, "/echo", "p=1", "POST /echo HTTP/1.1", "p=1"},
      {UrlRequest::NONE, "/echo", "", "GET /echo HTTP/1.1", ""},
  };
  UrlConnection connection{ConnectionSettings()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestLine);
    const UrlRequestPtr request = Request(c.method, m_server.Url(c.url));
    request->SetData(c.data);
    const UrlResponsePtr response = RunOn(connection, request);
    ASSERT_TRUE(response->IsSucceeded()) << response->GetStatusCode();
    const Json::Value echo = response->GetJson();
    EXPECT_EQ(echo["requestLine"].asString(), c.requestLine);
    EXPECT_EQ(echo["body"].asString(), c.body);
    const std::vector<std::string> seen = SeenHeaders(echo);
    const bool sendsBody = c.method == UrlRequest::POST || c.method == UrlRequest::PATCH;
    EXPECT_EQ(CountOf(seen, "Content-Length: " + std::to_string(std::string(c.body).size())), sendsBody ? 1u : 0u);
    EXPECT_EQ(CountOf(seen, "Content-Length"), sendsBody ? 1u : 0u);
    EXPECT_EQ(CountOf(seen, "User-Agent: Voxmira"), 1u);
    EXPECT_EQ(connection.GetState(), UrlConnection::IDLE);
  }
}

TEST_F(WebServiceTest, AnEndedRequestRunsAgainOnlyAfterItsAddressIsSetAgain) {
  UrlConnection connection{ConnectionSettings()};
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/echo"));
  ASSERT_TRUE(RunOn(connection, request)->IsSucceeded());

  TestSupport::LogCapture log;
  const UrlResponsePtr refused = RunOn(connection, request);
  EXPECT_TRUE(refused->IsFailed());
  EXPECT_EQ(refused->GetStatusCode(), 0);
  EXPECT_TRUE(log.Has("W: Request is not initialized properly\n")) << log.Text();
  EXPECT_TRUE(log.Has("W: failed to run request\n")) << log.Text();
  EXPECT_EQ(request->GetState(), UrlRequest::ERROR);

  request->SetUrl(m_server.Url("/echo"));
  EXPECT_EQ(request->GetState(), UrlRequest::READY);
  const UrlResponsePtr again = RunOn(connection, request);
  ASSERT_TRUE(again->IsSucceeded());
  // A second run still sends one agent line.
  EXPECT_EQ(CountOf(SeenHeaders(again->GetJson()), "User-Agent: "), 1u);
}

TEST_F(WebServiceTest, A404FailsKeepsStatusHeadersAndBodyLogsTheRepliesLinesAndStillCallsBack) {
  Finishes finishes;
  Service service;
  service.Init(1, ConnectionSettings());
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/missing"));
  request->SetFinishedCallback(finishes.Callback());
  TestSupport::LogCapture log;
  const UrlResponsePtr response = service.AddRequest(request);
  ASSERT_TRUE(finishes.WaitFor(1));
  EXPECT_TRUE(response->IsFailed());
  EXPECT_FALSE(response->IsSucceeded());
  EXPECT_EQ(response->GetStatusCode(), 404);
  EXPECT_EQ(response->GetHeader("X-Reason").value_or(""), "missing");
  EXPECT_EQ(response->GetDataAsString(), "nothing here");
  EXPECT_EQ(request->GetState(), UrlRequest::ERROR);
  const std::string text = log.Text();
  const std::size_t warning = text.find("W: Server returned error: [404]\nFile:");
  ASSERT_NE(warning, std::string::npos) << text;
  EXPECT_NE(text.find("I: HTTP/1.1 404 Not Found\n", warning), std::string::npos) << text;
  EXPECT_NE(text.find("I: X-Reason: missing\n", warning), std::string::npos) << text;
  EXPECT_NE(text.find("I: Content-Length: 12\n", warning), std::string::npos) << text;
}

TEST_F(WebServiceTest, GetJsonParsesOnlyJsonContentTypes) {
  UrlConnection connection{ConnectionSettings()};
  {
    const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/json")));
    ASSERT_TRUE(response->IsSucceeded());
    EXPECT_EQ(response->GetHeader("Content-Type").value_or(""), "application/json; charset=utf-8");
    const Json::Value json = response->GetJson();
    EXPECT_EQ(json["answer"].asInt(), 42);
    EXPECT_EQ(json["list"].size(), 2u);
  }
  {
    const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/vndjson")));
    EXPECT_EQ(response->GetJson()["data"]["id"].asString(), "7");
  }
  // A JSON-looking body of another type, a body that does not parse, and a
  // reply without a JSON type all read as null.
  for (const char* path : {"/html", "/badjson", "/missing", "/final"}) {
    SCOPED_TRACE(path);
    const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url(path)));
    EXPECT_NE(response->GetStatusCode(), 0);
    EXPECT_FALSE(response->GetDataAsString().empty());
    EXPECT_TRUE(response->GetJson().isNull()) << response->GetJson().toStyledString();
  }
}

TEST_F(WebServiceTest, OfTwoHeadersWithOneNameTheLaterIsKept) {
  UrlConnection connection{ConnectionSettings()};
  const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/twice")));
  ASSERT_TRUE(response->IsSucceeded());
  EXPECT_EQ(response->GetHeader("X-Twice").value_or(""), "second");
  // Names are exact.
  EXPECT_FALSE(response->GetHeader("x-twice").has_value());
  EXPECT_FALSE(response->GetHeader("X-Twice:").has_value());
}

TEST_F(WebServiceTest, ARedirectKeepsOnlyTheFinalRepliesHeaders) {
  {
    UrlConnection connection{ConnectionSettings()};
    const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/redirect")));
    ASSERT_TRUE(response->IsSucceeded());
    EXPECT_EQ(response->GetStatusCode(), 200);
    EXPECT_EQ(response->GetDataAsString(), "final");
    EXPECT_EQ(response->GetHeader("X-Final").value_or(""), "yes");
    EXPECT_FALSE(response->GetHeader("X-Hop").has_value());
    EXPECT_FALSE(response->GetHeader("Location").has_value());
  }
  {
    // Not following: the redirect itself is the reply, and below 400.
    UrlConnection connection{ConnectionSettings(5, 20, true, true, 1, false)};
    const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/redirect")));
    EXPECT_TRUE(response->IsSucceeded());
    EXPECT_EQ(response->GetStatusCode(), 302);
    EXPECT_EQ(response->GetHeader("X-Hop").value_or(""), "first");
    EXPECT_EQ(response->GetHeader("Location").value_or(""), "/final");
  }
  {
    // A loop ends instead of running for ever.
    UrlConnection connection{ConnectionSettings()};
    TestSupport::LogCapture log;
    const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/loop")));
    EXPECT_TRUE(response->IsFailed());
    EXPECT_EQ(connection.GetLastError(), UrlConnection::TOO_MANY_REDIRECTS);
    EXPECT_TRUE(log.Has("W: Request ended with error : [47] ")) << log.Text();
  }
}

TEST_F(WebServiceTest, ASilentServerIsCancelledAfterTheInactivityLimitUnlessTheLimitIsZero) {
  struct Case {
    const char* name;
    std::uint32_t connectionTimeout;
    int requestTimeout;
    int silenceMs;
    bool cancelled;
  };
  const Case cases[] = {
      {"the request's limit", 20, 1, 4000, true},
      {"the connection's limit", 1, -1, 4000, true},
      {"no limit", 1, 0, 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrlConnection connection{ConnectionSettings(5, c.connectionTimeout)};
    const UrlRequestPtr request =
        Request(UrlRequest::GET, m_server.Url("/silent?ms=" + std::to_string(c.silenceMs)));
    request->SetTimeout(c.requestTimeout);
    TestSupport::LogCapture log;
    const Clock::time_point start = Clock::now();
    const UrlResponsePtr response = RunOn(connection, request);
    const double seconds = SecondsSince(start);
    if (c.cancelled) {
      EXPECT_TRUE(response->IsFailed());
      EXPECT_EQ(response->GetStatusCode(), 0);
      EXPECT_EQ(connection.GetLastError(), UrlConnection::CONNECTION_CANCELLED);
      EXPECT_EQ(connection.GetState(), UrlConnection::ERROR);
      EXPECT_GE(seconds, 1.0);
      EXPECT_LT(seconds, 3.5);
      EXPECT_TRUE(log.Has("W: Nothing arrived for more than 1000 ms: the transfer was stopped\n")) << log.Text();
      EXPECT_TRUE(log.Has("W: Request ended with error : [42] ")) << log.Text();
    } else {
      EXPECT_TRUE(response->IsSucceeded());
      EXPECT_EQ(response->GetDataAsString(), "late");
      EXPECT_GE(seconds, 1.9);
      EXPECT_EQ(connection.GetLastError(), UrlConnection::SUCCESS);
    }
  }
}

TEST_F(WebServiceTest, TheBodyLimitStopsAReplyThatWouldPassIt) {
  constexpr std::size_t k_size = 100000;
  struct Case {
    std::uint64_t limit;
    bool passes;
  };
  const Case cases[] = {{0, true}, {k_size, true}, {k_size - 1, false}, {k_size / 2, false}, {1, false}};
  UrlConnection connection{ConnectionSettings()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/large?bytes=" + std::to_string(k_size)));
    request->SetBodyLimit(c.limit);
    TestSupport::LogCapture log;
    const UrlResponsePtr response = RunOn(connection, request);
    if (c.passes) {
      ASSERT_TRUE(response->IsSucceeded());
      EXPECT_TRUE(response->GetDataAsString() == Pattern(k_size));
      EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    } else {
      EXPECT_TRUE(response->IsFailed());
      EXPECT_EQ(connection.GetLastError(), UrlConnection::CONNECTION_CANCELLED);
      const std::string body = response->GetDataAsString();
      EXPECT_LE(body.size(), c.limit);
      EXPECT_TRUE(body == Pattern(body.size()));
      EXPECT_TRUE(log.Has("W: The reply's body passed the limit of " + std::to_string(c.limit) +
                          " bytes: the transfer was stopped\n"))
          << log.Text();
    }
  }
}

TEST_F(WebServiceTest, ABodyGoesToTheCallersFileWhenOneIsGiven) {
  constexpr std::size_t k_size = 3 * 1024 * 1024 + 17;
  TestSupport::TempDir folder;
  const std::string path = (folder / "reply.bin").string();
  Finishes finishes;
  Service service;
  service.Init(1, ConnectionSettings());
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/large?bytes=" + std::to_string(k_size)));
  request->SetFinishedCallback(finishes.Callback());
  UrlResponsePtr response;
  {
    VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_WRITE), path);
    ASSERT_TRUE(file.Valid());
    response = service.AddRequest(request, file);
  }
  ASSERT_TRUE(finishes.WaitFor(1));
  ASSERT_TRUE(response->IsSucceeded());
  // Bodies in a file are not read back through the response.
  EXPECT_EQ(response->GetDataAsString(), "");
  // The worker flushed the file before the callback.
  EXPECT_TRUE(TestSupport::ReadFileBytes(path) == Pattern(k_size));
}

TEST_F(WebServiceTest, ARefusedConnectionFailsAsCouldNotConnectAndStillCallsBack) {
  const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/echo";
  {
    UrlConnection connection{ConnectionSettings()};
    TestSupport::LogCapture log;
    const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, url));
    EXPECT_TRUE(response->IsFailed());
    EXPECT_EQ(response->GetStatusCode(), 0);
    EXPECT_EQ(connection.GetLastError(), UrlConnection::COULDNT_CONNECT);
    EXPECT_EQ(connection.GetState(), UrlConnection::ERROR);
    EXPECT_TRUE(log.Has("W: Request ended with error : [7] ")) << log.Text();
  }
  Finishes finishes;
  Service service;
  service.Init(1, ConnectionSettings());
  const UrlRequestPtr request = Request(UrlRequest::POST, url);
  request->SetFinishedCallback(finishes.Callback());
  const UrlResponsePtr response = service.AddRequest(request);
  ASSERT_TRUE(finishes.WaitFor(1));
  EXPECT_TRUE(response->IsFailed());
  EXPECT_EQ(response->GetStatusCode(), 0);
}

TEST_F(WebServiceTest, EverySetterOfARunningRequestWarnsAndChangesNothing) {
  struct Setter {
    const char* name;
    std::function<void(UrlRequest&)> call;
    bool namesUrl;
    const char* message;
  };
  const Setter setters[] = {
      {"SetUrl", [](UrlRequest& r) { r.SetUrl("http://127.0.0.1:1/other"); }, false,
       "Cannot modify url of a running request"},
      {"SetMethod", [](UrlRequest& r) { r.SetMethod(UrlRequest::POST); }, true,
       "Cannot modify method of a running request"},
      {"SetData", [](UrlRequest& r) { r.SetData("changed"); }, true, "Cannot modify data of a running request"},
      {"AddData", [](UrlRequest& r) { r.AddData("c", "3"); }, true, "Cannot modify data of a running request"},
      {"ClearData", [](UrlRequest& r) { r.ClearData(); }, true, "Cannot modify data of a running request"},
      {"SetHeaders", [](UrlRequest& r) { r.SetHeaders("X-Late", "1"); }, true,
       "Cannot modify headers of a running request"},
      {"ClearHeaders", [](UrlRequest& r) { r.ClearHeaders(); }, true, "Cannot modify headers of a running request"},
  };
  Finishes finishes;
  Service service;
  service.Init(1, ConnectionSettings());
  const std::string url = m_server.Url("/silent?ms=1500");
  const UrlRequestPtr request = Request(UrlRequest::GET, url);
  request->AddData("a", "1");
  request->SetHeaders("X-Kept", "1");
  request->SetFinishedCallback(finishes.Callback());
  service.AddRequest(request);
  ASSERT_TRUE(WaitUntilRunning(request));
  for (const Setter& setter : setters) {
    SCOPED_TRACE(setter.name);
    TestSupport::LogCapture log;
    setter.call(*request);
    const std::string expected =
        std::string("W: ") + setter.message + (setter.namesUrl ? " [" + url + "]" : std::string()) + "\nFile:";
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(expected)) << log.Text();
    EXPECT_EQ(request->GetUrl(), url);
    EXPECT_EQ(request->GetMethod(), UrlRequest::GET);
    EXPECT_EQ(request->GetData(), "a=1");
    EXPECT_EQ(request->GetHeaders(), std::vector<std::string>{"X-Kept: 1"});
  }
  EXPECT_FALSE(service.Finished());
  ASSERT_TRUE(finishes.WaitFor(1));
  EXPECT_TRUE(finishes.At(0)->IsSucceeded());
  // The run ended: the address may change again and makes it READY.
  TestSupport::LogCapture log;
  request->SetUrl(m_server.Url("/json"));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(request->GetState(), UrlRequest::READY);
  EXPECT_EQ(request->GetUrl(), m_server.Url("/json"));
}

TEST_F(WebServiceTest, ACancelledQueuedRequestNeverRunsNorCallsBack) {
  Finishes first;
  Finishes second;
  Service service;
  service.Init(1, ConnectionSettings());
  const UrlRequestPtr running = Request(UrlRequest::GET, m_server.Url("/silent?ms=1000"));
  running->SetFinishedCallback(first.Callback());
  const UrlRequestPtr queued = Request(UrlRequest::GET, m_server.Url("/json"));
  queued->SetFinishedCallback(second.Callback());
  service.AddRequest(running);
  const UrlResponsePtr queuedResponse = service.AddRequest(queued);
  EXPECT_FALSE(service.Finished());
  ASSERT_TRUE(WaitUntilRunning(running));
  EXPECT_EQ(queued->GetState(), UrlRequest::READY);
  EXPECT_FALSE(service.Finished());
  service.Cancel(queued);
  EXPECT_FALSE(service.Finished());
  ASSERT_TRUE(first.WaitFor(1));
  EXPECT_TRUE(first.At(0)->IsSucceeded());
  EXPECT_TRUE(WaitUntilFinished(service));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(second.Count(), 0u);
  EXPECT_TRUE(queuedResponse->IsFailed());
  EXPECT_EQ(queuedResponse->GetStatusCode(), 0);
}

TEST_F(WebServiceTest, ACancelledRunningRequestEndsFailedAndCallsBack) {
  Finishes finishes;
  Service service;
  service.Init(1, ConnectionSettings());
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/silent?ms=8000"));
  request->SetTimeout(0);
  request->SetFinishedCallback(finishes.Callback());
  const UrlResponsePtr response = service.AddRequest(request);
  ASSERT_TRUE(WaitUntilRunning(request));
  const Clock::time_point start = Clock::now();
  service.Cancel(request);
  ASSERT_TRUE(finishes.WaitFor(1, std::chrono::seconds(4)));
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_TRUE(response->IsFailed());
  EXPECT_EQ(response->GetStatusCode(), 0);
}

TEST_F(WebServiceTest, RequestsQueuedBeforeInitWaitForIt) {
  Finishes finishes;
  Service service;
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/json"));
  request->SetFinishedCallback(finishes.Callback());
  const UrlResponsePtr response = service.AddRequest(request);
  EXPECT_FALSE(finishes.WaitFor(1, std::chrono::milliseconds(300)));
  EXPECT_FALSE(service.Finished());
  EXPECT_FALSE(response->IsSucceeded());
  EXPECT_FALSE(response->IsFailed());
  service.Init(2, ConnectionSettings());
  ASSERT_TRUE(finishes.WaitFor(1));
  EXPECT_EQ(response->GetJson()["answer"].asInt(), 42);
}

TEST_F(WebServiceTest, ConnectionsRunTheirTransfersInParallel) {
  Finishes finishes;
  Service service;
  service.Init(3, ConnectionSettings());
  std::vector<UrlResponsePtr> responses;
  std::vector<int> order;
  std::mutex orderMutex;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/silent"));
    request->AddData("ms", "1000");
    request->AddData("i", std::to_string(i));
    request->SetFinishedCallback(finishes.Callback());
    responses.push_back(service.AddRequest(request));
  }
  ASSERT_TRUE(finishes.WaitFor(3));
  // One after another would take at least 3 s.
  EXPECT_LT(SecondsSince(start), 2.5);
  for (const UrlResponsePtr& response : responses) EXPECT_TRUE(response->IsSucceeded());
  // Each callback got its own request's response.
  for (int i = 0; i < 3; ++i) {
    bool found = false;
    for (int j = 0; j < 3; ++j) found = found || finishes.At(j) == responses[i];
    EXPECT_TRUE(found) << i;
  }
}

TEST_F(WebServiceTest, DestroyingTheServiceCancelsWhatRunsAndDropsWhatWaits) {
  Finishes running;
  Finishes waiting;
  const UrlRequestPtr slow = Request(UrlRequest::GET, m_server.Url("/silent?ms=10000"));
  slow->SetTimeout(0);
  slow->SetFinishedCallback(running.Callback());
  const UrlRequestPtr queued = Request(UrlRequest::GET, m_server.Url("/json"));
  queued->SetFinishedCallback(waiting.Callback());
  UrlResponsePtr queuedResponse;
  Clock::time_point start;
  {
    Service service;
    service.Init(1, ConnectionSettings());
    service.AddRequest(slow);
    queuedResponse = service.AddRequest(queued);
    ASSERT_TRUE(WaitUntilRunning(slow));
    start = Clock::now();
  }
  EXPECT_LT(SecondsSince(start), 4.0);
  EXPECT_EQ(running.Count(), 1u);
  EXPECT_TRUE(running.At(0)->IsFailed());
  EXPECT_EQ(waiting.Count(), 0u);
  EXPECT_TRUE(queuedResponse->IsFailed());
}

TEST_F(WebServiceTest, ACallbackThatThrowsDoesNotEndTheWorker) {
  Finishes finishes;
  Service service;
  service.Init(1, ConnectionSettings());
  const UrlRequestPtr throwing = Request(UrlRequest::GET, m_server.Url("/json"));
  throwing->SetFinishedCallback([](UrlResponsePtr response) {
    // What a caller does with a reply of an unexpected shape.
    (void)response->GetJson()["list"].asString();
  });
  TestSupport::LogCapture log;
  service.AddRequest(throwing);
  const UrlRequestPtr next = Request(UrlRequest::GET, m_server.Url("/json"));
  next->SetFinishedCallback(finishes.Callback());
  service.AddRequest(next);
  ASSERT_TRUE(finishes.WaitFor(1));
  EXPECT_TRUE(log.Has("W: The finished callback of a web request failed: ")) << log.Text();
}

// Requests carry client secrets and tokens in their headers: neither the
// engine's log nor standard error may show them, on any path.
TEST_F(WebServiceTest, NoHeaderValueOfOursReachesTheLogOrStandardError) {
  const std::string secret = "S3cr3t-vxg-417";
  const std::string token = "T0k3n-auth-9931";
  TestSupport::LogCapture log;
  StderrCapture errors;
  {
    Finishes finishes;
    Service service;
    service.Init(2, ConnectionSettings());
    const std::vector<std::string> urls = {m_server.Url("/echo"), m_server.Url("/missing"),
                                           "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x",
                                           m_server.Url("/silent?ms=800")};
    std::vector<UrlRequestPtr> requests;
    std::vector<UrlResponsePtr> responses;
    for (const std::string& url : urls) {
      const UrlRequestPtr request = Request(UrlRequest::POST, url);
      request->SetHeaders("vxg-client-secret", secret);
      request->SetHeaders("token-authorization", token);
      request->SetData("{}");
      request->SetFinishedCallback(finishes.Callback());
      requests.push_back(request);
      responses.push_back(service.AddRequest(request));
    }
    ASSERT_TRUE(WaitUntilRunning(requests.back()));
    requests.back()->SetHeaders("token-authorization", token);
    requests.back()->ClearHeaders();
    ASSERT_TRUE(finishes.WaitFor(urls.size()));
    // The server did receive them.
    EXPECT_NE(responses[0]->GetDataAsString().find(secret), std::string::npos);
  }
  const std::string stderrText = errors.Text();
  const std::string logText = log.Text();
  EXPECT_TRUE(log.Has("Server returned error: [404]")) << logText;
  EXPECT_TRUE(log.Has("Cannot modify headers of a running request")) << logText;
  for (const std::string& value : {secret, token}) {
    EXPECT_EQ(logText.find(value), std::string::npos) << logText;
    EXPECT_EQ(stderrText.find(value), std::string::npos) << stderrText;
  }
}

// Python's percent-encoding is the oracle: quote_from_bytes with nothing
// extra kept is RFC 3986's unreserved set; with "$-_.+!*'()," kept it is
// UrlEncode's, except that Python always keeps "~".
TEST(UrlEncoding, MatchesPythonsPercentEncodingOnEveryByte) {
  std::vector<std::string> inputs = {"x y/z", "\xC3\xA9", "&", "=", "+", "~", "a b&c=d+e~f", "$-_.+!*'(),", "?#[]@"};
  std::string everyByte;
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  inputs.push_back(everyByte);
  inputs.push_back(std::string("nul\0inside", 10));
  for (std::uint64_t seed = 1; seed <= 50; ++seed) inputs.push_back(TestSupport::PseudoRandomBytes(40, seed));

  TestSupport::TempDir folder;
  std::string manifest;
  for (const std::string& input : inputs) manifest += TestSupport::LowerHex(input) + "\n";
  TestSupport::WriteFileBytes(folder / "inputs.txt", manifest);
  const std::string program =
      "import sys, urllib.parse\n"
      "for line in open(sys.argv[1]):\n"
      "    data = bytes.fromhex(line.strip())\n"
      "    plain = urllib.parse.quote_from_bytes(data, safe=\"$-_.+!*'(),\").replace('~', '%7E')\n"
      "    print(plain, urllib.parse.quote_from_bytes(data, safe=''))\n";
  TestSupport::WriteFileBytes(folder / "oracle.py", program);
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote((folder / "oracle.py").string()) + " " +
                                        TestSupport::ShellQuote((folder / "inputs.txt").string()),
                                    &output),
            0);
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(output);
  ASSERT_EQ(lines.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(TestSupport::LowerHex(inputs[i]));
    const std::size_t blank = lines[i].find(' ');
    ASSERT_NE(blank, std::string::npos);
    std::string encoded = "untouched";
    EXPECT_TRUE(WebUtils::UrlEncode(inputs[i], encoded));
    EXPECT_EQ(encoded, lines[i].substr(0, blank));
    EXPECT_EQ(WebUtils::UrlEncodeComponent(inputs[i]), lines[i].substr(blank + 1));
  }
  // The cases named in the interface, spelled out.
  std::string encoded;
  WebUtils::UrlEncode("x y/z", encoded);
  EXPECT_EQ(encoded, "x%20y%2Fz");
  WebUtils::UrlEncode("\xC3\xA9", encoded);
  EXPECT_EQ(encoded, "%C3%A9");
  WebUtils::UrlEncode("", encoded);
  EXPECT_EQ(encoded, "");
  EXPECT_EQ(WebUtils::UrlEncodeComponent("&"), "%26");
  EXPECT_EQ(WebUtils::UrlEncodeComponent("="), "%3D");
  EXPECT_EQ(WebUtils::UrlEncodeComponent("+"), "%2B");
  EXPECT_EQ(WebUtils::UrlEncodeComponent("~"), "~");
}

TEST(UrlRequestSetters, DataPairsHeadersAndMethodsAsTheCallerBuildsThem) {
  const UrlRequestPtr request = UrlRequest::Create();
  EXPECT_EQ(request->GetUrl(), "");
  EXPECT_EQ(request->GetMethod(), UrlRequest::NONE);
  EXPECT_EQ(request->GetState(), UrlRequest::READY);
  EXPECT_EQ(request->GetTimeout(), -1);
  EXPECT_EQ(request->GetBodyLimit(), 0u);
  // Pairs go in unescaped.
  request->AddData("q", "a b&c");
  request->AddData("", "");
  EXPECT_EQ(request->GetData(), "q=a b&c&=");
  request->ClearData();
  request->AddData("k", "v");
  EXPECT_EQ(request->GetData(), "k=v");
  request->SetHeaders("A", "1");
  request->SetHeaders("A", "2");
  EXPECT_EQ(request->GetHeaders(), (std::vector<std::string>{"A: 1", "A: 2"}));
  request->ClearHeaders();
  EXPECT_TRUE(request->GetHeaders().empty());

  TestSupport::LogCapture log;
  request->SetMethod(UrlRequest::PATCH);
  for (const int method : {-1, 5, 100}) request->SetMethod(method);
  EXPECT_EQ(request->GetMethod(), UrlRequest::PATCH);
  EXPECT_EQ(log.Count("W: Unknown request method "), 3u) << log.Text();
}

}  // namespace

// The HTTP client against a loopback server of Python's http.server and ssl
// (scripts/loopback_http.py), which tells what really went over the wire:
// method, path and query, headers in order, and when a client went away
// before a body's end; over HTTPS with a certificate that openssl makes at
// test time. Each test is bounded to 60 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/stdoutcapture.h"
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

namespace fs = std::filesystem;

// Builds the command line in one place: interpreter, script, fixed arguments, the record file
// inside `folder`, then the caller's options. The file name has to match the one that Records
// opens.
std::vector<std::string> ServerWords(const fs::path& folder, const std::vector<std::string>& options) {
  std::vector<std::string> words = {VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/loopback_http.py", "120",
                                    "--record", (folder / "record.jsonl").string()};
  words.insert(words.end(), options.begin(), options.end());
  return words;
}

// The server script as a child of this test; it ends when its standard
// input closes (here, or when the test process dies) or after its lifetime.
// It records every request it receives in a folder of its own.
class LoopbackServer {
 public:
  // Given up to 5 s to end by itself once its input closes. `options` as
  // the script takes them ("--tls", a folder, ...).
  explicit LoopbackServer(const std::vector<std::string>& options = {})
      : m_server(ServerWords(m_folder.Path(), options),
                 TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL}) {}

  // The tests take a port that is not above 0 as a server that did not start, and check it before
  // they build addresses from it.
  int Port() const { return m_server.Port(); }
  std::string Url(const std::string& path) const { return m_server.Address() + path; }
  std::string Origin() const { return m_server.Address(); }

  // What the server recorded so far: requests and events, one JSON value
  // each.
  std::vector<Json::Value> Records() const {
    // The whole file is read and parsed again on each call, so the result is a snapshot that may
    // already be behind the server. A file that does not exist yet counts as nothing recorded.
    std::vector<Json::Value> records;
    const fs::path file = m_folder.Path() / "record.jsonl";
    if (!fs::exists(file)) return records;
    for (const std::string& line : TestSupport::NonEmptyLines(TestSupport::ReadFileBytes(file))) {
      Json::Value value;
      std::istringstream in(line);
      Json::CharReaderBuilder builder;
      std::string errors;
      // A line that does not parse is skipped and not reported, so a line the server has only half
      // written does no harm: the next call reads it complete.
      if (Json::parseFromStream(builder, in, &value, &errors)) records.push_back(value);
    }
    return records;
  }
  // The recorded requests whose path starts with `prefix`.
  std::size_t RequestsTo(const std::string& prefix) const {
    // Events have no "method" member and are passed over. The path is compared from its start, so
    // "/echo" also counts "/echo?a=1" and "/echo/login/x".
    std::size_t count = 0;
    for (const Json::Value& record : Records()) {
      if (record.isMember("method") && record["path"].asString().rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }
  // Waits (bounded) for a recorded event of that name.
  std::optional<Json::Value> WaitForEvent(const std::string& name) const {
    // Reads the record again every 20 ms for at most 20 s, well inside the watchdog's 60 s, and
    // returns nothing when the event does not come. Records of requests have no "event" member,
    // which reads as an empty string and matches no name.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      for (const Json::Value& record : Records()) {
        if (record["event"].asString() == name) return record;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  const fs::path& Folder() const { return m_folder.Path(); }

 private:
  // The order of these two members matters. The folder has to exist before the server is started
  // with a path inside it, and on destruction the server goes first, so it no longer writes when
  // the folder is removed.
  TestSupport::TempDir m_folder;
  TestSupport::PortServer m_server;
};

// Collects the responses that finished callbacks receive.
class Finishes {
 public:
  // The returned function holds a plain pointer to this object. Tests therefore declare their
  // Finishes before the Service, so that the service and its workers are gone before the collector
  // is.
  std::function<void(UrlResponsePtr)> Callback() {
    return [this](UrlResponsePtr response) {
      // Told under the lock: a waiter that wakes may end the test and take
      // this object with it, which a notification still running after the
      // unlock would touch.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_responses.push_back(std::move(response));
      m_changed.notify_all();
    };
  }
  // Returns false when the limit passes. More responses than asked for also satisfy it, so a test
  // that must rule out a second callback checks Count as well.
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_responses.size() >= count; });
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_responses.size();
  }
  // Throws when that response has not arrived, so callers wait for it first. The shared pointer is
  // copied under the lock and stays valid while others are added.
  UrlResponsePtr At(std::size_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_responses.at(index);
  }

 private:
  // Guards m_responses, which workers append to while the test thread waits and reads.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<UrlResponsePtr> m_responses;
};

// Runs one request on `connection` on this thread.
UrlResponsePtr RunOn(UrlConnection& connection, const UrlRequestPtr& request, const VF::FileHandle& body = {}) {
  // With the default empty handle the body is collected in memory. When the connection refuses the
  // request, nothing runs and the response comes back as AttachRequest left it.
  UrlResponsePtr response = std::make_shared<UrlResponse>(body);
  if (connection.AttachRequest(request, response)) connection.RunRequest();
  return response;
}

// The request has no data, headers or callback yet. It comes back unqueued, so the caller may go
// on setting it up.
UrlRequestPtr Request(int method, const std::string& url) {
  UrlRequestPtr request = UrlRequest::Create();
  request->SetMethod(method);
  request->SetUrl(url);
  return request;
}

// Polls every 5 ms, so a run shorter than that can be missed and would cost the full 10 s before
// false is returned. It is meant for requests the server holds back, such as those to /silent.
bool WaitUntilRunning(const UrlRequestPtr& request) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until) {
    if (request->GetState() == UrlRequest::RUNNING) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Needed in addition to waiting for a callback: the service counts a request as finished only
// after its callback has returned, so Finished may still be false for a moment when the test wakes
// up.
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
  // Binding to port 0 lets the system choose a free port. The socket never listens and is closed
  // at once, so a connection to that port is refused.
  const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // Reads back the port the system chose, as bind does not write it into the address it was given.
  getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
  close(socketFd);
  return ntohs(address.sin_port);
}

std::string Pattern(std::size_t count) {
  std::string bytes(count, '\0');
  // The values run 3, 10, 17 and so on, and repeat after 256 bytes because 7 is odd. A lost,
  // doubled or swapped piece therefore shows unless it shifts the rest by a multiple of 256, and a
  // shorter pattern is always the beginning of a longer one, which lets tests check cut-off
  // bodies.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((7 * i + 3) & 255);
  return bytes;
}

// The header lines the server saw, as "Name: value".
std::vector<std::string> SeenHeaders(const Json::Value& echo) {
  // The server reports its headers as an array of name and value pairs and not as an object, which
  // keeps their order and shows repeated names.
  std::vector<std::string> lines;
  for (const Json::Value& pair : echo["headers"]) lines.push_back(pair[0].asString() + ": " + pair[1].asString());
  return lines;
}

// Compares beginnings only: "Content-Length: 1" also matches "Content-Length: 12". Where that
// matters, the tests count the bare name as well.
std::size_t CountOf(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// What the process writes on its standard error while it lives.
class StderrCapture {
 public:
  // Redirects the descriptor and not a C++ stream, so text written by C libraries in this process
  // is caught too. The flush comes first: text buffered earlier would otherwise land in the
  // capture.
  StderrCapture() {
    std::fflush(stderr);
    m_file = std::tmpfile();
    m_saved = dup(STDERR_FILENO);
    dup2(fileno(m_file), STDERR_FILENO);
  }
  ~StderrCapture() { Restore(); }
  // Ends the capture before reading, so what is written to standard error after the first call is
  // no longer collected.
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
    // Makes a second call harmless, since both Text and the destructor come here.
    if (m_saved < 0) return;
    // Buffered text has to go out while the descriptor still points at the temporary file, or it
    // would appear on the real standard error and be missing from the capture.
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    m_saved = -1;
  }
  std::FILE* m_file = nullptr;
  // The duplicate of the original standard error, or -1 when nothing is redirected.
  int m_saved = -1;
};

class WebServiceTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a server that did not start
  // gives one clear message instead of a series of failed connections.
  void SetUp() override { ASSERT_GT(m_server.Port(), 0) << "the loopback server did not start"; }

  // Declared before the server, so it is running when the server starts and is destroyed after it:
  // a server that hangs on its way up or down is bounded too.
  TestSupport::Watchdog m_watchdog{std::chrono::seconds(60), "a web service test"};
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
  // AddData joins pairs with "&" as they come. Whether they travel as a query or as a body is
  // decided by the method when the request runs, here GET.
  EXPECT_EQ(request->GetData(), "a=1");
  request->AddData("b", "2");
  EXPECT_EQ(request->GetData(), "a=1&b=2");
  request->AddHeader("X-Test", "one");
  request->AddHeader("Content-Type", "application/json");
  request->SetFinishedCallback(finishes.Callback());
  const UrlResponsePtr response = Service::GetInstance().AddRequest(request);
  ASSERT_TRUE(finishes.WaitFor(1));
  // AddRequest hands out the response before it is filled, and the callback gets the same object,
  // so a caller may keep either one.
  EXPECT_EQ(finishes.At(0), response);
  ASSERT_TRUE(response->IsSucceeded());
  EXPECT_EQ(response->GetStatusCode(), 200);
  EXPECT_EQ(request->GetState(), UrlRequest::FINISHED);

  const Json::Value echo = response->GetJson();
  // The whole request line is compared, which also shows that the data was put behind a "?" and
  // was not escaped or reordered.
  EXPECT_EQ(echo["requestLine"].asString(), "GET /echo?a=1&b=2 HTTP/1.1");
  const std::vector<std::string> seen = SeenHeaders(echo);
  EXPECT_EQ(CountOf(seen, "X-Test: one"), 1u);
  EXPECT_EQ(CountOf(seen, "Content-Type: application/json"), 1u);
  EXPECT_EQ(CountOf(seen, "User-Agent: "), 1u);
  // Together with the count before it, this shows a single agent line that is the client's own, so
  // libcurl added none beside it.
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
  // `data` is what the caller sets and `body` what the server must receive. They differ where the
  // data becomes part of the address or is not sent at all.
  struct Case {
    int method;
    const char* url;
    const char* data;
    const char* requestLine;
    const char* body;
  };
  // The order of the rows is part of the test: each method follows one whose settings could leak
  // into it. Data on a GET joins an existing query with "&", so "/echo?z=0" and "a=1" give
  // "/echo?z=0&a=1". Data on a request without a method is dropped, and that request goes out as a
  // plain GET.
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
    // A body of "x=1&y=2" must be announced as 7 bytes, and a POST or PATCH without data as 0
    // bytes instead of leaving the line out. The second count rules out another length line with a
    // different number.
    EXPECT_EQ(CountOf(seen, "Content-Length: " + std::to_string(std::string(c.body).size())), sendsBody ? 1u : 0u);
    EXPECT_EQ(CountOf(seen, "Content-Length"), sendsBody ? 1u : 0u);
    EXPECT_EQ(CountOf(seen, "User-Agent: Voxmira"), 1u);
    // The connection has to be back at IDLE after each run, as the next row attaches its request
    // to the same one.
    EXPECT_EQ(connection.GetState(), UrlConnection::IDLE);
  }
}

// A request that has ended is not READY, and only SetUrl makes it so again. This keeps a caller
// from repeating a request by accident.
TEST_F(WebServiceTest, AnEndedRequestRunsAgainOnlyAfterItsAddressIsSetAgain) {
  UrlConnection connection{ConnectionSettings()};
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/echo"));
  ASSERT_TRUE(RunOn(connection, request)->IsSucceeded());

  TestSupport::LogCapture log;
  // AttachRequest turns the request down, so RunOn never runs it and the response fails with
  // status 0. The refusal also moves the request from FINISHED to ERROR.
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

// A transfer that completes with an error status counts as failed, yet everything the server sent
// stays readable, so a caller can still show the reason.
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
  // The header lines are searched for from the position of this warning on, which proves that they
  // were logged after it and belong to it.
  const std::size_t warning = text.find("W: Server returned error: [404]\nFile:");
  ASSERT_NE(warning, std::string::npos) << text;
  EXPECT_NE(text.find("I: HTTP/1.1 404 Not Found\n", warning), std::string::npos) << text;
  EXPECT_NE(text.find("I: X-Reason: missing\n", warning), std::string::npos) << text;
  // 12 is the length of "nothing here", the body checked above.
  EXPECT_NE(text.find("I: Content-Length: 12\n", warning), std::string::npos) << text;
}

TEST_F(WebServiceTest, GetJsonParsesOnlyJsonContentTypes) {
  UrlConnection connection{ConnectionSettings()};
  {
    // The type carries a charset parameter, so the check for JSON must not demand that the whole
    // header value be equal.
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
    // Status and body are checked before the JSON, so that a null value cannot come from a
    // transfer that failed or from an empty reply.
    EXPECT_NE(response->GetStatusCode(), 0);
    EXPECT_FALSE(response->GetDataAsString().empty());
    EXPECT_TRUE(response->GetJson().isNull()) << response->GetJson().toStyledString();
  }
}

// Headers are kept by name with one value each, so of a repeated name only the last value can be
// read back.
TEST_F(WebServiceTest, OfTwoHeadersWithOneNameTheLaterIsKept) {
  UrlConnection connection{ConnectionSettings()};
  const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/twice")));
  ASSERT_TRUE(response->IsSucceeded());
  EXPECT_EQ(response->GetHeader("X-Twice").value_or(""), "second");
  // Names are exact.
  EXPECT_FALSE(response->GetHeader("x-twice").has_value());
  // The name is stored without the colon that ends it on the wire.
  EXPECT_FALSE(response->GetHeader("X-Twice:").has_value());
}

// When a redirect is followed, several replies arrive in one transfer. The headers of the earlier
// ones have to be thrown away, or a caller would read values that do not belong to the body it
// got.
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
    // The last setting above is false, which leaves the redirect unfollowed, so its own headers
    // can be read, unlike in the block before.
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
    // The bracketed number in these warnings is libcurl's result code, and 47 is its code for too
    // many redirects. GetLastError gives the same reason as a value of the client's own.
    EXPECT_TRUE(log.Has("W: Request ended with error : [47] ")) << log.Text();
  }
}

// The limit measures the time without any data and not the length of the transfer. The request's
// own value takes precedence over that of the connection.
TEST_F(WebServiceTest, ASilentServerIsCancelledAfterTheInactivityLimitUnlessTheLimitIsZero) {
  // Both timeouts are in seconds. A request timeout of -1 leaves the choice to the connection, and
  // 0 switches the limit off.
  struct Case {
    const char* name;
    std::uint32_t connectionTimeout;
    int requestTimeout;
    int silenceMs;
    bool cancelled;
  };
  // In the first row the request's 1 s wins over the connection's 20 s. In the second, -1 falls
  // back to the connection's 1 s. In the third, 0 wins over the connection's 1 s, so a reply that
  // comes after 2 s is still received.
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
      // The client stops the transfer from inside a libcurl callback, which libcurl reports as
      // code 42. That code is what becomes CONNECTION_CANCELLED.
      EXPECT_EQ(connection.GetLastError(), UrlConnection::CONNECTION_CANCELLED);
      EXPECT_EQ(connection.GetState(), UrlConnection::ERROR);
      EXPECT_GE(seconds, 1.0);
      // The server stays silent for 4 s, so an end before 3.5 s must come from the client's limit
      // and not from a late reply.
      EXPECT_LT(seconds, 3.5);
      EXPECT_TRUE(log.Has("W: Nothing arrived for more than 1000 ms: the transfer was stopped\n")) << log.Text();
      EXPECT_TRUE(log.Has("W: Request ended with error : [42] ")) << log.Text();
    } else {
      EXPECT_TRUE(response->IsSucceeded());
      EXPECT_EQ(response->GetDataAsString(), "late");
      // A little under the 2 s of silence, to leave room for differences between the clocks of the
      // two processes.
      EXPECT_GE(seconds, 1.9);
      EXPECT_EQ(connection.GetLastError(), UrlConnection::SUCCESS);
    }
  }
}

// A reply that announces its length is stopped before its body arrives; one
// that does not (chunked) as its body grows past the limit.
TEST_F(WebServiceTest, TheBodyLimitStopsAReplyThatWouldPassIt) {
  // The limit is tried on both sides of the exact size, once with the length known in advance and
  // once without.
  constexpr std::size_t k_size = 100000;
  struct Case {
    std::uint64_t limit;
    bool passes;
  };
  // A limit of 0 means that the request sets none of its own. The limit itself is still allowed:
  // 100000 bytes pass a limit of 100000 and are stopped at 99999.
  const Case cases[] = {{0, true}, {k_size, true}, {k_size - 1, false}, {k_size / 2, false}, {1, false}};
  // One connection serves all ten transfers, so a stopped one must leave nothing behind that
  // spoils the next.
  UrlConnection connection{ConnectionSettings()};
  for (const char* path : {"/large", "/chunked"}) {
    const bool announced = std::string(path) == "/large";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(c.limit));
      const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url(path + ("?bytes=" + std::to_string(k_size))));
      request->SetBodyLimit(c.limit);
      TestSupport::LogCapture log;
      const UrlResponsePtr response = RunOn(connection, request);
      if (c.passes) {
        ASSERT_TRUE(response->IsSucceeded());
        // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 bytes into the test
        // output.
        EXPECT_TRUE(response->GetDataAsString() == Pattern(k_size));
        EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
      } else {
        EXPECT_TRUE(response->IsFailed());
        EXPECT_EQ(connection.GetLastError(), UrlConnection::CONNECTION_CANCELLED);
        const std::string body = response->GetDataAsString();
        // What arrived before the stop may be kept, but never more than the limit, and it must be
        // the unbroken beginning of the body. How much it is depends on the pieces the network
        // delivers, so no exact size is expected.
        EXPECT_LE(body.size(), c.limit);
        EXPECT_TRUE(body == Pattern(body.size()));
        const std::string warning =
            announced ? "W: The reply announced a body of " + std::to_string(k_size) + " bytes, past the limit of " +
                            std::to_string(c.limit) + " bytes: the transfer was stopped\n"
                      : "W: The reply's body passed the limit of " + std::to_string(c.limit) +
                            " bytes: the transfer was stopped\n";
        EXPECT_TRUE(log.Has(warning)) << log.Text();
        if (announced) {
          // An announced length is checked when the headers are in, so not a single byte of the
          // body is stored.
          EXPECT_EQ(body, "");
        }
      }
    }
  }
}

TEST_F(WebServiceTest, ABodyGoesToTheCallersFileWhenOneIsGiven) {
  // 3145745 bytes: large enough for many writes, and 17 past a round size, so the last piece does
  // not fill a buffer whose size is a power of two.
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
    // The test's own handle is closed at the end of this block while the transfer may still run,
    // so the service has to keep the stream open by itself.
    response = service.AddRequest(request, file);
  }
  ASSERT_TRUE(finishes.WaitFor(1));
  ASSERT_TRUE(response->IsSucceeded());
  // Bodies in a file are not read back through the response.
  EXPECT_EQ(response->GetDataAsString(), "");
  // The worker flushed the file before the callback.
  EXPECT_TRUE(TestSupport::ReadFileBytes(path) == Pattern(k_size));
}

// Runs the failure twice: directly on a connection, to see its error and state, and through a
// service, to see that the callback comes even though no server ever answered.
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
    // 7 is libcurl's code for a connection that could not be made.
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
  // Status 0 means that no reply was received at all, which tells this failure from an error
  // status sent by a server.
  EXPECT_EQ(response->GetStatusCode(), 0);
}

TEST_F(WebServiceTest, EverySetterOfARunningRequestWarnsAndChangesNothing) {
  struct Setter {
    const char* name;
    std::function<void(UrlRequest&)> call;
    // Whether the warning ends with the address of the request in brackets. The one for SetUrl
    // does not.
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
      {"AddHeader", [](UrlRequest& r) { r.AddHeader("X-Late", "1"); }, true,
       "Cannot modify headers of a running request"},
      {"ClearHeaders", [](UrlRequest& r) { r.ClearHeaders(); }, true, "Cannot modify headers of a running request"},
  };
  Finishes finishes;
  Service service;
  service.Init(1, ConnectionSettings());
  // The server stays silent for 1.5 s. All the setters have to be tried within that time, as they
  // would be accepted once the request had ended.
  const std::string url = m_server.Url("/silent?ms=1500");
  const UrlRequestPtr request = Request(UrlRequest::GET, url);
  request->AddData("a", "1");
  request->AddHeader("X-Kept", "1");
  request->SetFinishedCallback(finishes.Callback());
  service.AddRequest(request);
  ASSERT_TRUE(WaitUntilRunning(request));
  for (const Setter& setter : setters) {
    SCOPED_TRACE(setter.name);
    TestSupport::LogCapture log;
    setter.call(*request);
    // The address as scheme, host and port only: paths carry credentials.
    const std::string expected = std::string("W: ") + setter.message +
                                 (setter.namesUrl ? " [" + m_server.Origin() + "]" : std::string()) + "\nFile:";
    // One warning for each call, and the capture is created anew in each round, so a setter that
    // logs twice or not at all is found under its own name.
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(expected)) << log.Text();
    // The address is still the one that was set: the data a GET sends as its query is added for
    // the run and not written back to the request.
    EXPECT_EQ(request->GetUrl(), url);
    EXPECT_EQ(request->GetMethod(), UrlRequest::GET);
    EXPECT_EQ(request->GetData(), "a=1");
    EXPECT_EQ(request->GetHeaders(), std::vector<std::string>{"X-Kept: 1"});
  }
  // Confirms that the request was still running after the last setter, so none of the refusals
  // above was judged against a request that had already ended.
  EXPECT_FALSE(service.Finished());
  ASSERT_TRUE(finishes.WaitFor(1));
  EXPECT_TRUE(finishes.At(0)->IsSucceeded());
  // The run ended: the address may change again and makes it READY.
  TestSupport::LogCapture log;
  // No warning may appear here. The old response stays with its holders, while the request is now
  // ready for another run.
  request->SetUrl(m_server.Url("/json"));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(request->GetState(), UrlRequest::READY);
  EXPECT_EQ(request->GetUrl(), m_server.Url("/json"));
}

// Its caller waits for the callback with no limit of its own: the request
// ends as cancelled, once, before Cancel returns, and never reaches the
// server.
TEST_F(WebServiceTest, ACancelledQueuedRequestNeverRunsAndCallsBackOnceAsCancelled) {
  Finishes first;
  Finishes second;
  Service service;
  // A single worker, so that the first request occupies it for a second and the other one is sure
  // to wait in the queue.
  service.Init(1, ConnectionSettings());
  const UrlRequestPtr running = Request(UrlRequest::GET, m_server.Url("/silent?ms=1000"));
  running->SetFinishedCallback(first.Callback());
  const UrlRequestPtr queued = Request(UrlRequest::GET, m_server.Url("/json"));
  queued->SetFinishedCallback(second.Callback());
  service.AddRequest(running);
  const UrlResponsePtr queuedResponse = service.AddRequest(queued);
  EXPECT_FALSE(service.Finished());
  ASSERT_TRUE(WaitUntilRunning(running));
  // Waiting in the queue does not change the state. A request becomes RUNNING only when a worker
  // takes it.
  EXPECT_EQ(queued->GetState(), UrlRequest::READY);
  EXPECT_FALSE(service.Finished());
  service.Cancel(queued);
  // Count is read without waiting: a queued request is ended inside Cancel itself, and a wait here
  // would hide a callback that came too late.
  ASSERT_EQ(second.Count(), 1u);
  EXPECT_EQ(second.At(0), queuedResponse);
  EXPECT_TRUE(queuedResponse->IsFailed());
  EXPECT_EQ(queuedResponse->GetError(), UrlConnection::CONNECTION_CANCELLED);
  EXPECT_EQ(queued->GetState(), UrlRequest::ERROR);
  // Cancelling the queued request must not touch the one that is running, which goes on and
  // succeeds.
  EXPECT_FALSE(service.Finished());
  ASSERT_TRUE(first.WaitFor(1));
  EXPECT_TRUE(first.At(0)->IsSucceeded());
  EXPECT_TRUE(WaitUntilFinished(service));
  // Cancelling it again, or once it has ended, calls nothing more.
  service.Cancel(queued);
  // A second callback would come from the worker's thread, so it is given a moment to show up
  // before the count is read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(second.Count(), 1u);
  EXPECT_EQ(queuedResponse->GetStatusCode(), 0);
  EXPECT_EQ(m_server.RequestsTo("/json"), 0u);
}

TEST_F(WebServiceTest, ACancelledRunningRequestEndsFailedAndCallsBack) {
  Finishes finishes;
  Service service;
  service.Init(1, ConnectionSettings());
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/silent?ms=8000"));
  // Switches the inactivity limit off, so the end of this request can only come from Cancel.
  request->SetTimeout(0);
  request->SetFinishedCallback(finishes.Callback());
  const UrlResponsePtr response = service.AddRequest(request);
  ASSERT_TRUE(WaitUntilRunning(request));
  const Clock::time_point start = Clock::now();
  service.Cancel(request);
  // The reply would take 8 s, so a callback within 4 s shows that the running transfer was broken
  // off. Unlike for a queued request the test has to wait, as the worker ends it on its own
  // thread.
  ASSERT_TRUE(finishes.WaitFor(1, std::chrono::seconds(4)));
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_TRUE(response->IsFailed());
  EXPECT_EQ(response->GetStatusCode(), 0);
}

// AddRequest works without workers: the request stays in the queue until Init starts them. A
// caller therefore does not have to know whether the service is already up.
TEST_F(WebServiceTest, RequestsQueuedBeforeInitWaitForIt) {
  Finishes finishes;
  Service service;
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/json"));
  request->SetFinishedCallback(finishes.Callback());
  const UrlResponsePtr response = service.AddRequest(request);
  // A wait that is expected to time out: nothing may be called back while there is no worker.
  EXPECT_FALSE(finishes.WaitFor(1, std::chrono::milliseconds(300)));
  EXPECT_FALSE(service.Finished());
  EXPECT_FALSE(response->IsSucceeded());
  // Neither succeeded nor failed is the third state of a response, so a caller must not read a
  // missing success as a failure.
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
    // The query is built with AddData, so each of the three requests carries its own number and
    // all are held back for 1000 ms.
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
    // The three may finish in any order, so each response is looked for among all that were called
    // back, compared by identity and not by content.
    for (int j = 0; j < 3; ++j) found = found || finishes.At(j) == responses[i];
    EXPECT_TRUE(found) << i;
  }
}

TEST_F(WebServiceTest, DestroyingTheServiceCancelsWhatRunsAndEndsWhatWaitsOnce) {
  // Both collectors are declared outside the block of the service: its destructor still runs
  // callbacks that write into them.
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
    // Taken as the last step before the service goes out of scope, so the measured time is that of
    // its destructor.
    start = Clock::now();
  }
  // The running reply would take 10 s, so the destructor cancels it instead of waiting for it.
  EXPECT_LT(SecondsSince(start), 4.0);
  // Read without waiting, because the destructor returns only after its worker has made this call.
  EXPECT_EQ(running.Count(), 1u);
  EXPECT_TRUE(running.At(0)->IsFailed());
  // Whoever waits for the queued one hears of it, once.
  ASSERT_EQ(waiting.Count(), 1u);
  EXPECT_EQ(waiting.At(0), queuedResponse);
  EXPECT_TRUE(queuedResponse->IsFailed());
  EXPECT_EQ(queuedResponse->GetError(), UrlConnection::CONNECTION_CANCELLED);
  EXPECT_EQ(m_server.RequestsTo("/json"), 0u);
}

TEST_F(WebServiceTest, ACallbackThatThrowsDoesNotEndTheWorker) {
  Finishes finishes;
  Service service;
  // With a single worker, the second request can succeed only if that same worker survived the
  // exception of the first callback.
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
  // The exception is caught and logged, so its author learns of it although the service goes on.
  EXPECT_TRUE(log.Has("W: The finished callback of a web request failed: ")) << log.Text();
}

// Counts each response's finished callbacks.
class CallbackCounts {
 public:
  // Counts by the address of the response. The tests keep their responses until the counts are
  // read, so no address can be used again for another one. The total is kept separately and also
  // reveals a callback with a response the test does not know.
  std::function<void(UrlResponsePtr)> Callback() {
    return [this](UrlResponsePtr response) {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_counts[response.get()];
      ++m_total;
    };
  }
  int Of(const UrlResponsePtr& response) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searches instead of indexing, so that asking about a response without callbacks gives 0 and
    // adds no entry.
    const auto found = m_counts.find(response.get());
    return found == m_counts.end() ? 0 : found->second;
  }
  int Total() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
  }

 private:
  std::mutex m_mutex;
  std::map<const UrlResponse*, int> m_counts;
  int m_total = 0;
};

// Every path a request can take ends with one finished callback: the
// clients wait for it with no limit of their own. The service of each case
// is gone (its workers joined) before the counts are read, so no late
// second call can follow.
TEST_F(WebServiceTest, EveryPathEndsWithExactlyOneFinishedCallback) {
  // `error` tells how the transfer ended and `status` what the server said. The two are
  // independent: a 404 has the error SUCCESS because the transfer itself went well.
  struct Expected {
    bool succeeded;
    UrlConnection::ErrorType error;
    int status;
  };
  struct Case {
    const char* name;
    int workers;  // 0: no Init
    // Queues the case's requests (their callbacks set) and drives them;
    // returns their responses.
    std::function<std::vector<UrlResponsePtr>(Service&, const std::function<UrlRequestPtr(const std::string&)>&)> run;
    // In the order in which `run` returns its responses, one entry for each.
    std::vector<Expected> expected;
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/echo";
  const Case cases[] = {
      {"finished", 1,
       [&](Service& service, const auto& make) {
         return std::vector<UrlResponsePtr>{service.AddRequest(make(m_server.Url("/json")))};
       },
       {{true, UrlConnection::SUCCESS, 200}}},
      {"404", 1,
       [&](Service& service, const auto& make) {
         return std::vector<UrlResponsePtr>{service.AddRequest(make(m_server.Url("/missing")))};
       },
       {{false, UrlConnection::SUCCESS, 404}}},
      {"refused connection", 1,
       [&](Service& service, const auto& make) {
         return std::vector<UrlResponsePtr>{service.AddRequest(make(refused))};
       },
       {{false, UrlConnection::COULDNT_CONNECT, 0}}},
      {"cancelled while running", 1,
       [&](Service& service, const auto& make) {
         const UrlRequestPtr request = make(m_server.Url("/silent?ms=8000"));
         // Without this the inactivity limit could end the request before the cancel does, and the
         // row would pass for the wrong reason.
         request->SetTimeout(0);
         std::vector<UrlResponsePtr> responses{service.AddRequest(request)};
         EXPECT_TRUE(WaitUntilRunning(request));
         service.Cancel(request);
         return responses;
       },
       {{false, UrlConnection::CONNECTION_CANCELLED, 0}}},
      {"cancelled while queued", 1,
       [&](Service& service, const auto& make) {
         // Holds the only worker for half a second, long enough for the second request to be
         // cancelled before its turn comes.
         const UrlRequestPtr running = make(m_server.Url("/silent?ms=500"));
         const UrlRequestPtr queued = make(m_server.Url("/json"));
         std::vector<UrlResponsePtr> responses{service.AddRequest(running), service.AddRequest(queued)};
         EXPECT_TRUE(WaitUntilRunning(running));
         service.Cancel(queued);
         return responses;
       },
       {{true, UrlConnection::SUCCESS, 200}, {false, UrlConnection::CONNECTION_CANCELLED, 0}}},
      {"CancelAll", 1,
       [&](Service& service, const auto& make) {
         const UrlRequestPtr running = make(m_server.Url("/silent?ms=8000"));
         running->SetTimeout(0);
         std::vector<UrlResponsePtr> responses{service.AddRequest(running),
                                               service.AddRequest(make(m_server.Url("/json"))),
                                               service.AddRequest(make(m_server.Url("/echo")))};
         // CancelAll should meet both kinds here: one request at the worker and two in the queue.
         // All three have to report the same end.
         EXPECT_TRUE(WaitUntilRunning(running));
         service.CancelAll();
         return responses;
       },
       {{false, UrlConnection::CONNECTION_CANCELLED, 0},
        {false, UrlConnection::CONNECTION_CANCELLED, 0},
        {false, UrlConnection::CONNECTION_CANCELLED, 0}}},
      {"service destroyed with requests waiting", 1,
       [&](Service& service, const auto& make) {
         const UrlRequestPtr running = make(m_server.Url("/silent?ms=8000"));
         running->SetTimeout(0);
         std::vector<UrlResponsePtr> responses{service.AddRequest(running),
                                               service.AddRequest(make(m_server.Url("/json"))),
                                               service.AddRequest(make(m_server.Url("/echo")))};
         // Returns with work still pending on purpose. The service is destroyed right after this,
         // and its destructor has to end all three.
         EXPECT_TRUE(WaitUntilRunning(running));
         return responses;
       },
       {{false, UrlConnection::CONNECTION_CANCELLED, 0},
        {false, UrlConnection::CONNECTION_CANCELLED, 0},
        {false, UrlConnection::CONNECTION_CANCELLED, 0}}},
      {"service destroyed before it started", 0,
       [&](Service& service, const auto& make) {
         // Without Init there is no worker that could ever take the request, so only the
         // destructor is left to make its callback.
         return std::vector<UrlResponsePtr>{service.AddRequest(make(m_server.Url("/json")))};
       },
       {{false, UrlConnection::CONNECTION_CANCELLED, 0}}},
      {"attach refused", 1,
       [&](Service& service, const auto& make) {
         // An ended request queued again without its address set again.
         const UrlRequestPtr request = make(m_server.Url("/json"));
         // The first run has to be over before the request is queued again, or it would be refused
         // for still running and not for having ended.
         std::vector<UrlResponsePtr> responses{service.AddRequest(request)};
         EXPECT_TRUE(WaitUntilFinished(service));
         // The refused run gets a response of its own, which ends as cancelled with status 0, and
         // the successful first response is left as it was.
         responses.push_back(service.AddRequest(request));
         EXPECT_TRUE(WaitUntilFinished(service));
         return responses;
       },
       {{true, UrlConnection::SUCCESS, 200}, {false, UrlConnection::CONNECTION_CANCELLED, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackCounts counts;
    std::vector<UrlResponsePtr> responses;
    {
      Service service;
      if (c.workers > 0) service.Init(c.workers, ConnectionSettings());
      // Gives each request the counting callback, so no row can forget it and pass with a request
      // nobody counted.
      const auto make = [&counts](const std::string& url) {
        const UrlRequestPtr request = Request(UrlRequest::GET, url);
        request->SetFinishedCallback(counts.Callback());
        return request;
      };
      responses = c.run(service, make);
      // Two kinds of rows must not wait here: without workers the service would never finish, and
      // the destruction row has to be destroyed while its requests are still pending.
      if (c.workers > 0 && std::string(c.name) != "service destroyed with requests waiting") {
        EXPECT_TRUE(WaitUntilFinished(service));
      }
    }
    ASSERT_EQ(responses.size(), c.expected.size());
    // Checked against the total as well, so a callback for an unknown response cannot hide behind
    // correct single counts.
    EXPECT_EQ(counts.Total(), static_cast<int>(responses.size()));
    for (std::size_t i = 0; i < responses.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(counts.Of(responses[i]), 1);
      EXPECT_EQ(responses[i]->IsSucceeded(), c.expected[i].succeeded);
      EXPECT_EQ(responses[i]->IsFailed(), !c.expected[i].succeeded);
      EXPECT_EQ(responses[i]->GetError(), c.expected[i].error);
      EXPECT_EQ(responses[i]->GetStatusCode(), c.expected[i].status);
    }
  }
}

// What a caller keeps with a request: alive until the request has ended,
// released after its finished callback, on every path.
TEST_F(WebServiceTest, APayloadLivesUntilTheFinishedCallbackHasReturned) {
  // Collects events from the worker's thread and from the test's own, so the list is guarded and
  // handed out as a copy.
  struct Events {
    std::mutex mutex;
    std::vector<std::string> list;
    void Add(const std::string& event) {
      std::lock_guard<std::mutex> lock(mutex);
      list.push_back(event);
    }
    std::vector<std::string> Get() {
      std::lock_guard<std::mutex> lock(mutex);
      return list;
    }
  };
  // Writes its own release into the list, which makes the moment of destruction comparable with
  // that of the callback.
  struct Payload : Service::CustomPayload {
    Payload(Events& events, std::string name) : events(events), name(std::move(name)) {}
    ~Payload() override { events.Add("released " + name); }
    // A reference, so the list has to outlive each payload: it is declared before the service that
    // holds them.
    Events& events;
    std::string name;
  };
  Events events;
  {
    Service service;
    service.Init(1, ConnectionSettings());
    const UrlRequestPtr running = Request(UrlRequest::GET, m_server.Url("/silent?ms=500"));
    running->SetFinishedCallback([&events](UrlResponsePtr) { events.Add("callback run"); });
    const UrlRequestPtr queued = Request(UrlRequest::GET, m_server.Url("/json"));
    queued->SetFinishedCallback([&events](UrlResponsePtr) { events.Add("callback queued"); });
    std::weak_ptr<Service::CustomPayload> watched;
    {
      // The test's own pointer ends with this block, so from then on the service alone keeps the
      // payload alive and the weak pointer tells whether it does.
      auto payload = std::make_shared<Payload>(events, "run");
      watched = payload;
      service.AddRequest(running, VF::FileHandle(), payload);
    }
    service.AddRequest(queued, VF::FileHandle(), std::make_shared<Payload>(events, "queued"));
    ASSERT_TRUE(WaitUntilRunning(running));
    EXPECT_FALSE(watched.expired());
    // Takes the other path to an end: the callback is made by the cancelling thread, and the
    // payload must still be released after it.
    service.Cancel(queued);
    EXPECT_TRUE(WaitUntilFinished(service));
    // The service may report that it has finished only after the payload is gone, so a caller that
    // waits for Finished can rely on its release.
    EXPECT_TRUE(watched.expired());
  }
  const std::vector<std::string> got = events.Get();
  // Gives the position of an event, or the size of the list if it is missing. With four entries a
  // missing callback would be at 4, which is below nothing, so the comparisons that follow fail.
  const auto at = [&got](const std::string& event) { return std::find(got.begin(), got.end(), event) - got.begin(); };
  ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
  EXPECT_LT(at("callback run"), at("released run"));
  EXPECT_LT(at("callback queued"), at("released queued"));
}

TEST_F(WebServiceTest, NewRequestCarriesTheTokenAndCreateDoesNot) {
  Service service;
  service.Init(1, ConnectionSettings());
  service.SetToken("first-token");
  // Replaces the first token. The counts below would be two, or find the wrong value, if tokens
  // were added up.
  service.SetToken("T0k3n-set-last");
  Finishes finishes;
  // The token comes from the service that makes the request. UrlRequest::Create knows no service,
  // so such a request goes out without it even when it is queued there.
  const UrlRequestPtr withToken = service.NewRequest();
  withToken->SetMethod(UrlRequest::GET);
  withToken->SetUrl(m_server.Url("/echo"));
  withToken->SetFinishedCallback(finishes.Callback());
  const UrlRequestPtr without = Request(UrlRequest::GET, m_server.Url("/echo"));
  without->SetFinishedCallback(finishes.Callback());
  const UrlResponsePtr tokenResponse = service.AddRequest(withToken);
  const UrlResponsePtr plainResponse = service.AddRequest(without);
  ASSERT_TRUE(finishes.WaitFor(2));
  const std::vector<std::string> withHeaders = SeenHeaders(tokenResponse->GetJson());
  EXPECT_EQ(CountOf(withHeaders, "token-authorization: T0k3n-set-last"), 1u) << ::testing::PrintToString(withHeaders);
  // Counts the bare name too, so that a second line with the older token would be noticed.
  EXPECT_EQ(CountOf(withHeaders, "token-authorization"), 1u);
  EXPECT_EQ(CountOf(SeenHeaders(plainResponse->GetJson()), "token-authorization"), 0u);
}

TEST_F(WebServiceTest, TheContentSizeCallbackStopsTheTransferAsSoonAsTheSizeIsKnown) {
  constexpr std::uint64_t k_size = 10u << 20;
  UrlConnection connection{ConnectionSettings()};
  // 64 KiB every 50 ms: the whole body would take 8 s.
  const UrlRequestPtr request =
      Request(UrlRequest::GET, m_server.Url("/trickle?chunk=65536&ms=50&bytes=" + std::to_string(k_size)));
  std::vector<double> sizes;
  // Setting this callback turns the request into a question for the size: the transfer is stopped
  // once the size has been reported, so the request ends as failed although the caller got what it
  // asked for.
  request->SetContentSizeCallback([&sizes](double size) { sizes.push_back(size); });
  TestSupport::LogCapture log;
  const UrlResponsePtr response = RunOn(connection, request);
  // Exactly one call, with the announced length of 10485760.
  EXPECT_EQ(sizes, std::vector<double>{static_cast<double>(k_size)});
  EXPECT_TRUE(response->IsFailed());
  EXPECT_EQ(connection.GetLastError(), UrlConnection::CONNECTION_CANCELLED);
  EXPECT_EQ(response->GetError(), UrlConnection::CONNECTION_CANCELLED);
  EXPECT_EQ(request->GetState(), UrlRequest::ERROR);
  EXPECT_TRUE(log.Has("W: Request ended with error : [42] ")) << log.Text();
  // The server saw the connection go before the body's end.
  const std::optional<Json::Value> closed = m_server.WaitForEvent("closed-early");
  ASSERT_TRUE(closed.has_value());
  // The server counts the bytes it managed to send, which shows that the connection was really
  // closed and that the rest was not received and thrown away.
  EXPECT_LT(closed->get("sent", 0).asUInt64(), k_size);
  EXPECT_LT(response->GetDataAsString().size(), k_size);
}

// The length of an error page must not be taken for the size of the file that was asked for, so
// for an error status the callback is left out and the transfer is not stopped.
TEST_F(WebServiceTest, AnErrorReplysLengthIsNotReportedAsTheSize) {
  UrlConnection connection{ConnectionSettings()};
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/missing"));
  std::vector<double> sizes;
  request->SetContentSizeCallback([&sizes](double size) { sizes.push_back(size); });
  const UrlResponsePtr response = RunOn(connection, request);
  // The error page ("nothing here", announced) was received whole instead.
  EXPECT_TRUE(sizes.empty());
  EXPECT_TRUE(response->IsFailed());
  EXPECT_EQ(response->GetStatusCode(), 404);
  EXPECT_EQ(response->GetDataAsString(), "nothing here");
}

TEST_F(WebServiceTest, TheProgressRisesTo100AndTheReceivedSizeCountsTheBody) {
  constexpr std::uint64_t k_size = 10u << 20;
  UrlConnection connection{ConnectionSettings()};
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/large?bytes=" + std::to_string(k_size)));
  // One entry for each progress call, with what the connection reported at that same moment.
  struct Seen {
    int percentage;
    int progress;
    std::uint64_t received;
  };
  std::vector<Seen> seen;
  // Called on this thread, inside RunRequest, while the transfer runs.
  request->SetProgressCallback([&seen, &connection](int percentage) {
    // The getters are called from inside the callback, which they have to allow, as the transfer
    // they describe exists only until RunRequest returns.
    seen.push_back({percentage, connection.GetProgress(), connection.GetReceivedDataSize()});
  });
  const UrlResponsePtr response = RunOn(connection, request);
  ASSERT_TRUE(response->IsSucceeded());
  ASSERT_FALSE(seen.empty());
  bool between = false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].progress, seen[i].percentage);
    EXPECT_GE(seen[i].percentage, 0);
    EXPECT_LE(seen[i].percentage, 100);
    if (i > 0) {
      // Equal values are allowed, as many small pieces can fall within the same percentage. Only a
      // step back is wrong.
      EXPECT_GE(seen[i].percentage, seen[i - 1].percentage);
      EXPECT_GE(seen[i].received, seen[i - 1].received);
    }
    EXPECT_LE(seen[i].received, k_size);
    between = between || (seen[i].percentage > 0 && seen[i].percentage < 100);
  }
  // Without this a client that reported just 0 and 100 would pass all the other checks.
  EXPECT_TRUE(between);
  EXPECT_EQ(seen.back().percentage, 100);
  // The last call comes with the body complete, so 100 is not reported ahead of the bytes.
  EXPECT_EQ(seen.back().received, k_size);
  EXPECT_TRUE(response->GetDataAsString() == Pattern(k_size));
  // A pointer into the response's own memory and its size, so the response has to be kept while it
  // is used. The size is needed because the body contains zero bytes.
  const std::pair<const char*, std::size_t> data = response->GetData();
  ASSERT_NE(data.first, nullptr);
  EXPECT_EQ(data.second, k_size);
  EXPECT_TRUE(std::string(data.first, data.second) == Pattern(k_size));
  // No transfer runs now.
  EXPECT_EQ(connection.GetReceivedDataSize(), 0u);
  EXPECT_EQ(connection.GetProgress(), 0);
}

TEST_F(WebServiceTest, ATrickleKeepsATransferAliveLongerThanTheInactivityLimit) {
  // 20 pieces 150 ms apart: about 3 s in all, never 1 s without data.
  UrlConnection connection{ConnectionSettings(5, 1)};
  const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url("/trickle?bytes=20000&chunk=1000&ms=150"));
  const UrlResponsePtr response = RunOn(connection, request);
  // The transfer lasts about three times as long as its limit, so it succeeds only if each piece
  // starts the wait anew.
  ASSERT_TRUE(response->IsSucceeded()) << response->GetErrorText();
  EXPECT_TRUE(response->GetDataAsString() == Pattern(20000));
  // A stall after the first piece is cut at the limit.
  const UrlResponsePtr stalled =
      RunOn(connection, Request(UrlRequest::GET, m_server.Url("/trickle?bytes=2000&chunk=1000&ms=8000")));
  EXPECT_TRUE(stalled->IsFailed());
  EXPECT_EQ(stalled->GetError(), UrlConnection::CONNECTION_CANCELLED);
  // The piece that arrived before the stall stays in the response although the request failed, so
  // a caller must check for success before using the body.
  EXPECT_TRUE(stalled->GetDataAsString() == Pattern(1000));
}

TEST(UrlJoining, EveryPartIsFollowedByOneSlash) {
  // The last part is followed by a slash as well, so the result can be used as it is and nothing
  // has to be added.
  EXPECT_EQ(WebUtils::JoinUrl("https://backend.example", "serverApp", "reportUsage"),
            "https://backend.example/serverApp/reportUsage/");
  const std::string base = "http://127.0.0.1:8080";
  const std::string credentials = "a%20b";
  // An already escaped part is passed on unchanged. Escaping is up to the caller, who would
  // otherwise get "%2520" from "%20".
  EXPECT_EQ(WebUtils::JoinUrl(base, "login", credentials), "http://127.0.0.1:8080/login/a%20b/");
  // Nothing is removed or escaped: a base that ends in "/" keeps it.
  EXPECT_EQ(WebUtils::JoinUrl("https://h/", "x y"), "https://h//x y/");
  EXPECT_EQ(WebUtils::JoinUrl("one"), "one/");
  // An empty part still gets its slash, so an empty base gives an address without a host instead
  // of an error. BaseAddress is where an empty setting is caught.
  EXPECT_EQ(WebUtils::JoinUrl(""), "/");
}

TEST(BaseAddresses, AnEmptySettingRefusesTheRequestWithOneLineNamingIt) {
  TestSupport::SettingsScope settings;
  settings.SetString("cloudSiteAddress", "https://cloud.example");
  TestSupport::LogCapture log;
  EXPECT_EQ(WebUtils::BaseAddress("cloudSiteAddress").value_or("none"), "https://cloud.example");
  EXPECT_EQ(log.Text(), "");
  settings.SetString("cloudSiteAddress", "");
  // An empty setting gives no value instead of an empty string, so the caller has to handle it
  // before it can build an address.
  EXPECT_FALSE(WebUtils::BaseAddress("cloudSiteAddress").has_value());
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("E: The setting \"cloudSiteAddress\" is empty: no request goes to its service\nFile:"))
      << log.Text();
}

// A server whose certificate this client cannot trust gets no byte of the
// request; given the authority, the same server is accepted.
TEST_F(WebServiceTest, TlsRefusesAnUnknownAuthorityOrAnotherHostBeforeAnyRequestByte) {
  TestSupport::TempDir folder;
  // Each server gets a folder of its own, in which the test later finds its certificate as
  // cert.pem.
  fs::create_directories(folder / "own");
  fs::create_directories(folder / "other");
  LoopbackServer own({"--tls", (folder / "own").string()});
  LoopbackServer other({"--tls", (folder / "other").string(), "--tls-host", "other.invalid"});
  // Checked before the certificates are used, as a server that did not start would make the
  // refusals below pass for the wrong reason.
  ASSERT_GT(own.Port(), 0);
  ASSERT_GT(other.Port(), 0);
  const std::string ownCert = (folder / "own" / "cert.pem").string();
  const std::string otherCert = (folder / "other" / "cert.pem").string();
  const auto https = [](const LoopbackServer& server) {
    return "https://127.0.0.1:" + std::to_string(server.Port()) + "/echo";
  };
  struct Case {
    const char* name;
    const LoopbackServer* server;
    std::string url;
    std::string caFile;
    bool accepted;
    const char* code;
  };
  // Each row leaves one thing wrong. The second one gives the client the right authority, so only
  // the host name can be the cause. Of libcurl's codes, 60 is a certificate that failed
  // verification, 77 an authority file that could not be used and 35 a failed handshake. The
  // client reports all three as SSL_CONNECT_ERROR.
  const Case cases[] = {
      {"an unknown authority", &own, https(own), "", false, "[60]"},
      {"a certificate for another host", &other, https(other), otherCert, false, "[60]"},
      {"another authority", &own, https(own), otherCert, false, "[60]"},
      {"an authority file that is not there", &own, https(own), (folder / "missing.pem").string(), false, "[77]"},
      {"plain HTTP answering TLS", &m_server, "https://127.0.0.1:" + std::to_string(m_server.Port()) + "/echo",
       ownCert, false, "[35]"},
      {"the server's own authority", &own, https(own), ownCert, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The servers are shared by several rows, so the number of requests is compared with what was
    // there before this one.
    const std::size_t before = c.server->RequestsTo("/echo");
    ConnectionSettings settings;
    settings.m_caFile = c.caFile;
    Finishes finishes;
    TestSupport::LogCapture log;
    {
      // A service for each row, because the authority file is among the settings that Init hands
      // to its connections.
      Service service;
      service.Init(1, settings);
      const UrlRequestPtr request = Request(UrlRequest::POST, c.url);
      request->SetData("payload");
      request->SetFinishedCallback(finishes.Callback());
      service.AddRequest(request);
      ASSERT_TRUE(finishes.WaitFor(1));
    }
    const UrlResponsePtr response = finishes.At(0);
    if (c.accepted) {
      ASSERT_TRUE(response->IsSucceeded()) << response->GetErrorText();
      EXPECT_EQ(response->GetJson()["body"].asString(), "payload");
      EXPECT_EQ(c.server->RequestsTo("/echo"), before + 1);
    } else {
      EXPECT_TRUE(response->IsFailed());
      EXPECT_EQ(response->GetStatusCode(), 0);
      EXPECT_EQ(response->GetError(), UrlConnection::SSL_CONNECT_ERROR) << response->GetErrorText();
      EXPECT_TRUE(log.Has(std::string("W: Request ended with error : ") + c.code)) << log.Text();
      // The deciding check: the server recorded nothing, so neither the request line nor the
      // payload was sent before the certificate had been judged.
      EXPECT_EQ(c.server->RequestsTo("/echo"), before);
    }
  }
}

TEST_F(WebServiceTest, OnlyHttpAndHttpsRunAlsoAfterARedirect) {
  TestSupport::TempDir folder;
  // The file really exists and can be read, so a client that supported the scheme would return its
  // contents.
  TestSupport::WriteFileBytes(folder / "local.txt", "local file contents");
  const std::string file = "file://" + (folder / "local.txt").string();
  std::string encoded;
  WebUtils::UrlEncode(file, encoded);
  struct Case {
    std::string url;
    const char* code;
  };
  // All rows end with libcurl's code 1, an unsupported protocol. The addresses with a port point
  // at a server that is listening, so a refused connection cannot be mistaken for a refused
  // scheme. In the last row the first request is plain http and only the target of its redirect is
  // not allowed.
  const Case cases[] = {
      {file, "[1]"},
      {"ftp://127.0.0.1:" + std::to_string(m_server.Port()) + "/", "[1]"},
      {"dict://127.0.0.1:" + std::to_string(m_server.Port()) + "/d:word", "[1]"},
      {"gopher://127.0.0.1:" + std::to_string(m_server.Port()) + "/", "[1]"},
      {m_server.Url("/redirect-to?url=" + encoded), "[1]"},
  };
  UrlConnection connection{ConnectionSettings()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TestSupport::LogCapture log;
    const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, c.url));
    EXPECT_TRUE(response->IsFailed());
    EXPECT_EQ(response->GetError(), UrlConnection::UNSUPPORTED_PROTOCOL);
    // Nothing of the local file may end up in the response, least of all through a redirect that a
    // server has chosen.
    EXPECT_EQ(response->GetDataAsString(), "");
    EXPECT_TRUE(log.Has(std::string("W: Request ended with error : ") + c.code)) << log.Text();
  }
  // Plain http still runs on the same connection.
  EXPECT_TRUE(RunOn(connection, Request(UrlRequest::GET, m_server.Url("/json")))->IsSucceeded());
}

// libcurl sends custom headers on to whatever a redirect names: a request
// that carries a client secret or a token follows only to its own origin.
TEST_F(WebServiceTest, ARequestWithCredentialsFollowsARedirectOnlyToItsOwnOrigin) {
  // A second server on another port. The same address with a different port is already another
  // origin.
  LoopbackServer elsewhere;
  ASSERT_GT(elsewhere.Port(), 0);
  // The target is encoded because it travels inside the query of the first address, where its own
  // "?" or "&" would be taken for a part of that query.
  const auto to = [this](const std::string& target) {
    std::string encoded;
    WebUtils::UrlEncode(target, encoded);
    return m_server.Url("/redirect-to?status=307&url=" + encoded);
  };
  // `target` is the server whose record tells whether the redirect was followed. For the row with
  // another host name it is the first server itself.
  struct Case {
    const char* name;
    std::string url;
    const char* header;  // or none
    bool followed;
    const LoopbackServer* target;
  };
  const Case cases[] = {
      {"a secret to another port", to(elsewhere.Url("/echo")), "vxg-client-secret", false, &elsewhere},
      {"a token to another port", to(elsewhere.Url("/echo")), "token-authorization", false, &elsewhere},
      {"a secret to another host name", to("http://localhost:" + std::to_string(m_server.Port()) + "/echo"),
       "vxg-client-secret", false, &m_server},
      {"a secret to its own origin", to(m_server.Url("/echo")), "vxg-client-secret", true, &m_server},
      {"a token to a relative address", to("/echo"), "token-authorization", true, &m_server},
      {"no credentials to another port", to(elsewhere.Url("/echo")), nullptr, true, &elsewhere},
  };
  UrlConnection connection{ConnectionSettings()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request for the redirect goes to another path, so the count for "/echo" grows only if
    // the redirect is followed.
    const std::size_t before = c.target->RequestsTo("/echo");
    const UrlRequestPtr request = Request(UrlRequest::GET, c.url);
    if (c.header != nullptr) request->AddHeader(c.header, "Cr3d-v4lue");
    TestSupport::LogCapture log;
    const UrlResponsePtr response = RunOn(connection, request);
    if (c.followed) {
      ASSERT_TRUE(response->IsSucceeded()) << response->GetErrorText();
      EXPECT_EQ(c.target->RequestsTo("/echo"), before + 1);
      EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    } else {
      EXPECT_TRUE(response->IsFailed());
      EXPECT_EQ(c.target->RequestsTo("/echo"), before);
      EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
      // The message is checked in two pieces, as the address between them differs from row to row.
      EXPECT_TRUE(log.Has("W: A redirect to http://")) << log.Text();
      EXPECT_TRUE(log.Has(" was not followed: the request carries credentials for " + m_server.Origin() + " only\n"))
          << log.Text();
      // The warning explains the refusal without showing the credential it is about.
      EXPECT_EQ(log.Text().find("Cr3d-v4lue"), std::string::npos);
    }
  }
}

TEST_F(WebServiceTest, BodiesInMemoryHaveADefaultLimitAndFilesHaveNone) {
  // 256 MiB are 268435456 bytes, the number that the warning below has to name.
  EXPECT_EQ(ConnectionSettings().m_memoryBodyLimit, 256ull << 20);
  {
    // The default itself, against an announced length: 256 MiB and one
    // byte, of which the server would send one byte a second.
    UrlConnection connection{ConnectionSettings()};
    TestSupport::LogCapture log;
    const UrlResponsePtr response = RunOn(
        connection,
        Request(UrlRequest::GET, m_server.Url("/trickle?chunk=1&ms=1000&bytes=" + std::to_string((256 << 20) + 1))));
    EXPECT_TRUE(response->IsFailed());
    EXPECT_EQ(response->GetError(), UrlConnection::CONNECTION_CANCELLED);
    // The transfer is stopped on the announced length. A byte sent along with the headers is
    // tolerated.
    EXPECT_LE(response->GetDataAsString().size(), 1u);
    EXPECT_TRUE(log.Has("W: The reply announced a body of 268435457 bytes, past the limit of 268435456 bytes: "
                        "the transfer was stopped\n"))
        << log.Text();
  }
  // The connection's limit is lowered to half the size of the body, so the remaining rows can pass
  // it without moving hundreds of megabytes.
  constexpr std::uint64_t k_limit = 1u << 20;
  constexpr std::uint64_t k_size = 2u << 20;
  ConnectionSettings settings;
  settings.m_memoryBodyLimit = k_limit;
  UrlConnection connection{settings};
  struct Case {
    const char* name;
    const char* path;
    std::uint64_t requestLimit;
    bool toFile;
    bool passes;
    const char* warning;
  };
  // With 2097152 bytes against a limit of 1048576, both bodies held in memory are stopped. A limit
  // set on the request replaces the connection's, even when it is larger. A body that goes to a
  // file is not held by it at all, whether its length is announced or not.
  const Case cases[] = {
      {"announced", "/large", 0, false, false, "W: The reply announced a body of 2097152 bytes"},
      {"while receiving", "/chunked", 0, false, false, "W: The reply's body passed the limit of 1048576 bytes"},
      {"the request's own limit", "/chunked", k_size, false, true, nullptr},
      {"into a file", "/large", 0, true, true, nullptr},
      {"chunked into a file", "/chunked", 0, true, true, nullptr},
  };
  TestSupport::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UrlRequestPtr request =
        Request(UrlRequest::GET, m_server.Url(std::string(c.path) + "?bytes=" + std::to_string(k_size)));
    request->SetBodyLimit(c.requestLimit);
    const fs::path path = folder / (std::string(c.name) + ".bin");
    VF::FileHandle file;
    if (c.toFile) file = VF::FileHandle(new VF::NativeFile(path.string(), VF::IFile::FILE_WRITE), path.string());
    TestSupport::LogCapture log;
    const UrlResponsePtr response = RunOn(connection, request, file);
    // The response shares the stream; the service would flush it.
    if (c.toFile) file.Flush();
    // The test gives up its own handle before it reads the file back through its path.
    file = VF::FileHandle();
    if (c.passes) {
      ASSERT_TRUE(response->IsSucceeded()) << response->GetErrorText();
      // For a file the response holds no body, so the bytes have to be taken from the disk.
      const std::string body = c.toFile ? TestSupport::ReadFileBytes(path) : response->GetDataAsString();
      EXPECT_TRUE(body == Pattern(k_size));
    } else {
      EXPECT_TRUE(response->IsFailed());
      EXPECT_EQ(response->GetError(), UrlConnection::CONNECTION_CANCELLED);
      EXPECT_LE(response->GetDataAsString().size(), k_limit);
      EXPECT_TRUE(log.Has(c.warning)) << log.Text();
    }
  }
}

// What a hostile or broken server can send: each request ends once, with
// its reason, and the client keeps nothing past its limits (run under
// AddressSanitizer too).
TEST_F(WebServiceTest, BadRepliesEachEndOnceWithTheirReasonAndKeepNothingPastTheLimits) {
  // `error` is left empty where the reason is not pinned to a single value. Such a row still has
  // to fail, with some text to explain it.
  struct Case {
    const char* path;
    bool succeeds;
    std::optional<UrlConnection::ErrorType> error;  // when fixed
    std::size_t bodyAtMost;
    std::string body;  // the whole body, when it succeeds
  };
  // The two rows with a wrong length show the rule: if 1000 bytes are announced and 500 come, the
  // request fails and keeps at most these 500. If 500 are announced and 1000 come, it succeeds
  // with the first 500. The good reply at the end shows that the connection still works after all
  // the bad ones.
  const Case cases[] = {
      {"/garbage-status", false, UrlConnection::UNSUPPORTED_PROTOCOL, 0, ""},
      {"/longheader?bytes=102400", false, std::nullopt, 0, ""},
      {"/manyheaders?count=10000", false, UrlConnection::CONNECTION_CANCELLED, 0, ""},
      {"/lie?announce=1000&send=500", false, std::nullopt, 500, ""},
      {"/lie?announce=500&send=1000", true, UrlConnection::SUCCESS, 500, Pattern(500)},
      {"/reset?announce=100000&send=5000", false, std::nullopt, 5000, ""},
      {"/badchunk", false, std::nullopt, 16, ""},
      {"/badgzip", false, std::nullopt, 4096, ""},
      {"/json", true, UrlConnection::SUCCESS, 100, "{\"answer\": 42, \"list\": [1, 2]}"},
  };
  CallbackCounts counts;
  std::vector<UrlResponsePtr> responses;
  TestSupport::LogCapture log;
  {
    Service service;
    // One connection, so that what one reply left on it meets the next.
    service.Init(1, ConnectionSettings());
    for (const Case& c : cases) {
      const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url(c.path));
      request->SetFinishedCallback(counts.Callback());
      responses.push_back(service.AddRequest(request));
    }
    // Waits for the whole queue, after which the service is destroyed, so the counts below are
    // final.
    EXPECT_TRUE(WaitUntilFinished(service));
  }
  for (std::size_t i = 0; i < responses.size(); ++i) {
    // Responses were added in the order of the table, so the same index belongs to both.
    const Case& c = cases[i];
    SCOPED_TRACE(c.path);
    const UrlResponsePtr& response = responses[i];
    EXPECT_EQ(counts.Of(response), 1);
    EXPECT_EQ(response->IsSucceeded(), c.succeeds);
    if (c.error) {
      EXPECT_EQ(response->GetError(), *c.error);
    }
    if (c.succeeds) {
      EXPECT_TRUE(response->GetDataAsString() == c.body);
    } else {
      EXPECT_TRUE(response->IsFailed());
      EXPECT_FALSE(response->GetErrorText().empty());
      EXPECT_LE(response->GetDataAsString().size(), c.bodyAtMost);
    }
    // Headers of the two oversized replies must not be kept either, and they must not turn up in a
    // later response on the same connection.
    EXPECT_FALSE(response->GetHeader("X-Long").has_value());
    EXPECT_FALSE(response->GetHeader("X-Many-0").has_value());
  }
  // Seven of the nine rows fail, and each logs its end exactly once.
  EXPECT_EQ(log.Count("W: Request ended with error : "), 7u) << log.Text();
  EXPECT_TRUE(log.Has("W: The reply's headers passed the limit of 1000 lines or 262144 bytes: the transfer was "
                      "stopped\n"))
      << log.Text();
}

// jsoncpp's reader throws on a document nested past its stack limit;
// nothing of a reply may throw into the caller.
TEST_F(WebServiceTest, JsonNestedPastTheReadersLimitReadsAsNullWithOneWarning) {
  UrlConnection connection{ConnectionSettings()};
  const UrlResponsePtr response = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/deepjson?depth=100000")));
  ASSERT_TRUE(response->IsSucceeded());
  // Each level is one opening and one closing bracket, so a depth of 100000 makes 200000 bytes.
  // The transfer itself succeeds, and the trouble starts only when the body is parsed.
  EXPECT_EQ(response->GetDataAsString().size(), 200000u);
  TestSupport::LogCapture log;
  Json::Value value;
  // The value is assigned inside the check, so the same call is tested for not throwing and for
  // its result.
  EXPECT_NO_THROW(value = response->GetJson());
  EXPECT_TRUE(value.isNull());
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("W: The reply's JSON could not be read (")) << log.Text();
  // Shallow nesting still reads.
  const UrlResponsePtr shallow = RunOn(connection, Request(UrlRequest::GET, m_server.Url("/deepjson?depth=50")));
  Json::Value inner = shallow->GetJson();
  int depth = 0;
  // Peels off one array in each round. The innermost one is empty and still counts, and is then
  // replaced by null, which ends the loop at 50.
  while (inner.isArray()) {
    ++depth;
    inner = inner.size() > 0 ? inner[0] : Json::Value();
  }
  EXPECT_EQ(depth, 50);
}

// Requests added and cancelled from eight threads while the three workers
// run them (ThreadSanitizer too): every one ends with one callback.
TEST_F(WebServiceTest, AThousandRequestsAddedAndCancelledFromEightThreadsEachEndOnce) {
  constexpr int k_threads = 8;
  constexpr int k_perThread = 125;
  CallbackCounts counts;
  // Sized before the threads start, so each thread appends to its own inner vector and the outer
  // one never moves. No lock is needed for it.
  std::vector<std::vector<UrlResponsePtr>> responses(k_threads);
  {
    Service service;
    service.Init(3, ConnectionSettings());
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
      // The loop variable has to be captured by value, as it changes while the threads are
      // starting. The rest is shared by reference and outlives them because of the joins below.
      threads.emplace_back([&, t] {
        std::vector<UrlRequestPtr> mine;
        for (int i = 0; i < k_perThread; ++i) {
          // Every fifth request is held back for 20 ms, which keeps the workers busy and lets a
          // queue build up, so that cancels meet waiting requests as well as running ones.
          const UrlRequestPtr request = Request(UrlRequest::GET, m_server.Url(i % 5 == 0 ? "/silent?ms=20" : "/json"));
          request->SetFinishedCallback(counts.Callback());
          responses[t].push_back(service.AddRequest(request));
          mine.push_back(request);
          // Cancel some at once, some a few requests later (queued or
          // running by then), and leave the rest.
          if (i % 3 == 0) service.Cancel(request);
          // The lower bound keeps the index from going negative at i = 0. The first hit is i = 7,
          // which cancels request 3. Some requests are cancelled twice this way, for example
          // number 3 itself, and must still end once.
          if (i % 7 == 0 && i >= 4) service.Cancel(mine[i - 4]);
          // One thread, halfway through at i = 62, cancels the requests of all the others while
          // they go on adding new ones.
          if (t == 0 && i == k_perThread / 2) service.CancelAll();
        }
      });
    }
    // The joins come before anything in `responses` is read, as the vectors are not guarded.
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(WaitUntilFinished(service));
  }
  EXPECT_EQ(counts.Total(), k_threads * k_perThread);
  int succeeded = 0;
  for (const std::vector<UrlResponsePtr>& list : responses) {
    for (const UrlResponsePtr& response : list) {
      EXPECT_EQ(counts.Of(response), 1);
      EXPECT_TRUE(response->IsSucceeded() || response->IsFailed());
      if (response->IsFailed()) {
        // The server answers all of these paths, so the only permitted reason for a failure is a
        // cancel.
        EXPECT_EQ(response->GetError(), UrlConnection::CONNECTION_CANCELLED);
      }
      succeeded += response->IsSucceeded() ? 1 : 0;
    }
  }
  // Guards against a run in which everything was cancelled and no transfer was tested.
  EXPECT_GT(succeeded, 0);
}

// Requests carry client secrets and tokens in their headers, replies set
// cookies, and the login's address carries credentials: none of them may
// reach the engine's log, standard output or standard error, on any path.
TEST_F(WebServiceTest, NoSecretReachesTheLogStandardOutputOrStandardError) {
  const std::string secret = "S3cr3t-vxg-417";
  const std::string token = "T0k3n-auth-9931";
  const std::string authorization = "Bearer Auth-H34der-7";
  const std::string cookie = "C00kie-v4lue-55";
  const std::string password = "P4ssw0rd-in-path";
  // The authorization value is listed without its leading word, so that it is found even if only
  // that part were printed.
  const std::vector<std::string> secrets = {secret, token, "Auth-H34der-7", cookie, password};
  TestSupport::TempDir folder;
  fs::create_directories(folder / "tls");
  // Its authority is unknown to the client, which gives the path on which a TLS connection fails.
  LoopbackServer tls({"--tls", (folder / "tls").string()});
  LoopbackServer elsewhere;
  ASSERT_GT(tls.Port(), 0);
  ASSERT_GT(elsewhere.Port(), 0);
  TestSupport::LogCapture log;
  StderrCapture errors;
  TestSupport::StdoutCapture output;
  std::vector<UrlResponsePtr> responses;
  {
    Finishes finishes;
    Service service;
    service.Init(2, ConnectionSettings());
    service.SetToken(token);
    std::string elsewhereEncoded;
    WebUtils::UrlEncode(elsewhere.Url("/echo"), elsewhereEncoded);
    // The password stands in the path itself, where hiding the query or the headers would not be
    // enough.
    const std::string login = "/login/user:" + password + "/";
    // Each address leads to another way of ending: success, an error status, a refused connection,
    // credentials in front of the host, a TLS failure, a redirect not followed, a cancel while
    // running, a passed limit and a cancel in the queue. Some steps below pick requests by
    // position, so new entries must not shift the slow one from index 6 or take the last place.
    const std::vector<std::string> urls = {
        m_server.Url("/echo" + login),
        m_server.Url("/reply?status=404&h=Set-Cookie:session%3D" + cookie + "&h=Authorization:" + password),
        "http://127.0.0.1:" + std::to_string(ClosedPort()) + login,
        "http://user:" + password + "@127.0.0.1:" + std::to_string(m_server.Port()) + "/missing" + login,
        "https://127.0.0.1:" + std::to_string(tls.Port()) + login,
        m_server.Url("/redirect-to?url=" + elsewhereEncoded + "&x=" + password),
        m_server.Url("/silent" + login + "?ms=30000"),
        m_server.Url("/chunked" + login + "?bytes=5000000"),
        m_server.Url("/json" + login),
    };
    std::vector<UrlRequestPtr> requests;
    for (const std::string& url : urls) {
      const UrlRequestPtr request = service.NewRequest();
      request->SetMethod(UrlRequest::POST);
      request->SetUrl(url);
      request->AddHeader("vxg-client-secret", secret);
      request->AddHeader("Authorization", authorization);
      request->SetData("{}");
      // Small enough for the chunked body of 5000000 bytes to pass it, and large enough for the
      // other replies.
      request->SetBodyLimit(1000000);
      // The slow one must still run when its setters are tried.
      if (url.find("/silent") != std::string::npos) request->SetTimeout(0);
      request->SetFinishedCallback(finishes.Callback());
      requests.push_back(request);
      responses.push_back(service.AddRequest(request));
    }
    // The slow one, while it runs: every setter warns and names its
    // address; the last one is cancelled while queued.
    const UrlRequestPtr slow = requests[6];
    ASSERT_TRUE(WaitUntilRunning(slow));
    // These calls are all refused. What matters is the text they log, as the request they name has
    // the password in its path.
    slow->SetMethod(UrlRequest::GET);
    slow->SetData("x");
    slow->AddHeader("token-authorization", token);
    slow->ClearHeaders();
    slow->SetUrl(m_server.Url(login));
    service.Cancel(requests.back());
    service.Cancel(slow);
    // Waits for all nine, the two cancelled ones included, so each has logged its end before the
    // texts are read.
    ASSERT_TRUE(finishes.WaitFor(urls.size()));
    // The server did receive them.
    const std::string echoed = responses[0]->GetDataAsString();
    // The counter-check: the secrets really travelled in this request. Otherwise their absence
    // from the logs would prove nothing.
    EXPECT_NE(echoed.find(secret), std::string::npos);
    EXPECT_NE(echoed.find(token), std::string::npos);
    EXPECT_NE(echoed.find(password), std::string::npos);
    // The cookie is hidden in the log only. The caller still reads its full value from the
    // response.
    EXPECT_EQ(responses[1]->GetHeader("Set-Cookie").value_or(""), "session=" + cookie);
  }
  // The three texts are taken after the block has ended: the service is gone, so no worker can
  // write anything more.
  const std::string stderrText = errors.Text();
  const std::string stdoutText = output.Text();
  const std::string logText = log.Text();
  // Every path logged what it had to say. A log line reaches the sink as
  // three calls (prefix, text, newline), so the lines of two requests that
  // run at once may interleave there: each text is looked for on its own.
  for (const char* line :
       {"Server returned error: [404]", "Set-Cookie: <hidden>", "Authorization: <hidden>",
        "Cannot modify headers of a running request [", "Cannot modify data of a running request [",
        "Cannot modify url of a running request", "Request ended with error : [60]", "Request ended with error : [7]",
        "was not followed: the request carries credentials", "The reply's body passed the limit of 1000000 bytes"}) {
    EXPECT_TRUE(log.Has(line)) << line << "\n" << logText;
  }
  EXPECT_TRUE(log.Has("Cannot modify method of a running request [" + m_server.Origin() + "]")) << logText;
  // Each value is looked for in all three places, whatever path it may have taken to get there.
  for (const std::string& value : secrets) {
    SCOPED_TRACE(value);
    EXPECT_EQ(logText.find(value), std::string::npos) << logText;
    EXPECT_EQ(stderrText.find(value), std::string::npos) << stderrText;
    EXPECT_EQ(stdoutText.find(value), std::string::npos) << stdoutText;
  }
}

// Python's percent-encoding is the oracle: quote_from_bytes with nothing
// extra kept is RFC 3986's unreserved set; with "$-_.+!*'()," kept it is
// UrlEncode's, except that Python always keeps "~".
TEST(UrlEncoding, MatchesPythonsPercentEncodingOnEveryByte) {
  std::vector<std::string> inputs = {"x y/z", "\xC3\xA9", "&", "=", "+", "~", "a b&c=d+e~f", "$-_.+!*'(),", "?#[]@"};
  std::string everyByte;
  // Starts at 1. The zero byte gets an input of its own below, with its length given, as the
  // literal would otherwise end there.
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  inputs.push_back(everyByte);
  inputs.push_back(std::string("nul\0inside", 10));
  // The seeds are fixed, so a failing input is the same in every run.
  for (std::uint64_t seed = 1; seed <= 50; ++seed) inputs.push_back(TestSupport::PseudoRandomBytes(40, seed));

  TestSupport::TempDir folder;
  std::string manifest;
  // The inputs are passed as hex, one to a line, because raw line breaks or zero bytes would break
  // up the file.
  for (const std::string& input : inputs) manifest += TestSupport::LowerHex(input) + "\n";
  TestSupport::WriteFileBytes(folder / "inputs.txt", manifest);
  // Prints both expected encodings on one line. A blank can separate them since neither contains
  // one: it is always written as %20.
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
  // One line for each input, or the comparison below would pair results with the wrong inputs.
  ASSERT_EQ(lines.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(TestSupport::LowerHex(inputs[i]));
    const std::size_t blank = lines[i].find(' ');
    ASSERT_NE(blank, std::string::npos);
    // Filled beforehand to show that UrlEncode replaces the text it is given and does not append
    // to it.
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
  // This is where the two functions differ: the component form keeps "~", while UrlEncode writes
  // it as %7E.
  EXPECT_EQ(WebUtils::UrlEncodeComponent("~"), "~");
}

TEST(UrlRequestSetters, DataPairsHeadersAndMethodsAsTheCallerBuildsThem) {
  const UrlRequestPtr request = UrlRequest::Create();
  EXPECT_EQ(request->GetUrl(), "");
  EXPECT_EQ(request->GetMethod(), UrlRequest::NONE);
  EXPECT_EQ(request->GetState(), UrlRequest::READY);
  // -1 and 0 are the values for "not set": the connection's own inactivity and memory limits then
  // apply.
  EXPECT_EQ(request->GetTimeout(), -1);
  EXPECT_EQ(request->GetBodyLimit(), 0u);
  // Pairs go in unescaped.
  request->AddData("q", "a b&c");
  request->AddData("", "");
  // The blank and the "&" of the value go in as they are, so the text now reads like one more
  // pair. A caller has to encode such values first. An empty pair is not skipped either and adds
  // "&=".
  EXPECT_EQ(request->GetData(), "q=a b&c&=");
  request->ClearData();
  request->AddData("k", "v");
  // After ClearData the next pair is the first again and gets no "&" in front of it.
  EXPECT_EQ(request->GetData(), "k=v");
  request->AddHeader("A", "1");
  request->AddHeader("A", "2");
  EXPECT_EQ(request->GetHeaders(), (std::vector<std::string>{"A: 1", "A: 2"}));
  request->ClearHeaders();
  EXPECT_TRUE(request->GetHeaders().empty());

  TestSupport::LogCapture log;
  request->SetMethod(UrlRequest::PATCH);
  // Just outside the known codes on both sides, and one far off. Each is refused with its own
  // warning, and PATCH stays set.
  for (const int method : {-1, 5, 100}) request->SetMethod(method);
  EXPECT_EQ(request->GetMethod(), UrlRequest::PATCH);
  EXPECT_EQ(log.Count("W: Unknown request method "), 3u) << log.Text();
}

}  // namespace

#pragma once
// The application started as a host starts it, its command socket asked by
// a client of the test's own: each question is sent and its answer read on
// a thread of the client, through nng's C API only, while the test thread
// draws the frames that carry the commands' work out.
#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "ipc/nnglistener.h"
#include "projects/applicationgltest.h"

namespace IpcAppTest {

using Lines = std::vector<std::string>;

// A command's message: the id little-endian, the text, its NUL; no text
// at all for std::nullopt.
inline std::string Message(std::uint32_t id, const std::optional<std::string>& text) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((id >> shift) & 0xFF);
  if (text) bytes += *text + '\0';
  return bytes;
}

struct Answer {
  Lines lines;         // each reply without its NUL
  bool ended = false;  // the end marker came
  std::string fault;   // what went wrong on the client's side
  int frame = -1;      // the client's frame counter when the first message came
};

class Client {
 public:
  // `frame`, when given, is the test thread's frame counter: an answer
  // notes it at its first message.
  explicit Client(const std::string& url, const std::atomic<int>* frame = nullptr) : m_frame(frame) {
    int rv = nng_pair0_open(&m_socket);
    if (rv == 0) {
      m_open = true;
      rv = nng_socket_set_ms(m_socket, NNG_OPT_RECVTIMEO, 20);
    }
    if (rv == 0) rv = nng_socket_set_ms(m_socket, NNG_OPT_SENDTIMEO, 2000);
    if (rv == 0) rv = nng_dial(m_socket, url.c_str(), nullptr, 0);
    if (rv != 0) m_fault = "could not reach " + url + ": " + nng_strerror(rv);
  }
  ~Client() {
    Stop();
    if (m_open) nng_close(m_socket);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& Fault() const { return m_fault; }

  // Sends on the client's thread and reads the answer there.
  void Ask(const std::string& message) {
    Stop();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_answer = Answer();
    }
    m_quit.store(false);
    m_ended.store(false);
    m_thread = std::thread([this, message] { Converse(message); });
  }
  bool Ended() const { return m_ended.load(); }
  // The answer as far as it came, still waiting.
  Answer Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answer;
  }
  // Stops waiting; the answer as far as it came.
  Answer Stop() {
    m_quit.store(true);
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answer;
  }

 private:
  void Note(const std::string& fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer.fault = fault;
    m_ended.store(true);
  }
  void Converse(std::string message) {
    if (!m_fault.empty()) return Note(m_fault);
    if (const int rv = nng_send(m_socket, message.data(), message.size(), 0); rv != 0)
      return Note(std::string("send: ") + nng_strerror(rv));
    while (!m_quit.load()) {
      char* body = nullptr;
      std::size_t size = 0;
      const int rv = nng_recv(m_socket, &body, &size, NNG_FLAG_ALLOC);
      if (rv == NNG_ETIMEDOUT) continue;
      if (rv != 0) return Note(std::string("receive: ") + nng_strerror(rv));
      const int frame = m_frame != nullptr ? m_frame->load() : -1;
      const std::string bytes(body, size);
      nng_free(body, size);
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_answer.frame < 0) m_answer.frame = frame;
      if (bytes == std::string("\t\0", 2)) {
        m_answer.ended = true;
        m_ended.store(true);
        return;
      }
      if (bytes.empty() || bytes.back() != '\0' || bytes.find('\0') != bytes.size() - 1) {
        m_answer.lines.push_back("(not one line and its NUL: " + bytes + ")");
      } else {
        m_answer.lines.push_back(bytes.substr(0, bytes.size() - 1));
      }
    }
  }

  const std::atomic<int>* m_frame;
  nng_socket m_socket = NNG_SOCKET_INITIALIZER;
  bool m_open = false;
  std::string m_fault;
  std::thread m_thread;
  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_ended{false};
  mutable std::mutex m_mutex;
  Answer m_answer;
};

}  // namespace IpcAppTest

// The started application (no room, 72 DPI, an empty library, a small
// stand-in head set) and a client of its socket.
class IpcAppGlTest : public ApplicationGlTest {
 protected:
  static constexpr auto k_answerLimit = std::chrono::seconds(20);

  void SetUp() override { StartWithClient(); }
  // SetUp's work, for a fixture whose client notes the frame counter
  // `frame` at each answer's first message.
  void StartWithClient(const std::atomic<int>* frame = nullptr) {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartApplication();
    if (HasFatalFailure()) return;
    AttachNullDevice(64);
    if (HasFatalFailure()) return;
    ASSERT_NE(m_core->GetNNGListener(), nullptr);
    const std::string url = m_core->GetNNGListener()->GetAddress();
    ASSERT_FALSE(url.empty()) << "the engine is not listening (is the socket's path too long?)";
    m_client = std::make_unique<IpcAppTest::Client>(url, frame);
    ASSERT_EQ(m_client->Fault(), "");
  }
  void TearDown() override {
    m_client.reset();
    ApplicationGlTest::TearDown();
  }

  // Called before each frame drawn while an answer is awaited.
  virtual void BeforeFrame() {}

  // Sends the command and draws frames until its answer has ended.
  IpcAppTest::Answer Ask(std::uint32_t id, const std::string& text) {
    m_client->Ask(IpcAppTest::Message(id, text));
    const auto giveUp = std::chrono::steady_clock::now() + k_answerLimit;
    while (!m_client->Ended() && std::chrono::steady_clock::now() < giveUp) {
      BeforeFrame();
      Frame();
    }
    const IpcAppTest::Answer answer = m_client->Stop();
    EXPECT_TRUE(answer.ended) << "command " << id << ": no whole answer within "
                              << std::chrono::seconds(k_answerLimit).count() << " s; lines so far: "
                              << ::testing::PrintToString(answer.lines) << " " << answer.fault;
    return answer;
  }
  IpcAppTest::Lines AskLines(std::uint32_t id, const std::string& text) { return Ask(id, text).lines; }

  std::unique_ptr<IpcAppTest::Client> m_client;
};

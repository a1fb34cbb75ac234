#pragma once
// The network tests run inside a private network (scripts/netlab.py): the
// program re-executes itself there before its first test, with the peer
// namespaces it names. Peers are Python programs (scripts/netpeer.py)
// started in those namespaces.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/childprocess.h"
#include "support/programhome.h"
#include "support/treepaths.h"

namespace NetlabTest {

// The harness and its peers live beside this header, for the tests of every
// folder.
inline std::string ScriptPath(const char* name) {
  return std::string(TestSupport::InSourceTree("tests/network/scripts")) + "/" + name;
}

class Environment : public ::testing::Environment {
 public:
  Environment(std::string peers, int deadlineSeconds, std::vector<std::string> options)
      : m_peers(std::move(peers)), m_deadline(deadlineSeconds), m_options(std::move(options)) {}

  void SetUp() override {
    if (std::getenv("VOXMIRA_NETLAB") != nullptr) return;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::string word;
    std::istringstream stream(text);
    while (std::getline(stream, word, '\0')) words.push_back(word);
    char self[4096] = {};
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0) << "cannot read the program's own path";
    std::vector<std::string> command = {VOXMIRA_PYTHON, ScriptPath("netlab.py"), "run", "--peers", m_peers,
                                        "--deadline", std::to_string(m_deadline)};
    command.insert(command.end(), m_options.begin(), m_options.end());
    command.push_back("--");
    command.push_back(self);
    command.insert(command.end(), words.begin() + (words.empty() ? 0 : 1), words.end());
    std::vector<char*> argv;
    for (std::string& item : command) argv.push_back(item.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    TestSupport::HandOverProgramHome();
    execv(argv[0], argv.data());
    FAIL() << "cannot start " << command[1] << ": errno " << errno;
  }

 private:
  std::string m_peers;
  int m_deadline;
  std::vector<std::string> m_options;
};

// Registers the private network for the program: a static of one source.
// `options` go to netlab.py run (--loss, --impair, --pcap).
inline bool Register(const char* peers, int deadlineSeconds, std::vector<std::string> options = {}) {
  ::testing::AddGlobalTestEnvironment(new Environment(peers, deadlineSeconds, std::move(options)));
  return true;
}

inline std::uint32_t ParseAddress(const std::string& dotted) {
  in_addr address{};
  if (inet_pton(AF_INET, dotted.c_str(), &address) != 1) return 0;
  return ntohl(address.s_addr);
}

// The address of a peer namespace ("a", "b", ...), or of the program's own
// namespace for "host"; 0 when unknown.
inline std::string PeerDotted(const std::string& name) {
  if (name == "host") {
    const char* host = std::getenv("VOXMIRA_NETLAB_HOST");
    return host != nullptr ? host : "";
  }
  const char* peers = std::getenv("VOXMIRA_NETLAB_PEERS");
  std::istringstream stream(peers != nullptr ? peers : "");
  std::string item;
  while (std::getline(stream, item, ',')) {
    auto equals = item.find('=');
    if (equals != std::string::npos && item.substr(0, equals) == name) return item.substr(equals + 1);
  }
  return "";
}
inline std::uint32_t PeerAddress(const std::string& name) { return ParseAddress(PeerDotted(name)); }

// A netpeer.py program in namespace `where` ("host": the program's own).
inline std::unique_ptr<TestSupport::ChildProgram> StartPeer(const std::string& where,
                                                             const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  if (where != "host") words = {"/usr/sbin/ip", "netns", "exec", where};
  words.push_back(VOXMIRA_PYTHON);
  words.push_back(ScriptPath("netpeer.py"));
  words.insert(words.end(), arguments.begin(), arguments.end());
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(words, options);
}

// The peer's next line that starts with `head`, skipping others; empty when
// none comes within `limit`.
inline std::string ReadLineStarting(TestSupport::ChildProgram& peer, const std::string& head,
                                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    std::string line = peer.ReadLine(left);
    if (line.rfind(head, 0) == 0) return line;
    if (line.empty() && peer.WaitExit(std::chrono::milliseconds(0)).has_value()) return "";
  }
  return "";
}

inline std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// Records the bridge of the private network with tcpdump into a pcap file
// while it lives (-Z root: the namespace maps one user only).
class Capture {
 public:
  explicit Capture(const std::string& path)
      : m_tcpdump({"/usr/bin/tcpdump", "-i", "vxbr0", "-U", "--immediate-mode", "-n", "-Z", "root", "-s", "0", "-w",
                   path},
                  TestSupport::ChildProgram::Options{true, true}) {
    m_ready = !ReadLineStarting(m_tcpdump, "tcpdump: listening on", std::chrono::seconds(10)).empty();
  }
  bool Ready() const { return m_ready; }
  // Ends the recording; the file is complete afterwards.
  void Stop() {
    if (m_tcpdump.Started()) m_tcpdump.KillAndWait(SIGTERM);
  }

 private:
  TestSupport::ChildProgram m_tcpdump;
  bool m_ready = false;
};

// The number of threads of this process.
inline int ThreadCount();

// The count to compare with later: a thread started and joined first, so
// that helper threads that a runtime starts with the first thread (the
// thread sanitizer's) are already there.
inline int ThreadCountBefore() {
  pid_t id = 0;
  std::thread([&] { id = gettid(); }).join();
  // Gone from the list, not only joined.
  std::string task = "/proc/self/task/" + std::to_string(id);
  for (int i = 0; i < 500 && access(task.c_str(), F_OK) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ThreadCount();
}

// The thread count once it is `expected`, or after 5 s: a joined thread
// has left the process's list shortly after its join returned (the kernel
// wakes the joiner while the thread is still being taken down).
inline int ThreadCountSettledAt(int expected) {
  int count = ThreadCount();
  for (int i = 0; i < 500 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadCount();
  }
  return count;
}

inline int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

}  // namespace NetlabTest

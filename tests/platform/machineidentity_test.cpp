// The machine's identity as the class dashboard sees it, inside a private
// network of namespaces (tests/network/scripts/netlab.py): the hardware
// address that `ip link set address` gave a peer namespace's veth, read
// from a thread that entered that namespace; none in a namespace of its
// own with loopback alone; and the computer's name for host names set in a
// UTS namespace of a thread's own, against `hostname`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "network/netlabsession.h"
#include "platform/machineidentity.h"
#include "support/testfiles.h"

namespace {

const bool k_netlab = NetlabTest::Register("a", 60);

// `work` on a thread of its own that first did `enter`; false when entering
// failed (with errno in *error).
bool OnThread(const std::function<bool()>& enter, const std::function<void()>& work, int* error) {
  bool entered = false;
  std::thread thread([&] {
    entered = enter();
    if (!entered) {
      *error = errno;
      return;
    }
    work();
  });
  thread.join();
  return entered;
}

bool EnterPeer(const char* name) {
  const int fd = open((std::string("/run/netns/") + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool entered = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return entered;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

TEST(MachineIdentity, TheAddressIsWhatThePeersVethWasGiven) {
  ASSERT_TRUE(k_netlab);
  for (const char* address : {"02:5a:c3:00:7e:19", "0a:00:00:00:00:01", "fe:dc:ba:98:76:54"}) {
    SCOPED_TRACE(address);
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string("/usr/sbin/ip netns exec a /usr/sbin/ip link set dev vxp0 address ") +
                                          address + " 2>&1",
                                      &output),
              0)
        << output;
    Platform::AdapterAddress read;
    int error = 0;
    ASSERT_TRUE(OnThread([] { return EnterPeer("a"); }, [&] { read = Platform::GetFirstAdapterAddress(); }, &error))
        << "cannot enter namespace a: errno " << error;
    EXPECT_EQ(read.text, Upper(address));
    EXPECT_EQ(read.error, 0);
  }
}

TEST(MachineIdentity, TheFirstAdapterInIndexOrderIsTaken) {
  ASSERT_TRUE(k_netlab);
  // The program's own namespace: loopback, the bridge and its port, listed
  // by `ip` in index order.
  std::string listing;
  ASSERT_EQ(TestSupport::RunCommand("/usr/sbin/ip -o link show", &listing), 0);
  std::string expected;
  std::istringstream lines(listing);
  std::string line;
  while (expected.empty() && std::getline(lines, line)) {
    const std::size_t at = line.find("link/ether ");
    if (at == std::string::npos) continue;
    const std::string address = line.substr(at + 11, 17);
    if (address != "00:00:00:00:00:00") expected = Upper(address);
  }
  ASSERT_FALSE(expected.empty()) << listing;
  EXPECT_EQ(Platform::GetFirstAdapterAddress().text, expected) << listing;
}

TEST(MachineIdentity, ANamespaceWithLoopbackAloneHasNoAddress) {
  ASSERT_TRUE(k_netlab);
  Platform::AdapterAddress read;
  read.text = "unread";
  int error = 0;
  ASSERT_TRUE(OnThread([] { return unshare(CLONE_NEWNET) == 0; }, [&] { read = Platform::GetFirstAdapterAddress(); },
                       &error))
      << "cannot make a network namespace: errno " << error;
  EXPECT_EQ(read.text, "");
  EXPECT_EQ(read.error, 0);
}

TEST(MachineIdentity, TheComputerNameIsTheHostNameCutAsNetBiosNamesAre) {
  ASSERT_TRUE(k_netlab);
  const struct {
    const char* host;
    const char* name;
  } cases[] = {
      {"lab-pc", "LAB-PC"},
      {"lab-pc.example.org", "LAB-PC"},
      {"streaming-server-0042.cloud.example", "STREAMING-SERVE"},
      {"exactly15chars1", "EXACTLY15CHARS1"},
      {"sixteen-chars-16", "SIXTEEN-CHARS-1"},
      {"MiXeD.Case", "MIXED"},
      {".leading-dot", ""},
      {"a", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::string name = "unread";
    std::string shown;
    int error = 0;
    ASSERT_TRUE(OnThread(
        [&] { return unshare(CLONE_NEWUTS) == 0 && sethostname(c.host, std::string(c.host).size()) == 0; },
        [&] {
          name = Platform::GetComputerName();
          // `hostname` started from this thread shares its UTS namespace.
          EXPECT_EQ(TestSupport::RunCommand("/usr/bin/hostname", &shown), 0);
        },
        &error))
        << "cannot set the host name in a namespace: errno " << error;
    EXPECT_EQ(name, c.name);
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    EXPECT_EQ(shown, c.host);
    EXPECT_EQ(Upper(shown.substr(0, shown.find('.')).substr(0, 15)), name);
  }
}

}  // namespace

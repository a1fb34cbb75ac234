// The packet managers against iperf3 over the same link in the same run,
// inside a private network (tests/network/scripts/netlab.py): this program
// sends from the bridge's namespace, a copy of it receives in namespace
// "a", and iperf3 3.12 measures the same link both ways.
// - UDP: 1,400-byte datagrams per second from one UDPPacketManager to
//   another, counted where they arrive, against iperf3 -u -l 1400 -b 0.
// - TCP: 256 MiB through TCPPacketManager in 32,768-byte pushes to a
//   listening manager, against iperf3's TCP throughput.
// Prints one line per case and its ratio (ours / iperf3).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchratio.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "support/childprocess.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint16_t k_udpPort = 6500;
constexpr int k_tcpPort = 6501;
// As long as the -t 2 given to iperf3, so both sides send for the same time.
constexpr double k_udpSeconds = 2.0;
// Exactly 8,192 pushes of 32,768 bytes, so the sender's loop and the receiver's byte count end at
// the same point.
constexpr long long k_tcpBytes = 256ll << 20;

std::string Self() {
  char path[4096] = {};
  // readlink adds no terminator, so the string is built from the returned length. A failed call
  // gives an empty string.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Packs the four parts with the first in the top byte: 1, 2, 3 and 4 become 0x01020304. Parts that
// do not parse stay 0.
std::uint32_t Address(const char* dotted) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Receiver modes, run in namespace a: each prints "ready", then its result.
int ReceiveUdp() {
  Network::UDPPacketManager manager(k_udpPort);
  manager.Start();
  std::printf("ready\n");
  // Standard output is a pipe here and would hold the line back. The sender waits for "ready"
  // before it sends.
  std::fflush(stdout);
  long long count = 0;
  Clock::time_point first{}, last{};
  auto quietSince = Clock::now();
  // Waits for a first datagram, then ends after 500 ms without another. UDP gives no sign of the
  // end, and since datagrams may be lost, a fixed count might never be reached.
  while (count == 0 || Clock::now() - quietSince < 500ms) {
    Network::Packet packet = manager.PopPacket();
    if (packet.GetSize() == 0) {
      std::this_thread::sleep_for(200us);
      if (count == 0) quietSince = Clock::now();
      continue;
    }
    if (count == 0) first = Clock::now();
    last = quietSince = Clock::now();
    ++count;
  }
  // Measured from the first to the last arrival, so the closing 500 ms of silence does not lower
  // the rate. A single datagram gives 0 s, which UdpOurs takes as a failure.
  double seconds = std::chrono::duration<double>(last - first).count();
  std::printf("udp %lld %.6f\n", count, seconds);
  std::fflush(stdout);
  return 0;
}

int ReceiveTcp() {
  Network::TCPPacketManager manager(k_tcpPort);
  manager.Init();
  manager.Listen();
  std::printf("ready\n");
  std::fflush(stdout);
  long long bytes = 0;
  Clock::time_point first{};
  // TCP delivers all the bytes, so the total marks the end and no quiet time is needed as in
  // ReceiveUdp.
  while (bytes < k_tcpBytes) {
    Network::Packet packet = manager.PopPacket();
    if (packet.GetSize() == 0) {
      std::this_thread::sleep_for(100us);
      continue;
    }
    // The clock starts at the first packet and not at Listen, which leaves the wait for the
    // connection out of the figure.
    if (bytes == 0) first = Clock::now();
    bytes += packet.GetSize();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - first).count();
  std::printf("tcp %lld %.6f\n", bytes, seconds);
  std::fflush(stdout);
  return 0;
}

// Runs a command in namespace a by putting "ip netns exec a" in front of it. The caller holds the
// returned pointer for as long as it needs the child.
std::unique_ptr<TestSupport::ChildProgram> InA(std::vector<std::string> words) {
  words.insert(words.begin(), {"/usr/sbin/ip", "netns", "exec", "a"});
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(words, options);
}

std::string ReadAll(TestSupport::ChildProgram& program, std::chrono::seconds limit) {
  std::string text;
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    // Each wait gets only the time left, so the limit holds for the whole output and not for each
    // line.
    std::string line = program.ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    // An empty line ends the reading only once the program has exited; otherwise it may be a blank
    // line or a pause.
    if (line.empty() && program.WaitExit(0ms).has_value()) break;
    text += line + "\n";
  }
  return text;
}

// A number after `key` in iperf3's JSON (the last one, the summary's).
double JsonNumber(const std::string& json, const std::string& key) {
  // The quotes are part of the search, so "packets" does not match inside "lost_packets". The 3
  // skips two quotes and the colon.
  std::size_t at = json.rfind("\"" + key + "\":");
  return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + key.size() + 3);
}

double UdpOurs(const char* peer) {
  auto receiver = InA({Self(), "--receive-udp"});
  if (receiver->ReadLine(10s) != "ready") return -1;
  Network::UDPPacketManager sender(0);
  sender.Start();
  std::vector<std::uint8_t> body(1400, 0x5a);
  Network::Packet packet(body.data(), 1400);
  packet.SetAddress(k_udpPort, Address(peer));
  auto end = Clock::now() + std::chrono::duration<double>(k_udpSeconds);
  while (Clock::now() < end) {
    // Waiting after each 64 datagrams keeps the queue short. Without it the loop could queue far
    // more than the link carries in the two seconds.
    for (int i = 0; i < 64; ++i) sender.PushPacket(packet);
    sender.WaitUntilSent();
  }
  std::istringstream result(receiver->ReadLine(10s));
  std::string word;
  long long count = 0;
  double seconds = 0;
  result >> word >> count >> seconds;
  // Count and time both come from the receiver, so datagrams lost on the way do not raise the
  // rate. If no result line arrives, seconds stays 0 and the answer is -1.
  return seconds > 0 ? double(count) / seconds : -1;
}

double TcpOurs(const char* peer) {
  auto receiver = InA({Self(), "--receive-tcp"});
  if (receiver->ReadLine(10s) != "ready") return -1;
  Network::TCPPacketManager sender(27017, 27027);
  sender.Init();
  if (!sender.Connect(Address(peer), k_tcpPort)) return -1;
  sender.SetKeepAlivePaused(true);
  std::vector<std::uint8_t> body(32768, 0x33);
  Network::Packet packet(body.data(), 32768);
  for (long long sent = 0; sent < k_tcpBytes; sent += 32768) {
    sender.PushPacket(packet);
    // Lets the queue drain after every 256 pushes, that is 8 MiB. The last push has index 8191 =
    // 31 * 256 + 255, so the loop also ends with a wait.
    if ((sent / 32768) % 256 == 255) sender.WaitUntilSent();
  }
  std::istringstream result(receiver->ReadLine(120s));
  std::string word;
  long long bytes = 0;
  double seconds = 0;
  result >> word >> bytes >> seconds;
  return seconds > 0 ? double(bytes) / seconds / (1 << 20) : -1;
}

// iperf3 against a server in namespace a; the summary's figure.
double Iperf(const char* peer, bool udp) {
  // With -1 the server handles one test and exits, so each call starts its own. The pause below
  // gives it time to listen.
  auto server = InA({"/usr/bin/iperf3", "-s", "-1", "-p", "6502"});
  std::this_thread::sleep_for(300ms);
  std::vector<std::string> words = {"/usr/bin/iperf3", "-c", peer, "-p", "6502", "-t", "2", "--json"};
  // The same payload size as in UdpOurs, and -b 0 lifts the bandwidth limit.
  if (udp) words.insert(words.end(), {"-u", "-l", "1400", "-b", "0"});
  TestSupport::ChildProgram client(words);
  std::string json = ReadAll(client, 30s);
  if (udp) {
    // Datagrams that arrived, per second, at the server's end.
    double packets = JsonNumber(json, "packets");
    double lost = JsonNumber(json, "lost_packets");
    double seconds = JsonNumber(json, "seconds");
    // With 1,000 packets, 50 of them lost, in 2 s this gives 475 a second, the same measure as
    // UdpOurs.
    return seconds > 0 ? (packets - lost) / seconds : -1;
  }
  // Bits to MiB per second, the unit of TcpOurs. A missing key stays negative, which main counts
  // as a failure.
  return JsonNumber(json, "bits_per_second") / 8 / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  // The receiver modes are checked first because the children are this same program; further down
  // they would start the whole comparison again.
  if (argc > 1 && std::strcmp(argv[1], "--receive-udp") == 0) return ReceiveUdp();
  if (argc > 1 && std::strcmp(argv[1], "--receive-tcp") == 0) return ReceiveTcp();
  if (std::getenv("VOXMIRA_NETLAB") == nullptr) {
    std::string netlab = std::string(VOXMIRA_SOURCE_DIR) + "/tests/network/scripts/netlab.py";
    std::string self = Self();
    std::vector<const char*> words = {"/usr/bin/python3", netlab.c_str(), "run", "--peers", "a", "--deadline",
                                      "600", "--", self.c_str(), nullptr};
    // On success execv does not return: the script takes over this process and starts the program
    // again inside the network. The lines after it run only if that fails.
    execv(words[0], const_cast<char* const*>(words.data()));
    std::perror("netlab.py");
    return 1;
  }
  std::string peerText;
  const char* peers = std::getenv("VOXMIRA_NETLAB_PEERS");
  // The variable has the form "a=" and then the address, so the first two characters are cut off.
  if (peers != nullptr && std::strncmp(peers, "a=", 2) == 0) peerText = peers + 2;
  const char* peer = peerText.c_str();
  double udp = 0, udpPeer = 0, tcp = 0, tcpPeer = 0;
  {
    // Ends with this block, so the results below are printed. The four cases run one after another
    // and do not share the link.
    BenchSupport::StdoutSilenced quiet;
    udp = UdpOurs(peer);
    udpPeer = Iperf(peer, true);
    tcp = TcpOurs(peer);
    tcpPeer = Iperf(peer, false);
  }
  std::printf("UDPPacketManager 1400-byte datagrams/s %.0f, iperf3 -u -l 1400 -b 0 %.0f: ratio %.3f\n", udp, udpPeer,
              udpPeer > 0 ? udp / udpPeer : 0.0);
  std::printf("TCPPacketManager 256 MiB in 32768-byte pushes MiB/s %.1f, iperf3 TCP %.1f: ratio %.3f\n", tcp,
              tcpPeer, tcpPeer > 0 ? tcp / tcpPeer : 0.0);
  // The exit code is 0 only if all four figures are positive, so a case that returned -1 makes the
  // run fail even though its line is printed.
  return udp > 0 && udpPeer > 0 && tcp > 0 && tcpPeer > 0 ? 0 : 1;
}

#pragma once
// The base of the UDP and TCP packet managers: two queues of packets
// between callers on any thread and the workers that own the socket.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "misc/vfexport.h"
#include "network/packet.h"

namespace Network {

class VOXMIRA_API PacketManager {
 public:
  // What peers can make a manager hold: the received queue drops the
  // newest packet beyond this many.
  static constexpr std::size_t k_receivedQueueLimit = 8192;

  PacketManager() = default;
  PacketManager(const PacketManager&) = delete;
  PacketManager& operator=(const PacketManager&) = delete;

  // Returns once the send thread found the send queue empty, or at stop.
  virtual void WaitUntilSent();
  // The oldest received packet; an empty one (size 0) when none waits.
  virtual Packet PopPacket();
  virtual void PushPacket(const Packet& packet);
  virtual void Close() = 0;
  virtual std::size_t GetReceivedCount();
  void ClearSendQueue();
  // Packets pushed and not yet handed to the socket.
  std::size_t GetSendQueueSize();
  // Received packets dropped because the received queue was full.
  std::uint64_t GetDroppedCount() const { return m_droppedCount.load(); }

 protected:
  ~PacketManager() = default;
  // Appends under the received queue's mutex, or drops the packet when the
  // queue is full (one warning per second at most).
  void QueueReceived(Packet packet);
  void WakeAll();
  // Sleeps `milliseconds`, or less when the stop flag is set meanwhile: a
  // polling worker ends at once at stop.
  void SleepUnlessStopped(int milliseconds);

  std::atomic<bool> m_stop{false};
  std::vector<std::uint8_t> m_receiveBuffer;
  std::thread m_receiveThread;
  std::thread m_sendThread;
  std::mutex m_receivedMutex;
  std::mutex m_sendMutex;
  std::deque<Packet> m_received;
  std::deque<Packet> m_send;
  std::condition_variable m_work;
  std::condition_variable m_drained;

 private:
  std::mutex m_sleepMutex;
  std::condition_variable m_sleepWake;
  std::atomic<std::uint64_t> m_droppedCount{0};
  std::int64_t m_lastDropWarning = 0;
  bool m_droppedBefore = false;
};

}  // namespace Network

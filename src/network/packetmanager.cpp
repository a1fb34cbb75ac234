/*
 * Passes packets between callers and socket workers through two queues, each under its own mutex,
 * so pushing and popping do not block one another. Pushing wakes a worker through m_work, and
 * WaitUntilSent sleeps on m_drained until the send queue is empty. Setting the stop flag ends the
 * waits here, provided WakeAll follows it.
 */
#include "network/packetmanager.h"

#include <chrono>

#include "misc/clock.h"
#include "misc/logging.h"

namespace Network {

void PacketManager::WaitUntilSent() {
  std::unique_lock<std::mutex> lock(m_sendMutex);
  m_drained.wait(lock, [&] { return m_send.empty() || m_stop.load(); });
}

Packet PacketManager::PopPacket() {
  std::lock_guard<std::mutex> lock(m_receivedMutex);
  if (m_received.empty()) return Packet();
  Packet packet = std::move(m_received.front());
  m_received.pop_front();
  return packet;
}

void PacketManager::PushPacket(const Packet& packet) {
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_send.push_back(packet);
  }
  // Signalled after the mutex is released, so the woken worker does not run into a lock this call
  // still holds.
  m_work.notify_one();
}

std::size_t PacketManager::GetReceivedCount() {
  std::lock_guard<std::mutex> lock(m_receivedMutex);
  return m_received.size();
}

std::size_t PacketManager::GetSendQueueSize() {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  return m_send.size();
}

void PacketManager::ClearSendQueue() {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  m_send.clear();
}

void PacketManager::QueueReceived(Packet packet) {
  std::unique_lock<std::mutex> lock(m_receivedMutex);
  if (m_received.size() < k_receivedQueueLimit) {
    m_received.push_back(std::move(packet));
    return;
  }
  std::uint64_t dropped = m_droppedCount.fetch_add(1) + 1;
  std::int64_t now = GetTimeMilliseconds();
  // With drops at 5000, 5400 and 6000 ms, the first and third warn, the third reporting 3.
  // m_droppedBefore lets the first drop warn whatever the clock reads.
  if (m_droppedBefore && now - m_lastDropWarning < 1000) return;
  m_droppedBefore = true;
  m_lastDropWarning = now;
  // Logging happens unlocked, so slow output does not hold up PopPacket.
  lock.unlock();
  Print(1, "Packet manager: the received queue is full (%zu packets); %llu received packets dropped so far",
        k_receivedQueueLimit, static_cast<unsigned long long>(dropped));
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

void PacketManager::WakeAll() {
  // Under the mutex, so that a waiter between its test of the stop flag and
  // its wait cannot miss the wake-up.
  { std::lock_guard<std::mutex> lock(m_sendMutex); }
  m_work.notify_all();
  m_drained.notify_all();
  { std::lock_guard<std::mutex> lock(m_sleepMutex); }
  m_sleepWake.notify_all();
}

void PacketManager::SleepUnlessStopped(int milliseconds) {
  std::unique_lock<std::mutex> lock(m_sleepMutex);
  m_sleepWake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_stop.load(); });
}

}  // namespace Network

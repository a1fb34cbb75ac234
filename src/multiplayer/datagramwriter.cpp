/*
 * Packs update items into datagrams that all share one packet type and client-slot mask. Small
 * items collect in m_current until the next would not fit, while AddGroupItem and AddEmpty build
 * complete datagrams themselves. Both call Close first, so m_done stays in the order the items
 * were given. An empty m_current means that no datagram is in progress. Callers end with Close and
 * then TakeDatagrams.
 */
#include "multiplayer/datagramwriter.h"

#include <algorithm>
#include <cstring>

DatagramWriter::DatagramWriter(PacketAcks& acks, PacketType type, std::uint32_t clientSlots)
    : m_acks(acks), m_type(type), m_clientSlots(clientSlots) {}

void DatagramWriter::Start() {
  // The buffer has its full size from the start so that AddItem can copy to any offset; Close
  // later cuts it to m_used.
  m_current.assign(k_maxDatagramSize, 0);
  UDPPacketHeader header = m_acks.BuildHeader(m_type);
  header.clientSlots = m_clientSlots;
  m_used = ConstructPacketBody(m_current, header).Tell();
}

bool DatagramWriter::AddItem(const std::uint8_t* item, std::size_t size) {
  // Refused before anything changes, so the datagram in progress stays open for further items.
  if (size > k_maxDatagramSize - k_datagramHeaderEnd) return false;
  if (!m_current.empty() && m_used + size > k_maxDatagramSize) Close();
  if (m_current.empty()) Start();
  std::memcpy(m_current.data() + m_used, item, size);
  m_used += size;
  return true;
}

bool DatagramWriter::AddGroupItem(std::uint32_t stateType, const std::uint8_t* rest, std::size_t size,
                                  bool repeatUser) {
  const std::size_t lead = repeatUser ? 8 : 4;
  if (repeatUser && size < 4) return false;
  const std::uint8_t* piece = rest + (repeatUser ? 4 : 0);
  const std::size_t pieces = size - (repeatUser ? 4 : 0);
  const std::size_t room = k_maxDatagramSize - k_datagramHeaderEnd - lead;
  // Rounds up: with a 1400-byte datagram, a 34-byte head and a lead of 4, room is 1362, so 3000
  // bytes make three fragments of 1362, 1362 and 276. An empty item still gets one fragment.
  const std::size_t count = pieces == 0 ? 1 : (pieces + room - 1) / room;
  if (count > 0xFFFF) return false;
  Close();
  std::uint8_t id[4];
  std::memcpy(id, &stateType, 4);
  UDPPacketHeader first;
  for (std::size_t g = 0; g < count; ++g) {
    // The header is built once and copied for the later fragments, which therefore share its
    // sequence and differ only in groupID.
    UDPPacketHeader header = g == 0 ? m_acks.BuildHeader(m_type) : first;
    header.clientSlots = m_clientSlots;
    header.groupID = static_cast<std::uint16_t>(g);
    header.groupSize = static_cast<std::uint16_t>(count);
    if (g == 0) first = header;
    Datagram datagram(k_maxDatagramSize, 0);
    std::size_t used = ConstructPacketBody(datagram, header).Tell();
    std::memcpy(datagram.data() + used, id, 4);
    used += 4;
    if (repeatUser) {
      std::memcpy(datagram.data() + used, rest, 4);
      used += 4;
    }
    const std::size_t take = std::min(room, pieces - g * room);
    if (take != 0) std::memcpy(datagram.data() + used, piece + g * room, take);
    datagram.resize(used + take);
    m_done.push_back(std::move(datagram));
  }
  return true;
}

void DatagramWriter::AddEmpty() {
  Close();
  Datagram datagram(k_maxDatagramSize, 0);
  UDPPacketHeader header = m_acks.BuildHeader(m_type);
  header.clientSlots = m_clientSlots;
  datagram.resize(ConstructPacketBody(datagram, header).Tell());
  m_done.push_back(std::move(datagram));
}

void DatagramWriter::Close() {
  if (m_current.empty()) return;
  if (m_used > k_datagramHeaderEnd) {
    m_current.resize(m_used);
    m_done.push_back(std::move(m_current));
  }
  // A moved-from vector has no guaranteed content, and AddItem relies on emptiness to know that it
  // must call Start.
  m_current.clear();
  m_used = 0;
}

std::vector<DatagramWriter::Datagram> DatagramWriter::TakeDatagrams() {
  std::vector<Datagram> done;
  // A datagram still in progress is not handed over; it stays in m_current until Close.
  done.swap(m_done);
  return done;
}

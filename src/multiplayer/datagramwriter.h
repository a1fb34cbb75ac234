#pragma once
// Fills datagrams of one type for one peer: items back to back while they
// fit in 1400 bytes, and items sent as a group of their own, cut into
// fragments that each begin with the item's state-type id (and, for the
// server's relayed audio, also the user id).
#include <cstdint>
#include <vector>

#include "misc/vfexport.h"
#include "multiplayer/packetacks.h"

class VOXMIRA_API DatagramWriter {
 public:
  using Datagram = std::vector<std::uint8_t>;

  DatagramWriter(PacketAcks& acks, PacketType type, std::uint32_t clientSlots = 0);

  // Appends an item (its state-type id first) to the datagram in progress,
  // starting a new one when the item would take it past 1400 bytes. An item
  // larger than a body is not added (it goes as a group): false.
  bool AddItem(const std::uint8_t* item, std::size_t size);
  // Closes the datagram in progress, then sends the item `stateType` with
  // the bytes after its id (`rest`) as a group of fragments under one
  // sequence. With `repeatUser` the first 4 bytes of `rest` (the user id)
  // are repeated at the start of every fragment. False when the item needs
  // more fragments than a group can number.
  bool AddGroupItem(std::uint32_t stateType, const std::uint8_t* rest, std::size_t size, bool repeatUser = false);
  // Closes the datagram in progress and adds one with an empty body (a
  // keep-alive, a discovery request): 34 bytes.
  void AddEmpty();
  // Closes the datagram in progress (nothing when it holds no item).
  void Close();
  // The finished datagrams, oldest first; the writer keeps none.
  std::vector<Datagram> TakeDatagrams();

 private:
  void Start();

  PacketAcks& m_acks;
  PacketType m_type;
  std::uint32_t m_clientSlots;
  Datagram m_current;
  std::size_t m_used = 0;
  std::vector<Datagram> m_done;
};

#pragma once
// Cuts the byte stream of one TCP connection back into messages: 8 length
// bytes (collected first, however the reads split them) counting
// themselves, then one item. A message of 8 zero bytes is a keep-alive and
// yields nothing. A length below 12 (no item) or above the limit makes the
// rest of the stream unreadable: the joiner refuses it once, warns, and
// reads nothing more; the connection is to be closed. The item's buffer
// grows with what arrives, never with what the length claims.
#include <cstdint>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "multiplayer/refusallog.h"
#include "multiplayer/tcppacketheader.h"

class VOXMIRA_API TCPMessageJoiner {
 public:
  // The setting that bounds a message, in MiB, and its default.
  static constexpr const char* k_limitSetting = "tcpMessageLimitMiB";
  static constexpr std::uint64_t k_defaultLimit = std::uint64_t{256} << 20;

  explicit TCPMessageJoiner(std::string peer, std::uint64_t limit = k_defaultLimit);

  // Adds a received chunk; each message it completes appends its item (the
  // bytes after the length) to `items`. False once the stream is refused.
  bool Feed(const std::uint8_t* bytes, std::size_t size, std::vector<std::vector<std::uint8_t>>& items);
  bool Refused() const { return m_refused; }
  const RefusalLog& Refusals() const { return m_refusals; }

 private:
  std::string m_peer;
  std::uint64_t m_limit;
  std::uint8_t m_length[8] = {};
  std::size_t m_lengthHave = 0;
  std::uint64_t m_dataSize = 0;
  std::vector<std::uint8_t> m_item;
  bool m_refused = false;
  RefusalLog m_refusals;
};

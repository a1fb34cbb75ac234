/*
 * Runs a two-stage reader over the stream: the length bytes are gathered first, then the item, and
 * both survive between calls to Feed, so a chunk may end anywhere. Items completed before a bad
 * length stay in the caller's list even though that call returns false.
 */
#include "multiplayer/tcpmessagejoiner.h"

#include <algorithm>
#include <cstring>
#include <utility>

TCPMessageJoiner::TCPMessageJoiner(std::string peer, std::uint64_t limit) : m_peer(std::move(peer)), m_limit(limit) {}

bool TCPMessageJoiner::Feed(const std::uint8_t* bytes, std::size_t size,
                            std::vector<std::vector<std::uint8_t>>& items) {
  if (m_refused) return false;
  std::size_t at = 0;
  while (at < size) {
    if (m_lengthHave < sizeof m_length) {
      const std::size_t take = std::min(sizeof m_length - m_lengthHave, size - at);
      std::memcpy(m_length + m_lengthHave, bytes + at, take);
      m_lengthHave += take;
      at += take;
      if (m_lengthHave < sizeof m_length) break;
      std::memcpy(&m_dataSize, m_length, sizeof m_dataSize);
      if (m_dataSize == 0) {  // keep-alive
        m_lengthHave = 0;
        continue;
      }
      // Tested before any item byte is stored; the lower bound also keeps the subtraction of 8
      // below from wrapping.
      if (m_dataSize < 12 || m_dataSize > m_limit) {
        m_refused = true;
        m_refusals.Refuse(m_peer, "a TCP message of " + std::to_string(m_dataSize) + " bytes",
                          m_dataSize < 12 ? "shorter than a length and a state-type id"
                                          : "larger than the limit of " + std::to_string(m_limit) + " bytes");
        m_item.clear();
        m_item.shrink_to_fit();
        return false;
      }
      m_item.clear();
      continue;
    }
    // For a length of 20 the item has 12 bytes; with 5 already held, 7 are wanted.
    const std::uint64_t wanted = m_dataSize - sizeof m_length - m_item.size();
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size - at));
    m_item.insert(m_item.end(), bytes + at, bytes + at + take);
    at += take;
    if (m_item.size() == m_dataSize - sizeof m_length) {
      items.push_back(std::move(m_item));
      // A moved-from vector has no specified content, so it is reset before the next message.
      m_item = {};
      m_lengthHave = 0;
    }
  }
  return true;
}

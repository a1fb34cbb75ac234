#pragma once
// The variable-size items of the shared world state, one section each, as
// far as the frame update asks of them today: only section 6, the user
// geometry texts (one per user slot). Set and Get of another section do
// nothing. Frame thread only.
#include <string>
#include <utility>
#include <vector>

namespace StateSync {

class StateBuffer {
 public:
  static constexpr int k_userGeometrySection = 6;
  static constexpr int k_userSlots = 32;

  StateBuffer() : m_userGeometry(k_userSlots) {}

  // Replaces the value of a section.
  void Set(int section, std::vector<std::string> value) {
    if (section == k_userGeometrySection) m_userGeometry = std::move(value);
  }
  // Reads a section into `value`; a section that is not held leaves it
  // untouched.
  void Get(int section, std::vector<std::string>& value) const {
    if (section == k_userGeometrySection) value = m_userGeometry;
  }

 private:
  std::vector<std::string> m_userGeometry;
};

}  // namespace StateSync

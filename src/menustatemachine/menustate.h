#pragma once
// The menu states as far as the shell asks of them today: their type and
// the name the machine records when one is pushed.
#include <cstdint>

class MenuState {
 public:
  virtual ~MenuState() = default;
  virtual std::uint8_t GetType() const = 0;
};

// The state at the bottom of the stack.
class RootMenuState final : public MenuState {
 public:
  static constexpr const char* k_name = "RootMenuState";
  std::uint8_t GetType() const override { return 0; }
};

// The menu state machine's stand-in: what the virtual display tells it is
// recorded where the shell's trace tests read it, in call order, and a
// session that closes the tool list for hours keeps the record bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"

namespace {

TEST(MenuStateMachine, ToolListClosedIsRecordedInOrderAndTheRecordStaysBounded) {
  ShellTrace::Clear();
  MenuStateMachine machine(nullptr);
  machine.SetIsMenuOpen(true, false);
  machine.ToolListClosed();
  machine.SetIsMenuOpen(false, false);
  EXPECT_EQ(ShellTrace::Entries(),
            (std::vector<std::string>{"MenuStateMachine", "MenuStateMachine::SetIsMenuOpen(1,0)",
                                      "MenuStateMachine::ToolListClosed", "MenuStateMachine::SetIsMenuOpen(0,0)"}));
  EXPECT_FALSE(machine.IsMenuOpen()) << "closing the tool list is not closing the menu";

  for (std::size_t i = 0; i < ShellTrace::k_limit + 100; ++i) machine.ToolListClosed();
  const std::vector<std::string> entries = ShellTrace::Entries();
  EXPECT_LE(entries.size(), ShellTrace::k_limit);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), "MenuStateMachine::ToolListClosed") << "the oldest entries went first";
  EXPECT_EQ(entries.back(), "MenuStateMachine::ToolListClosed");
  ShellTrace::Clear();
}

}  // namespace

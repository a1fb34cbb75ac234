#pragma once
// The X server a test program talks to. Tests that need a server of their
// own (no window of another test over theirs, nobody else moving the focus
// or the pointer) run with VOXMIRA_XVFB_DIR naming the folder where a CTest
// fixture (support/xvfb_fixture.py) left its display number; every other
// program keeps DISPLAY as it found it.
#include <string>

namespace TestSupport {

// Points DISPLAY at the fixture's server when VOXMIRA_XVFB_DIR is set. False,
// with the reason, when it is set and names no running fixture's display:
// the tests must then fail rather than draw on whatever DISPLAY held.
bool UseFixtureDisplay(std::string* reason);

}  // namespace TestSupport

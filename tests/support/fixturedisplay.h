#pragma once
// The X server a test program talks to. Tests that need a server of their
// own (no window of another test over theirs, nobody else moving the focus
// or the pointer) get one of two kinds: VOXMIRA_OWN_X_SERVER=1 has the
// program start its own Xvfb, which ends with it; VOXMIRA_XVFB_DIR names the
// folder where a CTest fixture (support/xvfb_fixture.py) left the display
// number of a server that a group of tests shares one at a time. Every
// other program keeps DISPLAY as it found it.
#include <string>

namespace TestSupport {

// Points DISPLAY at the fixture's server when VOXMIRA_XVFB_DIR is set. False,
// with the reason, when it is set and names no running fixture's display:
// the tests must then fail rather than draw on whatever DISPLAY held.
bool UseFixtureDisplay(std::string* reason);

// An Xvfb of the program's own (the screen xvfb-run gives the other GL
// tests), started when VOXMIRA_OWN_X_SERVER is "1", and DISPLAY pointed at
// it. It is sent SIGTERM when the program ends, however it ends (so it
// outlives every static object that still talks to it, and removes its
// lock file itself). False, with the reason, when it was asked for and did
// not come up.
bool StartOwnXServerIfAsked(std::string* reason);

}  // namespace TestSupport

#pragma once
// The only reasons a test may skip. A skip message starts with one of these
// kinds and ": "; a skip for any other reason fails its test program
// (support/testmain.cpp), so that a test that did not run is never counted
// as one that passed.
#include <string>

namespace TestSupport {

// The half of a test that its other half runs as a child process; run on
// its own it has nothing to do.
inline constexpr char k_skipChildHalf[] = "child-process half";
// A check that a permission refuses, which root is never refused.
inline constexpr char k_skipNeedsNonRoot[] = "needs a non-root user";
// A check that only root can make (running a peer as another user).
inline constexpr char k_skipNeedsRoot[] = "needs root";
// A check of the sanitizer builds' own behaviour.
inline constexpr char k_skipSanitizerOnly[] = "sanitizer-only";

// What an allowed skip prints, the line CTest's skip pattern matches.
inline constexpr char k_allowedSkipMark[] = "voxmira-test: allowed skip of";

// The kind a skip message names, or null when it names none of them.
const char* AllowedSkipKind(const std::string& message);
// The kinds, for the message that refuses a skip.
std::string AllowedSkipKinds();

}  // namespace TestSupport

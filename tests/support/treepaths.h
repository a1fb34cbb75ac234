#pragma once
// Where a test program finds the files of the trees it was built from.
//
// The build gives the test programs these places as expressions over the
// two roots below, not as absolute paths: a test source whose compile
// carries the clone's own folder names compiles again in every new clone,
// where the compiler cache would otherwise hand back its object. Only
// treepaths.cpp holds the roots themselves.

namespace TestSupport {

// `relative` under the source tree's root ("" for the root itself); the
// text lives as long as the program.
const char* InSourceTree(const char* relative);
// `relative` under the build tree's root.
const char* InBuildTree(const char* relative);

}  // namespace TestSupport

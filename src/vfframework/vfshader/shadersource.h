#pragma once
// The text the engine puts into a stage's source before compiling it: the
// define lines taken from a defines text ("USE_MASK; FAST=2") and a line
// directive, both placed after the version directive, which GLSL requires to
// come first. Pure text work, no OpenGL.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "misc/vfexport.h"

namespace VF {

class VOXMIRA_API ShaderSource {
 public:
  struct Define {
    std::string name;
    std::string value;  // empty: a define without value
  };

  // Entries are NAME or NAME=VALUE separated by ";". A name is letters and
  // "_" only, so a digit ends it; any character that cannot continue the
  // list ends it and the rest is ignored, but an entry that does not start
  // with a letter or "_" rejects the whole list (no entries).
  static std::vector<Define> ParseDefines(std::string_view defines);

  // "#define NAME[ VALUE]\n" per entry, in order.
  static std::string DefineText(const std::vector<Define>& defines);

  // Length of the version prefix: everything from the start of the source
  // through the line feed of a leading "#version <digits> [profile]" line,
  // blanks, line breaks and comments in front of it included. 0 when the
  // source does not begin (after those) with a version directive.
  static std::size_t VersionPrefixLength(std::string_view source);

  // The text to compile: version prefix, define lines, "#line N" (N the
  // number of define lines, only when there are any) and the body.
  // `defineCount` receives N.
  static std::string Inject(std::string_view defines, std::string_view source, int* defineCount = nullptr);
};

}  // namespace VF

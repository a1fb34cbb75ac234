#pragma once
// The four line patterns of the .hoc subset the reader understands, each
// searched anywhere in a line with the first match taken, as ECMAScript
// would search them:
//   membership  ([A-Za-z_][A-Za-z0-9_]*).append
//   connect     connect\ssections\[[0-9]+\]\([0-9]+\),\ssections\[([0-9]+)\]\([0-9]+\)
//   header      sections\[([0-9]+)\]\s
//   point       ([-+0-9.eE]+),\s([-+0-9.eE]+),\s([-+0-9.eE]+),\s([-+0-9.eE]+)
// Written by hand rather than with std::regex, whose matcher recurses once
// per character and overflows the stack on a long line. "." is any byte but
// "\n" and "\r"; "\s" is one of " \t\n\v\f\r".
#include <array>
#include <string>

#include "misc/vfexport.h"

namespace HOCPatterns {

VOXMIRA_API bool Membership(const std::string& line, std::string& name);
VOXMIRA_API bool Connect(const std::string& line, std::string& parent);
VOXMIRA_API bool Header(const std::string& line, std::string& number);
VOXMIRA_API bool Point(const std::string& line, std::array<std::string, 4>& values);

}  // namespace HOCPatterns

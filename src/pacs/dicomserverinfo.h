#pragma once
// One archive of the user's list. All four fields are text as the user typed
// them; the port is turned into a number only where a connection is made.
#include <string>

struct DicomServerInfo {
  std::string name;
  std::string aeTitle;
  std::string host;
  std::string port;

  bool operator==(const DicomServerInfo&) const = default;
};

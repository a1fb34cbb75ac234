#pragma once
// The maker's server app, which takes the usage reports and answers the
// version checks: its address is the setting "serverAppAddress" (a plain
// http address; empty by default, and then nothing is sent to it).
#include <optional>
#include <string>

#include "misc/vfexport.h"

namespace ServerApp {

constexpr const char* k_addressSetting = "serverAppAddress";

// The address of an operation: the setting's address (without a trailing
// "/"), "serverApp" and the operation, each followed by "/". Nothing when
// the setting is empty; the first such call of the run logs one line that
// says so, later ones stay quiet.
VOXMIRA_API std::optional<std::string> OperationUrl(const char* operation);

}  // namespace ServerApp

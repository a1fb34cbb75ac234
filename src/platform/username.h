#pragma once
// The login name of the user the process runs as, from the password
// database (the name the desktop shows as the avatar's name by default).
#include <string>

namespace Platform {

// Empty when the database has no entry for the user id. Names longer than
// 256 bytes are cut at the last whole UTF-8 character that fits, as the
// name has to fit the 257-byte buffer the settings were made for.
std::string GetLoginName();

}  // namespace Platform

#pragma once
// The one error line of an upload that did not happen.
#include <source_location>
#include <string>

namespace DataRoost {

// "The upload of "<file>" has failed: <reason>", with the trailer of the
// caller's source place. The reason never holds an upload address (its
// query grants writing).
void LogUploadFailure(const std::string& file, const std::string& reason,
                      std::source_location where = std::source_location::current());

}  // namespace DataRoost

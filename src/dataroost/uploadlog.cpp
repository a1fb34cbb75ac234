/*
 * Logs one failed upload in two calls: the error line with file and reason, then the caller's
 * source place.
 */
#include "dataroost/uploadlog.h"

#include "misc/logging.h"

namespace DataRoost {

void LogUploadFailure(const std::string& file, const std::string& reason, std::source_location where) {
  Print(2, "The upload of \"%s\" has failed: %s", file.c_str(), reason.c_str());
  PrintFunc("File:%s\nline:%d\n", where.file_name(), static_cast<int>(where.line()));
}

}  // namespace DataRoost

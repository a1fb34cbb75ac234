#include "aws/awsapi.h"

#include <curl/curl.h>

#include "misc/coretrace.h"
#include "misc/logging.h"

namespace Aws {

void InitAPI(const SDKOptions& options) {
  ShellTrace::AddFormat("Aws::InitAPI(%d)", options.logLevel);
  // libcurl counts its starts and ends: this pairs with ShutdownAPI.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    Print(2, "The cloud clients cannot start: libcurl's global start failed");
}

void ShutdownAPI(const SDKOptions& /*options*/) {
  ShellTrace::Add("Aws::ShutdownAPI");
  curl_global_cleanup();
}

}  // namespace Aws

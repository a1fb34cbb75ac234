#include "online/serverapp.h"

#include <atomic>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "online/webservice.h"

namespace ServerApp {

std::optional<std::string> OperationUrl(const char* operation) {
  std::string base = ConfigManager::GetStringVariable(k_addressSetting);
  if (base.empty()) {
    // An unset address is the normal case for most users: said once, not
    // at every report and check.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
      Print(0, "The setting \"%s\" is empty: usage reports and version checks are not sent", k_addressSetting);
    }
    return std::nullopt;
  }
  if (base.back() == '/') base.pop_back();
  return WebUtils::JoinUrl(base, "serverApp", operation);
}

}  // namespace ServerApp

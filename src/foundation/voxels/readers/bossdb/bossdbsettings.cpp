/*
 * Turns three environment variables into a settings value and tells whether it suffices to reach
 * the service. An unset variable counts like an empty one, so an absent base or token shows up
 * when Complete is called.
 */
#include "foundation/voxels/readers/bossdb/bossdbsettings.h"

#include <cstdlib>
#include <string>

#include "misc/logging.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

BossDBSettings BossDBSettings::FromEnvironment() {
  BossDBSettings settings;
  settings.apiBase = Environment("VOXMIRA_BOSSDB_API");
  // A base given with a final "/" joins the paths with one.
  while (!settings.apiBase.empty() && settings.apiBase.back() == '/') settings.apiBase.pop_back();
  settings.token = Environment("VOXMIRA_BOSSDB_TOKEN");
  const std::string retries = Environment("VOXMIRA_BOSSDB_RETRIES");
  if (!retries.empty()) {
    std::size_t used = 0;
    int value = -1;
    try {
      value = std::stoi(retries, &used);
    } catch (const std::exception&) {
      // Text without digits or beyond int throws; 0 cannot equal the length of the non-empty text,
      // so the default stays.
      used = 0;
    }
    // "12x" stops after 2 of its 3 characters and is refused.
    if (used == retries.size() && value >= 0 && value <= 1000) {
      settings.retries = value;
    } else {
      Print(1, "The setting VOXMIRA_BOSSDB_RETRIES \"%s\" is not a whole number from 0 to 1000: %d retries are kept",
            retries.c_str(), k_defaultRetries);
    }
  }
  return settings;
}

bool BossDBSettings::Complete() const {
  // With both empty, the base alone is named.
  const char* missing = apiBase.empty() ? "VOXMIRA_BOSSDB_API" : token.empty() ? "VOXMIRA_BOSSDB_TOKEN" : nullptr;
  if (missing == nullptr) return true;
  Print(2, "The setting %s is empty: BossDB is not reached", missing);
  return false;
}

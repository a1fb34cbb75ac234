#pragma once
// Where the BossDB reader finds the service and how hard it tries, from the
// environment:
//   VOXMIRA_BOSSDB_API      the API base, an http or https address whose path
//                           ends in "/v1"
//   VOXMIRA_BOSSDB_TOKEN    the access token, sent as "Authorization: Token
//                           <token>" to the API base only
//   VOXMIRA_BOSSDB_RETRIES  how many times a cutout that failed on the way is
//                           sent again (default 5)
// The base and the token have no default: without them the reader refuses,
// with one line naming the missing setting. The token never reaches the log.
#include <string>

#include "misc/vfexport.h"

struct VOXMIRA_API BossDBSettings {
  static constexpr int k_defaultRetries = 5;

  std::string apiBase;
  std::string token;
  int retries = k_defaultRetries;

  // The settings of the environment; a retry count that is not a whole
  // number from 0 to 1000 keeps the default, with a warning.
  static BossDBSettings FromEnvironment();
  // False, with one error line naming the missing setting, when the base or
  // the token is empty.
  bool Complete() const;
};

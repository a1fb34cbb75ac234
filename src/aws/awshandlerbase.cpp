/*
 * Keeps the logged-in user's credentials and user id in memory for the derived handlers, and
 * supplies the client settings and the error lines that their requests share.
 */
#include "aws/awshandlerbase.h"

#include "configsettings/configmanager.h"

void AWSHandlerBase::ClearCredentials() {
  m_credentials = Aws::Auth::AWSCredentials();
  m_userID.clear();
  // Without a client, Call turns down every later request before sending it.
  ReleaseClient();
}

std::string AWSHandlerBase::UserIdOfRole(const std::string& roleId) {
  const std::size_t colon = roleId.rfind(':');
  // For "a:b:42" the last colon is at index 3, so "42" is left.
  return colon == std::string::npos ? roleId : roleId.substr(colon + 1);
}

Aws::Client::ClientConfiguration AWSHandlerBase::Configuration(const char* region, const char* addressSetting) {
  Aws::Client::ClientConfiguration configuration;
  configuration.region = region;
  configuration.endpointOverride = ConfigManager::GetStringVariable(addressSetting);
  configuration.caFile = ConfigManager::GetStringVariable("httpsCaFile");
  return configuration;
}

void AWSHandlerBase::ReportError(const std::string& line, const std::source_location& where) {
  Print(2, "%s", line.c_str());
  PrintFunc("File:%s\nline:%d\n", where.file_name(), static_cast<int>(where.line()));
}

void AWSHandlerBase::LoadInstanceCredentials() {
  // Without an authenticator the present credentials and user id stay as they are.
  if (m_userAuthenticator == nullptr) return;
  m_credentials = Aws::Auth::AWSCredentials(m_userAuthenticator->GetAwsTokenID(),
                                            m_userAuthenticator->GetAwsTokenSecret(),
                                            m_userAuthenticator->GetAwsSessionToken());
  m_userID = UserIdOfRole(m_userAuthenticator->GetAwsRoleID());
}

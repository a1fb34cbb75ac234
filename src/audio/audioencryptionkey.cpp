/*
 * Holds the process-wide audio key and swaps it for the configured text only once length and
 * characters have both been checked.
 */
#include "audio/audioencryptionkey.h"

#include <algorithm>

#include "configsettings/configmanager.h"
#include "misc/logging.h"

std::string s_audioEncryptionKey = k_defaultAudioEncryptionKey;

bool ReadAudioEncryptionKey() {
  const std::string setting = ConfigManager::GetStringVariable("audioEncryptionKey");
  // Bytes from 0x80 up fail either way: negative where char is signed, above 0x7e where it is not.
  const bool printable =
      std::all_of(setting.begin(), setting.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
  if (setting.size() != k_audioEncryptionKeySize || !printable) {
    Print(1, "The setting \"audioEncryptionKey\" is not 32 printable characters (%zu bytes); the audio key stays.",
          setting.size());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  s_audioEncryptionKey = setting;
  return true;
}

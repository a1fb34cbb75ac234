#pragma once
// Stand-in: the least of the audio key that the multiplayer client needs.
//
// The key with which captured audio is scrambled (ScrambleBuffer) before it
// is recorded or sent to a room. Every participant of a room must hold the
// same key, so it is a setting, "audioEncryptionKey", whose default is
// k_defaultAudioEncryptionKey. The host may read and replace the text.
#include <cstddef>
#include <string>

#include "misc/vfexport.h"

// 32 printable characters.
inline constexpr const char* k_defaultAudioEncryptionKey = "Vx4mRa7dQ2pL9sWz6cTn3bKe8hYg5uJf";
inline constexpr std::size_t k_audioEncryptionKeySize = 32;

VOXMIRA_API extern std::string s_audioEncryptionKey;

// Takes the key from the setting "audioEncryptionKey". A setting that is not
// 32 printable characters is refused with one warning naming it, and the key
// held so far stays. True when the setting was taken.
VOXMIRA_API bool ReadAudioEncryptionKey();

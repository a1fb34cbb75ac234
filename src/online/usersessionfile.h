#pragma once
// The remembered login: the session record in "UserAuth_1_8_0.bin" (19
// fields, integers little-endian, each text an int32 byte count and its
// bytes) with its secret texts left empty, and those secrets in the
// desktop's secret store under the record's e-mail.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "online/userauthenticator.h"

namespace UserSessionFile {

using Credentials = UserAuthenticator::UserCredentials;

// The record in the file's layout, as it is given.
std::string Encode(const Credentials& session);
// The record read back; nothing, with the reason, when the bytes are not
// exactly one record.
std::optional<Credentials> Decode(std::string_view bytes, std::string* reason);

// The texts that never go into the file: the user token and each set's key
// id, key and session token.
bool HasSecrets(const Credentials& session);
Credentials WithoutSecrets(const Credentials& session);
// The secrets as one JSON text, and read back into `session` (false, and
// `session` unchanged, when the text is not what Pack writes).
std::string PackSecrets(const Credentials& session);
bool UnpackSecrets(const std::string& packed, Credentials* session);

// The file's place in the program-data folder.
std::filesystem::path Path();

// What reading the file found.
enum class Found { None, Read, Damaged };
// Reads the file into `session`; Damaged with the reason when it is not one
// record (too large, short, or with bytes to spare).
Found Read(Credentials* session, std::string* reason);
// Writes `session` as given, owner-only, through a temporary file renamed
// over the old one; false with the reason.
bool Write(const Credentials& session, std::string* reason);
// Removes the file when it is there.
void Delete();
// Moves a damaged file aside (to its name with ".damaged"); the new path,
// or empty when it could not be moved (it is then removed).
std::filesystem::path MoveAside();

// The secret store's side, under the e-mail `account`.
bool StoreSecrets(const Credentials& session, std::string* reason);
// Nothing when none are stored (`reason` empty) or the store cannot be
// asked (`reason` says why).
std::optional<std::string> LookUpSecrets(const std::string& account, std::string* reason);
void ClearSecrets(const std::string& account);

}  // namespace UserSessionFile

#include "online/usersessionfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "misc/classicjson.h"
#include "platform/secretstore.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace UserSessionFile {
namespace {

namespace fs = std::filesystem;

// Far above any record the engine writes (its texts come from login replies
// of a bounded size); a larger file is not a session file.
constexpr std::uintmax_t k_largestFile = 4u << 20;
constexpr const char* k_secretKind = "login";

void PutInt(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xffu));
}

void PutText(std::string& out, const std::string& text) {
  PutInt(out, static_cast<std::int32_t>(text.size()));
  out += text;
}

// Reads the record's parts in order; the first failure is kept.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

  void Int(std::int32_t& value, const char* what) {
    if (!m_problem.empty()) return;
    if (m_bytes.size() - m_at < 4) {
      Fail(std::string("it ends inside ") + what);
      return;
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_bytes[m_at + i])) << (8 * i);
    m_at += 4;
    value = static_cast<std::int32_t>(bits);
  }
  void Text(std::string& text, const char* what) {
    std::int32_t length = 0;
    Int(length, what);
    if (!m_problem.empty()) return;
    if (length < 0 || static_cast<std::size_t>(length) > m_bytes.size() - m_at) {
      Fail(std::string("the length of ") + what + " (" + std::to_string(length) + ") is more than the file holds");
      return;
    }
    text.assign(m_bytes.substr(m_at, static_cast<std::size_t>(length)));
    m_at += static_cast<std::size_t>(length);
  }
  void Flag(bool& value, const char* what) {
    if (!m_problem.empty()) return;
    if (m_at >= m_bytes.size()) {
      Fail(std::string("it ends before ") + what);
      return;
    }
    const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
    if (byte > 1) {
      Fail(std::string(what) + " is " + std::to_string(byte) + ", not 0 or 1");
      return;
    }
    value = byte == 1;
  }
  void End() {
    if (m_problem.empty() && m_at != m_bytes.size()) {
      Fail(std::to_string(m_bytes.size() - m_at) + " bytes follow the record");
    }
  }
  const std::string& Problem() const { return m_problem; }

 private:
  void Fail(std::string problem) { m_problem = std::move(problem); }
  std::string_view m_bytes;
  std::size_t m_at = 0;
  std::string m_problem;
};

void ReadSet(Reader& in, UserAuthenticator::AWSCredentials& set, const char* name) {
  const std::string prefix = name;
  in.Text(set.awsTokenID, (prefix + " key id").c_str());
  in.Text(set.awsTokenSecret, (prefix + " key").c_str());
  in.Text(set.awsTokenExpiration, (prefix + " expiry").c_str());
  in.Text(set.awsSessionToken, (prefix + " session token").c_str());
  in.Text(set.awsRoleID, (prefix + " role id").c_str());
}

void PutSet(std::string& out, const UserAuthenticator::AWSCredentials& set) {
  PutText(out, set.awsTokenID);
  PutText(out, set.awsTokenSecret);
  PutText(out, set.awsTokenExpiration);
  PutText(out, set.awsSessionToken);
  PutText(out, set.awsRoleID);
}

Json::Value SetSecrets(const UserAuthenticator::AWSCredentials& set) {
  Json::Value value(Json::objectValue);
  value["awsTokenID"] = set.awsTokenID;
  value["awsTokenSecret"] = set.awsTokenSecret;
  value["awsSessionToken"] = set.awsSessionToken;
  return value;
}

bool TakeSetSecrets(const Json::Value& value, UserAuthenticator::AWSCredentials& set) {
  if (!value.isObject()) return false;
  for (const char* name : {"awsTokenID", "awsTokenSecret", "awsSessionToken"}) {
    if (!value[name].isString()) return false;
  }
  set.awsTokenID = value["awsTokenID"].asString();
  set.awsTokenSecret = value["awsTokenSecret"].asString();
  set.awsSessionToken = value["awsSessionToken"].asString();
  return true;
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

std::string Encode(const Credentials& session) {
  std::string out;
  PutInt(out, session.version);
  PutText(out, session.email);
  PutText(out, session.userToken);
  PutText(out, session.userTokenExpiration);
  PutSet(out, session.ec2_ssm_creds);
  PutSet(out, session.dydb_s3_creds);
  PutText(out, session.firstName);
  PutText(out, session.lastName);
  PutText(out, session.role);
  PutText(out, session.adminID);
  out.push_back(session.rememberMe ? '\1' : '\0');
  return out;
}

std::optional<Credentials> Decode(std::string_view bytes, std::string* reason) {
  Credentials session;
  Reader in(bytes);
  in.Int(session.version, "the version");
  in.Text(session.email, "the e-mail");
  in.Text(session.userToken, "the user token");
  in.Text(session.userTokenExpiration, "the user token's expiry");
  ReadSet(in, session.ec2_ssm_creds, "the instance set's");
  ReadSet(in, session.dydb_s3_creds, "the storage set's");
  in.Text(session.firstName, "the first name");
  in.Text(session.lastName, "the last name");
  in.Text(session.role, "the role");
  in.Text(session.adminID, "the admin id");
  in.Flag(session.rememberMe, "the remember flag");
  in.End();
  if (!in.Problem().empty()) {
    if (reason != nullptr) *reason = in.Problem();
    return std::nullopt;
  }
  return session;
}

bool HasSecrets(const Credentials& session) { return !(WithoutSecrets(session) == session); }

Credentials WithoutSecrets(const Credentials& session) {
  Credentials kept = session;
  kept.userToken.clear();
  for (UserAuthenticator::AWSCredentials* set : {&kept.ec2_ssm_creds, &kept.dydb_s3_creds}) {
    set->awsTokenID.clear();
    set->awsTokenSecret.clear();
    set->awsSessionToken.clear();
  }
  return kept;
}

std::string PackSecrets(const Credentials& session) {
  Json::Value value(Json::objectValue);
  value["userToken"] = session.userToken;
  value["ec2_ssm_creds"] = SetSecrets(session.ec2_ssm_creds);
  value["dydb_s3_creds"] = SetSecrets(session.dydb_s3_creds);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

bool UnpackSecrets(const std::string& packed, Credentials* session) {
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  try {
    if (!ClassicJson::Parse(builder, packed, &value, &errors) || !value.isObject()) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!value["userToken"].isString()) return false;
  Credentials filled = *session;
  filled.userToken = value["userToken"].asString();
  if (!TakeSetSecrets(value["ec2_ssm_creds"], filled.ec2_ssm_creds)) return false;
  if (!TakeSetSecrets(value["dydb_s3_creds"], filled.dydb_s3_creds)) return false;
  *session = std::move(filled);
  return true;
}

fs::path Path() {
  return VF::FileSystem::GetAbsolutePath(UserAuthenticator::k_sessionFileName, VF::Location::ProgramData);
}

Found Read(Credentials* session, std::string* reason) {
  const fs::path path = Path();
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return Found::None;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    *reason = error.message();
    return Found::Damaged;
  }
  if (size > k_largestFile) {
    *reason = std::to_string(size) + " bytes is larger than a session file can be";
    return Found::Damaged;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    *reason = "it cannot be read";
    return Found::Damaged;
  }
  std::optional<Credentials> decoded = Decode(bytes, reason);
  if (!decoded) return Found::Damaged;
  *session = std::move(*decoded);
  return Found::Read;
}

bool Write(const Credentials& session, std::string* reason) {
  const fs::path path = Path();
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) {
    *reason = "cannot make its folder: " + error.message();
    return false;
  }
  const std::string bytes = Encode(session);
  const fs::path temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *reason = ErrnoText();
    return false;
  }
  // An older temporary file may have been made with wider rights.
  bool written = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (written && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (written) written = ::fsync(fd) == 0;
  if (!written) *reason = ErrnoText();
  if (::close(fd) != 0 && written) {
    written = false;
    *reason = ErrnoText();
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    *reason = ErrnoText();
  }
  if (!written) ::unlink(temporary.c_str());
  return written;
}

void Delete() {
  std::error_code error;
  fs::remove(Path(), error);
}

fs::path MoveAside() {
  const fs::path path = Path();
  const fs::path aside = path.string() + ".damaged";
  std::error_code error;
  fs::rename(path, aside, error);
  if (!error) return aside;
  fs::remove(path, error);
  return fs::path();
}

bool StoreSecrets(const Credentials& session, std::string* reason) {
  return Platform::StoreSecret({k_secretKind, session.email}, "Voxmira login", PackSecrets(session), reason);
}

std::optional<std::string> LookUpSecrets(const std::string& account, std::string* reason) {
  return Platform::LookUpSecret({k_secretKind, account}, reason);
}

void ClearSecrets(const std::string& account) {
  std::string reason;
  Platform::ClearSecret({k_secretKind, account}, &reason);
}

}  // namespace UserSessionFile

// Signature Version 4: canonical request, string to sign, derived key.
#include "platform/aws/sigv4signer.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace Aws {
namespace Auth {
namespace {

const char* const k_algorithm = "AWS4-HMAC-SHA256";
// Headers that proxies and clients change on the way: never signed.
const char* const k_unsignedHeaders[] = {"expect", "user-agent", "x-amzn-trace-id"};

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex.push_back(digits[bytes[i] >> 4]);
    hex.push_back(digits[bytes[i] & 0x0F]);
  }
  return hex;
}

using Digest = std::array<unsigned char, crypto_auth_hmacsha256_BYTES>;

Digest Hmac(std::string_view key, std::string_view message) {
  Digest out{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

std::string_view View(const Digest& digest) {
  return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The value with its ends trimmed and each run of blanks inside made one
// space.
std::string TrimAll(std::string_view value) {
  std::string out;
  bool blank = false;
  for (const char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// RFC 3986's removal of dot segments, with empty segments dropped too, as
// the services normalise a path before they encode it again.
std::string NormalisedPath(const std::string& path) {
  if (path.empty()) return "/";
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = path.front() == '/' ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  if (path.back() == '/' && !kept.empty()) out += "/";
  return out;
}

bool IsUnsigned(const std::string& lowerName) {
  return std::find(std::begin(k_unsignedHeaders), std::end(k_unsignedHeaders), lowerName) !=
         std::end(k_unsignedHeaders);
}

// Lower-case names to their values, each name's values in the order given.
std::map<std::string, std::vector<std::string>> HeadersToSign(const SigningRequest& request, const HeaderList& added) {
  std::map<std::string, std::vector<std::string>> headers;
  for (const HeaderList* list : {&request.headers, &added}) {
    for (const auto& [name, value] : *list) {
      const std::string lower = Lower(name);
      if (lower == "authorization" || IsUnsigned(lower)) continue;
      headers[lower].push_back(value);
    }
  }
  if (headers.count("host") == 0) headers["host"].push_back(request.host);
  return headers;
}

std::string SignedHeaderNames(const std::map<std::string, std::vector<std::string>>& headers) {
  std::string names;
  for (const auto& entry : headers) names += (names.empty() ? "" : ";") + entry.first;
  return names;
}

std::string DateOf(const std::string& amzDate) { return amzDate.substr(0, 8); }

}  // namespace

std::string UriEncode(std::string_view text, bool keepSlash) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0x0F]);
    }
  }
  return out;
}

std::string HexSha256(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return Hex(digest, sizeof digest);
}

std::string CanonicalQuery(const HeaderList& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query) encoded.emplace_back(UriEncode(name, false), UriEncode(value, false));
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) out += (out.empty() ? "" : "&") + name + "=" + value;
  return out;
}

std::string AmzDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[20];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

SigV4Signer::SigV4Signer(std::string service, std::string region, bool storageRules)
    : m_service(std::move(service)), m_region(std::move(region)), m_storageRules(storageRules) {}

std::string SigV4Signer::CanonicalRequest(const SigningRequest& request, const HeaderList& added) const {
  const auto headers = HeadersToSign(request, added);
  std::string canonical = request.method + "\n";
  canonical += (m_storageRules ? (request.path.empty() ? std::string("/") : request.path)
                               : UriEncode(NormalisedPath(request.path), true)) +
               "\n";
  canonical += CanonicalQuery(request.query) + "\n";
  for (const auto& [name, values] : headers) {
    std::string joined;
    for (const std::string& value : values) joined += (joined.empty() ? "" : ",") + TrimAll(value);
    canonical += name + ":" + joined + "\n";
  }
  canonical += "\n" + SignedHeaderNames(headers) + "\n";
  const auto content = headers.find("x-amz-content-sha256");
  if (content != headers.end() && !content->second.empty())
    canonical += content->second.front();
  else
    canonical += request.payloadHash.empty() ? HexSha256("") : request.payloadHash;
  return canonical;
}

std::string SigV4Signer::StringToSign(const std::string& amzDate, const std::string& canonicalRequest) const {
  return std::string(k_algorithm) + "\n" + amzDate + "\n" + DateOf(amzDate) + "/" + m_region + "/" + m_service +
         "/aws4_request\n" + HexSha256(canonicalRequest);
}

HeaderList SigV4Signer::Sign(const SigningRequest& request, const AWSCredentials& credentials,
                             std::time_t when) const {
  if (credentials.IsEmpty()) return {};
  const std::string amzDate = AmzDate(when);
  HeaderList added = {{"X-Amz-Date", amzDate}};
  if (!credentials.GetSessionToken().empty()) added.emplace_back("X-Amz-Security-Token", credentials.GetSessionToken());
  if (m_storageRules)
    added.emplace_back("X-Amz-Content-SHA256", request.payloadHash.empty() ? HexSha256("") : request.payloadHash);

  const std::string canonical = CanonicalRequest(request, added);
  const std::string toSign = StringToSign(amzDate, canonical);
  std::string secret = "AWS4" + credentials.GetAWSSecretKey();
  const Digest dateKey = Hmac(secret, DateOf(amzDate));
  sodium_memzero(secret.data(), secret.size());
  const Digest regionKey = Hmac(View(dateKey), m_region);
  const Digest serviceKey = Hmac(View(regionKey), m_service);
  const Digest signingKey = Hmac(View(serviceKey), "aws4_request");
  const Digest signature = Hmac(View(signingKey), toSign);

  added.emplace_back("Authorization", std::string(k_algorithm) + " Credential=" + credentials.GetAWSAccessKeyId() +
                                          "/" + DateOf(amzDate) + "/" + m_region + "/" + m_service +
                                          "/aws4_request, SignedHeaders=" +
                                          SignedHeaderNames(HeadersToSign(request, added)) +
                                          ", Signature=" + Hex(signature.data(), signature.size()));
  return added;
}

}  // namespace Auth
}  // namespace Aws

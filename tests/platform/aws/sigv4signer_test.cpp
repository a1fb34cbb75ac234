// Request signatures against botocore's signer (scripts/sigv4_oracle.py):
// the query, JSON and storage services' requests, with and without a
// session token, with paths, queries and header values that the canonical
// form rewrites.
#include "platform/aws/sigv4signer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

using Aws::Auth::AWSCredentials;
using Aws::Auth::HeaderList;
using Aws::Auth::SigningRequest;
using Aws::Auth::SigV4Signer;

// 2027-01-02 12:34:56 UTC.
const std::time_t k_when = 1798893296;

// Builds a JSON array of two-item arrays rather than an object, so the pairs keep their order and
// a repeated name survives, as with the two `a` parameters of the dotted path row. With `hex` set,
// names and values are turned to hex digits first, which lets bytes such as C3 A9 pass through the
// JSON unchanged: the pair b, 2 becomes [["62", "32"]].
std::string Pairs(const HeaderList& pairs, bool hex) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    out << (i ? ", " : "") << "[" << TestSupport::JsonString(hex ? TestSupport::BytesToHex(pairs[i].first) : pairs[i].first) << ", "
        << TestSupport::JsonString(hex ? TestSupport::BytesToHex(pairs[i].second) : pairs[i].second) << "]";
  }
  return out.str() + "]";
}

// One row drives both signers. `storage` picks the rules for SigV4Signer and is repeated in the
// manifest, so the two sides must be told the same. The body is kept beside the request because
// the request holds only its hash, while the oracle is given the bytes. `name` is the key by which
// the verdict is found again, so it has to be unique.
struct Case {
  const char* name;
  const char* service;
  const char* region;
  bool storage;
  AWSCredentials credentials;
  SigningRequest request;
  std::string body;
};

// The upload row passes `path` as c_str() of a temporary string that lives only while the table is
// being initialised, so the request must hold a copy of the text and not the pointer.
SigningRequest Request(const char* method, const char* host, const char* path, HeaderList query,
                       HeaderList headers, const std::string& body, bool hashBody = true) {
  SigningRequest request;
  request.method = method;
  request.host = host;
  request.path = path;
  request.query = std::move(query);
  request.headers = std::move(headers);
  // An empty body still hashes to 64 hex digits, so an empty `payloadHash` means that no hash was
  // given, not that the body was empty.
  request.payloadHash = hashBody ? Aws::Auth::HexSha256(body) : "";
  return request;
}

}  // namespace

TEST(SigV4Signer, EverySignatureEqualsBotocores) {
  const AWSCredentials session("ASIAEXAMPLEKEYID0001", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                               "FwoGZXIvYXdzEXAMPLE//token+with/slashes==");
  const AWSCredentials lasting("AKIAEXAMPLEKEYID0002", "another/secret+key=");
  const std::string form =
      "Action=DescribeInstances&Version=2016-11-15&Filter.1.Name=tag%3AUserID&Filter.1.Value.1=user-7";
  const std::string json = R"({"DocumentName":"AWS-RunPowerShellScript","InstanceIds":["i-0abc"]})";
  // The length is spelled out because the literal holds a zero byte: 4 + 1 + 5 = 10 bytes, where
  // the plain constructor would stop after "some". The upload row's Content-Length of 10 has to
  // agree with it.
  const std::string bytes("some\0bytes", 10);
  const Case cases[] = {
      {"machines", "ec2", "us-east-2", false, session,
       Request("POST", "ec2.us-east-2.amazonaws.com", "/", {},
               {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}, form),
       form},
      {"commands", "ssm", "us-east-2", false, lasting,
       Request("POST", "ssm.us-east-2.amazonaws.com", "/", {},
               {{"Content-Type", "application/x-amz-json-1.1"}, {"X-Amz-Target", "AmazonSSM.SendCommand"}}, json),
       json},
      {"listing", "s3", "us-east-1", true, session,
       Request("GET", "s3.us-east-1.amazonaws.com", "/voxmira.user.data",
               {{"prefix", "user 7/x+y/"}, {"delimiter", ""}, {"encoding-type", "url"}}, {}, ""),
       ""},
      {"upload", "s3", "us-east-1", true, session,
       Request("PUT", "127.0.0.1:8443",
               ("/voxmira.user.data/" + Aws::Auth::UriEncode("user 7/caf\xC3\xA9 + notes (1).vxg", true)).c_str(),
               {{"partNumber", "2"}, {"uploadId", "abc/def+=="}},
               {{"Content-Type", "application/octet-stream"}, {"Content-Length", "10"}}, bytes),
       bytes},
      {"ranged download", "s3", "us-east-1", true, lasting,
       Request("GET", "127.0.0.1:8443", "/voxmira.user.data/user-7/a.txt", {},
               {{"Range", "  bytes=0-1023  "}, {"X-Custom", "a   b\t c"}, {"x-custom", "second"}}, ""),
       ""},
      // Outside storage the path is normalised and encoded again.
      {"dotted path", "execute-api", "eu-west-1", false, lasting,
       Request("GET", "example.com", "/a/./b//../c%20d/", {{"b", "2"}, {"a", "~x y"}, {"a", "1"}, {"\xC3\xA9", "/"}},
               {{"User-Agent", "not signed"}}, ""),
       ""},
  };
  TestSupport::TempDir dir;
  std::ostringstream manifest;
  manifest << "[";
  std::vector<std::string> names;
  for (const Case& c : cases) {
    const SigV4Signer signer(c.service, c.region, c.storage);
    // Sign returns just the headers to add. The manifest has no field for the time; it travels as
    // the X-Amz-Date value among the sent headers.
    const HeaderList added = signer.Sign(c.request, c.credentials, k_when);
    // An empty list is how Sign answers credentials without a key pair, so the test stops here
    // with the case's name instead of sending the oracle an unsigned request.
    ASSERT_FALSE(added.empty()) << c.name;
    HeaderList sent = c.request.headers;
    sent.insert(sent.end(), added.begin(), added.end());
    // `names` doubles as the test for the first entry: it is filled only after an object has been
    // written, so the first gets no comma and the later ones do. Pushing the name earlier would
    // put a comma before the first object and spoil the JSON.
    manifest << (names.empty() ? "\n{" : ",\n{") << "\"name\": " << TestSupport::JsonString(c.name)
             << ", \"service\": " << TestSupport::JsonString(c.service)
             << ", \"region\": " << TestSupport::JsonString(c.region)
             << ", \"storage\": " << (c.storage ? "true" : "false")
             << ", \"access_key\": " << TestSupport::JsonString(TestSupport::BytesToHex(c.credentials.GetAWSAccessKeyId()))
             << ", \"secret_key\": " << TestSupport::JsonString(TestSupport::BytesToHex(c.credentials.GetAWSSecretKey()))
             << ", \"token\": " << TestSupport::JsonString(TestSupport::BytesToHex(c.credentials.GetSessionToken()))
             << ", \"method\": " << TestSupport::JsonString(c.request.method) << ", \"scheme\": \"https\""
             << ", \"host\": " << TestSupport::JsonString(c.request.host)
             << ", \"path\": " << TestSupport::JsonString(c.request.path)
             << ", \"params\": " << Pairs(c.request.query, true) << ", \"headers\": " << Pairs(sent, true)
             << ", \"body\": " << TestSupport::JsonString(TestSupport::BytesToHex(c.body)) << "}";
    names.push_back(c.name);
  }
  manifest << "\n]\n";
  const fs::path file = dir.Path() / "manifest.json";
  TestSupport::WriteFileBytes(file, manifest.str());
  const auto verdicts =
      TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/sigv4_oracle.py", file);
  // Walks the names that were sent, not the verdicts that came back, so a case the oracle passed
  // over fails instead of going unnoticed. The entry under the empty name is used only to explain
  // such a gap.
  for (const std::string& name : names) {
    const auto found = verdicts.find(name);
    ASSERT_NE(found, verdicts.end()) << "no verdict for " << name << "; the oracle said:\n"
                                     << (verdicts.count("") ? verdicts.at("") : std::string());
    EXPECT_EQ(found->second, "OK") << name;
  }
}

// The added headers by credentials: the token's header only with a token,
// the payload's hash only under the storage rules, nothing at all without
// a key pair; the secret key appears in none of them.
TEST(SigV4Signer, AddsTheHeadersItsCredentialsAndServiceCallFor) {
  const SigningRequest request = Request("GET", "example.com", "/", {}, {}, "");
  struct Row {
    const char* name;
    AWSCredentials credentials;
    bool storage;
    std::vector<std::string> headers;
  };
  // The header names are compared as a vector, so their order counts too, with Authorization last.
  // The final row has a token and the storage rules and still expects nothing, because the missing
  // key id decides before either of them.
  const Row rows[] = {
      {"token, storage", AWSCredentials("AKID", "SECRETKEY", "TOKEN"), true,
       {"X-Amz-Date", "X-Amz-Security-Token", "X-Amz-Content-SHA256", "Authorization"}},
      {"no token", AWSCredentials("AKID", "SECRETKEY"), false, {"X-Amz-Date", "Authorization"}},
      {"no secret", AWSCredentials("AKID", ""), false, {}},
      {"no key id", AWSCredentials("", "SECRETKEY", "TOKEN"), true, {}},
  };
  for (const Row& row : rows) {
    const HeaderList added = SigV4Signer("s3", "us-east-1", row.storage).Sign(request, row.credentials, k_when);
    std::vector<std::string> names;
    for (const auto& [name, value] : added) {
      names.push_back(name);
      // "SECRETKEY" has letters that are not hex digits, so it cannot turn up by chance inside a
      // signature or a payload hash.
      EXPECT_EQ(value.find("SECRETKEY"), std::string::npos) << row.name << ": " << name;
    }
    EXPECT_EQ(names, row.headers) << row.name;
  }
  // Pins the text around the signature: the same moment appears as 20270102T123456Z in the date
  // header and as 20270102 in the credential scope. The rfind from position 0 yields 0 only if the
  // value starts with the given text, so the signature's own digits are left to the botocore
  // comparison.
  const HeaderList added = SigV4Signer("s3", "us-east-1", false).Sign(request, AWSCredentials("AKID", "S"), k_when);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].second, "20270102T123456Z");
  EXPECT_EQ(added[1].second.rfind("AWS4-HMAC-SHA256 Credential=AKID/20270102/us-east-1/s3/aws4_request, "
                                  "SignedHeaders=host;x-amz-date, Signature=",
                                  0),
            0u)
      << added[1].second;
}

TEST(UriEncode, KeepsOnlyTheUnreservedBytesAndSlashesWhenAsked) {
  struct Row {
    std::string text;
    bool keepSlash;
    const char* encoded;
  };
  // "%41" becoming "%2541" shows that existing escapes are not recognised, so encoding a text
  // twice gives a different result from encoding it once. The texts are std::string with an
  // explicit length where a zero byte has to be part of the input.
  const Row rows[] = {
      {"AZaz09-_.~", false, "AZaz09-_.~"},
      {"a b/c+d=e&f", false, "a%20b%2Fc%2Bd%3De%26f"},
      {"a b/c+d=e&f", true, "a%20b/c%2Bd%3De%26f"},
      {"caf\xC3\xA9", false, "caf%C3%A9"},
      {std::string("\0\xFF", 2), false, "%00%FF"},
      {"%41", false, "%2541"},
      {"", false, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Aws::Auth::UriEncode(row.text, row.keepSlash), row.encoded) << row.text;
}

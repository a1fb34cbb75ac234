/*
 * Turns room requests into single HTTP exchanges with the server app and turns the answers into
 * plain records. An operation checks its input first, has Url build the path, blocks in Exchange
 * and then reads the Answer that the finished callback filled. A JSON list is examined as a whole
 * before its fields are converted, so one member of the wrong type refuses the entire list. A
 * refusal reaches the caller as an empty list or string, false, or a room named "DNE".
 */
#include "multiplayer/serversecretaryrelay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include <json/value.h>
#include <json/writer.h>

#include "csharp/parsedottedaddress.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "platform/randombytes.h"
#include "statesync/stateprocessorregister.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// What the finished callback leaves for the waiting caller.
struct Answer {
  // Guards the plain fields below: the callback writes them before it sets this flag and the
  // caller reads them after seeing it, so they need no lock.
  std::atomic<bool> done{false};
  // Stays 0 when the callback receives no response, which then fails the tests for 200 in the
  // operations.
  int status = 0;
  Json::Value json;
  std::string body;
};

std::string Segment(const std::string& text) {
  std::string encoded;
  WebUtils::UrlEncode(text, encoded);
  return encoded;
}

// The server app's address and the path after "serverApp", each segment
// encoded and followed by "/"; nothing when the setting is empty.
std::optional<std::string> Url(std::initializer_list<std::string> segments) {
  std::optional<std::string> base = WebUtils::BaseAddress(ServerSecretaryRelay::k_addressSetting);
  if (!base) return std::nullopt;
  // A trailing slash is dropped before the join; back() may not be called on an empty string,
  // hence the first test.
  if (!base->empty() && base->back() == '/') base->pop_back();
  std::string url = WebUtils::JoinUrl(*base, "serverApp");
  // Each segment is encoded before its slash is added, which leaves the separators alone:
  // {"findPrivateInstance", "abc123"} appends "findPrivateInstance/abc123/".
  for (const std::string& segment : segments) url += Segment(segment) + "/";
  return url;
}

// Sends the request and sleeps in steps of 10 ms until its finished
// callback has run; the web service ends every request, so there is no
// time limit here.
std::shared_ptr<Answer> Exchange(int method, const std::string& url, const std::string* body = nullptr) {
  // Shared with the callback, which holds its own reference, so the record lives until both sides
  // have let go of it.
  auto answer = std::make_shared<Answer>();
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(method);
  request->SetUrl(url);
  if (body != nullptr) request->SetData(*body);
  request->SetFinishedCallback([answer](WebUtils::UrlResponsePtr response) {
    if (response) {
      answer->status = response->GetStatusCode();
      // Any other status leaves json null and body empty, so an error page is not taken for data.
      if (answer->status == 200) {
        answer->json = response->GetJson();
        answer->body = response->GetDataAsString();
      }
    }
    // Set last and outside the test for a response, so that a request which ended without one also
    // releases the waiting caller.
    answer->done.store(true, std::memory_order_release);
  });
  WebUtils::Service::GetInstance().AddRequest(request);
  while (!answer->done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return answer;
}

// The line goes through "%s" because it can quote text from the server, in which a percent sign
// must not act as a format.
void Warn(const std::string& line) {
  Print(1, "%s", line.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

// Only the name sets this record apart from the empty one that FindPrivateRoom returns for an
// answer that is not JSON.
ServerInfo Missing() {
  ServerInfo none;
  none.name = "DNE";
  return none;
}

// The dotted text when it is exactly four numbers from 0 to 255.
bool IsDottedQuad(const std::string& text) {
  int parts = 0;
  std::size_t at = 0;
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    // The text may end only right after a number: "1.2.3" stops here with three parts, and
    // "1.2.3." goes round once more and fails for want of a digit.
    if (at == text.size()) return parts == 4;
    if (text[at] != '.' || parts == 4) return false;
    ++at;
  }
}

// Which member of a room is not what it should be; empty when none.
std::string WrongMember(const Json::Value& room, std::initializer_list<const char*> texts,
                        std::initializer_list<const char*> integers) {
  // Comes first because JsonCpp allows a lookup by name only in an object or a null value.
  if (!room.isObject()) return "a room is not a JSON object";
  for (const char* name : texts) {
    // A missing member passes, since Text and Integer have a default for it; only a present one of
    // another type is reported.
    if (room.isMember(name) && !room[name].isString()) return std::string("\"") + name + "\" of a room is not a text";
  }
  for (const char* name : integers) {
    // isInt also turns away whole numbers that do not fit 32 bits, such as 3000000000, which asInt
    // could not convert.
    if (room.isMember(name) && !room[name].isInt()) return std::string("\"") + name + "\" of a room is not an integer";
  }
  return std::string();
}

std::string Text(const Json::Value& room, const char* name) {
  return room.isMember(name) ? room[name].asString() : std::string();
}
int Integer(const Json::Value& room, const char* name) { return room.isMember(name) ? room[name].asInt() : 0; }

// One room of the server app's answer; nothing, with a warning, when its
// address is not four numbers from 0 to 255.
std::optional<ServerInfo> Room(const Json::Value& room) {
  ServerInfo info;
  info.name = Text(room, "instance_id");
  const std::string address = Text(room, "public_ip");
  if (!IsDottedQuad(address)) {
    // The address is quoted from the answer and may be long, so at most 64 characters of it reach
    // the log.
    Warn("The server app's room \"" + info.name + "\" is skipped: its address \"" + address.substr(0, 64) +
         "\" is not four numbers from 0 to 255");
    return std::nullopt;
  }
  info.address = ParseDottedAddress(address);
  info.region = Text(room, "region");
  info.procHash = Text(room, "proc_hash");
  info.userCount = static_cast<std::uint32_t>(Integer(room, "usercount"));
  return info;
}

// Initialised directly from braces, so the array behind the list lives as long as the list; the
// copies handed to WrongMember merely point at it.
const std::initializer_list<const char*> k_roomTexts = {"instance_id", "public_ip", "region", "proc_hash"};

// Why a room list is refused as a whole; empty when it is not.
std::string WrongList(const Json::Value& list) {
  // size() also counts the members of an object, so the array test has to precede the limit. 10000
  // rooms pass, 10001 do not.
  if (!list.isArray()) return "it is not a JSON array";
  if (list.size() > ServerSecretaryRelay::k_largestList) {
    return "it lists " + std::to_string(list.size()) + " rooms, more than " +
           std::to_string(ServerSecretaryRelay::k_largestList);
  }
  return std::string();
}

}  // namespace

// Owner reads the pointer on later calls, so a non-null `users` must outlive the operations that
// need a login.
ServerSecretaryRelay::ServerSecretaryRelay(const UserAuthenticator* users) : m_users(users) {
  ShellTrace::Add("ServerSecretaryRelay");
}

ServerSecretaryRelay::~ServerSecretaryRelay() { ShellTrace::Add("~ServerSecretaryRelay"); }

bool ServerSecretaryRelay::IsAccessCode(const std::string& code) {
  if (code.size() != k_codeLength) return false;
  for (char c : code) {
    // strchr also finds the terminator of the alphabet, so a zero byte inside the code needs its
    // own test.
    if (c == '\0' || std::strchr(k_codeAlphabet, c) == nullptr) return false;
  }
  return true;
}

std::vector<ServerInfo> ServerSecretaryRelay::GetServerInfos() {
  std::vector<ServerInfo> rooms;
  const std::optional<std::string> url = Url({"prepareAndSendRooms"});
  if (!url) return rooms;
  Json::Value ask(Json::objectValue);
  ask["Processor hash"] = StateProcessorRegister::GetProcessorHash();
  Json::StreamWriterBuilder writer;
  // An empty indentation writes the object on one line; the newline behind it is added by hand.
  writer["indentation"] = "";
  const std::string body = Json::writeString(writer, ask) + "\n";
  const std::shared_ptr<Answer> answer = Exchange(WebUtils::UrlRequest::POST, *url, &body);
  if (answer->status != 200 || answer->json.isNull()) return rooms;
  std::string wrong = WrongList(answer->json);
  // The loop tests wrong first, so an answer that WrongList refused is never indexed. Otherwise it
  // stops at the first bad element, before any room has been converted.
  for (Json::ArrayIndex i = 0; wrong.empty() && i < answer->json.size(); ++i) {
    wrong = WrongMember(answer->json[i], k_roomTexts, {"usercount"});
  }
  if (!wrong.empty()) {
    Warn("The server app's room list is refused: " + wrong);
    return rooms;
  }
  for (const Json::Value& room : answer->json) {
    // A room without a usable address is left out alone, and the rest of the list stands.
    if (std::optional<ServerInfo> info = Room(room)) rooms.push_back(std::move(*info));
  }
  return rooms;
}

ServerInfo ServerSecretaryRelay::FindPrivateRoom(const std::string& accessCode) {
  if (!IsAccessCode(accessCode)) return Missing();
  const std::optional<std::string> url = Url({"findPrivateInstance", accessCode});
  if (!url) return Missing();
  const std::shared_ptr<Answer> answer = Exchange(WebUtils::UrlRequest::POST, *url);
  if (answer->status != 200) return Missing();
  // An answer that is not JSON holds no room: a record without data.
  if (answer->json.isNull()) return ServerInfo();
  // A single object is expected here, so WrongMember's first test also refuses an array.
  const std::string wrong = WrongMember(answer->json, k_roomTexts, {"usercount"});
  if (!wrong.empty()) {
    Warn("The server app's answer for a private room is refused: " + wrong);
    return Missing();
  }
  std::optional<ServerInfo> room = Room(answer->json);
  return room ? *room : Missing();
}

std::string ServerSecretaryRelay::GenerateAccessCode() {
  const std::size_t alphabet = std::strlen(k_codeAlphabet);
  // The largest multiple of 36 that a byte holds: bytes above it are drawn
  // again, so that every character is equally likely.
  const unsigned limit = 256u - 256u % alphabet;
  // With 36 characters the limit is 256 - 4 = 252: bytes 252 to 255 are dropped and each character
  // answers to exactly 7 byte values. Byte 251 gives index 35, the "z".
  std::string code;
  while (code.size() < k_codeLength) {
    unsigned char bytes[16];
    Platform::RandomBytes(bytes, sizeof bytes);
    for (unsigned char byte : bytes) {
      // Once the code is full the remaining bytes are passed over, so it never exceeds its length;
      // if too many were dropped, the outer loop draws 16 more.
      if (byte >= limit || code.size() == k_codeLength) continue;
      code.push_back(k_codeAlphabet[byte % alphabet]);
    }
  }
  return code;
}

std::string ServerSecretaryRelay::GetAccessCode() {
  const std::optional<std::string> url = Url({"getAccessCodes"});
  if (!url) return std::string();
  const std::shared_ptr<Answer> answer = Exchange(WebUtils::UrlRequest::GET, *url);
  std::vector<std::string> inUse;
  if (answer->status == 200 && !answer->json.isNull()) {
    // The elements are checked before they are collected, because an unreadable one might stand
    // for a code that is in use.
    std::string wrong;
    if (!answer->json.isArray()) wrong = "it is not a JSON array";
    for (Json::ArrayIndex i = 0; wrong.empty() && i < answer->json.size(); ++i) {
      if (!answer->json[i].isString()) wrong = "an element is not a text";
    }
    if (!wrong.empty()) {
      Warn("The server app's list of access codes in use is refused: " + wrong + "; no code is chosen");
      return std::string();
    }
    for (const Json::Value& code : answer->json) inUse.push_back(code.asString());
  }
  std::string code = GenerateAccessCode();
  while (std::find(inUse.begin(), inUse.end(), code) != inUse.end()) code = GenerateAccessCode();
  return code;
}

std::string ServerSecretaryRelay::Owner(const char* what) const {
  // Callers take an empty id as a refusal, so a logged-in user whose id is empty is treated like
  // nobody.
  if (m_users != nullptr && m_users->IsLoggedIn()) return m_users->GetUserID();
  Print(2, "Nobody is logged in: %s needs the owner's login", what);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return std::string();
}

bool ServerSecretaryRelay::SchedulePrivateInstance(const PrivateRoomInfo& room) {
  if (!IsAccessCode(room.accessCode)) {
    Print(2, "A private room is not scheduled: its access code is not %zu characters of \"%s\"", k_codeLength,
          k_codeAlphabet);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // A started hour counts as a whole one: 1.5 becomes 2.
  const double hours = std::ceil(room.duration);
  // Must precede the cast to a 64-bit integer, which is undefined for NaN, infinities and values
  // out of range; 1e15 lies well inside it.
  if (!std::isfinite(hours) || std::fabs(hours) > 1e15) {
    Print(2, "A private room is not scheduled: its duration is not a number of hours");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  const std::string owner = Owner("scheduling a private room");
  if (owner.empty()) return false;
  // The server app reads the duration as a signed 16-bit number: a larger
  // one wraps, as it always has.
  const auto duration =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(hours) & 0xffff));
  // The segments carry no names, so their order alone tells the server app what each one means. A
  // duration of 40000 hours goes out as -25536.
  const std::optional<std::string> url =
      Url({"schedulePrivateInstance", std::to_string(room.year), std::to_string(room.month), std::to_string(room.day),
           std::to_string(room.hour), std::to_string(room.minute), room.accessCode, owner, std::to_string(duration),
           StateProcessorRegister::GetProcessorHash()});
  if (!url) return false;
  return Exchange(WebUtils::UrlRequest::POST, *url)->status == 200;
}

std::vector<PrivateRoomInfo> ServerSecretaryRelay::GetPrivateRooms() {
  std::vector<PrivateRoomInfo> rooms;
  const std::string owner = Owner("listing the scheduled private rooms");
  if (owner.empty()) return rooms;
  const std::optional<std::string> url = Url({"getScheduledRoomsForKey", owner});
  if (!url) return rooms;
  const std::shared_ptr<Answer> answer = Exchange(WebUtils::UrlRequest::POST, *url);
  if (answer->status != 200 || answer->json.isNull()) return rooms;
  std::string wrong = WrongList(answer->json);
  for (Json::ArrayIndex i = 0; wrong.empty() && i < answer->json.size(); ++i) {
    // A missing number passes and is read as 0 below, whereas a year sent as text refuses the
    // whole list.
    wrong = WrongMember(answer->json[i], {"accessCode"}, {"year", "month", "day", "hour", "minute"});
  }
  if (!wrong.empty()) {
    Warn("The server app's list of scheduled rooms is refused: " + wrong);
    return rooms;
  }
  for (const Json::Value& room : answer->json) {
    PrivateRoomInfo info;
    info.year = Integer(room, "year");
    info.month = Integer(room, "month");
    info.day = Integer(room, "day");
    info.hour = Integer(room, "hour");
    info.minute = Integer(room, "minute");
    info.accessCode = Text(room, "accessCode");
    rooms.push_back(std::move(info));
  }
  return rooms;
}

bool ServerSecretaryRelay::DeleteScheduledRoom(const std::string& accessCode) {
  if (!IsAccessCode(accessCode)) return false;
  const std::optional<std::string> url = Url({"cancelScheduledRoom", accessCode});
  if (!url) return false;
  return Exchange(WebUtils::UrlRequest::POST, *url)->status == 200;
}

bool ServerSecretaryRelay::checkValidRoomHash(const std::string& hash) {
  const std::optional<std::string> url = Url({"checkValidRoomHash", hash});
  if (!url) return false;
  const std::shared_ptr<Answer> answer = Exchange(WebUtils::UrlRequest::GET, *url);
  // The raw body is compared instead of the parsed JSON, so "true" or a trailing newline counts as
  // no.
  return answer->status == 200 && answer->body == "True";
}

void ServerSecretaryRelay::DeleteTokenPath() {
  VF::FileSystem::Delete("token.json", VF::Location::ProgramData);
}

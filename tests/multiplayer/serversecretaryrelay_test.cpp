// The cloud room relay against a loopback server app (tests/online/scripts/
// loopback_backend.py), which records what really went over the wire and
// answers by the rules each case writes. The owner of scheduled rooms is
// the user logged in by token at the same loopback backend.
#include <stdlib.h>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "multiplayer/serversecretaryrelay.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "statesync/stateprocessorregister.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::BackendRule;
using TestSupport::LoginBackend;

// One temporary home and one loopback backend serve the whole test program. The home root is put
// in the environment, replacing any value already there, before the web service is initialised, so
// paths derived from it point into the temporary directory and not into the real user's home.
struct World {
  TestSupport::TempDir home;
  LoginBackend server{false};
  World() {
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
  }
};

// Built on the first call and shared by every test after it. Rules and recorded requests therefore
// outlive a single test, which is why SetUp clears the requests and each test that needs an answer
// sets its own rules.
World& TheWorld() {
  static World world;
  return world;
}

const char* k_room = R"({"instance_id":"i-0abc","public_ip":"10.1.2.3","region":"eu-west-1","usercount":4,)"
                     R"("proc_hash":"hash-one"})";

// SetUp points the relay and the authenticator at the same backend before each test, so a test
// that empties or changes an address does not affect the next one. A test that counts requests
// counts those since SetUp or since its last Answer.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheWorld().server.Started());
    m_settings.SetString(ServerSecretaryRelay::k_addressSetting, TheWorld().server.Origin());
    m_settings.SetString(UserAuthenticator::k_backendSetting, TheWorld().server.Origin());
    TheWorld().server.ClearRequests();
  }
  void Answer(const std::vector<BackendRule>& rules) {
    TheWorld().server.SetRules(rules);
    TheWorld().server.ClearRequests();
  }
  std::vector<Json::Value> Requests() const { return TheWorld().server.Requests(); }
  // Logs `users` in by token as the user "owner-17".
  void LogIn(UserAuthenticator& users) {
    // Afterwards the login rule is still set and the login request still recorded, so a caller
    // runs Answer again before it counts requests. A failed assertion here ends only this helper,
    // not the calling test.
    Answer({{"/loginWithToken/", 200, "application/json",
             R"({"user_token":"relay-token","aws_role_id":"arn:aws:iam::1:role/u:owner-17",)"
             R"("user_token_expiration":"2030-01-01T00:00:00Z"})"}});
    ASSERT_EQ(users.LogInWithToken("relay-token", "owner-17"), UserAuthenticator::SUCCESS);
  }

  TestSupport::Watchdog m_watchdog{std::chrono::seconds(60), "a relay test"};
  TestSupport::SettingsScope m_settings;
};

TEST_F(Relay, ThePublicRoomsComeFromAJsonArrayOnly) {
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  const std::string rooms = std::string("[") + k_room +
                            R"(,{"instance_id":"i-bad","public_ip":"1.2.3.300","region":"x","usercount":1,)"
                            R"("proc_hash":"h"},{"instance_id":"i-2","public_ip":"255.0.0.1","region":"us",)"
                            R"("usercount":0,"proc_hash":"hash-two"}])";
  TestSupport::LogCapture log;
  Answer({{"/serverApp/prepareAndSendRooms/", 200, "application/json", rooms}});
  const std::vector<ServerInfo> found = ServerSecretaryRelay::GetServerInfos();
  const std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"].asString(), "POST");
  EXPECT_EQ(requests[0]["path"].asString(), "/serverApp/prepareAndSendRooms/");
  // Compared byte for byte: the key is spelt with a space, there is none after the colon, and a
  // newline ends the body.
  EXPECT_EQ(LoginBackend::Body(requests[0]), "{\"Processor hash\":\"" + hash + "\"}\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].address, 0x0A010203u);
  EXPECT_EQ(found[0].name, "i-0abc");
  EXPECT_EQ(found[0].region, "eu-west-1");
  EXPECT_EQ(found[0].userCount, 4u);
  EXPECT_EQ(found[0].procHash, "hash-one");
  // The reply holds neither an access code nor a ping time, so both keep their empty values.
  EXPECT_EQ(found[0].accessCode, "");
  EXPECT_EQ(found[0].pingTime, 0.0);
  EXPECT_EQ(found[1].address, 0xFF000001u);
  EXPECT_EQ(found[1].name, "i-2");
  // The room whose address wraps is skipped, with one line.
  EXPECT_EQ(log.Count("\"1.2.3.300\" is not four numbers from 0 to 255"), 1u) << log.Text();

  // The body is the valid one from above, so only the content type, and then only the status, can
  // be what empties the result.
  Answer({{"/serverApp/prepareAndSendRooms/", 200, "text/plain", rooms}});
  EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
  Answer({{"/serverApp/prepareAndSendRooms/", 500, "application/json", rooms}});
  EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
}

TEST_F(Relay, AnswersOfTheWrongShapeAreRefusedWhole) {
  std::string many = "[";
  // Each room is acceptable by itself, so only their number can cause the refusal. At 105 bytes a
  // room plus commas and brackets the body is about 10.6 MB.
  for (int i = 0; i < 100000; ++i) many += std::string(i ? "," : "") + k_room;
  many += "]";
  struct Case {
    const char* what;
    std::string body;
  };
  // The second case begins with a good room: an element of the wrong type discards the whole list,
  // whereas a bad address costs only its own room.
  const std::vector<Case> cases = {
      {"an object for the array", k_room},
      {"a number for a text", std::string("[") + k_room + R"(,{"instance_id":7,"public_ip":"1.2.3.4"}])"},
      {"a text for the count", R"([{"instance_id":"i","public_ip":"1.2.3.4","usercount":"4"}])"},
      {"a number for a room", "[1]"},
      {"100,000 rooms", many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::LogCapture log;
    Answer({{"/serverApp/prepareAndSendRooms/", 200, "application/json", c.body}});
    EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
    EXPECT_EQ(log.Count("The server app's room list is refused: "), 1u) << log.Text();
  }
  TestSupport::LogCapture log;
  Answer({{"/serverApp/findPrivateInstance/", 200, "application/json", R"({"instance_id":["x"]})"}});
  EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom("abc123").name, "DNE");
  EXPECT_EQ(log.Count("refused"), 1u) << log.Text();
}

TEST_F(Relay, APrivateRoomIsFoundByItsCodeAndAnUnknownOneDoesNotExist) {
  // The second path is a prefix of the first. A request for abc123 gets the room, and any other
  // code falls to the 404.
  Answer({{"/serverApp/findPrivateInstance/abc123/", 200, "application/json", k_room},
          {"/serverApp/findPrivateInstance/", 404, "text/plain", "no such room"}});
  const ServerInfo room = ServerSecretaryRelay::FindPrivateRoom("abc123");
  EXPECT_EQ(room.name, "i-0abc");
  EXPECT_EQ(room.address, 0x0A010203u);
  EXPECT_EQ(room.procHash, "hash-one");
  // The code asked with is not copied into the result.
  EXPECT_EQ(room.accessCode, "");
  const ServerInfo missing = ServerSecretaryRelay::FindPrivateRoom("zz9999");
  EXPECT_EQ(missing.name, "DNE");
  EXPECT_EQ(missing.address, 0u);
  std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"].asString(), "/serverApp/findPrivateInstance/abc123/");
  EXPECT_EQ(requests[0]["method"].asString(), "POST");
  EXPECT_EQ(requests[1]["path"].asString(), "/serverApp/findPrivateInstance/zz9999/");
  // Codes outside the alphabet or of another length ask nothing.
  TheWorld().server.ClearRequests();
  // "abc12" and "abc1234" fail by length alone. The last four have six characters, so only the
  // alphabet check can stop them; unstopped, their slash, question mark or percent sign could
  // alter the request path.
  for (const std::string code : {"", " ", "abc12", "abc1234", "ABC123", "abc/23", "ab?=23", "..%2F1"}) {
    EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom(code).name, "DNE") << code;
    EXPECT_FALSE(ServerSecretaryRelay::DeleteScheduledRoom(code)) << code;
  }
  EXPECT_EQ(Requests().size(), 0u);
}

TEST_F(Relay, AFreshAccessCodeIsSixCharactersOfTheAlphabetAndNotInUse) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  Answer({{"/serverApp/getAccessCodes/", 200, "application/json", R"(["abc123","000000"])"}});
  // No authenticator is passed: drawing a code needs no login.
  ServerSecretaryRelay relay;
  std::set<std::string> codes;
  for (int i = 0; i < 40; ++i) {
    const std::string code = relay.GetAccessCode();
    ASSERT_EQ(code.size(), 6u) << code;
    EXPECT_EQ(code.find_first_not_of(alphabet), std::string::npos) << code;
    EXPECT_NE(code, "abc123");
    codes.insert(code);
  }
  // From the kernel's generator, not the clock: calls within one second
  // differ.
  EXPECT_GE(codes.size(), 39u);
  const std::vector<Json::Value> requests = Requests();
  // One request per code: the list in use is fetched anew for each call, not remembered.
  ASSERT_EQ(requests.size(), 40u);
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["path"].asString(), "/serverApp/getAccessCodes/");
  // An empty list in use (or an answer that is not JSON) still gives a code;
  // a list of the wrong shape gives none.
  Answer({{"/serverApp/getAccessCodes/", 200, "text/plain", "[]"}});
  EXPECT_EQ(relay.GetAccessCode().size(), 6u);
  Answer({{"/serverApp/getAccessCodes/", 200, "application/json", R"(["abc123",5])"}});
  EXPECT_EQ(relay.GetAccessCode(), "");
}

TEST_F(Relay, ScheduledRoomsCarryTheirDateOwnerDurationAndHash) {
  UserAuthenticator users;
  // The relay is made while nobody is logged in and used again after LogIn, so it has to look at
  // the login state on each call. `users` is declared first and so outlives the relay that points
  // to it.
  ServerSecretaryRelay relay(&users);
  PrivateRoomInfo room{2025, 3, 7, 9, 5, 1.5, "abc123"};
  TestSupport::LogCapture log;
  EXPECT_FALSE(relay.SchedulePrivateInstance(room));
  EXPECT_EQ(log.Count("Nobody is logged in"), 1u) << log.Text();
  EXPECT_EQ(Requests().size(), 0u);
  EXPECT_TRUE(relay.GetPrivateRooms().empty());
  EXPECT_EQ(Requests().size(), 0u);

  LogIn(users);
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  struct Case {
    double duration;
    std::string sent;
  };
  // The duration is rounded up to a whole number and sent as a signed 16-bit value: 1.5 gives 2
  // and 0.01 gives 1, while 40000 becomes 40000 - 65536 = -25536 and 65536 becomes 0.
  for (const Case& c : std::vector<Case>{{1.5, "2"}, {2.0, "2"}, {0.01, "1"}, {40000, "-25536"}, {65536, "0"}}) {
    Answer({{"/serverApp/schedulePrivateInstance/", 200, "text/plain", "ok"}});
    room.duration = c.duration;
    EXPECT_TRUE(relay.SchedulePrivateInstance(room)) << c.duration;
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(requests[0]["path"].asString(),
              "/serverApp/schedulePrivateInstance/2025/3/7/9/5/abc123/owner-17/" + c.sent + "/" + hash + "/");
  }
  Answer({{"/serverApp/schedulePrivateInstance/", 503, "text/plain", "busy"}});
  EXPECT_FALSE(relay.SchedulePrivateInstance(room));

  // The owner is part of the path, so the rule matches only if the relay sends the logged-in
  // user's name. The second room carries a duration of 5, yet 0 is expected below: the duration in
  // this reply is not taken over.
  Answer({{"/serverApp/getScheduledRoomsForKey/owner-17/", 200, "application/json",
           R"([{"year":2025,"month":3,"day":7,"hour":9,"minute":5,"accessCode":"abc123"},)"
           R"({"year":2026,"month":12,"day":31,"hour":23,"minute":59,"accessCode":"zz0000","duration":5}])"}});
  const std::vector<PrivateRoomInfo> rooms = relay.GetPrivateRooms();
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_EQ(rooms[0].year, 2025);
  EXPECT_EQ(rooms[0].month, 3);
  EXPECT_EQ(rooms[0].day, 7);
  EXPECT_EQ(rooms[0].hour, 9);
  EXPECT_EQ(rooms[0].minute, 5);
  EXPECT_EQ(rooms[0].accessCode, "abc123");
  EXPECT_EQ(rooms[0].duration, 0.0);
  EXPECT_EQ(rooms[1].minute, 59);
  EXPECT_EQ(rooms[1].accessCode, "zz0000");
  EXPECT_EQ(rooms[1].duration, 0.0);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0]["method"].asString(), "POST");

  Answer({{"/serverApp/cancelScheduledRoom/abc123/", 200, "text/plain", ""},
          {"/serverApp/cancelScheduledRoom/", 404, "text/plain", ""}});
  EXPECT_TRUE(ServerSecretaryRelay::DeleteScheduledRoom("abc123"));
  EXPECT_FALSE(ServerSecretaryRelay::DeleteScheduledRoom("zz0000"));
}

TEST_F(Relay, ARoomHashIsValidOnlyForExactlyTrueWithStatus200) {
  struct Case {
    int status;
    std::string body;
    bool valid;
  };
  // The comparison is exact, with no trimming and no case folding, and the right text under
  // another status does not count.
  for (const Case& c : std::vector<Case>{{200, "True", true},
                                         {200, "true", false},
                                         {200, "True\n", false},
                                         {200, " True", false},
                                         {404, "True", false},
                                         {200, "", false}}) {
    Answer({{"/serverApp/checkValidRoomHash/", c.status, "text/plain", c.body}});
    EXPECT_EQ(ServerSecretaryRelay::checkValidRoomHash("0123abcdef"), c.valid) << c.status << " \"" << c.body << "\"";
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "GET");
    EXPECT_EQ(requests[0]["path"].asString(), "/serverApp/checkValidRoomHash/0123abcdef/");
  }
  // A hash that would change the request is one encoded segment.
  Answer({{"/serverApp/", 200, "text/plain", "True"}});
  // The rule covers every path of the server app, so the request is answered and recorded however
  // the hash is encoded. The percent sign must itself become %25, or the server would decode a
  // different hash.
  ServerSecretaryRelay::checkValidRoomHash("a/b?c=d%");
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0]["path"].asString(), "/serverApp/checkValidRoomHash/a%2Fb%3Fc%3Dd%25/");
}

TEST_F(Relay, WithoutItsAddressSettingNothingIsAsked) {
  m_settings.SetString(ServerSecretaryRelay::k_addressSetting, "");
  TestSupport::LogCapture log;
  EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
  EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom("abc123").name, "DNE");
  // Two calls, one line each, naming the setting to fill in.
  EXPECT_EQ(log.Count("\"roomRelayAddress\" is empty"), 2u) << log.Text();
  EXPECT_EQ(Requests().size(), 0u);
}

TEST_F(Relay, TheTokenFileIsDeletedAndItsAbsenceIsNoError) {
  const fs::path token = TheWorld().home.Path() / ".local/state/Voxmira/token.json";
  fs::create_directories(token.parent_path());
  TestSupport::WriteFileBytes(token, "{}");
  TestSupport::LogCapture log;
  ServerSecretaryRelay::DeleteTokenPath();
  EXPECT_FALSE(fs::exists(token));
  ServerSecretaryRelay::DeleteTokenPath();
  // The capture spans both calls, so neither the deletion nor the call that finds no file may log
  // anything.
  EXPECT_EQ(log.Text(), "");
}

}  // namespace

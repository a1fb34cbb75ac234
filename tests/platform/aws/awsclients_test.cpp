// The machine, command and storage services' clients against a loopback stand-in
// (tests/aws/scripts/aws_standin.py) that checks every signature with
// botocore's signer and has botocore's parsers read every answer it gives.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/aws/ec2client.h"
#include "platform/aws/s3client.h"
#include "platform/aws/ssmclient.h"
#include "support/awsstandin.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

using Aws::Auth::AWSCredentials;
using TestSupport::ParseJson;
namespace EC2Model = Aws::EC2::Model;
namespace SSMModel = Aws::SSM::Model;

using AwsClients = TestSupport::AwsStandInTest;
using TestSupport::k_lasting;
using TestSupport::k_session;

// Turns an answer into one inner list per reservation, each entry being the machine's id, a space
// and its state name, such as "i-0001 running". The grouping is kept, so a comparison notices
// machines put under the wrong reservation as well as a wrong order. A reservation without
// machines still leaves an empty inner list.
std::vector<std::vector<std::string>> Listing(const EC2Model::DescribeInstancesResponse& response) {
  std::vector<std::vector<std::string>> listing;
  for (const EC2Model::Reservation& reservation : response.GetReservations()) {
    listing.emplace_back();
    for (const EC2Model::Instance& instance : reservation.GetInstances())
      listing.back().push_back(instance.GetInstanceId() + " " +
                               EC2Model::InstanceStateNameMapper::GetNameForInstanceStateName(
                                   instance.GetState().GetName()));
  }
  return listing;
}

}  // namespace

// The machines of one tag value, reservation by reservation in the
// service's order, with the service's state names; an empty value matches
// only the machines whose tag is empty.
TEST_F(AwsClients, MachinesAreListedByTheirUserTag) {
  const Aws::EC2::EC2Client client(k_session, Configuration());
  const auto listed = client.DescribeInstances(
      EC2Model::DescribeInstancesRequest().AddFilters(EC2Model::Filter().WithName("tag:UserID").AddValues("u7")));
  // An assertion that ends the test, because the lines below read the result, and a failed call
  // has none to compare. The service's error name and message go into the report.
  ASSERT_TRUE(listed.IsSuccess()) << listed.GetError().GetExceptionName() << ": " << listed.GetError().GetMessage();
  // Three machines in two reservations: the first two share one, the third has its own. A flat
  // list of the same three ids would not be equal.
  const std::vector<std::vector<std::string>> expected = {{"i-0001 running", "i-0002 stopped"},
                                                          {"i-0004 shutting-down"}};
  EXPECT_EQ(Listing(listed.GetResult()), expected);

  // The empty string has to travel as a filter value of its own. If the client dropped it, the
  // filter would no longer single out i-0005, the one machine expected here.
  const auto empty = client.DescribeInstances(
      EC2Model::DescribeInstancesRequest().AddFilters(EC2Model::Filter().WithName("tag:UserID").AddValues("")));
  ASSERT_TRUE(empty.IsSuccess()) << empty.GetError().GetMessage();
  EXPECT_EQ(Listing(empty.GetResult()), (std::vector<std::vector<std::string>>{{"i-0005 stopped"}}));

  const std::vector<Json::Value> requests = Requests();
  // The count comes first and ends the test on a mismatch, since the records are read by index
  // further down.
  ASSERT_EQ(requests.size(), 2u);
  for (const Json::Value& request : requests) {
    EXPECT_EQ(request["verdict"].asString(), "signed");
    EXPECT_EQ(request["action"].asString(), "DescribeInstances");
  }
  // The body is compared as exact text: action and version first, then the filter's name and
  // value, with lists numbered from 1 and the colon of "tag:UserID" percent-encoded as %3A. A
  // change in parameter order or encoding fails here even if the service would still accept it.
  EXPECT_EQ(Body(requests[0]),
            "Action=DescribeInstances&Version=2016-11-15&Filter.1.Name=tag%3AUserID&Filter.1.Value.1=u7");
}

// One client's calls share one connection, also after a refusal; another
// client opens its own, and an answer cut short costs only the connection
// it came on.
TEST_F(AwsClients, AClientsCallsShareOneConnection) {
  const Aws::EC2::EC2Client client(k_session, Configuration());
  const auto request =
      EC2Model::DescribeInstancesRequest().AddFilters(EC2Model::Filter().WithName("tag:UserID").AddValues("u7"));
  // The calls in this test are checked without ending it, so that all six are made and the
  // positions in the record list stay meaningful even when one goes wrong.
  EXPECT_TRUE(client.DescribeInstances(request).IsSuccess());
  // The planted failure answers the next DescribeInstances and is then used up, which is why the
  // call after the refused one succeeds without any reset.
  AddFailure("DescribeInstances", "RequestLimitExceeded", "Request limit exceeded.");
  EXPECT_FALSE(client.DescribeInstances(request).IsSuccess());
  EXPECT_TRUE(client.DescribeInstances(request).IsSuccess());
  // This answer announces 5000 bytes but carries the 26 characters of an unfinished tag, so the
  // client cannot get the rest it was promised. What is left on that connection can no longer be
  // matched to a request.
  Json::Value lie(Json::objectValue);
  lie["hostile"] = "lie";
  lie["announce"] = 5000;
  lie["body"] = "<DescribeInstancesResponse";
  AddHostile("DescribeInstances", lie);
  EXPECT_FALSE(client.DescribeInstances(request).IsSuccess());
  EXPECT_TRUE(client.DescribeInstances(request).IsSuccess());
  // Created while the first client is still alive and holding its connection, so a shared
  // connection would be there to be picked up if clients had one in common.
  const Aws::EC2::EC2Client other(k_session, Configuration());
  EXPECT_TRUE(other.DescribeInstances(request).IsSuccess());
  const std::vector<Json::Value> requests = Requests();
  // One record per call: 0 is the first call, 1 the refused one, 2 the one after it, 3 the cut
  // answer, 4 the one after that and 5 the other client's. A silent retry after an error would add
  // a record and fail the count.
  ASSERT_EQ(requests.size(), 6u);
  std::vector<int> peers;
  // Equal peer numbers in two records mean that both requests came over the same connection; the
  // comparisons below rest on that.
  for (const Json::Value& record : requests) peers.push_back(record["peer"].asInt());
  EXPECT_EQ(peers[1], peers[0]);
  EXPECT_EQ(peers[2], peers[0]);
  // The request whose answer was cut still went out on the old connection. The change shows in the
  // next record, not in this one.
  EXPECT_EQ(peers[3], peers[0]);
  EXPECT_NE(peers[4], peers[0]) << "the connection of the cut answer was kept";
  EXPECT_NE(peers[5], peers[4]) << "another client used this one's connection";
}

TEST_F(AwsClients, MachinesAreStartedAndStoppedByIdAndAnUnknownIdIsTheServicesError) {
  const Aws::EC2::EC2Client client(k_lasting, Configuration());
  EXPECT_TRUE(client.StartInstances(EC2Model::StartInstancesRequest().AddInstanceIds("i-0002")).IsSuccess());
  EXPECT_EQ(InstanceState("i-0002"), "pending");
  EXPECT_TRUE(client.StopInstances(EC2Model::StopInstancesRequest().AddInstanceIds("i-0001")).IsSuccess());
  EXPECT_EQ(InstanceState("i-0001"), "stopping");
  // The id is well formed but belongs to no machine, so the request is sent and the refusal is the
  // service's own. That makes it the third record below, signed like the two before it.
  const auto unknown = client.StartInstances(EC2Model::StartInstancesRequest().AddInstanceIds("i-9999"));
  ASSERT_FALSE(unknown.IsSuccess());
  EXPECT_EQ(unknown.GetError().GetExceptionName(), "InvalidInstanceID.NotFound");
  EXPECT_EQ(unknown.GetError().GetMessage(), "The instance ID 'i-9999' does not exist");
  EXPECT_EQ(unknown.GetError().GetResponseCode(), 400);

  const std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  // A single id is still written as a numbered list, InstanceId.1, as the query form of this
  // service wants it.
  EXPECT_EQ(Body(requests[0]), "Action=StartInstances&Version=2016-11-15&InstanceId.1=i-0002");
  EXPECT_EQ(Body(requests[1]), "Action=StopInstances&Version=2016-11-15&InstanceId.1=i-0001");
  for (const Json::Value& request : requests) EXPECT_EQ(request["verdict"].asString(), "signed");
}

// The command goes as the service's JSON, its working directory only when
// it is given.
TEST_F(AwsClients, ACommandIsSentWithTheParametersItHas) {
  const Aws::SSM::SSMClient client(k_session, Configuration());
  const auto plain = client.SendCommand(SSMModel::SendCommandRequest()
                                            .AddInstanceIds("i-0001")
                                            .WithDocumentName("AWS-RunPowerShellScript")
                                            .AddParameters("commands", {"Get-Date"}));
  ASSERT_TRUE(plain.IsSuccess()) << plain.GetError().GetExceptionName() << ": " << plain.GetError().GetMessage();
  EXPECT_FALSE(plain.GetResult().GetCommandId().empty());
  // The command holds quotes and a backslash, and the folder holds backslashes, which JSON has to
  // escape. A client that pasted them in unescaped would send a body that no longer parses or that
  // reads back differently.
  const auto inFolder = client.SendCommand(SSMModel::SendCommandRequest()
                                               .AddInstanceIds("i-0002")
                                               .WithDocumentName("AWS-RunPowerShellScript")
                                               .AddParameters("commands", {"dir \"C:\\Data\""})
                                               .AddParameters("workingDirectory", {"C:\\Users\\Public"}));
  ASSERT_TRUE(inFolder.IsSuccess()) << inFolder.GetError().GetMessage();
  // No parameters are given at all here. The name expected is "InvalidInstanceId", spelled
  // differently from the machine service's "InvalidInstanceID.NotFound", so code that tells these
  // errors apart has to know both.
  const auto unknown = client.SendCommand(
      SSMModel::SendCommandRequest().AddInstanceIds("i-9999").WithDocumentName("AWS-RunPowerShellScript"));
  ASSERT_FALSE(unknown.IsSuccess());
  EXPECT_EQ(unknown.GetError().GetExceptionName(), "InvalidInstanceId");

  const std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  // These bodies are parsed before they are compared, so member order and the way characters are
  // escaped are left free, unlike the machine service's bodies, which are matched as text.
  const Json::Value first = ParseJson(Body(requests[0]));
  EXPECT_EQ(first["DocumentName"].asString(), "AWS-RunPowerShellScript");
  EXPECT_EQ(first["InstanceIds"][0].asString(), "i-0001");
  // The list of member names has to be exactly "commands". A workingDirectory sent as an empty
  // list or empty string would show up here as a second name.
  EXPECT_EQ(first["Parameters"].getMemberNames(), std::vector<std::string>{"commands"});
  EXPECT_EQ(first["Parameters"]["commands"][0].asString(), "Get-Date");
  const Json::Value second = ParseJson(Body(requests[1]));
  EXPECT_EQ(second["Parameters"]["commands"][0].asString(), "dir \"C:\\Data\"");
  EXPECT_EQ(second["Parameters"]["workingDirectory"][0].asString(), "C:\\Users\\Public");
  for (const Json::Value& request : requests) {
    EXPECT_EQ(request["verdict"].asString(), "signed");
    EXPECT_EQ(request["action"].asString(), "SendCommand");
  }
}

// The service's refusals arrive as their names and messages: an expired
// token once, a signature made with the wrong secret, a token left off.
TEST_F(AwsClients, TheServicesRefusalsArriveWithTheirNames) {
  AddFailure("DescribeInstances", "ExpiredToken", "The security token included in the request is expired");
  const Aws::EC2::EC2Client client(k_session, Configuration());
  const EC2Model::DescribeInstancesRequest request =
      EC2Model::DescribeInstancesRequest().AddFilters(EC2Model::Filter().WithName("tag:UserID").AddValues("u7"));
  const auto expired = client.DescribeInstances(request);
  ASSERT_FALSE(expired.IsSuccess());
  EXPECT_EQ(expired.GetError().GetExceptionName(), "ExpiredToken");
  EXPECT_EQ(expired.GetError().GetMessage(), "The security token included in the request is expired");
  EXPECT_TRUE(client.DescribeInstances(request).IsSuccess()) << "the rule answers once";

  // The key id is a known one and the secret is wrong. The client cannot tell, so it signs and
  // sends, and the mismatch comes back as the service's answer.
  const Aws::EC2::EC2Client wrongSecret(AWSCredentials(k_lasting.GetAWSAccessKeyId(), "not the secret"),
                                        Configuration());
  EXPECT_EQ(wrongSecret.DescribeInstances(request).GetError().GetExceptionName(), "SignatureDoesNotMatch");
  // Credentials built from two values carry no session token. The key id and secret are those of
  // the session, so the missing token is the one difference from calls that succeed.
  const Aws::SSM::SSMClient noToken(AWSCredentials(k_session.GetAWSAccessKeyId(), k_session.GetAWSSecretKey()),
                                    Configuration());
  const auto refused = noToken.SendCommand(SSMModel::SendCommandRequest().AddInstanceIds("i-0001"));
  ASSERT_FALSE(refused.IsSuccess());
  EXPECT_EQ(refused.GetError().GetExceptionName(), "InvalidClientTokenId");
  EXPECT_EQ(refused.GetError().GetResponseCode(), 403);
}

// Nothing reached: no server there, or one whose certificate the client
// was not told to trust; and no credentials to sign with. Each is an error
// of ours with its reason, and no request leaves without a signature.
TEST_F(AwsClients, WhatNeverReachesAServiceIsAnErrorWithItsReason) {
  // Each case changes its own copy of the configuration, so the settings spoiled for one do not
  // reach the next.
  Aws::Client::ClientConfiguration untrusted = Configuration();
  untrusted.caFile = (s_folder->Path() / "missing.pem").string();
  const auto refused = Aws::EC2::EC2Client(k_session, untrusted).DescribeInstances({});
  ASSERT_FALSE(refused.IsSuccess());
  EXPECT_EQ(refused.GetError().GetExceptionName(), "NetworkError");
  // Just the fixed beginning of the message is looked for. What follows the colon is the cause of
  // this particular failure, and the full message is printed if the check does not hold.
  EXPECT_NE(refused.GetError().GetMessage().find("the machine service did not answer: "), std::string::npos)
      << refused.GetError().GetMessage();

  Aws::Client::ClientConfiguration nobody = Configuration();
  // Port 1 on the loopback address, where no server is expected to listen, so the connection is
  // refused at once and the test does not sit out a timeout.
  nobody.endpointOverride = "https://127.0.0.1:1";
  const auto unreachable = Aws::SSM::SSMClient(k_session, nobody).SendCommand({});
  EXPECT_EQ(unreachable.GetError().GetExceptionName(), "NetworkError");

  Aws::Client::ClientConfiguration notWeb = Configuration();
  // An address of another scheme has to be turned down with its own message. Were it passed on to
  // a transfer library that also reads file addresses, a local file could be taken for the
  // service's answer.
  notWeb.endpointOverride = "file:///etc/passwd";
  const auto local = Aws::EC2::EC2Client(k_session, notWeb).DescribeInstances({});
  EXPECT_EQ(local.GetError().GetExceptionName(), "NetworkError");
  EXPECT_NE(local.GetError().GetMessage().find("is not an http or https address"), std::string::npos)
      << local.GetError().GetMessage();

  const auto unsigned_ = Aws::EC2::EC2Client(AWSCredentials(), Configuration()).DescribeInstances({});
  EXPECT_EQ(unsigned_.GetError().GetExceptionName(), "NetworkError");
  EXPECT_TRUE(Requests().empty()) << "only the untrusted handshake may have reached the stand-in";
}

namespace {

const char* const k_bucket = "voxmira.user.data";

// Gives each object as its key, a space and its size, such as "P/a.txt 5". A failed listing
// becomes a single "error: " entry instead of an empty list; otherwise a test that expects no
// objects would pass on a failure.
std::vector<std::string> Keys(const Aws::S3::ListObjectsOutcome& listed) {
  std::vector<std::string> keys;
  if (!listed.IsSuccess()) return {"error: " + listed.GetError().GetExceptionName()};
  for (const Aws::S3::Model::Object& object : listed.GetResult().contents)
    keys.push_back(object.key + " " + std::to_string(object.size));
  return keys;
}

}  // namespace

// Objects written under a prefix are listed under it, with their sizes;
// keys keep their spaces, plus signs and non-ASCII letters; a deleted one
// is gone and deleting it again is no error.
TEST_F(AwsClients, StorageObjectsAreListedByPrefixAndDeleted) {
  const Aws::S3::S3Client client(k_session, Configuration());
  // The keys are written out of order on purpose for the listing check. "P/" is an empty object
  // whose key is the prefix itself, and "Q/c.txt" lies outside the prefix and must not appear.
  for (const auto& [key, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"P/a.txt", "alpha"}, {"P/x/b.vxg", "beta!"}, {"P/", ""}, {"Q/c.txt", "other"},
           {"P/caf\xC3\xA9 + notes (1).txt", "spaced"}}) {
    const auto put = client.PutObject(k_bucket, key, bytes);
    ASSERT_TRUE(put.IsSuccess()) << key << ": " << put.GetError().GetExceptionName() << " "
                                 << put.GetError().GetMessage();
  }
  // The order is that of the keys' bytes, not of writing: "P/" comes before everything longer,
  // then a, c and x. The sizes count the content, so "spaced" gives 6 and the empty object 0.
  const std::vector<std::string> expected = {"P/ 0", "P/a.txt 5", "P/caf\xC3\xA9 + notes (1).txt 6", "P/x/b.vxg 5"};
  EXPECT_EQ(Keys(client.ListObjects(k_bucket, "P/")), expected);
  EXPECT_TRUE(client.DeleteObject(k_bucket, "P/a.txt").IsSuccess());
  EXPECT_TRUE(client.DeleteObject(k_bucket, "P/a.txt").IsSuccess());
  EXPECT_EQ(Keys(client.ListObjects(k_bucket, "P/x")), (std::vector<std::string>{"P/x/b.vxg 5"}));
  // A prefix that matches nothing is a successful, empty listing. "P/a.txt" was the one key under
  // it and is deleted by now.
  EXPECT_EQ(Keys(client.ListObjects(k_bucket, "P/a")), std::vector<std::string>{});
  for (const Json::Value& request : Requests()) EXPECT_EQ(request["verdict"].asString(), "signed");
  for (const char* key : {"P/", "P/x/b.vxg", "Q/c.txt", "P/caf\xC3\xA9 + notes (1).txt"})
    client.DeleteObject(k_bucket, key);
}

// Ranges come back as the bytes asked for and the object's size; a range
// past the end, a missing key and a missing object's size are the
// service's errors.
TEST_F(AwsClients, StorageObjectsAreReadByRange) {
  const Aws::S3::S3Client client(k_session, Configuration());
  const std::string bytes = TestSupport::PseudoRandomBytes(3000, 9);
  ASSERT_TRUE(client.PutObject(k_bucket, "R/data.bin", bytes).IsSuccess());
  const auto size = client.HeadObject(k_bucket, "R/data.bin");
  ASSERT_TRUE(size.IsSuccess()) << size.GetError().GetMessage();
  EXPECT_EQ(size.GetResult(), 3000);
  std::string joined;
  // Both ends of a range are included, so a piece of 1024 bytes ends at first + 1023. The steps
  // are 0 to 1023, 1024 to 2047 and 2048 to 2999; the last would end at 3071 and is cut to the
  // object's last byte, leaving 952 bytes.
  for (std::int64_t first = 0; first < 3000; first += 1024) {
    const auto piece = client.GetObjectRange(k_bucket, "R/data.bin", first, std::min<std::int64_t>(first + 1023, 2999));
    ASSERT_TRUE(piece.IsSuccess()) << piece.GetError().GetMessage();
    // The total is the whole object's size, not the piece's: it stays 3000 even for the last piece
    // of 952 bytes.
    EXPECT_EQ(piece.GetResult().totalSize, 3000);
    joined += piece.GetResult().bytes;
  }
  EXPECT_EQ(joined, bytes);
  EXPECT_EQ(client.GetObjectRange(k_bucket, "R/data.bin", 5000, 6000).GetError().GetExceptionName(), "InvalidRange");
  EXPECT_EQ(client.GetObjectRange(k_bucket, "R/none", 0, 10).GetError().GetExceptionName(), "NoSuchKey");
  // An answer to an HTTP HEAD request has no body, so this name cannot be read from an error
  // document as it can for a read by range.
  EXPECT_EQ(client.HeadObject(k_bucket, "R/none").GetError().GetExceptionName(), "NoSuchKey");
  // Both positions lie inside the object; it is the end before the start that makes the range
  // invalid.
  EXPECT_EQ(client.GetObjectRange(k_bucket, "R/data.bin", 10, 5).GetError().GetExceptionName(), "InvalidRange");
  client.DeleteObject(k_bucket, "R/data.bin");
}

// An upload in parts becomes the object of its parts in order; a part
// whose tag is not the one the service gave is refused, and an aborted
// upload takes no more parts.
TEST_F(AwsClients, AnUploadInPartsBecomesOneObject) {
  const Aws::S3::S3Client client(k_session, Configuration());
  const std::string first = TestSupport::PseudoRandomBytes(700, 1);
  const std::string second = TestSupport::PseudoRandomBytes(300, 2);
  const auto id = client.CreateMultipartUpload(k_bucket, "M/whole.bin");
  ASSERT_TRUE(id.IsSuccess()) << id.GetError().GetMessage();
  // Parts are numbered from 1. The tag returned for each has to be kept, because completing the
  // upload names every part by its number and tag.
  const auto tag1 = client.UploadPart(k_bucket, "M/whole.bin", id.GetResult(), 1, first);
  const auto tag2 = client.UploadPart(k_bucket, "M/whole.bin", id.GetResult(), 2, second);
  ASSERT_TRUE(tag1.IsSuccess() && tag2.IsSuccess());
  // The second tag is wrong on purpose, and it carries its own quotation marks because an ETag is
  // a quoted string. The refusal leaves the upload open: the next call completes it under the same
  // id without sending the parts again.
  EXPECT_EQ(client
                .CompleteMultipartUpload(k_bucket, "M/whole.bin", id.GetResult(),
                                         {{1, tag1.GetResult()}, {2, "\"not-the-tag\""}})
                .GetError()
                .GetExceptionName(),
            "InvalidPart");
  const auto done =
      client.CompleteMultipartUpload(k_bucket, "M/whole.bin", id.GetResult(), {{1, tag1.GetResult()}, {2, tag2.GetResult()}});
  ASSERT_TRUE(done.IsSuccess()) << done.GetError().GetExceptionName() << ": " << done.GetError().GetMessage();
  // Positions 0 to 999 with both ends included are the 1000 bytes of 700 and 300 together.
  const auto whole = client.GetObjectRange(k_bucket, "M/whole.bin", 0, 999);
  ASSERT_TRUE(whole.IsSuccess());
  EXPECT_EQ(whole.GetResult().bytes, first + second);

  const auto aborted = client.CreateMultipartUpload(k_bucket, "M/aborted.bin");
  ASSERT_TRUE(aborted.IsSuccess());
  EXPECT_TRUE(client.AbortMultipartUpload(k_bucket, "M/aborted.bin", aborted.GetResult()).IsSuccess());
  EXPECT_EQ(client.UploadPart(k_bucket, "M/aborted.bin", aborted.GetResult(), 1, first).GetError().GetExceptionName(),
            "NoSuchUpload");
  // The aborted upload leaves no object behind, not even an empty one, so the completed one stands
  // alone with its full size.
  EXPECT_EQ(Keys(client.ListObjects(k_bucket, "M/")), (std::vector<std::string>{"M/whole.bin 1000"}));
  // The refused calls are among these records too. Their signatures were accepted, so they were
  // turned down for their content.
  for (const Json::Value& request : Requests()) EXPECT_EQ(request["verdict"].asString(), "signed");
  client.DeleteObject(k_bucket, "M/whole.bin");
}

namespace {

Json::Value Hostile(const char* kind, int status, const char* type, const std::string& body) {
  Json::Value rule(Json::objectValue);
  rule["hostile"] = kind;
  rule["status"] = status;
  rule["type"] = type;
  rule["body"] = body;
  return rule;
}

}  // namespace

// Answers no service sends: each is an error of ours with its reason, and
// nothing reads beyond what arrived.
TEST_F(AwsClients, HostileAnswersAreErrorsWithTheirReasons) {
  const Aws::EC2::EC2Client machines(k_session, Configuration());
  const Aws::SSM::SSMClient commands(k_session, Configuration());
  Aws::Client::ClientConfiguration storageConfiguration = Configuration();
  storageConfiguration.region = "us-east-1";
  const Aws::S3::S3Client storage(k_session, storageConfiguration);
  // One planted answer with the call that meets it. The action has to be the one that the call
  // sends, or the rule would not be used by its own row. The reason is a piece of the expected
  // message, and the name appears in failure reports.
  struct Row {
    const char* name;
    const char* action;
    Json::Value rule;
    std::function<Aws::Client::AWSError()> call;
    const char* code;
    const char* reason;
  };
  // Announces 4000 bytes for a body of 27 characters.
  Json::Value lie = Hostile("lie", 200, "text/xml", "<DescribeInstancesResponse>");
  lie["announce"] = 4000;
  // Answers that arrive whole but make no sense give "InvalidResponse", while the last row's never
  // arrives whole and gives "NetworkError". The deep JSON is 100000 nested brackets, which a
  // parser recursing without a limit could exhaust the stack on; it has to end in the same error
  // as the plain "[1, 2]". The lambdas hold the clients by reference, so the clients are declared
  // before the table.
  const Row rows[] = {
      {"truncated XML", "DescribeInstances", Hostile("raw", 200, "text/xml", "<DescribeInstancesResponse><reserv"),
       [&] { return machines.DescribeInstances({}).GetError(); }, "InvalidResponse", "is not XML"},
      {"another document", "DescribeInstances", Hostile("raw", 200, "text/xml", "<Other/>"),
       [&] { return machines.DescribeInstances({}).GetError(); }, "InvalidResponse", "is no DescribeInstancesResponse"},
      {"error without a code", "StartInstances",
       Hostile("raw", 400, "text/xml", "<Response><Errors><Error><Message>m</Message></Error></Errors></Response>"),
       [&] { return machines.StartInstances(Aws::EC2::Model::StartInstancesRequest().AddInstanceIds("i-1")).GetError(); },
       "InvalidResponse", "names no error code"},
      {"error that is not XML", "StopInstances", Hostile("raw", 503, "text/html", "<html>busy"),
       [&] { return machines.StopInstances(Aws::EC2::Model::StopInstancesRequest().AddInstanceIds("i-1")).GetError(); },
       "InvalidResponse", "(status 503) is not XML"},
      {"JSON of the wrong shape", "SendCommand", Hostile("raw", 200, "application/x-amz-json-1.1", "[1, 2]"),
       [&] { return commands.SendCommand({}).GetError(); }, "InvalidResponse", "is not a JSON object"},
      {"JSON error without a type", "SendCommand",
       Hostile("raw", 400, "application/x-amz-json-1.1", R"({"message": "no type"})"),
       [&] { return commands.SendCommand({}).GetError(); }, "InvalidResponse", "names no error type"},
      {"deep JSON", "SendCommand",
       Hostile("raw", 400, "application/x-amz-json-1.1", std::string(100000, '[') + std::string(100000, ']')),
       [&] { return commands.SendCommand({}).GetError(); }, "InvalidResponse", "is not a JSON object"},
      {"part without an ETag", "UploadPart", Hostile("raw", 200, "application/xml", ""),
       [&] { return storage.UploadPart(k_bucket, "k", "id", 1, "bytes").GetError(); }, "InvalidResponse",
       "gives part 1 no ETag"},
      {"listing without sizes", "ListObjects",
       Hostile("raw", 200, "application/xml", "<ListBucketResult><Contents><Key>a</Key></Contents></ListBucketResult>"),
       [&] { return storage.ListObjects(k_bucket, "").GetError(); }, "InvalidResponse",
       "gives \"a\" no size"},
      {"a lying Content-Length", "DescribeInstances", lie, [&] { return machines.DescribeInstances({}).GetError(); },
       "NetworkError", "the machine service did not answer: "},
  };
  for (const Row& row : rows) {
    // The rule is planted right before its call and used up by it. Several rows share
    // DescribeInstances, so planting them all at once would tie each row to the order of the
    // others.
    AddHostile(row.action, row.rule);
    const Aws::Client::AWSError error = row.call();
    EXPECT_EQ(error.GetExceptionName(), row.code) << row.name << ": " << error.GetMessage();
    EXPECT_NE(error.GetMessage().find(row.reason), std::string::npos) << row.name << ": " << error.GetMessage();
  }
}

// A hundred thousand machines in one answer are read whole.
TEST_F(AwsClients, AHundredThousandMachinesAreListed) {
  Json::Value rule(Json::objectValue);
  rule["hostile"] = "machines";
  rule["count"] = 100000;
  AddHostile("DescribeInstances", rule);
  // No filter is needed, since the planted rule decides the answer. The client is a temporary that
  // is gone after this line, so the outcome has to hold everything that is read below.
  const auto listed = Aws::EC2::EC2Client(k_session, Configuration()).DescribeInstances({});
  ASSERT_TRUE(listed.IsSuccess()) << listed.GetError().GetMessage();
  ASSERT_EQ(listed.GetResult().GetReservations().size(), 1u);
  const auto& instances = listed.GetResult().GetReservations()[0].GetInstances();
  ASSERT_EQ(instances.size(), 100000u);
  // The ids count from zero with seven digits, so the last of 100000 ends in 99999. Together with
  // the count it shows that the answer was read to its end.
  EXPECT_EQ(instances.back().GetInstanceId(), "i-0099999");
}

// The storage service over REST, path-style.
#include "platform/aws/s3client.h"

#include <pugixml.hpp>

#include <cstring>
#include <strings.h>

#include "platform/aws/awsxml.h"
#include "platform/aws/ec2client.h"

namespace Aws {
namespace S3 {
namespace {

// Lists, reads, writes and deletes stored objects, each operation being one signed HTTP request
// whose answer is checked before it becomes a result. Call builds the path from bucket and key and
// sends the request; a status outside 2xx goes to the machine client's QueryError, while a 2xx
// answer lacking what the operation needs becomes InvalidResponse. A multipart upload is a
// sequence held by the caller: create it for an id, upload parts and keep their ETags, then
// complete or abort it with that id. The client itself keeps no record of uploads.
bool Succeeded(const Http::Reply& reply) { return reply.status >= 200 && reply.status < 300; }

using Xml::Child;
using Xml::Text;

// Compares without regard to case, as HTTP header names require, and returns the first match. The
// pointer leads into the reply, so it must not outlive it.
const std::string* Header(const Http::Reply& reply, const char* name) {
  for (const auto& [key, value] : reply.headers)
    if (strcasecmp(key.c_str(), name) == 0) return &value;
  return nullptr;
}

// The reason continues the sentence, as in "the storage service's answer is not XML".
Client::AWSError Invalid(const Http::Reply& reply, const std::string& why) {
  return Client::AWSError("InvalidResponse", "the storage service's answer " + why, static_cast<int>(reply.status));
}

// A whole non-negative decimal number, or -1.
std::int64_t Count(const std::string& text) {
  // Eighteen digits always fit in 64 signed bits, so the conversion below cannot overflow and
  // throw. Signs, spaces and empty text are refused too, which lets callers treat a missing field
  // and a malformed one alike.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(text);
}

}  // namespace

// The bucket is not part of the address, so one endpoint, and the connections kept open to it,
// serve every bucket. The endpoint and signer read the m_configuration member because the
// parameter has already been moved from.
S3Client::S3Client(Auth::AWSCredentials credentials, Client::ClientConfiguration configuration)
    : m_credentials(std::move(credentials)),
      m_configuration(std::move(configuration)),
      m_endpoint(m_configuration.endpointOverride.empty() ? "https://s3." + m_configuration.region + ".amazonaws.com"
                                                          : m_configuration.endpointOverride),
      m_signer("s3", m_configuration.region, true) {}

Http::Reply S3Client::Call(const std::string& method, const std::string& bucket, const std::string& key,
                           Auth::HeaderList query, Auth::HeaderList headers, const std::string& body) const {
  Auth::SigningRequest request;
  request.method = method;
  // An empty key addresses the bucket itself: bucket b gives /b, and with key k it gives /b/k. An
  // operation meant for an object therefore needs a key that is not empty.
  request.path = "/" + Auth::UriEncode(bucket, false) + (key.empty() ? "" : "/" + Auth::UriEncode(key, true));
  request.query = std::move(query);
  request.headers = std::move(headers);
  return Http::SendSigned(m_configuration, m_endpoint, m_signer, m_credentials, request, body, m_connections.get());
}

// Makes a single request and follows no further pages; isTruncated tells the caller that the
// service holds more keys than were returned.
ListObjectsOutcome S3Client::ListObjects(const std::string& bucket, const std::string& prefix) const {
  const Http::Reply reply = Call("GET", bucket, "", {{"prefix", prefix}}, {}, "");
  if (!Succeeded(reply)) return EC2::QueryError(reply, "storage");
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(reply.body.data(), reply.body.size());
  if (!parsed) return Invalid(reply, std::string("is not XML: ") + parsed.description());
  const pugi::xml_node root = Child(document, "ListBucketResult");
  if (!root) return Invalid(reply, "is no ListBucketResult");
  Model::ListObjectsResult result;
  result.isTruncated = Text(root, "IsTruncated") == "true";
  for (pugi::xml_node item : root.children()) {
    // The entries sit directly under the root among elements such as IsTruncated, so everything
    // else is passed over.
    if (!Xml::HasLocalName(item, "Contents")) continue;
    Model::Object object;
    object.key = Text(item, "Key");
    object.size = Count(Text(item, "Size"));
    object.eTag = Text(item, "ETag");
    // One entry without a readable size fails the whole listing, so a caller never sees a negative
    // size in the contents.
    if (object.size < 0) return Invalid(reply, "gives \"" + object.key + "\" no size");
    result.contents.push_back(std::move(object));
  }
  return result;
}

VoidOutcome S3Client::DeleteObject(const std::string& bucket, const std::string& key) const {
  const Http::Reply reply = Call("DELETE", bucket, key, {}, {}, "");
  if (!Succeeded(reply)) return EC2::QueryError(reply, "storage");
  return Client::NoResult{};
}

// Learns the size from the Content-Length header without fetching the object. A 404 is given its
// error code here; other failures go to QueryError, which reports an empty body as InvalidResponse
// with the status.
SizeOutcome S3Client::HeadObject(const std::string& bucket, const std::string& key) const {
  const Http::Reply reply = Call("HEAD", bucket, key, {}, {}, "");
  if (!Succeeded(reply)) {
    // A HEAD answer has no body to name its error.
    if (reply.status == 404) return Client::AWSError("NoSuchKey", "The specified key does not exist.", 404);
    return EC2::QueryError(reply, "storage");
  }
  const std::string* length = Header(reply, "Content-Length");
  // A missing header and an unreadable one both become -1 and fail alike; a size of 0 is a valid
  // empty object.
  const std::int64_t size = length ? Count(*length) : -1;
  if (size < 0) return Invalid(reply, "gives the object no size");
  return size;
}

BytesOutcome S3Client::GetObjectRange(const std::string& bucket, const std::string& key, std::int64_t first,
                                      std::int64_t last) const {
  // Both ends are inclusive, so first equal to last asks for one byte. Anything else out of order
  // is refused before a request is sent.
  if (first < 0 || last < first) {
    return Client::AWSError("InvalidRange", "bytes " + std::to_string(first) + " to " + std::to_string(last) +
                                                " are no range");
  }
  const std::string range = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
  const Http::Reply reply = Call("GET", bucket, key, {}, {{"Range", range}}, "");
  if (!Succeeded(reply)) return EC2::QueryError(reply, "storage");
  // "bytes first-last/total": the answer must be the range asked for.
  const std::string* contentRange = Header(reply, "Content-Range");
  const std::string expected = "bytes " + std::to_string(first) + "-";
  // A 200 would mean the whole object was sent, not a part of it. The header must start with the
  // expected text, and the closing dash in that text keeps a request from byte 10 from accepting
  // an answer from byte 100.
  if (reply.status != 206 || contentRange == nullptr || contentRange->rfind(expected, 0) != 0) {
    return Invalid(reply, "to the range " + range + " is not that range");
  }
  const std::size_t slash = contentRange->find('/');
  // For "bytes 0-99/1000" the expected text is 8 characters long and the slash is at 10, so the
  // two characters between give 99 and the rest gives 1000.
  const std::int64_t answeredLast =
      Count(contentRange->substr(expected.size(), slash == std::string::npos ? std::string::npos
                                                                              : slash - expected.size()));
  const std::int64_t total = slash == std::string::npos ? -1 : Count(contentRange->substr(slash + 1));
  // Ties the header to the body: 0 to 99 needs exactly 100 bytes, which catches a body cut short.
  // An unknown total, written as an asterisk, counts as -1 and fails here. The last byte may lie
  // before the one asked for, as when the object ends inside the range.
  if (answeredLast < first || total <= answeredLast ||
      static_cast<std::int64_t>(reply.body.size()) != answeredLast - first + 1) {
    return Invalid(reply, "to the range " + range + " holds " + std::to_string(reply.body.size()) +
                              " bytes, not the " + (contentRange ? *contentRange : std::string()) + " it names");
  }
  Model::ObjectBytes bytes;
  bytes.bytes = reply.body;
  bytes.totalSize = total;
  return bytes;
}

// Sends the whole object as one body from memory.
VoidOutcome S3Client::PutObject(const std::string& bucket, const std::string& key, const std::string& bytes) const {
  const Http::Reply reply = Call("PUT", bucket, key, {}, {{"Content-Type", "application/octet-stream"}}, bytes);
  if (!Succeeded(reply)) return EC2::QueryError(reply, "storage");
  return Client::NoResult{};
}

// Opens an upload and returns its id, which UploadPart, CompleteMultipartUpload and
// AbortMultipartUpload all need. The content type is given now because the later part requests
// carry none.
TextOutcome S3Client::CreateMultipartUpload(const std::string& bucket, const std::string& key) const {
  const Http::Reply reply =
      Call("POST", bucket, key, {{"uploads", ""}}, {{"Content-Type", "application/octet-stream"}}, "");
  if (!Succeeded(reply)) return EC2::QueryError(reply, "storage");
  pugi::xml_document document;
  if (!document.load_buffer(reply.body.data(), reply.body.size())) return Invalid(reply, "is not XML");
  const std::string id = Text(Child(document, "InitiateMultipartUploadResult"), "UploadId");
  if (id.empty()) return Invalid(reply, "gives the upload no id");
  return id;
}

TextOutcome S3Client::UploadPart(const std::string& bucket, const std::string& key, const std::string& uploadId,
                                 int partNumber, const std::string& bytes) const {
  const Http::Reply reply =
      Call("PUT", bucket, key, {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}}, {}, bytes);
  if (!Succeeded(reply)) return EC2::QueryError(reply, "storage");
  const std::string* eTag = Header(reply, "ETag");
  // Without its ETag the part could not be named when the upload is completed, so the call fails
  // here already.
  if (eTag == nullptr || eTag->empty()) return Invalid(reply, "gives part " + std::to_string(partNumber) + " no ETag");
  // Returned as received, with any quotes around it, since completion has to send back the same
  // value.
  return *eTag;
}

// Lists each part's number and ETag in the order given, without sorting; the service expects
// ascending part numbers, so the caller must supply them that way.
VoidOutcome S3Client::CompleteMultipartUpload(const std::string& bucket, const std::string& key,
                                              const std::string& uploadId,
                                              const std::vector<Model::CompletedPart>& parts) const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("CompleteMultipartUpload");
  root.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
  for (const Model::CompletedPart& part : parts) {
    pugi::xml_node node = root.append_child("Part");
    node.append_child("PartNumber").text() = part.partNumber;
    node.append_child("ETag").text() = part.eTag.c_str();
  }
  // The XML library may hand over its output in several pieces, so each is appended.
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  document.save(writer, "", pugi::format_raw);
  const Http::Reply reply =
      Call("POST", bucket, key, {{"uploadId", uploadId}}, {{"Content-Type", "application/xml"}}, writer.text);
  if (!Succeeded(reply)) return EC2::QueryError(reply, "storage");
  // The service may report a failed completion in a 200 answer.
  pugi::xml_document answer;
  if (!answer.load_buffer(reply.body.data(), reply.body.size())) return Invalid(reply, "is not XML");
  // QueryError reads the code and message from the same body, and the resulting error keeps the
  // 2xx status; callers must not judge this outcome by its response code.
  if (Child(answer, "Error")) return EC2::QueryError(reply, "storage");
  // Success is reported only when the answer names the completion.
  if (!Child(answer, "CompleteMultipartUploadResult")) return Invalid(reply, "is no CompleteMultipartUploadResult");
  return Client::NoResult{};
}

// Gives up an upload by its id, so that the service can discard the parts already sent.
VoidOutcome S3Client::AbortMultipartUpload(const std::string& bucket, const std::string& key,
                                           const std::string& uploadId) const {
  const Http::Reply reply = Call("DELETE", bucket, key, {{"uploadId", uploadId}}, {}, "");
  if (!Succeeded(reply)) return EC2::QueryError(reply, "storage");
  return Client::NoResult{};
}

}  // namespace S3
}  // namespace Aws

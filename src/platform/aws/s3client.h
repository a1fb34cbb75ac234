#pragma once
// The storage service's client: objects of one bucket listed by prefix,
// read by byte range, written whole or in parts, and deleted, over the
// service's REST protocol with path-style addresses ("/bucket/key": the
// bucket's name holds dots, which fit no certificate of a virtual host).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "platform/aws/awsclient.h"
#include "platform/aws/awscredentials.h"

namespace Aws {
namespace S3 {
namespace Model {

struct Object {
  std::string key;
  std::int64_t size = 0;
  std::string eTag;
};

struct ListObjectsResult {
  std::vector<Object> contents;
  // More keys than one page holds match the prefix.
  bool isTruncated = false;
};

struct ObjectBytes {
  std::string bytes;
  // The object's whole size, from the range's answer.
  std::int64_t totalSize = 0;
};

struct CompletedPart {
  int partNumber = 0;
  std::string eTag;
};

}  // namespace Model

using ListObjectsOutcome = Client::Outcome<Model::ListObjectsResult>;
using BytesOutcome = Client::Outcome<Model::ObjectBytes>;
// An upload's id, or a part's entity tag.
using TextOutcome = Client::Outcome<std::string>;
using SizeOutcome = Client::Outcome<std::int64_t>;
using VoidOutcome = Client::Outcome<Client::NoResult>;

class VOXMIRA_API S3Client {
 public:
  S3Client(Auth::AWSCredentials credentials, Client::ClientConfiguration configuration);

  // The first page of the bucket's keys that start with `prefix`.
  ListObjectsOutcome ListObjects(const std::string& bucket, const std::string& prefix) const;
  VoidOutcome DeleteObject(const std::string& bucket, const std::string& key) const;
  SizeOutcome HeadObject(const std::string& bucket, const std::string& key) const;
  // Bytes first .. last (inclusive) of the object.
  BytesOutcome GetObjectRange(const std::string& bucket, const std::string& key, std::int64_t first,
                              std::int64_t last) const;
  VoidOutcome PutObject(const std::string& bucket, const std::string& key, const std::string& bytes) const;

  // The parts of one upload: begun (its id), each part sent (its entity
  // tag), then completed in part order, or aborted.
  TextOutcome CreateMultipartUpload(const std::string& bucket, const std::string& key) const;
  TextOutcome UploadPart(const std::string& bucket, const std::string& key, const std::string& uploadId,
                         int partNumber, const std::string& bytes) const;
  VoidOutcome CompleteMultipartUpload(const std::string& bucket, const std::string& key, const std::string& uploadId,
                                      const std::vector<Model::CompletedPart>& parts) const;
  VoidOutcome AbortMultipartUpload(const std::string& bucket, const std::string& key,
                                   const std::string& uploadId) const;

  const std::string& GetEndpoint() const { return m_endpoint; }

 private:
  Http::Reply Call(const std::string& method, const std::string& bucket, const std::string& key,
                   Auth::HeaderList query, Auth::HeaderList headers, const std::string& body) const;

  Auth::AWSCredentials m_credentials;
  Client::ClientConfiguration m_configuration;
  std::string m_endpoint;
  Auth::SigV4Signer m_signer;
  // Kept open between calls; shared by the client's copies.
  std::shared_ptr<Http::Connections> m_connections = std::make_shared<Http::Connections>();
};

}  // namespace S3
}  // namespace Aws

#pragma once
// The requests that the two publishing clients (published presentations and
// published projects) send to their sites, which differ only in the words
// given here. Each operation queues its requests on the web service one at a
// time and blocks its caller, checking every 10 ms, until the request's
// finished callback has run; the HTTP layer's own limits end a request, so
// there is none here. Never call an operation on a worker of the web
// service, which would then wait for itself.
//
// Thread-safety: a site is constant after construction; operations may run
// on several threads at once and share nothing but the percentage a caller
// hands to Download.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "misc/vfexport.h"

namespace WebUtils {

class VOXMIRA_API PublishingSite {
 public:
  // What tells one site from the other.
  struct Words {
    // The string setting that holds the site's base address.
    const char* addressSetting;
    // Appended to the base address for the records ("presentation/").
    const char* recordPath;
    const char* publishOperation;
    const char* unpublishOperation;
    // The notification of an accepted submission.
    const char* submittedMessage;
  };

  // A record as the site sent it, every member of the wrong type, out of
  // range or too long read as absent. `active` is false, and everything
  // else empty, when there is no published record to show.
  struct Record {
    std::int32_t id = 0;
    std::string title;
    std::string author;
    std::string dateSubmitted;
    std::string description;
    std::string hyperlink;
    std::string thumbnailUrl;
    bool active = false;
    float dataSize = 0.0f;
  };

  // Texts of a record longer than this read as absent: no title or link is
  // near it, and a reply may not make the host keep whatever it sends.
  static constexpr std::size_t k_maxRecordText = 1 << 20;

  explicit PublishingSite(const Words& words) : m_words(words) {}

  // The base address ending in "/", or none (with one error line naming the
  // setting) when the setting is empty.
  std::optional<std::string> BaseAddress() const;

  // Asks the hyperlink for its size (the body is not kept), then submits
  // the entry with that size; shows the no-data or the submitted
  // notification.
  bool CreateEntry(const std::string& hyperlink, const std::string& title, const std::string& author,
                   const std::string& description, const std::string& contact, const std::string& thumbnailUrl) const;
  bool DeleteEntry(std::int32_t id, const std::string& authToken) const;
  Record GetRecord(std::int32_t id) const;
  bool SetPublished(std::int32_t id, bool published, const std::string& authToken) const;
  // Standard Base64 of the image's bytes; empty on failure.
  std::string GetThumbnail(const std::string& address) const;
  // Streams the file into a partial file beside `destination` and puts it
  // in the destination's place only when the whole reply arrived; the
  // destination is untouched otherwise. `percentage` follows the body's
  // share received and is 0 again when this returns.
  bool Download(const std::string& address, const std::string& destination,
                std::atomic<std::int32_t>& percentage) const;

  // Every space of an address as "%20", nothing else changed.
  static std::string EscapeSpaces(const std::string& address);
  // The submission's body: compact JSON, members in byte order of their
  // names, and a line feed. `dataSize` is the probed size in bytes.
  static std::string SubmissionBody(const std::string& hyperlink, const std::string& title, const std::string& author,
                                    const std::string& description, const std::string& contact,
                                    const std::string& thumbnailUrl, double dataSize);
  // A record reply's body read as the site's record (status and all).
  static Record ReadRecord(int status, const std::string& body);

 private:
  // The probed size in bytes of what the hyperlink serves; 0 when it
  // announces none or cannot be reached.
  static double ProbeSize(const std::string& hyperlink);

  Words m_words;
};

}  // namespace WebUtils

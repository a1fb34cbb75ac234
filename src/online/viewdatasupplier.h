#pragma once
// The client of the backend's published projects ("views"): submits,
// reads, publishes, unpublishes, deletes and downloads them. Every
// operation blocks its caller until the backend has answered (see
// PublishingSite); the base address is the setting "backendAddress", and
// an operation that needs it refuses, with one line naming the setting,
// while it is empty.
//
// Thread-safety: operations may run on several threads at once; they share
// only the download percentage, which any thread may read.
#include <atomic>
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "online/publishingsite.h"
#include "online/viewproject.h"

class VOXMIRA_API ViewDataSupplier {
 public:
  static constexpr const char* s_baseAddressSetting = "backendAddress";
  // The bearer token of the calls that change a record. Nothing sets it, so
  // they send "Bearer " and nothing after it.
  static const std::string s_authToken;

  ViewDataSupplier();
  ~ViewDataSupplier();
  ViewDataSupplier(const ViewDataSupplier&) = delete;
  ViewDataSupplier& operator=(const ViewDataSupplier&) = delete;

  bool CreateEntry(const std::string& hyperlink, const std::string& title, const std::string& author,
                   const std::string& description, const std::string& contact, const std::string& thumbnailUrl);
  bool DeleteEntry(std::int32_t id);
  // An empty record (id 0) when there is no published project to show.
  ViewProject GetViewProject(std::int32_t id);
  bool SetPublished(std::int32_t id, bool published);
  // Standard Base64 of the image's bytes; empty on failure.
  std::string GetThumbnail(const std::string& address);
  // True when the whole file arrived and took the destination's place; the
  // destination is untouched otherwise.
  bool DownloadProject(const std::string& address, const std::string& destination);
  // Percent of the running download received; 0 when none runs.
  std::int32_t GetDownloadPercentage() const { return m_downloadPercentage.load(); }

 private:
  WebUtils::PublishingSite m_site;
  std::atomic<std::int32_t> m_downloadPercentage{0};
};

#pragma once
// The client of the presentation site: submits, reads, publishes,
// unpublishes, deletes and downloads published presentations. Every
// operation blocks its caller until the site has answered (see
// PublishingSite); the site's base address is the setting
// "presentationSiteAddress", and an operation that needs it refuses, with
// one line naming the setting, while it is empty.
//
// Thread-safety: operations may run on several threads at once; they share
// only the download percentage, which any thread may read.
#include <atomic>
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "online/presentationentry.h"
#include "online/publishingsite.h"

class VOXMIRA_API PresentationsDataSupplier {
 public:
  static constexpr const char* s_baseAddressSetting = "presentationSiteAddress";
  // The bearer token of the calls that change a record. Nothing sets it, so
  // they send "Bearer " and nothing after it.
  static const std::string s_authToken;

  PresentationsDataSupplier();
  ~PresentationsDataSupplier();
  PresentationsDataSupplier(const PresentationsDataSupplier&) = delete;
  PresentationsDataSupplier& operator=(const PresentationsDataSupplier&) = delete;

  bool CreateEntry(const std::string& hyperlink, const std::string& title, const std::string& author,
                   const std::string& description, const std::string& contact, const std::string& thumbnailUrl);
  bool DeleteEntry(std::int32_t id);
  // An empty record (id 0) when there is no published presentation to show.
  PresentationEntry GetPresentation(std::int32_t id);
  bool SetPublished(std::int32_t id, bool published);
  // Standard Base64 of the image's bytes; empty on failure.
  std::string GetThumbnail(const std::string& address);
  // True when the whole file arrived and took the destination's place; the
  // destination is untouched otherwise.
  bool DownloadPresentation(const std::string& address, const std::string& destination);
  // Percent of the running download received; 0 when none runs.
  std::int32_t GetDownloadPercentage() const { return m_downloadPercentage.load(); }

 private:
  WebUtils::PublishingSite m_site;
  std::atomic<std::int32_t> m_downloadPercentage{0};
};

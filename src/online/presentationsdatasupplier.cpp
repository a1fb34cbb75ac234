#include "online/presentationsdatasupplier.h"

#include "misc/coretrace.h"

namespace {

const WebUtils::PublishingSite::Words k_words = {
    PresentationsDataSupplier::s_baseAddressSetting,
    "presentation/",
    "publishPresentation",
    "unpublishPresentation",
    "Your presentation has been submitted for review.",
};

}  // namespace

const std::string PresentationsDataSupplier::s_authToken;

PresentationsDataSupplier::PresentationsDataSupplier() : m_site(k_words) {
  ShellTrace::Add("PresentationsDataSupplier");
}

PresentationsDataSupplier::~PresentationsDataSupplier() { ShellTrace::Add("~PresentationsDataSupplier"); }

bool PresentationsDataSupplier::CreateEntry(const std::string& hyperlink, const std::string& title,
                                            const std::string& author, const std::string& description,
                                            const std::string& contact, const std::string& thumbnailUrl) {
  return m_site.CreateEntry(hyperlink, title, author, description, contact, thumbnailUrl);
}

bool PresentationsDataSupplier::DeleteEntry(std::int32_t id) { return m_site.DeleteEntry(id, s_authToken); }

PresentationEntry PresentationsDataSupplier::GetPresentation(std::int32_t id) {
  const WebUtils::PublishingSite::Record record = m_site.GetRecord(id);
  PresentationEntry entry;
  if (!record.active) return entry;
  entry.id = record.id;
  entry.title = record.title;
  entry.author = record.author;
  entry.creationDateString = record.dateSubmitted;
  entry.description = record.description;
  entry.dataURL = record.hyperlink;
  entry.thumbnailURL = record.thumbnailUrl;
  entry.published = record.active;
  entry.dataSizeMB = record.dataSize;
  return entry;
}

bool PresentationsDataSupplier::SetPublished(std::int32_t id, bool published) {
  return m_site.SetPublished(id, published, s_authToken);
}

std::string PresentationsDataSupplier::GetThumbnail(const std::string& address) { return m_site.GetThumbnail(address); }

bool PresentationsDataSupplier::DownloadPresentation(const std::string& address, const std::string& destination) {
  return m_site.Download(address, destination, m_downloadPercentage);
}

#include "online/viewdatasupplier.h"

#include "misc/coretrace.h"

namespace {

const WebUtils::PublishingSite::Words k_words = {
    ViewDataSupplier::s_baseAddressSetting,
    "project/",
    "publishProject",
    "unpublishProject",
    "Your project has been submitted for review.",
};

}  // namespace

const std::string ViewDataSupplier::s_authToken;

ViewDataSupplier::ViewDataSupplier() : m_site(k_words) { ShellTrace::Add("ViewDataSupplier"); }

ViewDataSupplier::~ViewDataSupplier() { ShellTrace::Add("~ViewDataSupplier"); }

bool ViewDataSupplier::CreateEntry(const std::string& hyperlink, const std::string& title, const std::string& author,
                                   const std::string& description, const std::string& contact,
                                   const std::string& thumbnailUrl) {
  return m_site.CreateEntry(hyperlink, title, author, description, contact, thumbnailUrl);
}

bool ViewDataSupplier::DeleteEntry(std::int32_t id) { return m_site.DeleteEntry(id, s_authToken); }

ViewProject ViewDataSupplier::GetViewProject(std::int32_t id) {
  const WebUtils::PublishingSite::Record record = m_site.GetRecord(id);
  ViewProject project;
  if (!record.active) return project;
  project.id = record.id;
  project.projectName = record.title;
  project.dataURL = record.hyperlink;
  project.thumbnailURL = record.thumbnailUrl;
  project.citation = record.description;
  project.dataSizeMB = record.dataSize;
  project.published = record.active;
  return project;
}

bool ViewDataSupplier::SetPublished(std::int32_t id, bool published) {
  return m_site.SetPublished(id, published, s_authToken);
}

std::string ViewDataSupplier::GetThumbnail(const std::string& address) { return m_site.GetThumbnail(address); }

bool ViewDataSupplier::DownloadProject(const std::string& address, const std::string& destination) {
  return m_site.Download(address, destination, m_downloadPercentage);
}

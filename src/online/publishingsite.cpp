#include "online/publishingsite.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "misc/base64.h"
#include "misc/classicjson.h"
#include "misc/logging.h"
#include "online/discardingsink.h"
#include "online/downloadfile.h"
#include "online/webservice.h"
#include "vfframework/classicnumbers.h"
#include "vfframework/vfassert.h"

namespace WebUtils {

namespace {

void Warn(const std::string& line) {
  Print(1, "%s", line.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

void Fail(const std::string& line) {
  Print(2, "%s", line.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

// Queues the request and waits for its finished callback, looking every
// 10 ms; `onFinished` runs in that callback on the service's worker, before
// the caller wakes. The flag is the only thing the two threads share that is
// not handed over by it.
UrlResponsePtr RunAndWait(const UrlRequestPtr& request, std::function<void(const UrlResponsePtr&)> onFinished = {},
                          const VF::FileHandle& sink = VF::FileHandle()) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  request->SetFinishedCallback([done, onFinished = std::move(onFinished)](UrlResponsePtr response) {
    if (onFinished) onFinished(response);
    done->store(true, std::memory_order_release);
  });
  UrlResponsePtr response = Service::GetInstance().AddRequest(request, sink);
  while (!done->load(std::memory_order_acquire)) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
  }
  return response;
}

UrlRequestPtr NewRequest(int method, const std::string& address) {
  UrlRequestPtr request = UrlRequest::Create();
  request->SetMethod(method);
  request->SetUrl(address);
  return request;
}

// A text member, or empty when it is missing, of another type or too long.
std::string TextMember(const Json::Value& root, const char* key) {
  const Json::Value& value = root[key];
  if (value.isNull()) return std::string();
  if (!value.isString()) {
    Warn(std::string("The record's member \"") + key + "\" is not a text: it reads as empty");
    return std::string();
  }
  const char* begin = nullptr;
  const char* end = nullptr;
  value.getString(&begin, &end);
  const std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > PublishingSite::k_maxRecordText) {
    Warn(std::string("The record's member \"") + key + "\" holds " + std::to_string(length) +
         " bytes, more than the " + std::to_string(PublishingSite::k_maxRecordText) + " a record's text may: it reads as empty");
    return std::string();
  }
  return std::string(begin, length);
}

std::int32_t IdMember(const Json::Value& root) {
  const Json::Value& value = root["id"];
  if (value.isNull()) return 0;
  if (!value.isInt()) {
    Warn("The record's member \"id\" is not a whole number of 32 bits: it reads as 0");
    return 0;
  }
  return value.asInt();
}

// "dataSize" is a decimal number as text; what is not one counts as 0.
float SizeMember(const Json::Value& root) {
  const std::string text = TextMember(root, "dataSize");
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (end == 0) return 0.0f;
  const std::string trimmed = text.substr(0, end);
  std::size_t consumed = 0;
  bool overflowed = false;
  const double value = VF::ClassicAtof(trimmed.c_str(), &consumed, &overflowed);
  if (consumed != trimmed.size() || overflowed || !std::isfinite(value) || !VF::RoundsToFiniteFloat(value)) {
    Warn("The record's member \"dataSize\" is not a number of megabytes: the size reads as 0");
    return 0.0f;
  }
  return VF::NarrowToFloat(value);
}

}  // namespace

std::optional<std::string> PublishingSite::BaseAddress() const {
  std::optional<std::string> address = WebUtils::BaseAddress(m_words.addressSetting);
  if (address && address->back() != '/') *address += '/';
  return address;
}

std::string PublishingSite::EscapeSpaces(const std::string& address) {
  std::string escaped;
  escaped.reserve(address.size());
  for (const char c : address) {
    if (c == ' ') {
      escaped += "%20";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string PublishingSite::SubmissionBody(const std::string& hyperlink, const std::string& title,
                                           const std::string& author, const std::string& description,
                                           const std::string& contact, const std::string& thumbnailUrl,
                                           double dataSize) {
  Json::Value entry(Json::objectValue);
  entry["hyperlink"] = hyperlink;
  entry["title"] = title;
  entry["author"] = author;
  entry["description"] = description;
  entry["contact"] = contact;
  entry["thumbnailUrl"] = thumbnailUrl;
  entry["dataSize"] = VF::ClassicFixed6(dataSize * 1e-6);
  // jsoncpp keeps an object's members in byte order of their names.
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, entry) + "\n";
}

double PublishingSite::ProbeSize(const std::string& hyperlink) {
  auto size = std::make_shared<std::atomic<double>>(0.0);
  UrlRequestPtr request = NewRequest(UrlRequest::GET, hyperlink);
  // Having this callback stops the transfer as soon as the length is known.
  request->SetContentSizeCallback([size](double bytes) {
    if (bytes > 0) size->store(bytes);
  });
  // A reply that announces no length would otherwise be kept whole.
  RunAndWait(request, {}, VF::FileHandle(std::make_shared<DiscardingSink>(), VF::Path()));
  return size->load();
}

bool PublishingSite::CreateEntry(const std::string& hyperlink, const std::string& title, const std::string& author,
                                 const std::string& description, const std::string& contact,
                                 const std::string& thumbnailUrl) const {
  const std::optional<std::string> base = BaseAddress();
  if (!base) return false;
  const double size = ProbeSize(hyperlink);
  if (size <= 0) {
    NotificationMessage("%s",
                        "No data was found at the link provided. Please contact Voxmira support for help.");
    return false;
  }
  UrlRequestPtr request = NewRequest(UrlRequest::POST, *base + m_words.recordPath);
  request->SetData(SubmissionBody(hyperlink, title, author, description, contact, thumbnailUrl, size));
  const bool accepted = RunAndWait(request)->IsSucceeded();
  if (accepted) NotificationMessage("%s", m_words.submittedMessage);
  return accepted;
}

bool PublishingSite::DeleteEntry(std::int32_t id, const std::string& authToken) const {
  const std::optional<std::string> base = BaseAddress();
  if (!base) return false;
  UrlRequestPtr request = NewRequest(UrlRequest::DELETE, *base + m_words.recordPath + std::to_string(id));
  request->AddHeader("Authorization", "Bearer " + authToken);
  return RunAndWait(request)->IsSucceeded();
}

PublishingSite::Record PublishingSite::ReadRecord(int status, const std::string& body) {
  if (status != 200) return Record();
  Json::Value root;
  std::string errors;
  Json::CharReaderBuilder builder;
  bool parsed = false;
  // A document nested past the reader's limit throws.
  try {
    parsed = ClassicJson::Parse(builder, body, &root, &errors);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !root.isObject()) {
    Warn("The record reply is not a JSON object: there is no record to show");
    return Record();
  }
  const Json::Value& active = root["is_active"];
  if (!active.isNull() && !active.isBool()) {
    Warn("The record's member \"is_active\" is not true or false: the record is not shown");
    return Record();
  }
  if (!active.isBool() || !active.asBool()) return Record();
  Record record;
  record.active = true;
  record.id = IdMember(root);
  record.title = TextMember(root, "title");
  record.author = TextMember(root, "author");
  record.dateSubmitted = TextMember(root, "date_submitted");
  record.description = TextMember(root, "description");
  record.hyperlink = TextMember(root, "hyperlink");
  record.thumbnailUrl = TextMember(root, "thumbnailUrl");
  record.dataSize = SizeMember(root);
  return record;
}

PublishingSite::Record PublishingSite::GetRecord(std::int32_t id) const {
  const std::optional<std::string> base = BaseAddress();
  if (!base) return Record();
  UrlResponsePtr response = RunAndWait(NewRequest(UrlRequest::GET, *base + m_words.recordPath + std::to_string(id)));
  return ReadRecord(response->GetStatusCode(), response->GetDataAsString());
}

bool PublishingSite::SetPublished(std::int32_t id, bool published, const std::string& authToken) const {
  const std::optional<std::string> base = BaseAddress();
  if (!base) return false;
  const char* operation = published ? m_words.publishOperation : m_words.unpublishOperation;
  UrlRequestPtr request = NewRequest(UrlRequest::POST, *base + operation + "/" + std::to_string(id));
  request->AddHeader("Authorization", "Bearer " + authToken);
  request->SetData(std::string());
  return RunAndWait(request)->IsSucceeded();
}

std::string PublishingSite::GetThumbnail(const std::string& address) const {
  UrlResponsePtr response = RunAndWait(NewRequest(UrlRequest::GET, EscapeSpaces(address)));
  if (!response->IsSucceeded()) return std::string();
  const auto [data, size] = response->GetData();
  if (data == nullptr || size == 0) return std::string();
  return Base64Encode(data, static_cast<unsigned int>(size));
}

bool PublishingSite::Download(const std::string& address, const std::string& destination,
                              std::atomic<std::int32_t>& percentage) const {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::absolute(destination, error);
  if (error || destination.empty()) {
    Fail("Cannot download into \"" + destination + "\": it is not a file path");
    return false;
  }
  const std::filesystem::path folder = target.parent_path();
  if (!std::filesystem::is_directory(folder, error)) {
    Fail("Cannot download into \"" + target.string() + "\": its folder \"" + folder.string() + "\" does not exist");
    return false;
  }
  if (std::filesystem::is_directory(target, error)) {
    Fail("Cannot download into \"" + target.string() + "\": it is a folder");
    return false;
  }
  DownloadFile partial(target);
  if (!partial.Valid()) {
    Fail("Cannot download into \"" + target.string() + "\": " + partial.Failure());
    return false;
  }
  UrlRequestPtr request = NewRequest(UrlRequest::GET, EscapeSpaces(address));
  request->SetProgressCallback([&percentage](int share) { percentage.store(share); });
  const UrlResponsePtr response = RunAndWait(request, {}, partial.Sink());
  bool written = false;
  if (!response->IsSucceeded()) {
    Fail("The download into \"" + target.string() + "\" failed (" +
         (response->GetStatusCode() >= 400 ? "status " + std::to_string(response->GetStatusCode())
                                           : response->GetErrorText()) +
         "): the file is unchanged");
  } else if (!partial.Commit()) {
    Fail("The download into \"" + target.string() + "\" was not kept (" + partial.Failure() +
         "): the file is unchanged");
  } else {
    written = true;
  }
  percentage.store(0);
  return written;
}

}  // namespace WebUtils

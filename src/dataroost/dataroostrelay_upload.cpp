// The two network steps of an upload: the relay's server hands out a signed
// upload address, and the file goes there in one HTTP PUT on the caller's
// thread.
#include <curl/curl.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "dataroost/dataroostrelay.h"
#include "dataroost/uploadlog.h"
#include "dataroost/uploadtexts.h"
#include "misc/classicjson.h"
#include "misc/logging.h"
#include "online/webservice.h"
#include "roommanager/roommanager.h"

namespace {

using DataRoost::LogUploadFailure;

// An upload-address answer is one short JSON object.
constexpr std::uint64_t k_answerLimit = 1u << 20;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose, which does not accept null.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// The room's bar closes however the transfer ends.
class ProgressBarScope {
 public:
  ProgressBarScope(RoomManager* room, const char* title) : m_room(room) {
    if (m_room != nullptr) m_room->OpenProgressBar(title);
  }
  ~ProgressBarScope() {
    if (m_room != nullptr) m_room->CloseProgressBar();
  }
  ProgressBarScope(const ProgressBarScope&) = delete;
  ProgressBarScope& operator=(const ProgressBarScope&) = delete;

 private:
  RoomManager* m_room;
};

// What the relay's answer held, or why it held no address.
struct UploadAddressAnswer {
  // Cleared by the callback once the two plain strings below are final; the uploading thread may
  // read them only after that.
  std::atomic<bool> pending{true};
  std::string address;
  std::string problem;
};

// Sets either the address or the problem, so an empty address comes with a reason to log. The
// checks run from the outside in: no response, a status other than 200, a body cut short, a body
// that is not an object, a missing "url". The first that applies names the reason.
void ReadUploadAddress(const WebUtils::UrlResponsePtr& response, UploadAddressAnswer& answer) {
  if (!response || response->GetStatusCode() == 0) {
    const std::string reason = response ? response->GetErrorText() : std::string();
    answer.problem = "no answer was read from the relay's server" + (reason.empty() ? std::string() : ": " + reason);
    return;
  }
  if (response->GetStatusCode() != 200) {
    answer.problem = "the relay's server answered " + std::to_string(response->GetStatusCode());
    return;
  }
  // A reply cut short (past the bound, or a dropped connection) is no
  // answer, even if its start parses.
  if (response->IsFailed()) {
    const std::string reason = response->GetErrorText();
    answer.problem = "the relay's answer could not be read whole" + (reason.empty() ? std::string() : ": " + reason);
    return;
  }
  Json::Value reply;
  std::string errors;
  Json::CharReaderBuilder builder;
  bool parsed = false;
  // An exception leaving this function would skip the store that clears the pending flag, on which
  // the uploading thread waits. A parse that throws therefore counts as a failed one.
  try {
    parsed = ClassicJson::Parse(builder, response->GetDataAsString(), &reply, &errors);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !reply.isObject()) {
    answer.problem = "the relay's answer is not a JSON object";
    return;
  }
  const Json::Value& url = reply["url"];
  if (!url.isString() || url.asString().empty()) {
    answer.problem = "the relay's answer holds no upload address (\"url\")";
    return;
  }
  answer.address = url.asString();
}

// libcurl takes a return of 0 as the end of the file. A read error can also give 0 bytes, so
// ferror tells the two apart and an error aborts the transfer. Bytes read before an error are
// still handed over first.
std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* user) {
  std::FILE* file = static_cast<std::FILE*>(user);
  const std::size_t read = std::fread(buffer, size, count, file);
  if (read == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
  return read;
}

// The storage's answer body is not needed (and libcurl would print it to
// standard output by default).
std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

// Turns an asynchronous request into a blocking call by polling the answer's flag. Of the path,
// just the last element is sent, encoded; the size goes as decimal text, so a file of 2048 bytes
// ends the request with "2048".
std::string DataRoostRelay::RequestUploadUrl(const std::string& filePath, const std::string& kind,
                                             std::uint64_t size) {
  const std::optional<std::string> api = WebUtils::BaseAddress(k_apiAddressSetting);
  if (!api) return "";
  std::string base = *api;
  if (!base.empty() && base.back() == '/') base.pop_back();
  std::string fileName;
  WebUtils::UrlEncode(std::filesystem::path(filePath).filename().string(), fileName);

  auto answer = std::make_shared<UploadAddressAnswer>();
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::GET);
  request->SetUrl(WebUtils::JoinUrl(base, "getUrlUpload", kind, fileName, std::to_string(size)));
  request->SetBodyLimit(k_answerLimit);
  request->SetFinishedCallback([answer](WebUtils::UrlResponsePtr response) {
    ReadUploadAddress(response, *answer);
    // Must come last: this release store pairs with the acquire load in the wait below and makes
    // the strings written by ReadUploadAddress visible there.
    answer->pending.store(false, std::memory_order_release);
  });
  WebUtils::Service::GetInstance().AddRequest(request);
  // The layer ends every request with exactly one call of its callback.
  while (answer->pending.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (answer->address.empty()) LogUploadFailure(filePath, answer->problem);
  return answer->address;
}

// The file is opened and measured and the libcurl handle made before the relay is asked, so a
// failure in these steps costs no request. Measuring and sending use the same open file, so
// replacing the path in between does not change which file goes out.
std::string DataRoostRelay::UploadFile(const std::string& kind, const std::string& filePath) {
  if (filePath.empty()) {
    Print(0, "%s was empty, returning an empty string", kind.c_str());
    return "";
  }
  File file(std::fopen(filePath.c_str(), "rb"));
  if (!file) {
    LogUploadFailure(filePath, std::string("it cannot be opened: ") + std::strerror(errno));
    return k_failureText;
  }
  struct stat fileStatus {};
  // fopen can succeed on a directory, and a pipe has no size to announce. Both are turned away
  // here because the request and the transfer need a byte count.
  if (fstat(fileno(file.get()), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) {
    LogUploadFailure(filePath, "it is not a file that can be measured");
    return k_failureText;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(fileStatus.st_size);
  // Declared before the handle, so it is destroyed after the handle's clean-up.
  const WebUtils::CurlInstance curlSetUp;
  Easy handle(curl_easy_init());
  if (!handle) {
    LogUploadFailure(filePath, "no transfer can be set up");
    return k_failureText;
  }
  const std::string address = RequestUploadUrl(filePath, kind, size);
  if (address.empty()) return k_failureText;

  // Asks the storage to make the object readable by everyone, which the returned address needs,
  // since it carries no query. libcurl keeps the pointer without copying the list, so the list has
  // to outlive the transfer.
  HeaderList headers(curl_slist_append(nullptr, "x-amz-acl: public-read"));
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* curl = handle.get();
  const WebUtils::ConnectionSettings settings = WebUtils::Service::GetInstance().GetConnectionSettings();
  WebUtils::ApplyTransportSettings(curl, settings);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadFromFile);
  curl_easy_setopt(curl, CURLOPT_READDATA, file.get());
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DiscardBody);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.m_userAgent.c_str());
  // A storage that stops taking bytes ends the transfer after the layer's
  // inactivity limit instead of holding the caller for ever.
  if (settings.m_timeout > 0) {
    // With a timeout of 30, for example, a transfer that stays below 1 byte per second for 30
    // seconds is ended.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.m_timeout));
  }
  // libcurl leaves the report callback uncalled unless this option is set to 0.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &DataRoostRelay::OnUploadProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

  m_progressCallCount = 0;
  CURLcode result = CURLE_OK;
  long status = 0;
  {
    ProgressBarScope bar(m_roomManager, k_progressTitle);
    result = curl_easy_perform(curl);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    LogUploadFailure(filePath, std::string("the transfer to the storage failed: ") +
                                   (errorText[0] != '\0' ? errorText : curl_easy_strerror(result)));
    return k_failureText;
  }
  // By default libcurl counts an error status as a completed transfer, so a refusal by the storage
  // shows up here and not in the result code.
  if (status < 200 || status >= 300) {
    LogUploadFailure(filePath, "the storage answered " + std::to_string(status));
    return k_failureText;
  }
  curl_off_t speed = 0;
  double seconds = 0.0;
  curl_easy_getinfo(curl, CURLINFO_SPEED_UPLOAD_T, &speed);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &seconds);
  Print(0, "Speed: %.3f bytes/sec during %.3f seconds", static_cast<double>(speed), seconds);
  return DataRoost::PublicAddress(address);
}

// The first 100 reports take the counter from 0 to 100; the 101st finds 100, resets it and moves
// the bar. If 50 of 200 bytes have been sent by then, the bar gets 0.25.
int DataRoostRelay::OnUploadProgress(void* relay, std::int64_t, std::int64_t, std::int64_t uploadTotal,
                                     std::int64_t uploaded) {
  DataRoostRelay* self = static_cast<DataRoostRelay*>(relay);
  if (self->m_progressCallCount < k_progressStride) {
    ++self->m_progressCallCount;
    return 0;
  }
  self->m_progressCallCount = 0;
  // libcurl reports a total of 0 while it knows none, and the test keeps that out of the division.
  if (uploadTotal > 0 && uploaded > 0 && self->m_roomManager != nullptr) {
    self->m_roomManager->UpdateProgressBar(static_cast<float>(static_cast<double>(uploaded) /
                                                              static_cast<double>(uploadTotal)));
  }
  return 0;
}

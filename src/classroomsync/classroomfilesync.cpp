/*
 * Queues one sync as a task and leads it through its steps: read the backend's list, compare
 * checksums with the local copies, ask for addresses of what differs, and pass these to Download.
 * Position ties the steps together: one index picks a file's key and checksum, and the addresses
 * are matched to the files by their order. The host polls atomics and two mutex-guarded values
 * that the run writes. Of the two stop flags, m_cancelRequested ends a run as finished, while
 * m_closing, set by the destructor, ends it as ended. The outcome RESTART repeats all the steps.
 */
#include "classroomsync/classroomfilesync.h"

#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "classroomsync/classroomsynclog.h"
#include "classroomsync/filechecksum.h"
#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "online/webservice.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/nativefile.h"

// Ties a queued run to its owner: a run that starts after the owner is gone
// does nothing, and the owner's destructor waits for one that started.
struct ClassroomFileSync::Gate {
  std::mutex mutex;
  std::condition_variable ended;
  // Null once the destructor has cleared it. After construction it is read and written under the
  // mutex only.
  ClassroomFileSync* owner = nullptr;
  // True while a run is using owner; the destructor waits until it is false again.
  bool active = false;

  // A queued run that its pool dropped unrun (a pool that stops) ends the
  // sync's running state all the same, so that a later start is taken.
  struct Ticket {
    std::shared_ptr<Gate> gate;
    bool ran = false;
    ~Ticket() {
      if (ran) return;
      // Holding the mutex keeps the owner alive during the store, because its destructor must take
      // the same mutex to clear owner.
      std::lock_guard<std::mutex> lock(gate->mutex);
      if (gate->owner != nullptr) gate->owner->m_running.store(false);
    }
  };
};

// The listed files that may be requested, in ascending byte order of their
// keys, each with its expected checksum text (none when the listing gave
// no text).
struct ClassroomFileSync::Listing {
  // Both vectors grow together, so one index means the same file in both. Verify returns such
  // indices.
  std::vector<ClassroomFileKey> keys;
  std::vector<std::optional<std::string>> expected;
};

namespace {

constexpr const char* k_backendSetting = "backendAddress";
constexpr const char* k_secretSetting = "cloudClientSecret";
constexpr int k_listingTimeout = 100;
// The answers of the backend that are kept in memory.
constexpr std::uint64_t k_answerLimit = 64ull << 20;

}  // namespace

ClassroomFileSync::ClassroomFileSync(const Links& links) : m_links(links), m_gate(std::make_shared<Gate>()) {
  m_gate->owner = this;
}

ClassroomFileSync::~ClassroomFileSync() {
  // Set before the wait below: a run in progress leaves its loops and cancels its web request on
  // seeing this flag, which is what lets the wait end.
  m_closing.store(true);
  {
    std::unique_lock<std::mutex> lock(m_gate->mutex);
    m_gate->owner = nullptr;
    // A run that has not yet taken the mutex will find a null owner and return, so just an active
    // one is waited for. The wait releases the mutex, which the run needs in order to clear
    // active.
    m_gate->ended.wait(lock, [this] { return !m_gate->active; });
  }
  if (m_core != nullptr) ShellTrace::Add("~ClassroomFileSync");
}

// Called once per start. The run keeps the copy it is given, so its restarts work with the same
// libraries and pool.
ClassroomFileSync::Links ClassroomFileSync::CurrentLinks() const {
  return m_linksSource ? m_linksSource() : m_links;
}

void ClassroomFileSync::SyncEducationFiles() {
  // The exchange tests and sets in one step, so of two simultaneous starts just one goes on. From
  // here on, a path that queues no run has to clear m_running itself, or later starts are refused.
  if (m_running.exchange(true)) {
    ClassroomSyncLog::Error("A classroom file sync is already running: the new one is not started");
    return;
  }
  m_cancelRequested.store(false);
  m_downloadPercentage.store(0.0f);
  SetProgress(0, 0);
  const Links links = CurrentLinks();
  if (links.runPool == nullptr) {
    m_running.store(false);
    ClassroomSyncLog::Error("The classroom file sync has no task manager to run on");
    return;
  }
  // Shared, so that copies of the lambda have one ran flag and the ticket's destructor acts once,
  // when the last copy is gone.
  auto ticket = std::make_shared<Gate::Ticket>();
  ticket->gate = m_gate;
  links.runPool->AddTask(new Task([ticket, links] {
    const std::shared_ptr<Gate>& gate = ticket->gate;
    ClassroomFileSync* owner = nullptr;
    {
      std::lock_guard<std::mutex> lock(gate->mutex);
      ticket->ran = true;
      owner = gate->owner;
      if (owner == nullptr) return;
      // Set under the same lock that read owner. With a gap between the two, the destructor could
      // see no active run and free the object that Run is about to use.
      gate->active = true;
    }
    owner->Run(links);
    // Once active is false and the mutex is free, the owner may be destroyed, so nothing after Run
    // touches it. The gate itself lives on through the ticket.
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->active = false;
    gate->ended.notify_all();
  }));
}

void ClassroomFileSync::CancelDownload() { m_cancelRequested.store(true); }

float ClassroomFileSync::GetDownloadPercentage() const { return m_downloadPercentage.load(); }

std::string ClassroomFileSync::GetDownloadName() const {
  std::lock_guard<std::mutex> lock(m_nameMutex);
  return m_downloadName;
}

IntPair ClassroomFileSync::GetDownloadItemizedProgress() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_itemizedProgress;
}

bool ClassroomFileSync::IsVerifying() const { return m_isVerifying.load(); }

bool ClassroomFileSync::IsRunning() const { return m_running.load(); }

void ClassroomFileSync::SetName(std::string name) {
  std::lock_guard<std::mutex> lock(m_nameMutex);
  m_downloadName = std::move(name);
}

void ClassroomFileSync::SetProgress(std::int32_t current, std::int32_t total) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_itemizedProgress = IntPair(current, total);
}

void ClassroomFileSync::SetCurrent(std::int32_t current) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_itemizedProgress.first = current;
}

void ClassroomFileSync::SetTotal(std::int32_t total) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_itemizedProgress.second = total;
}

// Repeats RunOnce while addresses expire. A restart lists and verifies again, so files that now
// match their checksum drop out and the rest get new addresses. One ClassroomLibraries serves all
// the repeats.
void ClassroomFileSync::Run(const Links& links) {
  ClassroomLibraries libraries(links.libraries);
  for (int restarts = 0;; ++restarts) {
    const Outcome outcome = RunOnce(links, libraries);
    if (outcome != Outcome::RESTART) break;
    // With k_maxRestarts at 3, restarts counts 0, 1, 2, 3: the first run and three repeats, and a
    // fourth expiry ends the sync.
    if (restarts == k_maxRestarts) {
      ClassroomSyncLog::Error("The download addresses expired again after " + std::to_string(k_maxRestarts) +
                                            " new runs: the classroom file sync ends unfinished");
      break;
    }
  }
  m_isVerifying.store(false);
  m_running.store(false);
}

ClassroomFileSync::Outcome ClassroomFileSync::RunOnce(const Links& links, ClassroomLibraries& libraries) {
  SetName("Getting file hashes...");
  const Listing listing = ListFiles();
  if (m_closing.load()) return Outcome::ENDED;

  SetName("Verifying file hashes...");
  SetTotal(static_cast<std::int32_t>(listing.keys.size()));
  m_isVerifying.store(true);
  std::string downloadList;
  const std::vector<std::size_t> wanted = Verify(links, libraries, listing, downloadList);
  m_isVerifying.store(false);
  // Tested before the empty list below: Verify also returns nothing when closing cut it short, and
  // that must not be shown as 100 percent.
  if (m_closing.load()) return Outcome::ENDED;
  if (wanted.empty() || m_cancelRequested.load()) {
    m_downloadPercentage.store(100.0f);
    return Outcome::FINISHED;
  }

  // Verify puts a comma after each entry, so "a,b," becomes "a,b". The list is not empty here,
  // since wanted is not.
  downloadList.pop_back();
  std::vector<ClassroomFileKey> files;
  files.reserve(wanted.size());
  for (const std::size_t index : wanted) files.push_back(listing.keys[index]);
  SetTotal(static_cast<std::int32_t>(files.size()));
  bool usable = false;
  const std::vector<std::string> addresses = RequestAddresses(downloadList, usable);
  if (m_closing.load()) return Outcome::ENDED;
  // Addresses carry no file name and are paired with files by position, so with one too few or too
  // many no pair could be relied on.
  if (!usable || addresses.size() != files.size()) {
    ClassroomSyncLog::Error("Wrong number of presigned URLs. Aborting sync");
    return Outcome::ENDED;
  }
  return Download(libraries, files, addresses);
}

std::shared_ptr<WebUtils::UrlResponse> ClassroomFileSync::Exchange(const WebUtils::UrlRequestPtr& request,
                                                                   const VF::FileHandle& body) {
  // Shared with the callback, so the flag exists for as long as either side holds it.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  request->SetFinishedCallback([finished](WebUtils::UrlResponsePtr) { finished->store(true); });
  WebUtils::Service& service = WebUtils::Service::GetInstance();
  WebUtils::UrlResponsePtr response = service.AddRequest(request, body);
  bool cancelled = false;
  while (!finished->load()) {
    // Cancelling does not leave the loop. The request may still write to body or call a progress
    // callback that uses this object, so its end is awaited; the local flag keeps Cancel to one
    // call.
    if (!cancelled && m_closing.load()) {
      service.Cancel(request);
      cancelled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return response;
}

namespace {

// The backend's address without one trailing "/"; nothing (with the web
// layer's line naming the setting) when the setting is empty.
std::optional<std::string> Backend() {
  std::optional<std::string> base = WebUtils::BaseAddress(k_backendSetting);
  // The test for empty comes first because back() on an empty string is undefined.
  if (base && !base->empty() && base->back() == '/') base->pop_back();
  return base;
}

// Used for the listing and the address request alike. Download builds its own requests, so the
// secret header does not go to the presigned addresses.
WebUtils::UrlRequestPtr BackendRequest(const std::string& url) {
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::GET);
  request->SetUrl(url);
  request->AddHeader("vxg-client-secret", ConfigManager::GetStringVariable(k_secretSetting));
  request->SetBodyLimit(k_answerLimit);
  return request;
}

}  // namespace

ClassroomFileSync::Listing ClassroomFileSync::ListFiles() {
  Listing listing;
  const std::optional<std::string> base = Backend();
  if (!base) return listing;
  WebUtils::UrlRequestPtr request = BackendRequest(WebUtils::JoinUrl(*base, "getAdminFiles"));
  request->SetTimeout(k_listingTimeout);
  const WebUtils::UrlResponsePtr response = Exchange(request, VF::FileHandle());
  if (response->GetStatusCode() != 200 || !response->IsSucceeded()) {
    ClassroomSyncLog::Error("The list of classroom files could not be read from the backend: " +
                                          (response->GetStatusCode() != 0
                                               ? "status " + std::to_string(response->GetStatusCode())
                                               : response->GetErrorText()));
    return listing;
  }
  const Json::Value answer = response->GetJson();
  if (!answer.isObject()) {
    ClassroomSyncLog::Error("The backend's list of classroom files is not a JSON object: nothing is synced");
    return listing;
  }
  std::vector<std::string> names = answer.getMemberNames();
  std::sort(names.begin(), names.end());
  listing.keys.reserve(names.size());
  listing.expected.reserve(names.size());
  for (const std::string& name : names) {
    ClassroomFileKey key = ClassroomFileKey::Split(name);
    if (const std::string reason = key.RefusalReason(); !reason.empty()) {
      ClassroomSyncLog::Error("The classroom file " + ClassroomSyncLog::Shown(name) +
                                            " is not requested: " + reason);
      // Skips both push_backs below, which keeps keys and expected the same length.
      continue;
    }
    const Json::Value& value = answer[name];
    std::optional<std::string> expected;
    // A value that is no text does not refuse the file: it stays listed without a checksum, and
    // Verify then wants it whatever the local copy holds.
    if (value.isString()) {
      expected = value.asString();
    } else {
      ClassroomSyncLog::Error("The listed checksum of the classroom file " + ClassroomSyncLog::Shown(name) +
                                            " is not a text: the file is downloaded");
    }
    listing.keys.push_back(std::move(key));
    listing.expected.push_back(std::move(expected));
  }
  return listing;
}

// Fetches all local copies in one library job, then lets several threads compute checksums. The
// results are in order of completion, not of the listing; wanted and downloadList still agree with
// each other, and RunOnce builds its file list from wanted.
std::vector<std::size_t> ClassroomFileSync::Verify(const Links& links, ClassroomLibraries& libraries,
                                                   const Listing& listing, std::string& downloadList) {
  std::vector<std::size_t> wanted;
  const std::size_t count = listing.keys.size();
  if (count == 0) return wanted;
  std::optional<std::vector<ClassroomLibraries::LocalCopy>> copies = libraries.FindLocalCopies(listing.keys, m_closing);
  if (!copies) return wanted;

  std::mutex listMutex;
  std::atomic<std::size_t> next{0};
  std::size_t open = count;
  // Runs on several threads at once. Each index is handed out once, so (*copies)[index] needs no
  // lock. After a cancel or closing the remaining files are still counted, but neither read nor
  // wanted.
  auto verifyOne = [&](std::size_t index) {
    if (!m_cancelRequested.load() && !m_closing.load()) {
      bool upToDate = false;
      if (listing.expected[index]) {
        ClassroomLibraries::LocalCopy& copy = (*copies)[index];
        std::optional<std::string> checksum;
        if (copy.handle.Valid()) {
          checksum = ClassroomChecksum::OfFile(copy.handle);
        } else if (!copy.path.empty()) {
          const VF::FileHandle file(new VF::NativeFile(copy.path, VF::IFile::FILE_READ), copy.path);
          checksum = ClassroomChecksum::OfFile(file);
        }
        // Lets go of the handle as soon as the checksum is known, instead of keeping it until the
        // whole listing is done.
        copy = ClassroomLibraries::LocalCopy();
        // A missing or unreadable copy gives no checksum and so counts as out of date.
        upToDate = checksum && *checksum == *listing.expected[index];
      }
      if (!upToDate) {
        // One lock covers both appends: the entry's place in downloadList must equal its place in
        // wanted, or addresses would be paired with the wrong files.
        std::lock_guard<std::mutex> lock(listMutex);
        downloadList += listing.keys[index].ListEntry() + ",";
        wanted.push_back(index);
      }
    }
    // Also guards open. The number shown is of files finished, so it only rises: with 5 files and
    // 2 still open it is 3, whichever indices those are.
    std::lock_guard<std::mutex> lock(m_countMutex);
    --open;
    m_itemizedProgress.first = static_cast<std::int32_t>(count - open);
  };
  auto work = [&] {
    // next++ gives each worker an index no other gets; a worker stops at the first one that is not
    // below count.
    for (std::size_t index = next++; index < count; index = next++) verifyOne(index);
  };
  const int configured = links.verifyThreads > 0
                             ? links.verifyThreads
                             : TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency());
  // No more threads than files: 8 configured for 3 files start 3. count is at least 1 here.
  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(configured), count);
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  return wanted;
}

// The caller must look at usable before the addresses: a non-text element in the middle returns
// those gathered so far with usable still false.
std::vector<std::string> ClassroomFileSync::RequestAddresses(const std::string& downloadList, bool& usable) {
  usable = false;
  std::vector<std::string> addresses;
  const std::optional<std::string> base = Backend();
  if (!base) return addresses;
  std::string encoded;
  WebUtils::UrlEncode(downloadList, encoded);
  const WebUtils::UrlResponsePtr response =
      Exchange(BackendRequest(WebUtils::JoinUrl(*base, "getAdminFileDownloadURLs", encoded)), VF::FileHandle());
  if (response->GetStatusCode() != 200 || !response->IsSucceeded()) return addresses;
  const Json::Value answer = response->GetJson();
  if (!answer.isArray()) {
    if (!answer.isNull())
      ClassroomSyncLog::Error("The backend's download addresses are not a JSON array");
    return addresses;
  }
  for (const Json::Value& address : answer) {
    if (!address.isString()) {
      ClassroomSyncLog::Error("A download address of the backend is not a text");
      return addresses;
    }
    addresses.push_back(address.asString());
  }
  usable = true;
  return addresses;
}

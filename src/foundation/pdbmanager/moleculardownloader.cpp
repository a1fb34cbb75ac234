// Downloading, parsing and caching one molecular structure.
#include "foundation/pdbmanager/moleculardownloader.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <locale>
#include <mutex>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/mmcifparser.h"
#include "foundation/pdbmanager/pdbparser.h"
#include "foundation/pdbmanager/pdbstructure.h"
#include "misc/logging.h"
#include "online/webservice.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// `Cancel` changes the state without signalling the condition variable, so the waiting thread
// wakes at this interval to look; a cancel is noticed after about a tenth of a second at most.
constexpr auto k_waitStep = std::chrono::milliseconds(100);
// Files are written under this suffix and renamed once complete, so that a partial file never
// bears the final name.
const char* const k_partSuffix = ".part";

// What the service's thread hands the waiting one.
struct Transfer {
  // Guards the fields below, which are written on the service's thread and read by `DownloadFile`.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  // Stays 0 when the transfer ends without a response object.
  int status = 0;
  bool whole = false;
  std::string error;
};

// The cast matters: a negative `char` passed to `isalnum` is undefined behaviour.
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

MolecularDownloader::MolecularDownloader() : m_request(WebUtils::UrlRequest::Create()) {}

MolecularDownloader::~MolecularDownloader() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_request && m_request->GetState() == WebUtils::UrlRequest::RUNNING)
    WebUtils::Service::GetInstance().Cancel(m_request);
}

// Accepts "1abc" (four characters) and "pdb_00001abc" (the prefix and eight). The prefix must be
// wholly lower or upper case; "Pdb_" leaves twelve characters to be compared with four and is
// refused.
bool MolecularDownloader::IsArchiveIdentifier(const std::string& identifier) {
  std::string rest = identifier;
  std::size_t length = 4;
  if (identifier.size() == 12 && (identifier.compare(0, 4, "pdb_") == 0 || identifier.compare(0, 4, "PDB_") == 0)) {
    rest = identifier.substr(4);
    length = 8;
  }
  if (rest.size() != length) return false;
  for (char c : rest)
    if (!IsAlnum(c)) return false;
  return true;
}

std::string MolecularDownloader::ArchiveAddress() {
  std::string address = ConfigManager::GetStringVariable("structureArchiveAddress");
  if (address.empty()) address = k_defaultArchiveAddress;
  // The file name is appended directly to the result, so it must end with a slash. The default is
  // filled in first because `back()` needs a character.
  if (address.back() != '/') address += '/';
  if (address.compare(0, 8, "https://") != 0) {
    static std::once_flag warned;
    std::call_once(warned, [&address] {
      Print(1, "The structure archive address \"%s\" (setting \"structureArchiveAddress\") is not https: downloads "
               "are not protected on the way.",
            address.c_str());
    });
  }
  return address;
}

std::shared_ptr<StructureParser> MolecularDownloader::CurrentReader() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy keeps the parser alive for the caller even if `LoadPDB` replaces `m_reader` right
  // after the lock is released.
  return m_reader;
}

int MolecularDownloader::GetParsingPercentage() const {
  const std::shared_ptr<StructureParser> reader = CurrentReader();
  return reader ? reader->GetProgress() : 0;
}

std::string MolecularDownloader::GetLastTransferError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastTransferError;
}

// Callable from another thread while a download or parse runs. It only requests the stop: the
// working thread sees the state or the reader's own flag, cleans up and then stores `Failed`.
void MolecularDownloader::Cancel() {
  std::shared_ptr<WebUtils::UrlRequest> request;
  std::shared_ptr<StructureParser> reader;
  {
    // Both pointers are copied so that the calls below run without `m_mutex` held.
    std::lock_guard<std::mutex> lock(m_mutex);
    request = m_request;
    reader = m_reader;
  }
  const int state = m_state.load();
  if (state == Downloading && request) WebUtils::Service::GetInstance().Cancel(request);
  if (state == Parsing && reader) reader->Cancel();
  m_state.store(Cancelled);
}

// Returns the HTTP status, 0 when there is no usable reply or a local file operation fails, and -1
// when a cancel ended the wait before the transfer reported. The body goes to the ".part" file and
// gets its real name only after every check.
int MolecularDownloader::DownloadFile(const std::string& fileName) {
  const std::string partName = fileName + k_partSuffix;
  const VF::Path partPath = VF::FileSystem::GetAbsolutePath(partName, VF::Location::Documents);
  std::shared_ptr<WebUtils::UrlRequest> request;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastTransferError.clear();
    // A cancelled transfer may still be winding down on the service's
    // thread, which refuses every change to its request meanwhile.
    if (m_request->GetState() == WebUtils::UrlRequest::RUNNING) m_request = WebUtils::UrlRequest::Create();
    request = m_request;
  }
  VF::FileHandle body;
  try {
    body = VF::FileSystem::OpenFile(partName, VF::IFile::FILE_WRITE, VF::Location::Documents);
  } catch (const std::exception&) {
    body = VF::FileHandle();
  }
  if (!body.Valid()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastTransferError = "the file " + partPath.string() + " cannot be created";
    return 0;
  }
  // Shared with the finished callback, which may run after this function has returned.
  auto transfer = std::make_shared<Transfer>();
  request->ClearData();
  request->SetMethod(WebUtils::UrlRequest::GET);
  request->SetUrl(ArchiveAddress() + fileName);
  request->SetBodyLimit(k_bodyLimit);
  // The callback holds the counter itself and not `this`, so a late report does not touch a
  // destroyed downloader.
  const std::shared_ptr<std::atomic<int>> percentage = m_downloadPercentage;
  // A transfer given up on (cancelled) may still report from the service's
  // thread: into its own records only, never into the next download's
  // percentage.
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  request->SetProgressCallback([percentage, abandoned](int percent) {
    if (!abandoned->load()) percentage->store(percent);
  });
  request->SetFinishedCallback([transfer](WebUtils::UrlResponsePtr response) {
    std::lock_guard<std::mutex> lock(transfer->mutex);
    transfer->status = response ? response->GetStatusCode() : 0;
    transfer->whole = response && response->IsSucceeded();
    if (response && !response->IsSucceeded()) transfer->error = response->GetErrorText();
    transfer->done = true;
    transfer->ended.notify_all();
  });
  // Stored before the request is handed over, because `Cancel` passes a cancel on to the service
  // only in this state.
  m_state.store(Downloading);
  WebUtils::Service::GetInstance().AddRequest(request, body);

  int status = -1;
  bool whole = false;
  std::string error;
  {
    std::unique_lock<std::mutex> lock(transfer->mutex);
    while (!transfer->done && m_state.load() != Cancelled) transfer->ended.wait_for(lock, k_waitStep);
    // The fields count only once `done` is set; otherwise `status` keeps -1 as the mark of a
    // transfer given up on.
    if (transfer->done) {
      status = transfer->status;
      whole = transfer->whole;
      error = transfer->error;
    }
  }
  if (status < 0) abandoned->store(true);
  // Closed before the file is checked and renamed: buffered bytes might not be counted yet, and
  // Windows commonly refuses to rename an open file.
  body.Close();
  // Status 200 alone is not enough, since the headers arrive before a body that can still break
  // off.
  const bool complete = status == 200 && whole && VF::FileSystem::IsNonEmptyFile(partName, VF::Location::Documents);
  if (complete && m_state.load() != Cancelled) {
    if (!VF::FileSystem::Rename(partName, fileName, VF::Location::Documents)) {
      VF::FileSystem::Delete(partName, VF::Location::Documents);
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lastTransferError = "the downloaded file cannot be named " +
                            VF::FileSystem::GetAbsolutePath(fileName, VF::Location::Documents).string();
      return 0;
    }
    m_downloadPercentage->store(100);
    return 200;
  }
  // Whatever else was received goes, including the error page that may come with a 404.
  VF::FileSystem::Delete(partName, VF::Location::Documents);
  if (status == 200 && !whole) {
    // A reply cut short, or one larger than allowed, is no file.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastTransferError = error.empty() ? "the reply ended before its whole body arrived" : error;
    return 0;
  }
  if (status == 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastTransferError = error;
  }
  return status;
}

bool MolecularDownloader::DownloadPDB(const std::string& identifier) {
  if (m_state.load() != Idle) {
    m_state.store(Idle);
    m_downloadPercentage->store(0);
  }
  // The identifier becomes part of an address and of file names in folders
  // other programs share.
  if (!IsArchiveIdentifier(identifier)) {
    std::string shown;
    for (char c : identifier) shown += std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?";
    NotificationMessage("\"%s\" is not a structure identifier of the archive (four letters and digits, or \"pdb_\" "
                        "and eight).",
                        shown.c_str());
    m_state.store(Failed);
    return false;
  }
  std::string fileName = identifier + ".pdb";
  // Only a 404 leads to the second format: "1abc.pdb" not found means "1abc.cif" is tried, while a
  // 503 ends the attempt at once.
  int status = DownloadFile(fileName);
  if (status == 404 && m_state.load() != Cancelled) {
    fileName = identifier + ".cif";
    status = DownloadFile(fileName);
  }
  if (status == 200) {
    // A transfer cancelled just as it finished can also return 200, so the state is looked at
    // again before loading.
    if (m_state.load() != Cancelled) {
      const VF::Path path = VF::FileSystem::GetAbsolutePath(fileName, VF::Location::Documents);
      if (LoadPDB(path.string())) return true;
    }
    m_state.store(Failed);
    // The file this call brought is of no use; a cache file is written only
    // by a load that succeeded, so there is none of this call's to remove.
    VF::FileSystem::Delete(fileName, VF::Location::Documents);
    return false;
  }
  m_state.store(Failed);
  const std::string reason = GetLastTransferError();
  // Only status 0 has a reason text worth adding; other codes are shown by themselves.
  if (status == 0 && !reason.empty())
    NotificationMessage("Failed to download %s Response: %d\n%s.", identifier.c_str(), status, reason.c_str());
  else
    NotificationMessage("Failed to download %s Response: %d", identifier.c_str(), status);
  return false;
}

// Parses a local file and writes its cache file; both must succeed for a true result. The
// extension, compared in lower case as written, chooses the reader, and any other fails without a
// message.
bool MolecularDownloader::LoadPDB(const std::string& path) {
  m_state.store(Parsing);
  const std::filesystem::path file(path);
  const std::string stem = file.stem().string();
  const std::string extension = file.extension().string();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Until the new reader is in place, `GetParsingPercentage` gives 0 instead of the previous
    // file's last value.
    m_reader.reset();
  }
  std::shared_ptr<StructureParser> reader;
  if (extension == ".pdb" || extension == ".ent" || extension == ".brk")
    reader = std::make_shared<PDBParser>();
  else if (extension == ".cif")
    reader = std::make_shared<MMCIFParser>();
  if (!reader) {
    m_state.store(Failed);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reader = reader;
  }
  // A cancel that came before the reader was there still stops it.
  if (m_state.load() == Cancelled) reader->Cancel();
  // The structure belongs to the reader, so the local `reader` has to live until `WriteStructure`
  // is done.
  PDBStructure* structure = reader->Parse(path);
  if (structure == nullptr || m_state.load() == Cancelled) {
    m_state.store(Failed);
    return false;
  }

  std::string name = stem;
  const std::locale locale;
  // "1abc.cif" and "1ABC.pdb" both give "1ABC.bin", so one structure has one cache file whatever
  // the case or format of its source.
  for (char& c : name) c = std::toupper(c, locale);
  const std::string cacheName = name + ".bin";
  const std::string partName = cacheName + k_partSuffix;
  const std::string cachePath = VF::FileSystem::GetAbsolutePath(cacheName, VF::Location::ProgramData).string();
  bool written = false;
  std::string reason;
  try {
    VF::FileHandle out = VF::FileSystem::OpenFile(partName, VF::IFile::FILE_WRITE, VF::Location::ProgramData);
    if (out.Valid()) {
      WriteStructure(out, *structure);
      // A write error may show only when buffered data goes out, so the flush decides whether the
      // file counts as written.
      written = out.Flush();
      if (!written) reason = "it cannot be written";
    } else {
      reason = "it cannot be created";
    }
  } catch (const std::exception& error) {
    reason = error.what();
  }
  // `out` has left its scope by now. The rename comes last, so an earlier cache file keeps its
  // name and contents until the new one is complete.
  if (written && !VF::FileSystem::Rename(partName, cacheName, VF::Location::ProgramData)) {
    written = false;
    reason = "it cannot take its name";
  }
  if (!written) {
    VF::FileSystem::Delete(partName, VF::Location::ProgramData);
    Print(2, "The structure cache file %s of %s is not written: %s.", cachePath.c_str(), path.c_str(),
          reason.c_str());
    // Without the cache file the load counts as failed, even though the parse succeeded.
    m_state.store(Failed);
    return false;
  }
  m_state.store(Done);
  return true;
}

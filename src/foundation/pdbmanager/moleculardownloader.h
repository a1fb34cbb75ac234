#pragma once
// Brings a molecular structure onto the machine: downloads it by its archive
// identifier (the ".pdb" file, or the ".cif" when the archive has no ".pdb")
// into the Documents location, or takes a local file, parses it with the
// reader its extension names and writes the parsed structure to its cache
// file "<STEM>.bin" in the ProgramData location, from which a project embeds
// it.
//
// The archive's address is the string setting "structureArchiveAddress"
// (the deployment's; "https://files.rcsb.org/download/" when empty); the
// file names after it are fixed.
//
// Threads: DownloadPDB and LoadPDB block their caller; the transfer runs on
// the web service's thread. GetState, the percentages and Cancel may be
// called from any other thread meanwhile.
//
// Files: a download goes to "<name>.part" and takes its name only once a
// whole reply of status 200 with a body has arrived, so a failed download
// leaves nothing new and an older file of that name stays; the cache file
// is written the same way. A failed load removes only what its own call
// made.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "misc/vfexport.h"

namespace WebUtils {
class UrlRequest;
}
class StructureParser;

class VOXMIRA_API MolecularDownloader {
 public:
  enum State : int { Idle = 0, Downloading = 1, Parsing = 2, Done = 3, Failed = 4, Cancelled = 5 };
  static constexpr const char* k_defaultArchiveAddress = "https://files.rcsb.org/download/";
  // The most a reply may announce or bring.
  static constexpr std::uint64_t k_bodyLimit = 2ull << 30;

  MolecularDownloader();
  ~MolecularDownloader();
  MolecularDownloader(const MolecularDownloader&) = delete;
  MolecularDownloader& operator=(const MolecularDownloader&) = delete;

  // True once the structure was downloaded, parsed and cached. An identifier
  // that is not an archive identifier is refused with a notification before
  // anything is asked or written.
  bool DownloadPDB(const std::string& identifier);
  // True once the file was parsed and its cache file written; ".pdb",
  // ".ent", ".brk" and ".cif" (exactly so) are read, anything else fails.
  bool LoadPDB(const std::string& path);
  void Cancel();
  int GetState() const { return m_state.load(); }
  int GetDownloadPercentage() const { return m_downloadPercentage->load(); }
  int GetParsingPercentage() const;

  // One file of the archive into the Documents location; the reply's status,
  // 0 when no whole reply came (the reason in GetLastTransferError), -1 when
  // cancelled.
  int DownloadFile(const std::string& fileName);
  std::string GetLastTransferError() const;

  // Four letters or digits, or "pdb_" and eight.
  static bool IsArchiveIdentifier(const std::string& identifier);
  // The setting's address, ending in "/".
  static std::string ArchiveAddress();

 private:
  std::shared_ptr<StructureParser> CurrentReader() const;

  mutable std::mutex m_mutex;
  std::shared_ptr<WebUtils::UrlRequest> m_request;
  std::shared_ptr<StructureParser> m_reader;
  std::string m_lastTransferError;
  std::atomic<int> m_state{Idle};
  // Shared with the transfer's progress reports, which may still come in
  // from the service's thread after a cancelled download's downloader is
  // gone.
  std::shared_ptr<std::atomic<int>> m_downloadPercentage = std::make_shared<std::atomic<int>>(0);
};

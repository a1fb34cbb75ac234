/*
 * Uploads an item with its thumbnail and builds the web address that carries the results on, and
 * also gives the address at which the site opens for the current user. HandleUpload drives the
 * work: thumbnail first, then the item itself, zipped on request, then the link. Files written on
 * the way are recorded in m_temporaries, which decides what may be deleted afterwards. Failures to
 * make a file are logged and travel inside the link as text, so a link that comes back does not
 * prove that the upload worked.
 */
#include "dataroost/dataroostrelay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "dataroost/uploadlog.h"
#include "dataroost/uploadtexts.h"
#include "misc/base64.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipformat.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace {

namespace fs = std::filesystem;
using DataRoost::LogUploadFailure;

// Appended to the item's name for files in the local application data folder: "Skull" gives
// "Skull_thumbnailForUpload.png" and "Skull_ForUpload.zip".
constexpr const char* k_thumbnailSuffix = "_thumbnailForUpload.png";
constexpr const char* k_archiveSuffix = "_ForUpload.zip";
// These two stand in the link as they are, not in Base64.
constexpr const char* k_noThumbnail = "noThumbnail";
constexpr const char* k_noNotes = "noNotes";

// The address setting without one trailing "/"; nothing (with the layer's
// line naming the setting) when it is empty.
std::optional<std::string> Base(const char* setting) {
  std::optional<std::string> base = WebUtils::BaseAddress(setting);
  // BuildUploadLink puts "/upload/" straight after this address, so a slash kept here would be
  // doubled.
  if (base && !base->empty() && base->back() == '/') base->pop_back();
  return base;
}

std::string B64(const std::string& text) { return Base64Encode(text.data(), static_cast<unsigned int>(text.size())); }

// Why a regular file at `path` cannot be read, or empty when it can be.
std::string ReadProblem(const fs::path& path) {
  // Only the kind of file is examined, with symbolic links followed. Missing read permission shows
  // up when the file is opened, so callers must test the handle too.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return error.message();
  if (!fs::is_regular_file(status)) return fs::exists(status) ? "it is not a file" : "it does not exist";
  return "";
}

}  // namespace

DataRoostRelay::DataRoostRelay() { ShellTrace::Add("DataRoostRelay"); }

DataRoostRelay::~DataRoostRelay() { ShellTrace::Add("~DataRoostRelay"); }

// Both pointers are stored as given. DataRoostAddress accepts a null authenticator and treats it
// as nobody being logged in.
void DataRoostRelay::SetRoomManager(RoomManager* roomManager, UserAuthenticator* userAuthenticator) {
  ShellTrace::Add("DataRoostRelay::SetRoomManager");
  m_roomManager = roomManager;
  m_userAuthenticator = userAuthenticator;
}

std::string DataRoostRelay::DataRoostAddress() const {
  const std::optional<std::string> web = Base(k_webAddressSetting);
  if (!web) return "";
  if (m_userAuthenticator == nullptr || !m_userAuthenticator->IsLoggedIn()) return *web;
  // The token is the user's login: it goes into no address that travels in
  // the clear.
  if (!DataRoost::IsHttpsAddress(*web)) {
    Print(1, "The setting \"%s\" is not an https address: the Data Roost opens without the user's login",
          k_webAddressSetting);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return *web;
  }
  // The e-mail address is encoded because it may hold characters with a meaning of their own in an
  // address.
  return WebUtils::JoinUrl(*web, "explore", m_userAuthenticator->GetUserToken(),
                           WebUtils::UrlEncodeComponent(m_userAuthenticator->GetEmail()));
}

// Returns an empty string only when one of the two address settings is empty. After that a link is
// always built, with k_failureText in the place of a thumbnail or archive that could not be made.
std::string DataRoostRelay::HandleUpload(const std::string& kind, const std::string& name, const std::string& thumbnail,
                                         bool thumbnailIsFile, bool zipProject, const std::string& filePath,
                                         const std::string& notes) {
  const std::optional<std::string> web = Base(k_webAddressSetting);
  if (!web) return "";
  // Only the presence of this setting matters here. Testing it now stops an unconfigured upload
  // before any file is written.
  if (!WebUtils::BaseAddress(k_apiAddressSetting)) return "";
  m_temporaries.clear();

  // Stays unset when no thumbnail was given, which the link shows as "noThumbnail". One that was
  // given but could not be written is set to k_failureText instead, so the two cases remain
  // distinct.
  std::optional<std::string> thumbnailAddress;
  if (!thumbnail.empty()) {
    if (thumbnailIsFile) {
      thumbnailAddress = UploadFile("thumbnails", thumbnail);
      DeleteUploadTemporary(thumbnail);
    } else if (const std::optional<std::string> file = WriteUploadThumbnail(thumbnail, name)) {
      thumbnailAddress = UploadFile("thumbnails", *file);
      DeleteUploadTemporary(*file);
    } else {
      thumbnailAddress = k_failureText;
    }
  }

  std::string fileAddress;
  if (zipProject) {
    if (const std::optional<std::string> archive = ZipProjectForUpload(filePath, name)) {
      fileAddress = UploadFile(kind, *archive);
      DeleteUploadTemporary(*archive);
    } else {
      fileAddress = k_failureText;
    }
  } else {
    fileAddress = UploadFile(kind, filePath);
    if (filePath.find(".zip") != std::string::npos) DeleteUploadTemporary(filePath);
  }
  DeleteAllUploadTemporaries();

  // Drops the last letter, whatever it is: "volumes" becomes "volume". The upload itself uses the
  // full word.
  const std::string singular = kind.empty() ? kind : kind.substr(0, kind.size() - 1);
  return BuildUploadLink(*web, fileAddress, singular, thumbnailAddress, notes, name);
}

std::optional<std::string> DataRoostRelay::WriteUploadThumbnail(const std::string& base64, const std::string& name) {
  const std::string fileName = name + k_thumbnailSuffix;
  // The name becomes part of a path, so a separator in it could lead out of the application data
  // folder.
  if (!DataRoost::IsPlainFileName(name)) {
    LogUploadFailure(fileName, "the item's name is not one plain file name");
    return std::nullopt;
  }
  if (!DataRoost::IsBase64Text(base64)) {
    LogUploadFailure(fileName, "the thumbnail given is not Base64 text");
    return std::nullopt;
  }
  const std::string bytes = Base64Decode(base64);
  const std::string path = VF::FileSystem::GetAbsolutePath(fileName, VF::Location::LocalAppData).string();
  // Recorded before the file is opened, so a file left half written by a failure below is already
  // in the list.
  m_temporaries.push_back(path);
  try {
    VF::FileHandle file = VF::FileSystem::OpenFile(fileName, VF::IFile::FILE_WRITE, VF::Location::LocalAppData);
    if (!file.Valid()) {
      LogUploadFailure(path, std::string("it cannot be created: ") + std::strerror(errno));
      return std::nullopt;
    }
    // Flushing belongs to the test because buffered data may fail to reach the disk only then.
    if (!file.Write(bytes.data(), bytes.size()) || !file.Flush()) {
      LogUploadFailure(path, std::string("it cannot be written: ") + std::strerror(errno));
      return std::nullopt;
    }
  } catch (const fs::filesystem_error& error) {
    LogUploadFailure(path, error.what());
    return std::nullopt;
  }
  return path;
}

// Entries are named after `name`, not after the file on disk: "/data/a.vxg" with the name "b" is
// stored as "b.vxg". Metadata is looked up under `name` as well, in the project's folder.
std::optional<std::string> DataRoostRelay::ZipProjectForUpload(const std::string& filePath, const std::string& name) {
  const std::string fileName = name + k_archiveSuffix;
  if (!DataRoost::IsPlainFileName(name)) {
    LogUploadFailure(fileName, "the item's name is not one plain file name");
    return std::nullopt;
  }
  // The project is checked before the archive is made: an archive without
  // the volume must never be uploaded.
  const fs::path project(filePath);
  const std::string projectProblem = ReadProblem(project);
  VF::FileHandle projFile;
  if (projectProblem.empty()) projFile = VF::FileSystem::OpenFile(project, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  VXASSERT(projFile.Valid(), "The Upload has failed due to the project files not zipping correctly.");
  if (!projFile.Valid()) {
    // When the check of the path already failed, no open was tried and errno would mean nothing,
    // so the check's own reason is used.
    LogUploadFailure(filePath, "the project file cannot be read: " +
                                   (projectProblem.empty() ? std::string(std::strerror(errno)) : projectProblem));
    return std::nullopt;
  }

  const std::string path = VF::FileSystem::GetAbsolutePath(fileName, VF::Location::LocalAppData).string();
  m_temporaries.push_back(path);
  VF::FileHandle zipFile;
  try {
    zipFile = VF::FileSystem::OpenFile(fileName, VF::IFile::FILE_WRITE, VF::Location::LocalAppData);
  } catch (const fs::filesystem_error& error) {
    LogUploadFailure(path, error.what());
    return std::nullopt;
  }
  VXASSERT(zipFile.Valid(), "Can not create zip file!");
  if (!zipFile.Valid()) {
    LogUploadFailure(path, std::string("the archive cannot be created: ") + std::strerror(errno));
    return std::nullopt;
  }

  VF::ZipWriter writer(zipFile, "");
  writer.AddFileInParts((name + ".vxg").c_str(), projFile, VF::Zip::k_methodStored);
  const fs::path folder = project.parent_path();
  // The order is a preference: ".bak" is taken only when ".vxm" is missing or cannot be opened,
  // and the loop ends after the first one added. With neither, the archive holds the volume alone
  // and still counts as good.
  for (const char* extension : {".vxm", ".bak"}) {
    const fs::path metadata = folder / (name + extension);
    if (!ReadProblem(metadata).empty()) continue;
    VF::FileHandle metadataFile = VF::FileSystem::OpenFile(metadata, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    if (!metadataFile.Valid()) continue;
    writer.AddFileInParts((name + extension).c_str(), metadataFile, VF::Zip::k_methodStored);
    break;
  }
  // Finish comes first, so that IsGood is asked about the completed archive. A write error of 0
  // means no system reason is known, and the message then goes without one.
  if (!writer.Finish() || !writer.IsGood()) {
    const int error = writer.GetWriteError();
    LogUploadFailure(path, std::string("the archive cannot be written") +
                               (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return std::nullopt;
  }
  // Closed before the path is handed back, because HandleUpload uploads the file by that path
  // next.
  zipFile.Close();
  return path;
}

// The list is the permission to delete, and the path must match a recorded one character for
// character. A thumbnail file or ZIP that the caller supplied is not in it, so it stays on disk
// and only a line is logged.
void DataRoostRelay::DeleteUploadTemporary(const std::string& path) {
  const auto made = std::find(m_temporaries.begin(), m_temporaries.end(), path);
  if (made == m_temporaries.end()) {
    Print(0, "We won't delete something we didn't create");
    return;
  }
  m_temporaries.erase(made);
  std::error_code error;
  fs::remove(path, error);
  if (error) {
    Print(1, "The temporary file \"%s\" of the upload cannot be removed: %s", path.c_str(), error.message().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
}

void DataRoostRelay::DeleteAllUploadTemporaries() {
  while (!m_temporaries.empty()) DeleteUploadTemporary(m_temporaries.back());
}

// The fields are told apart by position, so an absent thumbnail or empty notes still fill their
// place. For the kind "volume" and the name "abc" with neither, the link ends in
// "/noThumbnail/noNotes/YWJj", after "/upload/volume/" and the encoded file address.
std::string DataRoostRelay::BuildUploadLink(const std::string& webAddress, const std::string& fileAddress,
                                            const std::string& kind,
                                            const std::optional<std::string>& thumbnailAddress,
                                            const std::string& notes, const std::string& name) const {
  const std::string thumbnailField = thumbnailAddress ? B64(*thumbnailAddress) : std::string(k_noThumbnail);
  // The limit applies to the notes before encoding, and Base64 then lengthens them by about a
  // third: 300 bytes become 400 characters.
  const std::string notesField = notes.empty() ? std::string(k_noNotes) : B64(DataRoost::CutNotes(notes, k_notesLimit));
  return webAddress + "/upload/" + kind + "/" + B64(fileAddress) + "/" + thumbnailField + "/" + notesField + "/" +
         B64(name);
}

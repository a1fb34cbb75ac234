#pragma once
// Publishes one of the user's items (a project or a presentation) on the
// Data Roost, the site where datasets are shared: the item's file (a project
// zipped with its metadata first) and its thumbnail go to cloud storage
// through upload addresses that the relay's server hands out, and the host
// gets a link into the site's form that carries the uploaded files' public
// addresses, the user's notes and the item's name. The form completes the
// publication.
//
// The site's web address and the relay server's address are the settings
// k_webAddressSetting and k_apiAddressSetting; with either empty nothing is
// uploaded and an error line names it.
//
// A file that could not be uploaded (unreadable, refused by the relay or the
// storage, a failed transfer) puts k_failureText in its address's place, so
// that the form asks the user to pick the file by hand; one error line names
// the file and the reason. Upload addresses carry the signature that grants
// writing: they are never logged.
//
// Temporary files (the decoded thumbnail, the project's archive) are made in
// the product's folder of the local application data and removed before
// HandleUpload returns, whatever happened; no other file is ever deleted.
//
// Everything runs on the caller's thread and blocks until it is done (the
// upload-address request waits for a worker of the web service, so never
// call this on one). One call at a time; no lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class RoomManager;
class UserAuthenticator;

class VOXMIRA_API DataRoostRelay {
 public:
  static constexpr const char* k_webAddressSetting = "dataRoostWebAddress";
  static constexpr const char* k_apiAddressSetting = "dataRoostApiAddress";
  static constexpr const char* k_failureText =
      "The automatic upload for this item has failed. Please select the proper file on the form";
  static constexpr const char* k_progressTitle = "Uploading to the Data Roost ...";
  // Notes longer than this many bytes are cut (at a whole UTF-8 character).
  static constexpr std::size_t k_notesLimit = 700;
  // The progress bar moves on every (k_progressStride + 1)-th report of the
  // transfer.
  static constexpr std::int32_t k_progressStride = 100;

  DataRoostRelay();
  ~DataRoostRelay();
  DataRoostRelay(const DataRoostRelay&) = delete;
  DataRoostRelay& operator=(const DataRoostRelay&) = delete;

  // Neither is owned; either may be null (no progress bar, nobody logged in).
  void SetRoomManager(RoomManager* roomManager, UserAuthenticator* userAuthenticator);

  // The site to browse: the web address alone when nobody is logged in;
  // otherwise web/explore/<token>/<e-mail, percent-encoded>/, the token only
  // into an https address (a plain one stays bare, with a warning). Empty,
  // with an error line, when the web address setting is empty.
  std::string DataRoostAddress() const;

  // Uploads the item and returns the link into the site's form:
  // web/upload/<kind without its last character>/B64(file address)/
  // <"noThumbnail" or B64(thumbnail address)>/<"noNotes" or B64(notes)>/
  // B64(name). `thumbnail` is Base64 text of a PNG (`thumbnailIsFile` false),
  // the path of an image file (true), or empty for none. With `zipProject`,
  // `filePath` is the project's volume file and the project is uploaded as a
  // stored archive of name.vxg and name.vxm (or name.bak) from its folder;
  // otherwise the file is uploaded unchanged. `name` must be one plain
  // file-name element where temporary files are named after it. Empty, with
  // an error line, when an address setting is empty.
  std::string HandleUpload(const std::string& kind, const std::string& name, const std::string& thumbnail,
                           bool thumbnailIsFile, bool zipProject, const std::string& filePath,
                           const std::string& notes);

 private:
  // tests/support: the transfer reports without a transfer.
  friend class DataRoostRelayProbe;
  // The decoded thumbnail's path, or nothing (logged) when the text is not
  // Base64 or the file cannot be written.
  std::optional<std::string> WriteUploadThumbnail(const std::string& base64, const std::string& name);
  // The archive's path, or nothing (logged) when the project file cannot be
  // read or the archive cannot be written.
  std::optional<std::string> ZipProjectForUpload(const std::string& filePath, const std::string& name);
  // The upload address for a file of `size` bytes, or empty (logged).
  std::string RequestUploadUrl(const std::string& filePath, const std::string& kind, std::uint64_t size);
  // The public address of the uploaded file; empty for an empty path;
  // k_failureText (logged) when nothing was uploaded.
  std::string UploadFile(const std::string& kind, const std::string& filePath);
  // Removes `path` only when this call made it.
  void DeleteUploadTemporary(const std::string& path);
  // Removes whatever temporary this call made and still holds.
  void DeleteAllUploadTemporaries();
  std::string BuildUploadLink(const std::string& webAddress, const std::string& fileAddress, const std::string& kind,
                              const std::optional<std::string>& thumbnailAddress, const std::string& notes,
                              const std::string& name) const;
  // libcurl's transfer report; `relay` is the DataRoostRelay. Always 0: the
  // transfer goes on.
  static int OnUploadProgress(void* relay, std::int64_t downloadTotal, std::int64_t downloaded,
                              std::int64_t uploadTotal, std::int64_t uploaded);

  RoomManager* m_roomManager = nullptr;
  // Transfer reports since the progress bar last moved.
  std::int32_t m_progressCallCount = 0;
  UserAuthenticator* m_userAuthenticator = nullptr;
  // Absolute paths of the temporaries this call made and has not removed.
  std::vector<std::string> m_temporaries;
};

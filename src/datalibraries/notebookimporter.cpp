/*
 * Moves the cards of an old SQLite notebook and its picture folder into the card database, then
 * removes both sources. Each constructor sets the database path and runs Import, which loads
 * project views and sliders into maps keyed by attachment id, then walks the card rows, joins them
 * with those maps and hands one CardRecord per row to CardManager. Trouble with a picture costs
 * that card its picture or thumbnail and is logged; an unreadable table or a refused card keeps
 * the sources for another run. The helpers report failures through a reason string that Import
 * logs, and m_outcome gathers the counts along the way.
 */
#include "datalibraries/notebookimporter.h"

#include <sqlite3.h>

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/planes/picturedecoding.h"
#include "misc/base64.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

const char* const k_sourceName = "datalibraries\\notebookimporter";
const char* const k_databaseName = "localdb.sqlite";
const char* const k_mediaName = "media";

// The caller passes its own __LINE__, so the log names the place of the message and not this
// helper.
void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// One project view of the notebook; an id without a row reads as this
// default (time point 0, empty texts).
struct Attachment {
  std::string projectName;
  std::string rendererName;
  std::string scenePose;
  std::string options;
  int timePoint = 0;
};

// Import groups these by the attachment id in column 3 of the slider table, in row order.
struct Slider {
  std::string name;
  float value = 0.0f;
};

// The text of a column; SQL NULL (and a column the row lacks) reads as
// empty. The byte count, not a terminator, bounds it.
std::string Text(sqlite3_stmt* statement, int column) {
  if (column >= sqlite3_column_count(statement)) return std::string();
  // The text is fetched before its byte count: the fetch may convert the value to UTF-8, and
  // sqlite3_column_bytes then counts the converted form.
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// A column the row lacks reads as 0, as SQL NULL does through sqlite3_column_int.
int Int(sqlite3_stmt* statement, int column) {
  return column < sqlite3_column_count(statement) ? sqlite3_column_int(statement, column) : 0;
}

// Any code other than "s" and "c", the empty text of a NULL column included, falls to the last
// name.
std::string RendererName(const std::string& code) {
  if (code == "s") return "Surface";
  if (code == "c") return "Cinematic";
  return "MultipurposeShader";
}

// Runs "SELECT * FROM `table`;" and hands each row to `row`. False, with
// the reason, when the statement cannot be prepared (no such table, not a
// database), its rows have fewer than `columns` columns, or stepping fails
// (a damaged file).
bool EachRow(sqlite3* db, const char* table, int columns, const std::function<void(sqlite3_stmt*)>& row,
             std::string& problem) {
  // A table name cannot be a bound parameter, so it is joined into the text; the callers pass
  // literals. With "SELECT *" the columns are known by position only, so the indices in the row
  // callbacks depend on the column order of the table.
  const std::string query = std::string("SELECT * FROM `") + table + "`;";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    problem = std::string("table \"") + table + "\": " + sqlite3_errmsg(db);
    // After a failed prepare the statement is null, which sqlite3_finalize accepts.
    sqlite3_finalize(raw);
    return false;
  }
  // Finalizes on every way out, also when `row` throws. A statement left open would make
  // sqlite3_close refuse to close the database.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  // The count is known once the statement is prepared, so a table that is too narrow is reported
  // even when it has no rows. Extra columns are accepted.
  const int count = sqlite3_column_count(statement.get());
  if (count < columns) {
    problem = std::string("table \"") + table + "\" has " + std::to_string(count) + " columns, " +
              std::to_string(columns) + " are needed";
    return false;
  }
  int result = SQLITE_ROW;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) row(statement.get());
  // Rows delivered before the failure have already been handled; nothing is taken back here.
  if (result != SQLITE_DONE) {
    problem = std::string("table \"") + table + "\": " + sqlite3_errmsg(db);
    return false;
  }
  return true;
}

// The options text split at ",", a run of separators counting as one; the
// first piece (empty when the text starts with ",") is dropped.
Json::Value EnabledOptions(const std::string& text) {
  // "x,,a,b" gives the pieces "x", "a", "b" and so the options ["a","b"]; ",a" gives "", "a" and
  // so ["a"]. Text without a comma gives one piece and therefore an empty array.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, comma - start));
    start = text.find_first_not_of(',', comma);
    // Only separators were left, so the text ends with one empty piece: "x,a," yields ["a",""].
    if (start == std::string::npos) {
      pieces.emplace_back();
      break;
    }
  }
  Json::Value options(Json::arrayValue);
  for (std::size_t i = 1; i < pieces.size(); ++i) options.append(pieces[i]);
  return options;
}

// Six decimals, as in "0.500000". The longest finite float needs 39 digits before the point, far
// below the buffer size.
std::string FormatF(float value) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

// The render settings of one project view as compact JSON text.
std::string RenderSettings(const Attachment& attachment, const std::vector<Slider>& sliders) {
  Json::Value values(Json::objectValue);
  // Collected apart so that the joined text runs red, green, blue whatever the row order: 1, 0.5
  // and 0 become "1.000000 0.500000 0.000000". The spaces belong to the red and green parts.
  std::string red, green, blue;
  for (const Slider& slider : sliders) {
    if (slider.name == "intensityR") {
      red = FormatF(slider.value) + " ";
    } else if (slider.name == "intensityG") {
      green = FormatF(slider.value) + " ";
    } else if (slider.name == "intensityB") {
      blue = FormatF(slider.value);
    } else {
      // Stored as a number, unlike the joined intensities, which are text. Of two sliders with one
      // name the later row wins.
      values["u_" + slider.name] = static_cast<double>(slider.value);
    }
  }
  values["u_intensity_rgb"] = red + green + blue;
  Json::Value render(Json::objectValue);
  render["EnabledOptions"] = EnabledOptions(attachment.options);
  render["Sliders"] = values;
  Json::Value document(Json::objectValue);
  document["ActiveRenderer"] = attachment.rendererName;
  document["Renders"][attachment.rendererName] = render;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, document);
}

// Where a picture named `name` lies: inside `media` or nowhere. False, with
// the reason, for a name that leads out of it (absolute, "..", or a link
// to elsewhere).
bool PicturePath(const fs::path& media, const std::string& name, fs::path& path, std::string& why) {
  const fs::path relative(name);
  if (name.empty()) {
    why = "the card names no picture";
    return false;
  }
  // Joining `media` with an absolute path would yield that path alone and drop `media`, so this is
  // tested before the join.
  if (relative.has_root_path()) {
    why = "its name \"" + name + "\" is not inside \"media\"";
    return false;
  }
  for (const fs::path& part : relative) {
    // Whole components are compared: "a..b.png" passes, while "a/../b.png" is refused although it
    // would end up inside.
    if (part == "..") {
      why = "its name \"" + name + "\" leads out of \"media\"";
      return false;
    }
  }
  path = media / relative;
  std::error_code error;
  // Resolves every link and needs the file to exist, so a missing picture ends here.
  const fs::path real = fs::canonical(path, error);
  if (error) {
    why = "\"" + name + "\" is missing from \"media\"";
    return false;
  }
  const fs::path realMedia = fs::canonical(media, error);
  if (error) {
    why = "\"media\" is missing";
    return false;
  }
  // Compares component by component, after both sides are resolved. A plain text prefix would take
  // "/x/media2/p.png" for something inside "/x/media"; here "media2" differs from "media" and is
  // refused.
  auto inside = realMedia.begin();
  auto at = real.begin();
  for (; inside != realMedia.end(); ++inside, ++at) {
    if (at == real.end() || *at != *inside) {
      why = "\"" + name + "\" links out of \"media\"";
      return false;
    }
  }
  // The name "." passes the comparison above because it resolves to `media` itself; as a folder it
  // is refused here.
  if (!fs::is_regular_file(real, error)) {
    why = "\"" + name + "\" is not a file";
    return false;
  }
  // The caller gets the resolved path, so ReadPicture opens the path these checks ran on.
  path = real;
  return true;
}

// The whole file, or false with the reason.
bool ReadPicture(const fs::path& path, const std::string& name, std::string& bytes, std::string& why) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  // Checked before the size is used: on failure file_size returns the largest possible value,
  // which would otherwise be reported as an oversized picture.
  if (error) {
    why = "\"" + name + "\" cannot be read (" + error.message() + ")";
    return false;
  }
  // Tested before the buffer is allocated; a file of exactly the limit is accepted.
  if (size > static_cast<std::uintmax_t>(NotebookImporter::k_maxPictureBytes)) {
    why = "\"" + name + "\" holds " + std::to_string(size) + " bytes, more than " +
          std::to_string(NotebookImporter::k_maxPictureBytes);
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  bytes.assign(static_cast<std::size_t>(size), '\0');
  // A file that shrank since its size was taken delivers fewer bytes, which fails the read instead
  // of leaving zero bytes at the end.
  if (!file || !file.read(bytes.data(), static_cast<std::streamsize>(size))) {
    why = "\"" + name + "\" cannot be read";
    return false;
  }
  return true;
}

// The notebook's pictures, PNG or JPEG, as RGBA; one declaring more than the
// bounds is refused from its header.
PictureDecoding::Picture DecodePicture(const std::string& bytes, const std::string& name) {
  // Unsigned 32 bits for the side bound; the pixel bound is its square, multiplied in 64 bits so
  // that it cannot wrap.
  constexpr auto k_side = static_cast<std::uint32_t>(NotebookImporter::k_maxPictureSide);
  return PictureDecoding::Decode(bytes.data(), bytes.size(), PictureDecoding::Layout::Rgba, name, k_side,
                                 std::uint64_t{k_side} * k_side);
}

// A quarter-size RGBA PNG of the decoded picture (at least one pixel a
// side), or empty with the reason when it could not be encoded.
std::string Thumbnail(PictureDecoding::Picture picture, std::string& why) {
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  // Row 0 of a raster is the bottom of the picture; the PNG writer turns
  // it upright again.
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // Copies the rows in reverse: for a height of 4, raster row 0 receives picture row 3.
    std::memcpy(raster.GetScanLinePtr(y, 0), picture.pixels.data() + static_cast<std::size_t>(height - 1 - y) * row,
                row);
  }
  // Assigning a fresh vector releases the memory, which clear() would keep, so the decoded pixels
  // are not held twice during the resize.
  picture.pixels = std::vector<std::uint8_t>();
  // 1000 x 600 becomes 250 x 150. For 3 x 800 the width divides to 0 and is raised to 1, giving 1
  // x 200.
  const glm::ivec2 size(std::max(1, width / 4), std::max(1, height / 4));
  const std::vector<unsigned char> png = Raster2PNG(Resize(raster, size));
  if (png.empty()) {
    why = "its thumbnail could not be encoded";
    return std::string();
  }
  return Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
}

}  // namespace

NotebookImporter::NotebookImporter() {
  ShellTrace::Add("NotebookImporter");
  m_databasePath = VF::FileSystem::GetAbsolutePath(k_databaseName, VF::Location::LocalAppData);
  // Tested here as well as in Import, so that no CardManager is constructed when there is no old
  // notebook.
  if (!VF::FileSystem::IsFile(k_databaseName, VF::Location::LocalAppData)) return;
  // Closed again before the Core opens the card database with its own.
  CardManager cards;
  Import(cards);
}

// Works on the caller's CardManager, which must live through the constructor only as far as this
// code uses it.
NotebookImporter::NotebookImporter(CardManager& cards) {
  ShellTrace::Add("NotebookImporter");
  m_databasePath = VF::FileSystem::GetAbsolutePath(k_databaseName, VF::Location::LocalAppData);
  Import(cards);
}

NotebookImporter::~NotebookImporter() { ShellTrace::Add("~NotebookImporter"); }

void NotebookImporter::Import(CardManager& cards) {
  m_folder = m_databasePath.parent_path();
  if (!VF::FileSystem::IsFile(k_databaseName, VF::Location::LocalAppData)) return;
  m_outcome.sourceFound = true;
  const fs::path media = m_folder / k_mediaName;

  // Read-only: the old notebook's file stays as it was, whatever happens.
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(m_databasePath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite can hand out a handle even when opening fails, and it must still be closed; a null
  // handle is skipped by unique_ptr.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  std::string problem;
  // Without a handle there is no connection to ask, so the message comes from the result code.
  if (opened != SQLITE_OK) problem = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(opened);

  std::map<int, Attachment> attachments;
  std::map<int, std::vector<Slider>> sliders;
  // Each step runs only if the one before succeeded, so `problem` keeps the first reason. SQLite
  // reads the file lazily: one that is not a database usually opens and fails at the first table.
  const bool tablesRead =
      problem.empty() &&
      EachRow(
          db.get(), "TovenixNotebookBackend_volumeattachment", 6,
          [&](sqlite3_stmt* row) {
            // Column 0 is the id; a repeated id overwrites the earlier view.
            Attachment& attachment = attachments[Int(row, 0)];
            attachment.projectName = Text(row, 1);
            attachment.rendererName = RendererName(Text(row, 2));
            attachment.scenePose = Text(row, 3);
            attachment.options = Text(row, 4);
            attachment.timePoint = Int(row, 5);
          },
          problem) &&
      EachRow(
          db.get(), "TovenixNotebookBackend_slidertable", 4,
          [&](sqlite3_stmt* row) {
            sliders[Int(row, 3)].push_back(
                Slider{Text(row, 1), static_cast<float>(sqlite3_column_double(row, 2))});
          },
          problem);

  if (tablesRead) {
    // The fallbacks live outside the callback because it binds references to them. A card without
    // a view row gets an empty renderer name, not the one RendererName gives for unknown codes.
    const Attachment noAttachment;
    const std::vector<Slider> noSliders;
    // The result is not needed: a failure leaves its reason in `problem`, which is examined below.
    EachRow(
        db.get(), "TovenixNotebookBackend_card", 13,
        [&](sqlite3_stmt* row) {
          // Counted before any work, so that a refused card shows as a difference from `stored`.
          ++m_outcome.cardRows;
          const int attachmentId = Int(row, 12);
          const auto found = attachments.find(attachmentId);
          const Attachment& attachment = found != attachments.end() ? found->second : noAttachment;
          const auto listed = sliders.find(attachmentId);
          const std::vector<Slider>& its = listed != sliders.end() ? listed->second : noSliders;
          const std::string cardId = Text(row, 10);

          CardRecord card;
          card.m_hasPose = true;
          card.m_has_2 = false;
          card.m_currentFrame = attachment.timePoint;
          // An empty (or NULL) pose text carries no pose: nothing to parse.
          const std::string pose = Text(row, 7);
          // Passed on as a JSON string value holding the text, not as a parsed object.
          if (!pose.empty()) card.PoseFromJson(Json::Value(pose));
          if (!attachment.scenePose.empty()) card.ScenePoseFromJson(Json::Value(attachment.scenePose));
          card.m_projectName = attachment.projectName;
          card.m_title = Text(row, 1);
          card.m_description = Text(row, 3);
          card.m_imageFilename = Text(row, 2);
          card.m_shaderSettings = RenderSettings(attachment, its);

          fs::path path;
          std::string bytes, why;
          // ReadPicture runs only for a path that passed, so `why` tells the first failure.
          if (!PicturePath(media, card.m_imageFilename, path, why) ||
              !ReadPicture(path, card.m_imageFilename, bytes, why)) {
            ++m_outcome.withoutPictures;
          } else if (PictureDecoding::Picture picture = DecodePicture(bytes, card.m_imageFilename);
                     picture.problem == PictureDecoding::Picture::Problem::TooLarge &&
                     (std::max(picture.width, picture.height) > static_cast<std::uint32_t>(k_maxPictureSide))) {
            why = "\"" + card.m_imageFilename + "\" declares " + std::to_string(picture.width) + " x " +
                  std::to_string(picture.height) + " pixels, more than " + std::to_string(k_maxPictureSide) + " a side";
            // Unlike a picture that merely fails to decode, this one is not kept in full either.
            ++m_outcome.withoutPictures;
          } else {
            // A picture that does not decode is still kept, without a
            // thumbnail.
            card.m_imageDataFull = Base64Encode(bytes.data(), static_cast<unsigned int>(bytes.size()));
            std::string thumbnailWhy;
            // `picture` was declared in the condition above and is still in scope in this branch.
            // It is moved into Thumbnail and not used afterwards.
            if (picture.Ok()) {
              card.m_imageDataThumbnail = Thumbnail(std::move(picture), thumbnailWhy);
            } else {
              thumbnailWhy = "it does not decode (" + picture.reason + ")";
            }
            // Covers both a picture that did not decode and a thumbnail that could not be encoded.
            if (card.m_imageDataThumbnail.empty()) {
              why = "\"" + card.m_imageFilename + "\": " + thumbnailWhy;
              ++m_outcome.withoutThumbnail;
            }
          }
          if (!why.empty()) {
            Print(1, "Notebook import: card \"%s\" of project \"%s\" is stored without %s: %s", cardId.c_str(),
                  card.m_projectName.c_str(), card.m_imageDataFull.empty() ? "its pictures" : "a thumbnail",
                  why.c_str());
            Trailer(__LINE__);
          }
          // Reached whatever happened to the picture, so a card without one still counts as stored
          // and does not hold the sources back.
          if (cards.SaveCardToDB(card.m_projectName, cardId, card)) ++m_outcome.stored;
        },
        problem);
  }
  // Closes the old database before the deletion below, since Windows can refuse to delete an open
  // file.
  db.reset();

  // An earlier reason is not overwritten. With 10 rows and 8 stored, the text says that 2 were
  // refused.
  if (problem.empty() && m_outcome.stored != m_outcome.cardRows) {
    problem = "the card database refused " + std::to_string(m_outcome.cardRows - m_outcome.stored) + " of them";
  }
  if (!problem.empty()) {
    m_outcome.problem = problem;
    Print(1,
          "Notebook import: %d of the %d cards read from \"%s\" were stored; \"%s\" and \"%s\" are kept for the "
          "next start: %s",
          m_outcome.stored, m_outcome.cardRows, m_databasePath.c_str(), k_databaseName, k_mediaName, problem.c_str());
    Trailer(__LINE__);
    // Both sources stay, so the next run offers every card again under the same project name and
    // id, those already stored included.
    return;
  }
  VF::FileSystem::Delete(k_databaseName, VF::Location::LocalAppData);
  VF::FileSystem::Delete(k_mediaName, VF::Location::LocalAppData);
  // Judged by what is left on disk; a media folder that never existed counts as deleted. If the
  // database file remains, the next run finds it and imports again.
  m_outcome.sourcesDeleted = !fs::exists(m_databasePath) && !fs::exists(media);
}

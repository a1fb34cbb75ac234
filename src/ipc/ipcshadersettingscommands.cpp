// The main project's render schemes to and from a shader settings file: the
// compact JSON text of the schemes as one length-prefixed string. Both run
// on the frame thread, which draws with the schemes; a file that does not
// read whole, or whose text is not UTF-8 or does not parse, changes nothing.
#include <memory>
#include <string>

#include <json/reader.h>
#include <json/value.h>
#include <utf8cpp/utf8.h>

#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "ipc/ipccommands.h"
#include "misc/classicjson.h"
#include "projectfileio/dbjsonvalue.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfserialisation.h"

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

RenderSchemes* MainSchemes(Core* core) {
  VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject());
  return project != nullptr ? project->GetRenderSchemes() : nullptr;
}

// The file's text, or false with the reason: the length is checked against
// what the file holds before anything is read.
bool ReadSettingsText(const VF::FileHandle& file, std::string* text, std::string* reason) {
  const std::size_t size = file.GetSize();
  if (size < 4) {
    *reason = "the file holds " + std::to_string(size) + " byte(s), fewer than its 4-byte length";
    return false;
  }
  std::int32_t length = 0;
  VFSerialisation::ReadInt(file, length);
  if (length < 0) {
    *reason = "its length " + std::to_string(length) + " is negative";
    return false;
  }
  if (static_cast<std::size_t>(length) > size - 4) {
    *reason = "its length says " + std::to_string(length) + " bytes but " + std::to_string(size - 4) +
              " follow (a plain JSON file has no length)";
    return false;
  }
  text->resize(static_cast<std::size_t>(length));
  if (length > 0 && !file.Read(text->data(), text->size())) {
    *reason = "its text could not be read";
    return false;
  }
  return true;
}

// jsoncpp's reasons as one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

void ExportShaderSettingsCommand::Run(const char* data, std::size_t size) {
  std::string path;
  if (!ReadText(data, size, &path)) return;
  CompleteOnFrameThread([this, path] {
    RenderSchemes* schemes = MainSchemes(GetCore());
    if (schemes == nullptr) {
      FinishWith("Cannot export shader settings because no project is open.");
      return;
    }
    const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
    if (!file.Valid()) {
      FinishWith("Could not open file " + Quoted(path) + " for writing.");
      return;
    }
    try {
      VFSerialisation::Write(file, schemes->Serialize());
    } catch (const std::exception& error) {
      FinishWith("Could not write shader settings to " + Quoted(path) + ": " + error.what() + ".");
      return;
    }
    FinishWith("Exported shader settings to " + Quoted(path) + ".");
  });
}

void ImportShaderSettingsCommand::Run(const char* data, std::size_t size) {
  std::string path;
  if (!ReadText(data, size, &path)) return;
  CompleteOnFrameThread([this, path] {
    RenderSchemes* schemes = MainSchemes(GetCore());
    if (schemes == nullptr) {
      FinishWith("Cannot import shader settings because no project is open.");
      return;
    }
    if (!VF::FileSystem::IsFile(path, VF::Location::WorkingDir)) {
      FinishWith("Could not open shader settings JSON file at " + Quoted(path) + ".");
      return;
    }
    const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    std::string text;
    std::string reason = "it could not be opened";
    if (!file.Valid() || !ReadSettingsText(file, &text, &reason)) {
      FinishWith("Could not read shader settings from " + Quoted(path) + ": " + reason + ".");
      return;
    }
    // The reader takes any bytes inside strings; the schemes would then
    // take a name or a number that the file does not hold.
    if (const auto invalid = utf8::find_invalid(text.begin(), text.end()); invalid != text.end()) {
      FinishWith("Could not read shader settings from " + Quoted(path) + ": its text is not UTF-8 (byte " +
                 std::to_string(4 + (invalid - text.begin())) + " of the file).");
      return;
    }
    Json::CharReaderBuilder builder;
    Json::Value document;
    std::string errors;
    if (!ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &document, &errors)) {
      FinishWith("Could not read shader settings from " + Quoted(path) + ": " + OneLine(errors) + ".");
      return;
    }
    if (!document.isObject()) {
      FinishWith("Could not read shader settings from " + Quoted(path) + ": its JSON text is not an object.");
      return;
    }
    schemes->Deserialize(document);
    FinishWith("Loaded shader settings from " + Quoted(path) + ".");
  });
}

/*
 * Captures a project's stored render settings into records, keeps those records as an ordered list
 * mirrored to one binary file, and writes a record back into a project as a single batch.
 * ReadRecord and WriteRecord fix the layout of the file and have to agree field by field. Methods
 * that change the list hand LibraryRecords a callback to SaveLibrary, which ties each change to a
 * save. The project's metadata uses a second form: strings and vectors go in through Encoded, the
 * palette as its raw bytes.
 */
#include "datalibraries/shadersettinglibrary.h"

#include <cstring>
#include <utility>

#include "datalibraries/libraryfile.h"
#include "datalibraries/libraryrecords.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

const char* const k_sourceName = "datalibraries\\shadersettinglibrary";
const char* const k_folderName = "shaderSettings";
const char* const k_recordFileName = "ShaderSettingRecords.bin";

const char* const k_activeRendererKey = "activeRenderer";
const char* const k_paletteKey = "palette";
const char* const k_rendersKey = "renders::";
const char* const k_colorSwitchKey = "colorSwitch::";
// What every render key holds from its experiment on.
const char* const k_rendersPart = "renders";

// Callers pass __LINE__, so the logged number is that of the Trailer call, not of the Print before
// it.
void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// Reading, writing and loading all ask this one test, so a version 1 record goes through each of
// them without the field.
bool HasColorSwitches(const ShaderSettingRecord& record) { return record.m_version >= 2u; }

template <typename T>
std::string Encoded(const T& value) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, value);
  // The size is passed explicitly because an encoding may hold zero bytes, at which a plain
  // C-string copy would stop.
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

// The operation completes the sentence "is not ...", so it has to be a participle such as
// "captured".
bool HasOpenMetadata(ProjectIO::DBAccessor& accessor, const char* operation, const std::string& name) {
  if (accessor.IsOpen()) return true;
  Print(2, "The shader setting \"%s\" is not %s: the project's metadata database is not open", name.c_str(),
        operation);
  Trailer(__LINE__);
  return false;
}

void ReadRender(const VF::FileHandle& stream, std::pair<std::string, std::string>& entry) {
  VFSerialisation::ReadString(stream, entry.first);
  VFSerialisation::ReadString(stream, entry.second);
}

void WriteRender(VF::FileHandle& stream, const std::pair<std::string, std::string>& entry) {
  VFSerialisation::WriteString(stream, entry.first);
  VFSerialisation::WriteString(stream, entry.second);
}

// The version has to come first because it decides whether the last field exists. For a version 1
// record the switches are not read, since those bytes would belong to whatever follows; the vector
// stays as the caller passed it.
void ReadRecord(const VF::FileHandle& stream, ShaderSettingRecord& record) {
  VFSerialisation::ReadUInt(stream, record.m_version);
  VFSerialisation::ReadString(stream, record.m_name);
  VFSerialisation::ReadString(stream, record.m_activeRenderer);
  VFSerialisation::ReadInt(stream, record.m_palette);
  record.m_renders = LibraryRecords::ReadList<std::pair<std::string, std::string>>(stream, ReadRender);
  if (HasColorSwitches(record)) VFSerialisation::Read(stream, record.m_colorSwitches);
}

// Writes the version the record carries, not the current one: a record loaded as version 1 goes
// back as version 1, without switches, and ReadRecord can still follow it.
void WriteRecord(VF::FileHandle& stream, const ShaderSettingRecord& record) {
  VFSerialisation::WriteUInt(stream, record.m_version);
  VFSerialisation::WriteString(stream, record.m_name);
  VFSerialisation::WriteString(stream, record.m_activeRenderer);
  VFSerialisation::WriteInt(stream, record.m_palette);
  LibraryRecords::WriteList(stream, record.m_renders, WriteRender);
  if (HasColorSwitches(record)) VFSerialisation::Write(stream, record.m_colorSwitches);
}

}  // namespace

ShaderSettingLibrary::ShaderSettingLibrary()
    : m_file(LibraryRecords::RecordFile(k_folderName, k_recordFileName, "shader setting records")) {}

// Defined here because unique_ptr needs the complete LibraryFile, which the header only declares.
ShaderSettingLibrary::~ShaderSettingLibrary() = default;

void ShaderSettingLibrary::ReloadLibrary() {
  // Cleared before anything can return or throw, so no failed reload leaves old presets in the
  // list.
  m_records.clear();
  if (!LibraryRecords::FolderExists(LibraryRecords::ProgramDataPath(k_folderName), "shader setting")) return;
  // The file test comes first, so LoadList runs only when there is a file to read. An exception
  // from it leaves this method without reaching MarkLoaded.
  if (!VF::FileSystem::IsFile(m_file->Path(), VF::Location::ProgramData) ||
      !LibraryRecords::LoadList(*m_file, m_records, ReadRecord)) {
    m_file->MarkLoaded();
  }
}

bool ShaderSettingLibrary::SaveLibrary() { return LibraryRecords::SaveList(*m_file, m_records, WriteRecord); }

std::vector<ShaderSettingRecord>::iterator ShaderSettingLibrary::Find(const std::string& name) {
  return LibraryRecords::FindNamed(m_records, name);
}

bool ShaderSettingLibrary::AddShaderSetting(const std::string& name, ProjectIO::Project& project) {
  ProjectIO::DBAccessor accessor = project.GetDBAccessor();
  if (!HasOpenMetadata(accessor, "captured", name)) return false;
  ShaderSettingRecord record;
  record.m_name = name;
  // Every read comes first: a value shorter than its count throws before
  // the list changes.
  record.m_activeRenderer = accessor.GetValue<std::string>(accessor.ComposeKey(k_activeRendererKey), std::string());
  std::string palette;
  if (accessor.GetRaw(accessor.ComposeKey(k_paletteKey), palette)) {
    // At least four bytes are needed and only the first four are copied, in the machine's own byte
    // order. A value of 3 bytes is not copied: the palette keeps its initial 0, the log names the
    // 3 bytes, and the capture goes on.
    if (palette.size() >= sizeof record.m_palette) {
      std::memcpy(&record.m_palette, palette.data(), sizeof record.m_palette);
    } else {
      Print(1, "The shader setting \"%s\" takes palette 0: the project's \"%s\" holds %zu bytes, not 4", name.c_str(),
            accessor.ComposeKey(k_paletteKey).c_str(), palette.size());
      Trailer(__LINE__);
    }
  }
  accessor.GetAllWithPrefix<std::string>(accessor.ComposeKey(k_rendersKey), record.m_renders);
  record.m_colorSwitches =
      accessor.GetValue<std::vector<std::int32_t>>(accessor.ComposeKey(k_colorSwitchKey), std::vector<std::int32_t>());
  return LibraryRecords::AppendSaved(m_records, std::move(record), [this] { return SaveLibrary(); });
}

void ShaderSettingLibrary::LoadShaderSetting(const std::string& name, ProjectIO::Project& project) {
  const auto record = Find(name);
  // An unknown name is a silent no-op; the project's metadata is not even opened for it.
  if (record == m_records.end()) return;
  ProjectIO::DBAccessor accessor = project.GetDBAccessor();
  if (!HasOpenMetadata(accessor, "loaded", name)) return;
  ProjectIO::DBAccessor::Batch batch;
  batch.puts.emplace_back(accessor.ComposeKey(k_activeRendererKey), Encoded(record->m_activeRenderer));
  // Raw bytes, not Encoded, because AddShaderSetting takes this value back with GetRaw and memcpy.
  batch.puts.emplace_back(accessor.ComposeKey(k_paletteKey),
                          std::string(reinterpret_cast<const char*>(&record->m_palette), sizeof record->m_palette));
  for (const auto& [key, value] : record->m_renders) {
    // The source's experiment is dropped: "<experiment>::renders::A::B"
    // lands as "renders::A::B" under the target's.
    const std::string::size_type at = key.find(k_rendersPart);
    // Puts gathered so far exist only in the local batch, so returning from inside the loop leaves
    // the project untouched.
    if (at == std::string::npos) {
      Print(2, "The shader setting \"%s\" is not loaded: its render key \"%s\" holds no \"%s\"", name.c_str(),
            key.c_str(), k_rendersPart);
      Trailer(__LINE__);
      return;
    }
    // For the key "exp1::renders::A" the match is at 6, so "renders::A" is what gets composed with
    // the target's experiment.
    batch.puts.emplace_back(accessor.ComposeKey(key.substr(at)), Encoded(value));
  }
  // Without this test an old record would overwrite the target's switches with an empty list.
  if (HasColorSwitches(*record)) {
    batch.puts.emplace_back(accessor.ComposeKey(k_colorSwitchKey), Encoded(record->m_colorSwitches));
  }
  if (!accessor.ApplyBatch(batch)) {
    Print(2, "The shader setting \"%s\" is not loaded into %s: %s", name.c_str(), accessor.GetPath().c_str(),
          accessor.GetLastWriteProblem().c_str());
    Trailer(__LINE__);
  }
}

std::vector<std::string> ShaderSettingLibrary::GetShaderSettingNames() const {
  return LibraryRecords::NamesOf<std::string>(m_records);
}

bool ShaderSettingLibrary::HasShaderSetting(const std::string& name) const {
  return LibraryRecords::HasNamed(m_records, name);
}

void ShaderSettingLibrary::RemoveShaderSetting(const std::string& name) {
  const auto record = Find(name);
  if (record == m_records.end()) return;
  LibraryRecords::EraseSaved(m_records, record, [this] { return SaveLibrary(); });
}

void ShaderSettingLibrary::Move(const std::string& name, int step) {
  // A move that reports true is followed by a fresh read of the file, which invalidates references
  // into the list obtained earlier through GetRecords.
  if (LibraryRecords::MoveSaved(m_records, name, step, [this] { return SaveLibrary(); })) ReloadLibrary();
}

void ShaderSettingLibrary::IncreasePosition(const std::string& name) { Move(name, 1); }

void ShaderSettingLibrary::DecreasePosition(const std::string& name) { Move(name, -1); }

#pragma once
// Named presets of a project's render settings, machine-wide, in the order
// that the record file "shaderSettings/ShaderSettingRecords.bin" of the
// program-data folder fixes; the file is their only store.
//
// A preset is captured from the current experiment of a project's metadata
// (the keys "activeRenderer", "palette", every "renders::" key with a value
// and "colorSwitch::") and written back under the current experiment of
// another project; the renderer picks the values up when it next loads the
// project's shader settings. Nothing else of the project is touched, and
// keys that a preset lacks keep the target's values.
//
// Loading checks the whole preset before it stores anything and stores it
// in one write: a preset is applied whole or not at all. The record file
// lives on the library-file layer as the script libraries' do
// (libraryrecords.h); a change whose save fails is undone in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class LibraryFile;

namespace ProjectIO {
class Project;
}

struct ShaderSettingRecord {
  // Every record made here is version 2; lower versions (older files)
  // carry no colour switches.
  static constexpr std::uint32_t k_currentVersion = 2;

  std::uint32_t m_version = k_currentVersion;
  std::string m_name;
  std::string m_activeRenderer;
  std::int32_t m_palette = 0;
  // (full key, value), the key with the source project's experiment.
  std::vector<std::pair<std::string, std::string>> m_renders;
  std::vector<std::int32_t> m_colorSwitches;

  bool operator==(const ShaderSettingRecord& other) const = default;
};

class ShaderSettingLibrary {
 public:
  // Empty; the disk is not touched.
  ShaderSettingLibrary();
  ~ShaderSettingLibrary();
  ShaderSettingLibrary(const ShaderSettingLibrary&) = delete;
  ShaderSettingLibrary& operator=(const ShaderSettingLibrary&) = delete;

  // Appends a preset captured from the project's metadata, without a
  // duplicate check. False, with the reason logged, when the project's
  // metadata is not open or the record file cannot be saved.
  // @throw std::runtime_error of the serialisation primitives when a stored
  // value is shorter than its own count (nothing is appended).
  bool AddShaderSetting(const std::string& name, ProjectIO::Project& project);
  // Writes the first preset of that name into the project's metadata. A
  // preset with a render key that names no "renders" is refused with the
  // reason logged, and nothing is stored.
  void LoadShaderSetting(const std::string& name, ProjectIO::Project& project);
  std::vector<std::string> GetShaderSettingNames() const;
  bool HasShaderSetting(const std::string& name) const;
  void IncreasePosition(const std::string& name);
  void DecreasePosition(const std::string& name);
  void RemoveShaderSetting(const std::string& name);
  // Rebuilds the list from the record file; without one the list is empty
  // and nothing is written. A missing folder is created.
  // @throw std::runtime_error of the serialisation primitives for a damaged
  // record file (the list is then empty).
  void ReloadLibrary();

  const std::vector<ShaderSettingRecord>& GetRecords() const { return m_records; }

 private:
  bool SaveLibrary();
  std::vector<ShaderSettingRecord>::iterator Find(const std::string& name);
  void Move(const std::string& name, int step);

  std::vector<ShaderSettingRecord> m_records;
  std::unique_ptr<LibraryFile> m_file;
};

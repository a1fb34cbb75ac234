/*
 * Keeps the settings in two in-memory stores and moves the variables between memory, "config.xml"
 * and the host's copy. Getters read the store alone, while a setter changes the store, rewrites
 * the whole file from it and then tells the listener. The file operations serialise on one mutex
 * that is not recursive, so the methods ending in Locked do the work and their public counterparts
 * take the lock around them. LoadConfig has to run before a save, because a save writes what the
 * store holds and not what the file held.
 */
#include "configsettings/configmanager.h"

#include <mutex>

#include <pugixml.hpp>

#include "configsettings/durablereplace.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

VariableConfigurations ConfigManager::m_variables;
VariableConfigurations ConfigManager::m_constants;
std::function<void()> ConfigManager::m_variableChangedCallback;

namespace {

const char* const k_sourceName = "configsettings\\configmanager";
const char* const k_configFile = "config.xml";
// Lies in the same folder as "config.xml", since a rename replaces its target in one step only
// within one file system.
const char* const k_configTempFile = "config.tmp";
const char* const k_hostCopyFile = "temp_config.xml";
const char* const k_defaultsFile = "DefaultVarConfig.xml";
const char* const k_constantsFile = "ConstantsConfig.xml";

// Guards the files: every reader and writer of "config.xml" and its
// companions holds it for its whole run.
std::mutex g_configMutex;
// Guards the callback slot, so that a listener can be replaced while
// another thread announces a change.
std::mutex g_callbackMutex;

VF::Path LocalPath(const char* name) { return VF::FileSystem::GetAbsolutePath(name, VF::Location::LocalAppData); }

// Asks only for an error-free parse and a root element named config. The single variables are
// judged later, when the file is loaded.
bool IsConfigDocument(const std::string& bytes) {
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  return result && document.child("config");
}

}  // namespace

// Drops a listener set earlier, so a listener has to be registered after this call.
void ConfigManager::Init() {
  std::lock_guard<std::mutex> lock(g_callbackMutex);
  m_variableChangedCallback = nullptr;
}

void ConfigManager::SetVariableChangedCallback(const std::function<void()>& callback) {
  std::lock_guard<std::mutex> lock(g_callbackMutex);
  m_variableChangedCallback = callback;
}

// The callback is copied under the lock and run outside it, so a listener may replace itself
// without deadlock. A listener replaced during that gap can still be called once more.
void ConfigManager::NotifyChanged() {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    callback = m_variableChangedCallback;
  }
  if (callback) callback();
}

// The store is serialised to memory first, so its mutex is free again before the slow disk write.
// A failed write is logged by ReplaceFileDurably and not passed on: memory then stays ahead of the
// file until a later save succeeds.
void ConfigManager::WriteConfigLocked() {
  VF::FileHandle memory(new VF::MemoryFileAppenable(), k_configFile);
  m_variables.Save(memory);
  const std::string bytes(memory.GetPointerConst(), memory.GetSize());
  ConfigSettings::ReplaceFileDurably(LocalPath(k_configFile), LocalPath(k_configTempFile), bytes);
}

// Loading overwrites by name and removes nothing: a variable that the defaults do not list keeps
// its value and is written back with the rest.
void ConfigManager::ResetConfigLocked() {
  m_variables.Load(VF::FileSystem::OpenFile(k_defaultsFile, VF::IFile::FILE_READ, VF::Location::Resources));
  WriteConfigLocked();
}

void ConfigManager::LoadConfig() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  if (VF::FileSystem::IsFile(k_configFile, VF::Location::LocalAppData)) {
    const bool whole =
        m_variables.Load(VF::FileSystem::OpenFile(k_configFile, VF::IFile::FILE_READ, VF::Location::LocalAppData));
    // The next save writes only what was read before the damage: the user's
    // file is copied first, as a damaged library file is.
    if (!whole) {
      const VF::Path copy = ConfigSettings::CopyDamagedFileAside(LocalPath(k_configFile));
      if (copy.empty()) {
        Print(2, "The damaged configuration file \"%s\" could not be copied aside; the next save replaces it",
              LocalPath(k_configFile).c_str());
      } else {
        Print(1, "The damaged configuration file \"%s\" is copied to \"%s\" before anything is saved over it",
              LocalPath(k_configFile).c_str(), copy.c_str());
      }
    }
  } else {
    // ResetConfig would lock the mutex already held here and hang.
    ResetConfigLocked();
  }
  m_constants.Load(VF::FileSystem::OpenFile(k_constantsFile, VF::IFile::FILE_READ, VF::Location::Resources));
}

void ConfigManager::SaveConfig() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  WriteConfigLocked();
}

void ConfigManager::ResetConfig() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  ResetConfigLocked();
}

void ConfigManager::ResetVariable(const char* name) {
  std::lock_guard<std::mutex> lock(g_configMutex);
  LoadDefaultVariable(name);
  WriteConfigLocked();
}

void ConfigManager::LoadDefaultVariable(const char* name) {
  // Only the resources are read: "config.xml" is not touched, so the
  // configuration lock is not needed, and the store guards itself.
  m_variables.ResetVariable(VF::FileSystem::OpenFile(k_defaultsFile, VF::IFile::FILE_READ, VF::Location::Resources),
                            name);
}

VF::Path ConfigManager::CreateTempConfig() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  if (VF::FileSystem::IsFile(k_configFile, VF::Location::LocalAppData)) {
    VF::FileSystem::Copy(k_configFile, VF::Location::LocalAppData, k_hostCopyFile, VF::Location::LocalAppData);
  }
  // The path is returned even when there was no "config.xml" to copy, so it does not prove that
  // the file exists.
  return LocalPath(k_hostCopyFile);
}

void ConfigManager::CopyTempToConfig() {
  std::lock_guard<std::mutex> lock(g_configMutex);
  if (!VF::FileSystem::IsFile(k_hostCopyFile, VF::Location::LocalAppData)) return;
  const VF::FileHandle copy =
      VF::FileSystem::OpenFile(k_hostCopyFile, VF::IFile::FILE_READ, VF::Location::LocalAppData);
  if (!copy.Valid()) return;
  // Checked and written from the same bytes in memory, so a host that edits the file meanwhile
  // cannot slip in unchecked content.
  const std::string bytes = copy.ReadAll();
  // A copy that lost its content would take the user's settings with it
  // at the next start.
  if (!IsConfigDocument(bytes)) {
    Print(1, "\"%s\" is not a readable configuration; \"%s\" is kept", LocalPath(k_hostCopyFile).c_str(),
          k_configFile);
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
    return;
  }
  // The store still holds the old values. LoadConfig has to follow before any setter or save,
  // which would write those old values over the host's edits.
  ConfigSettings::ReplaceFileDurably(LocalPath(k_configFile), LocalPath(k_configTempFile), bytes);
}

// Each type has its own map. A name held only as a float and asked for as an int misses; the
// default is loaded under its own type, and if that is float too, the lookup misses again and
// returns 0.
bool ConfigManager::GetBoolVariable(const char* name) { return m_variables.GetBool(name); }
int ConfigManager::GetIntVariable(const char* name) { return m_variables.GetInt(name); }
float ConfigManager::GetFloatVariable(const char* name) { return m_variables.GetFloat(name); }
std::string ConfigManager::GetStringVariable(const char* name) { return m_variables.GetString(name); }
glm::vec2 ConfigManager::GetVec2Variable(const char* name) { return m_variables.GetVec2(name); }
glm::vec3 ConfigManager::GetVec3Variable(const char* name) { return m_variables.GetVec3(name); }

void ConfigManager::SetBoolVariable(const char* name, bool value) {
  m_variables.SetBool(name, value);
  // Every setter call costs a full rewrite and flush to disk. When two threads set at once, the
  // later save carries both values, since each stores before it saves.
  SaveConfig();
  NotifyChanged();
}

void ConfigManager::SetIntVariable(const char* name, int value) {
  m_variables.SetInt(name, value);
  SaveConfig();
  NotifyChanged();
}

void ConfigManager::SetFloatVariable(const char* name, float value) {
  m_variables.SetFloat(name, value);
  SaveConfig();
  NotifyChanged();
}

void ConfigManager::SetStringVariable(const char* name, const std::string& value) {
  m_variables.SetString(name, value);
  SaveConfig();
  NotifyChanged();
}

void ConfigManager::SetVec2Variable(const char* name, const glm::vec2& value) {
  m_variables.SetVec2(name, value);
  SaveConfig();
  NotifyChanged();
}

void ConfigManager::SetVec3Variable(const char* name, const glm::vec3& value) {
  m_variables.SetVec3(name, value);
  SaveConfig();
  // Runs even if the save failed or the value did not change. A listener that calls a setter is
  // notified again from inside itself, so it needs its own condition to stop.
  NotifyChanged();
}

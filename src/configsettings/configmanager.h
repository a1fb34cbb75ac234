#pragma once
// The engine's and the hosts' one way to the settings: the user's variables
// (kept in "config.xml") and the constants ("ConstantsConfig.xml"), with the
// defaults read from "DefaultVarConfig.xml" among the resources. Static
// members only; instances carry no state.
//
// Every write of "config.xml" (a save, a reset, the copy of the host's
// edited file) goes to "config.tmp" first, reaches the disk, and then
// replaces "config.xml" in one rename under the configuration lock: a crash
// at any moment leaves either the old or the new file whole, never a
// missing or cut one.
//
// Lock order: the configuration lock, then a store's mutex. The change
// callback runs with no lock held, on the caller's thread.
#include <functional>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "configsettings/variableconfigurations.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

class VOXMIRA_API ConfigManager {
 public:
  static VariableConfigurations m_variables;
  // Read from the resources, never written back; the accessors below read
  // the variables only.
  static VariableConfigurations m_constants;
  // One listener: the last one set wins. Called after a setter has saved.
  static std::function<void()> m_variableChangedCallback;

  // Empties the callback slot.
  static void Init();
  // Loads "config.xml" into the variables, or, when there is none, the
  // defaults (writing "config.xml"); then the constants. Loading adds to
  // what the stores hold.
  static void LoadConfig();
  static void SaveConfig();
  // Loads every default into the variables and writes "config.xml".
  static void ResetConfig();
  // Loads one variable's default (if the defaults have it) and writes
  // "config.xml" either way.
  static void ResetVariable(const char* name);
  // Loads one variable's default (if the defaults have it) and writes
  // nothing: the getters' recovery of a variable they miss. A read never
  // costs a write; the restored value reaches "config.xml" with the next
  // save.
  static void LoadDefaultVariable(const char* name);
  // Copies "config.xml" to "temp_config.xml" for a host to edit and returns
  // the copy's absolute path.
  static VF::Path CreateTempConfig();
  // Puts the host's "temp_config.xml" in place of "config.xml" without
  // reloading; a copy that is not a configuration document is refused with
  // a warning, keeping "config.xml".
  static void CopyTempToConfig();
  // Stores a copy; an empty function clears the slot.
  static void SetVariableChangedCallback(const std::function<void()>& callback);

  static bool GetBoolVariable(const char* name);
  static int GetIntVariable(const char* name);
  static float GetFloatVariable(const char* name);
  static std::string GetStringVariable(const char* name);
  static glm::vec2 GetVec2Variable(const char* name);
  static glm::vec3 GetVec3Variable(const char* name);

  // Store, save, then call the change callback if one is set.
  static void SetBoolVariable(const char* name, bool value);
  static void SetIntVariable(const char* name, int value);
  static void SetFloatVariable(const char* name, float value);
  static void SetStringVariable(const char* name, const std::string& value);
  static void SetVec2Variable(const char* name, const glm::vec2& value);
  static void SetVec3Variable(const char* name, const glm::vec3& value);

 private:
  // Both expect the configuration lock to be held.
  static void ResetConfigLocked();
  static void WriteConfigLocked();
  static void NotifyChanged();
};

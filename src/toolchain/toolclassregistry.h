#pragma once
// Component classes by name: the catalogue names each component's class,
// and the registry builds it. Filled once while the library loads, before
// any tool exists; never changed or emptied afterwards.
#include <map>
#include <memory>
#include <string>

#include "misc/vfexport.h"

class Tool;
class ToolComponent;
class ToolCreator;

class VOXMIRA_API ToolClassRegistry {
 public:
  // Logs "Registered toolchain class: <name>"; a later creator of one name
  // replaces the earlier.
  static void Register(const std::string& className, ToolCreator* creator);
  // A new component of the class on the tool, or null when no class has
  // exactly that name. Construction failures propagate.
  static ToolComponent* Create(Tool* tool, const std::string& className);
  static bool IsRegistered(const std::string& className);

 private:
  // Creators live as long as the process.
  static std::map<std::string, ToolCreator*>& Classes();
};

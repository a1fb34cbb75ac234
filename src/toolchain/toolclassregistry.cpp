/*
 * Keeps the creators by class name in one process-wide map that is built on first use, so
 * registrations running in other files' static initializers find it ready.
 */
#include "toolchain/toolclassregistry.h"

#include "misc/logging.h"
#include "toolchain/toolcreator.h"

std::map<std::string, ToolCreator*>& ToolClassRegistry::Classes() {
  static auto* classes = new std::map<std::string, ToolCreator*>();
  return *classes;
}

void ToolClassRegistry::Register(const std::string& className, ToolCreator* creator) {
  Print(0, "Registered toolchain class: %s", className.c_str());
  Classes()[className] = creator;
}

ToolComponent* ToolClassRegistry::Create(Tool* tool, const std::string& className) {
  const auto& classes = Classes();
  auto it = classes.find(className);
  // A null creator or a null tool ends the same way as an unknown name.
  if (it == classes.end() || it->second == nullptr || tool == nullptr) return nullptr;
  return it->second->create(tool);
}

bool ToolClassRegistry::IsRegistered(const std::string& className) { return Classes().count(className) != 0; }

#pragma once
// The process-wide home of global parameters: a value that lives once and is
// uploaded by every material that declares a parameter of that name global.
// Also makes materials, from a program or from a material element. Frame
// thread only (construction is thread-safe).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfparameter.h"

namespace pugi {
class xml_node;
}

namespace VF {

class VOXMIRA_API MaterialLibrary {
 public:
  static MaterialLibrary& GetInstance();

  MaterialLibrary(const MaterialLibrary&) = delete;
  MaterialLibrary& operator=(const MaterialLibrary&) = delete;

  // A new material for the program; nothing is registered.
  MaterialPtr CreateMaterial(const std::string& name, Shader* shader);
  // A new material from a material element ("name", a "shader" child with
  // "fs" and "vs", "parameter" children); nothing is registered.
  MaterialPtr ReadMaterial(const pugi::xml_node& element);

  // Makes `parameter` global: it joins the global of that name when there is
  // one (keeping its own location), else a new global is registered with
  // zeroed words after the existing ones. A parameter whose type differs
  // from the registered global's is not joined (it would read or write the
  // wrong number of words): it is reported and stays local.
  void AddGlobal(const std::string& name, Parameter& parameter);
  // Null when no global has that name.
  Parameter* FindGlobal(const std::string& name);
  std::vector<std::uint32_t>& GetGlobalValues() { return m_globalValues; }

 private:
  MaterialLibrary() = default;
  ~MaterialLibrary() = default;

  std::vector<Parameter> m_globals;
  std::map<std::string, int> m_globalIndex;
  std::vector<std::uint32_t> m_globalValues;
};

}  // namespace VF

#pragma once
// The process-wide registry and factory of the GUI toolkit. It knows the
// folder of the GUI XML files (a prefix put in front of every file name),
// the named colour variables of the colour theme ("_ColorVariables.xml" in
// that folder) and the actor classes registered by name, and builds element
// trees from GUI XML files.
//
// GUI XML: a top-level element of any name holding a "body" element, which
// describes the root element. An element node's attributes give its class
// and settings; its children are at most one "proxy" (quad and material),
// at most one "position" (layout values, one per attribute, in document
// order) and any number of "element" children.
//
// Problems are logged at error level (followed by the source-location line)
// and give null or leave state unchanged. Loading creates programs and
// textures, so it runs on the rendering thread; the actor registry is filled
// during static initialisation, before any other thread exists. No locks.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiactor.h"
#include "vfframework/vfgui/vfguielement.h"

namespace pugi {
class xml_node;
}

class GUILoaderProbe;

class VOXMIRA_API GUILoader {
  friend class GUILoaderProbe;

 public:
  // Created on first use; lives until the process ends.
  static GUILoader& GetInstance();

  GUILoader(const GUILoader&) = delete;
  GUILoader& operator=(const GUILoader&) = delete;

  // `path` is a prefix and must end with a separator ("Menus/"). Reloads
  // the colour variables from the new folder.
  void SetGUIDirectory(const std::string& path);
  const std::string& GetGUIDirectory() const { return m_guiDirectory; }

  // Empties the colours and reads the theme file; a missing file leaves
  // none, silently. The value texts used by "$" references are kept: a
  // variable that disappears from the file still resolves in GUI XML.
  // A variable whose value is not four numbers is dropped with a logged
  // error; the others are kept.
  void LoadColorVariables();
  // Components 0..1; (0, 0, 0, 0) with a logged error for a name that is
  // not known.
  glm::vec4 GetColorVariable(const std::string& name) const;

  // The tree of guiDirectory + fileName, owned by the caller; null with a
  // logged error when the file is missing, does not parse or has no "body".
  std::unique_ptr<VF::GUI::Element> LoadDOC(const std::string& fileName);
  // One element and its subtree from an element node; never null.
  std::unique_ptr<VF::GUI::Element> ParseElement(const pugi::xml_node& node);

  // Stores a new A as the prototype of `name`, replacing an earlier one.
  template <typename A>
  void RegisterActorClass(const std::string& name) {
    RegisterActorPrototype(name, std::make_unique<A>());
  }
  // The built-in actor classes; runs during static initialisation.
  void RegisterGUIActorClasses();
  // A fresh actor of the registered class; null for a name not registered.
  std::unique_ptr<VF::GUI::Actor> CreateActor(const std::string& name) const;

  // Splits at every delimiter: an empty text gives no parts, a trailing
  // delimiter adds no empty part, adjacent delimiters give an empty part.
  static std::vector<std::string> SplitString(const std::string& text, char delimiter);

 private:
  GUILoader() = default;
  ~GUILoader() = default;

  std::unique_ptr<VF::GUI::Element> ParseNode(const pugi::xml_node& node, int depth);
  void RegisterActorPrototype(const std::string& name, std::unique_ptr<VF::GUI::Actor> prototype);
  void ApplyProxySettings(const pugi::xml_node& proxyNode, const std::string& name, VF::RenderProxy& proxy) const;
  bool ParseColourText(const std::string& text, glm::vec4& colour) const;

  std::map<std::string, std::unique_ptr<VF::GUI::Actor>> m_actors;
  std::map<std::string, glm::vec4> m_colours;
  std::map<std::string, std::string> m_colourTexts;
  std::string m_guiDirectory;
  // Named in the messages about elements; ParseElement called directly has
  // no file.
  std::string m_loadingFile = "(no file)";
};

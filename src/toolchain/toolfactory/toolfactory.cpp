/*
 * Builds every tool of an XML catalogue as separate right-hand and left-hand objects and keeps
 * them in four sets, by hand and by local or remote use. A load goes over the catalogue twice, the
 * remote pass first and the local one second; both run the same building code, and problems are
 * reported only in the local pass so that each is told once. Remote tools get their scene while
 * loading, whereas local ones get it when they are acquired by name. The sorted name list comes
 * from the local right-hand set, so it is empty until a load has filled that set.
 */
#include "toolchain/toolfactory/toolfactory.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include <pugixml.hpp>

#include "misc/logging.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// The source line that the missing-catalogue trailer names; log readers
// match the trailer as it has always been written.
constexpr int k_missingCatalogueLine = 146;

// Rethrowing is the way to get at the type behind an exception_ptr. The message is copied into the
// returned string while the exception is still alive. A null or empty message gets a fixed text,
// and anything not derived from std::exception falls through to the last return.
std::string ReasonOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    if (e.what() != nullptr && e.what()[0] != '\0') return e.what();
    return "an error without a description";
  } catch (...) {
  }
  return "an unknown error";
}

// Drops the tool's entry that holds `component`.
void Release(Tool& tool, const ToolComponent* component) {
  // Null means that creation never handed back a component for this hand, so there is nothing to
  // drop. Otherwise the matching entry is emptied in place, not erased: the container keeps its
  // length, and code that walks it has to expect null entries.
  if (component == nullptr) return;
  for (Tool::ComponentPtr& entry : tool.components)
    if (entry.get() == component) entry.reset();
}

void ReportTooLarge(const std::string& fileName, std::size_t size) {
  Print(2, "The tool catalogue \"%s\" is %zu bytes, more than the %zu a catalogue may have; no tools are loaded.",
        fileName.c_str(), size, ToolFactory::k_maxCatalogueBytes);
}

bool IsToolElement(const pugi::xml_node& node) {
  return node.type() == pugi::node_element &&
         (std::strcmp(node.name(), "tool") == 0 || std::strcmp(node.name(), "premium_tool") == 0);
}

}  // namespace

std::shared_ptr<Tool> ToolFactory::Find(const ToolSet& set, const std::string& name) {
  auto it = set.find(name);
  return it == set.end() ? nullptr : it->second;
}

// Unlike Find, this calls InitScene on each successful lookup, not just the first. An unknown name
// gives null and touches nothing.
std::shared_ptr<Tool> ToolFactory::Acquire(const ToolSet& set, const std::string& name) {
  std::shared_ptr<Tool> tool = Find(set, name);
  if (tool) tool->InitScene();
  return tool;
}

// Returns true only when `text` holds the whole file. An empty file also counts as success, with
// empty text, and LoadPass then warns about it. Failures in the remote pass stay silent because
// the local pass opens the file again and reports them.
bool ToolFactory::ReadCatalogue(std::string& text, bool remote) const {
  const VF::FileHandle file = VF::FileSystem::OpenFile(k_catalogueFile, VF::IFile::FILE_READ, VF::Location::Resources);
  if (!file.Valid()) {
    if (!remote) {
      Print(2, "Missing file: %s", k_catalogueFile);
      PrintFunc("File:%s\nline:%d\n", __FILE__, k_missingCatalogueLine);
    }
    return false;
  }
  const std::size_t size = file.GetSize();
  if (size > k_maxCatalogueBytes) {
    if (!remote) ReportTooLarge(k_catalogueFile, size);
    return false;
  }
  // The size was checked first, so an oversized file never causes an allocation of its length. A
  // read that delivers fewer bytes than GetSize promised is treated as a failure, not parsed as a
  // shorter catalogue.
  text.assign(size, '\0');
  std::size_t got = 0;
  if (size > 0 && (!file.Read(text.data(), size, &got) || got != size)) {
    if (!remote)
      Print(2, "The tool catalogue \"%s\" could not be read (%zu of %zu bytes); no tools are loaded.", k_catalogueFile,
            got, size);
    return false;
  }
  return true;
}

void ToolFactory::LoadTools(std::weak_ptr<Toolchain> toolchain) {
  Print(0, "Reading tools list: %s", k_catalogueFile);
  // Remote instances first, each pass from the start of the file.
  for (const bool remote : {true, false}) {
    std::string text;
    if (!ReadCatalogue(text, remote)) {
      // A failed remote read must not end the load: the local pass still has to run, if only to
      // report the reason.
      if (remote) continue;
      return;
    }
    LoadPass(toolchain, text, k_catalogueFile, remote);
  }
}

void ToolFactory::LoadToolsFromText(std::weak_ptr<Toolchain> toolchain, const std::string& text,
                                    const std::string& fileName) {
  if (text.size() > k_maxCatalogueBytes) {
    ReportTooLarge(fileName, text.size());
    return;
  }
  LoadPass(toolchain, text, fileName, true);
  LoadPass(toolchain, text, fileName, false);
}

void ToolFactory::LoadPass(const std::weak_ptr<Toolchain>& toolchain, const std::string& text,
                           const std::string& fileName, bool remote) {
  // Problems are told in the local pass; the remote one reads the same bytes.
  const bool report = !remote;
  pugi::xml_document document;
  // load_buffer parses a private copy, so `text` stays intact for a second pass. Empty text also
  // yields a parse error, which is why the checks below test for it separately and give one
  // warning instead of two.
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (report && text.empty()) Print(1, "The tool catalogue \"%s\" is empty; no tools are loaded.", fileName.c_str());
  const pugi::xml_node tools = document.child("tools");
  if (report && !text.empty() && !parsed) {
    // What the parser built up to the damage is still used.
    std::size_t before = 0;
    for (const pugi::xml_node& element : tools.children()) before += IsToolElement(element) ? 1 : 0;
    if (before == 0)
      Print(1, "The tool catalogue \"%s\" is damaged: %s at byte %td; no tools are loaded.", fileName.c_str(),
            parsed.description(), parsed.offset);
    else
      Print(1, "The tool catalogue \"%s\" is damaged: %s at byte %td; only the %zu tools before it are loaded.",
            fileName.c_str(), parsed.description(), parsed.offset, before);
  }
  if (report && !tools && !text.empty() && parsed)
    Print(1, "The tool catalogue \"%s\" has no \"tools\" element; no tools are loaded.", fileName.c_str());

  ToolSet& rightSet = remote ? m_remoteRight : m_right;
  ToolSet& leftSet = remote ? m_remoteLeft : m_left;
  // Without a "tools" element this is a null node with no children, so the loop simply does not
  // run. Missing attributes read as empty strings and a missing order as 0.
  for (const pugi::xml_node& element : tools.children()) {
    if (!IsToolElement(element)) continue;
    const std::string name = element.attribute("name").value();
    const std::string icon = element.attribute("icon").value();
    const std::string displayName = element.attribute("displayName").value();
    const std::string voiceCommand = element.attribute("voiceCmd").value();
    const std::string description = element.child("description").attribute("text").value();
    const std::int32_t order = element.attribute("order").as_int();

    auto right = std::make_shared<Tool>(m_core, name);
    auto left = std::make_shared<Tool>(m_core, name);
    for (Tool* tool : {right.get(), left.get()}) {
      tool->SetOrder(order);
      tool->SetVoiceCommand(voiceCommand);
      tool->toolchain = toolchain;
    }

    for (const pugi::xml_node& component : element.children("component")) {
      const std::string className = component.attribute("class").value();
      // Only the exact text "queue" selects queueing; a missing or differently spelled value means
      // k_always.
      const std::int32_t inputMode =
          std::strcmp(component.attribute("inputmode").value(), "queue") == 0 ? ToolComponent::k_queue
                                                                               : ToolComponent::k_always;
      const std::int32_t priority = component.attribute("priority").as_int();
      ToolComponent* onRight = nullptr;
      ToolComponent* onLeft = nullptr;
      try {
        onRight = ToolClassRegistry::Create(right.get(), className);
        if (onRight == nullptr) {
          if (report)
            Print(1, "The tool \"%s\" of \"%s\" names the unknown component class \"%s\"; the tool is built without it.",
                  name.c_str(), fileName.c_str(), className.c_str());
          // The left hand is not tried either, so both hands lack the component.
          continue;
        }
        onLeft = ToolClassRegistry::Create(left.get(), className);
        // Both components exist before either is configured. If configuring the left one throws,
        // the right one is released too, which keeps the two hands alike.
        onRight->Configure(component);
        onLeft->Configure(component);
      } catch (...) {
        // One broken component costs its tool that component, not the
        // application its start.
        const std::exception_ptr failure = std::current_exception();
        Release(*right, onRight);
        Release(*left, onLeft);
        if (report)
          Print(2, "The component \"%s\" of the tool \"%s\" could not be built (%s); the tool is built without it.",
                className.c_str(), name.c_str(), ReasonOf(failure).c_str());
        continue;
      }
      // Set after Configure, so the catalogue's values replace whatever Configure may have put in
      // these fields.
      onRight->inputMode = inputMode;
      onRight->priority = priority;
      onLeft->inputMode = inputMode;
      onLeft->priority = priority;
    }
    right->RebuildPriorityList();
    left->RebuildPriorityList();

    if (remote) {
      // The scene is told its hand when it is initialised.
      right->rightHand = true;
      left->rightHand = false;
      right->InitScene();
      left->InitScene();
      right->SetIconDisplayNameDescription(icon, displayName, description);
      left->SetIconDisplayNameDescription(icon, displayName, description);
    } else {
      right->SetIconDisplayNameDescription(icon, displayName, description);
      left->SetIconDisplayNameDescription(icon, displayName, description);
      right->rightHand = true;
      left->rightHand = false;
    }
    // A repeated name replaces the earlier tool in both sets: of two elements named "Pen", the
    // later one stays.
    rightSet[name] = std::move(right);
    leftSet[name] = std::move(left);
  }
}

// Reading one hand is enough, since LoadPass stores each name for both. Orders Brush 2, Eraser 1,
// Pen 2 give Eraser, Brush, Pen.
std::vector<std::pair<std::string, std::int32_t>> ToolFactory::GetSortedToolNames() const {
  std::vector<std::pair<std::string, std::int32_t>> names;
  for (const auto& [name, tool] : m_right)
    if (name != "ToolSelector") names.emplace_back(name, tool->order);
  // The set is in name order, so equal orders stay in name order.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return names;
}

#include "toolchain/toolmenuhandler.h"

#include <algorithm>
#include <cctype>

#include "toolchain/tool.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

ToolMenuHandler::~ToolMenuHandler() = default;

void ToolMenuHandler::OnEvent(VF::BasicEvents::GUIPress&) {}
bool ToolMenuHandler::HandlesPress(const VF::BasicEvents::GUIPress&) { return false; }

std::unique_ptr<VF::GUI::Element> ToolMenuHandler::RebuildMenu() {
  PressReceiver* press = this;
  VF::EventManager* manager = press->GetEventManager();
  std::uint64_t mask = 0;
  const bool subscribed =
      manager != nullptr && manager->GetChannel<VF::BasicEvents::GUIPress>().FindMask(press, &mask);
  std::unique_ptr<VF::GUI::Element> panel = BuildMenu();
  VF::EventManager* now = press->GetEventManager();
  std::uint64_t nowMask = 0;
  const bool stillSubscribed =
      now != nullptr && now->GetChannel<VF::BasicEvents::GUIPress>().FindMask(press, &nowMask);
  if (subscribed) {
    if (!stillSubscribed || now != manager || nowMask != mask) manager->Subscribe<VF::BasicEvents::GUIPress>(press, mask);
  } else if (now != nullptr) {
    now->Unsubscribe<VF::BasicEvents::GUIPress>(press);
  }
  return panel;
}

std::unique_ptr<VF::GUI::Element> ToolMenuHandler::BuildMenuCopy() {
  if (tool == nullptr || tool->GetName().empty()) return nullptr;
  // The panels are named after their tools, though not always in the
  // catalogue's case ("CutplaneTool" has "CutPlaneToolMenu.xml").
  GUILoader& loader = GUILoader::GetInstance();
  const std::string wanted = Lowered(tool->GetName() + "Menu.xml");
  std::vector<std::string> names;
  if (!VF::FileSystem::GetFileList(loader.GetGUIDirectory() + "*Menu.xml", names)) return nullptr;
  for (const std::string& name : names) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (Lowered(file) == wanted) return loader.LoadDOC(file);
  }
  return nullptr;
}

void ToolMenuHandler::ResetToolSettings() {}
bool ToolMenuHandler::RaisesMenuPriority() { return false; }
bool ToolMenuHandler::AddsMenuPriorityBit() { return false; }
void ToolMenuHandler::OnProjectChanged() {}

const std::vector<glm::vec4>& ToolMenuHandler::Palette() {
  static const std::vector<glm::vec4> palette = [] {
    const int rgb[7][3] = {{200, 10, 10}, {215, 120, 60}, {200, 200, 10}, {40, 160, 40},
                           {0, 150, 200}, {30, 30, 150},  {140, 80, 215}};
    std::vector<glm::vec4> colours;
    for (const auto& c : rgb)
      colours.emplace_back(static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                           static_cast<float>(c[2]) / 255.0f, 1.0f);
    return colours;
  }();
  return palette;
}

const std::vector<std::string>& ToolMenuHandler::PaletteNames() {
  static const std::vector<std::string> names = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"};
  return names;
}

std::vector<glm::vec4> ToolMenuHandler::GetColorValues() { return Palette(); }
std::vector<std::string> ToolMenuHandler::GetColorNames() { return PaletteNames(); }

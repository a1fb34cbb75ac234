// The volume menu's render modes and palettes: the row of option check
// boxes made from the current render, the palette list, and the actions
// that switch renders, options and palettes.
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/densevoxelactionmenustate.h"

#include <algorithm>
#include "menustates/menuelements.h"
#include "menustates/transferfunctionmenustate.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using Render = RenderSchemes::Render;

// The render that the "Surface" box stands for, and the default one.
constexpr int k_defaultRender = 0;
// These ids are handed to ActivateRender and compared with GetCurrentRenderID, so they have to
// match the ids by which RenderSchemes knows its renders.
constexpr int k_surfaceRender = 1;
// Percent of the row, in units of one box's slot.
constexpr float k_boxCentre = 50.0f;
// Turns the walk's offset, which is a fraction of the row, into percent.
constexpr float k_slotPercent = 100.0f;
// The middle of a divider's room: the box ends at 100 and the divider owns the next 40, which puts
// it at 120.
constexpr float k_dividerAfterBox = 120.00001f;
// Slots taken by one divider. The slot's size and the steps of the walk both use it, so they have
// to keep agreeing or the boxes would run past the row's end.
constexpr float k_dividerRoom = 0.4f;
// Two fixed boxes and the divider after them: 2 + 0.4 slots.
constexpr float k_gradientRoom = 2.4f;
// Centre of the third place: two slots passed, then half of the next one.
constexpr float k_surfaceCentre = 250.0f;
constexpr float k_averageCentre = 350.0f;
// The fourth place ends at 400, and the divider stands 20 further on, as after any other box.
constexpr float k_averageDivider = 419.99997f;
constexpr float k_dividerTop = -1.0f;
// The palette list's pitch, points.
constexpr float k_paletteLeft = 20.0f;
// Also the scroll window's snap step and the unit of its scroll length, so a snapped list starts
// at an item.
constexpr float k_palettePitch = 85.0f;
const glm::ivec4 k_disabledLabelColour(30, 30, 30, 255);

VF::Shader* NormalBoxShader() {
  return ShaderManager::GetInstance().GetShader("HighLightCheckBox.fs", "HighLightCheckBox.vs", "");
}
// Serves the disabled render-mode boxes and the items of the palette list; only the fragment
// shader differs from the normal box.
VF::Shader* FadedBoxShader() {
  return ShaderManager::GetInstance().GetShader("HighLightFadeCheckBox.fs", "HighLightCheckBox.vs", "");
}

// The first value of that side, or a new one when the element has none.
void PlaceEdge(Element& element, LayoutSide side, LayoutUnit unit, float value) {
  for (const VF::GUI::LayoutValue& entry : element.m_layout) {
    if (entry.side != side) continue;
    // The function returns right after this call, so the loop never goes on over a layout that the
    // call may have changed.
    element.SetLayoutValue(side, unit, value);
    return;
  }
  element.AddLayoutValue(side, unit, value);
}

// Each box draws with `material` and its own picture as its one texture.
void GiveOwnMaterial(Element& element, const VF::MaterialPtr& material, VF::TexturePtr texture) {
  if (material == nullptr) return;
  VF::RenderProxy& proxy = element.GetProxy();
  // A separate instance for each element: the palette items share one material, and adding the
  // texture to that would mix their pictures.
  const VF::MaterialInstancePtr instance = material->CreateInstance(material->GetName());
  if (instance == nullptr) return;
  instance->AddTexture(std::move(texture));
  proxy.SetMaterial(instance);
  element.BindProxyUniforms(proxy);
}

// The icon of a render-mode box. One that the textures lack gets what the
// texture manager makes of a missing file, an empty texture, with a warning
// here instead of the manager's assertion dialog: a scheme file naming a
// texture the archive lacks would otherwise stop the menu at every rebuild.
VF::TexturePtr BoxIcon(const std::string& icon, const std::string& option) {
  TextureManager& textures = TextureManager::GetInstance();
  if (!icon.empty() && VF::FileSystem::IsFile(VF::Path(textures.GetTextureDirectory()) / icon))
    return textures.GetTexture(icon, false);
  Print(1, "The icon \"%s\" of the render option \"%s\" is not among the textures; its box shows no picture.",
        icon.c_str(), option.c_str());
  return VF::Texture::Create();
}

void SetLabelColour(Element* label, const glm::ivec4& colour) {
  if (VF::GUI::Label* text = MenuElements::AsLabel(label)) text->m_colour = colour;
}

}  // namespace

void DenseVoxelActionMenuState::FillRenderModeActions() {
  using Action = VF::BasicEvents::GUIAction;
  // Every box of the row, the two fixed ones included, sends this one action; its argument tells
  // the handler which box it was.
  m_actions["checkbox_action"] = [this](const Action& event) { OnRenderModeCheckBox(event); };
  m_actions["palette"] = [this](const Action& event) { OnPaletteChosen(event); };
  m_actions["volaction_transferFunction"] = [this](const Action&) { OnTransferFunctionChosen(); };
}

// Empties the row first and fills it afterwards, so without a project, a render or a box template
// the panel stays empty instead of showing boxes of an earlier render. The check marks are not set
// here from the render's options; RefreshRenderModeChecks does that by looking the boxes up by
// name.
void DenseVoxelActionMenuState::BuildRenderModeCheckBoxes() {
  Element* panel = Find("CheckBoxPanel");
  if (panel == nullptr) return;
  panel->Unsubscribe();
  panel->DeleteChildren();
  VF::Shader* normal = NormalBoxShader();
  VF::Shader* faded = FadedBoxShader();

  VoxelProject* project = LiveProject();
  RenderSchemes* schemes = project != nullptr ? project->GetRenderSchemes() : nullptr;
  Render* render = schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
  if (render == nullptr || m_checkBoxTemplate == nullptr) return;

  std::vector<Render::Option> options = render->GetOptions();
  const std::size_t count = options.size();
  // The list is walked from its end, so this exchanges the second and third boxes from the left:
  // options A, B, C, D appear as D, B, C, A. The vector is a copy, and the render keeps its own
  // order.
  if (count >= 3) std::swap(options[count - 3], options[count - 2]);
  // "Surface" and "Average" hold the third and fourth places with a
  // divider after them: the walk makes that room of 2.4 slots once, before
  // its third box or after its last (the room "GRAD" makes when it stands
  // there, and no other room of its own, which would put it on top of the
  // fixed boxes or past the row's end); every divider's room counts in the
  // slot, so the row stays inside its panel.
  int dividers = 1;
  for (const Render::Option& option : options)
    if (option.name != "DIFF" && option.addDivider == "True") ++dividers;
  // Slot width as a fraction of the row: one for each option, two for the fixed boxes and 0.4 for
  // each divider. Four options, one of them with a divider, give two dividers and 1 / (6 + 0.8),
  // about 0.147 of the row.
  const float slot = 1.0f / (static_cast<float>(count + 2) + k_dividerRoom * static_cast<float>(dividers));
  const float fixedPlaces = 2.0f * slot;
  bool fixedPlacesLeft = false;
  float fixedAt = 0.0f;
  float s = 0.0f;
  const bool surface = schemes->GetCurrentRenderID() == k_surfaceRender;
  VF::MaterialLibrary& materials = VF::MaterialLibrary::GetInstance();

  // Clones the template, so the template itself is never changed and can serve the next rebuild.
  // The option's name becomes the element's name, which is the key for later lookups, while the
  // argument is what the action handler compares.
  const auto makeBox = [&](VF::Shader* shader, float centre, const std::string& icon, const std::string& text,
                           const std::string& name, const std::string& argument, bool disabled) {
    std::unique_ptr<Element> box = m_checkBoxTemplate->Clone();
    // The template's last layout entry is taken to be the horizontal centre. Another entry added
    // after it in the template would receive this value instead.
    if (!box->m_layout.empty()) box->m_layout.back().value = centre;
    GiveOwnMaterial(*box, materials.CreateMaterial("AutoGenerated Material", shader), BoxIcon(icon, name));
    Element* label = box->FindChild("CheckBoxLabel");
    if (disabled) SetLabelColour(label, k_disabledLabelColour);
    MenuElements::SetLabelText(label, text);
    box->SetName(name);
    if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(box.get())) {
      pointer->m_action = "checkbox_action";
      pointer->m_argument = argument;
    }
    if (auto* check = dynamic_cast<VF::GUI::CheckBox*>(box.get())) {
      check->SetEnabled(!disabled);
      // An option that is hidden by another one must not look switched on, so its box is also made
      // inactive.
      if (disabled) check->SetActive(false);
    }
    panel->AddChild(std::move(box));
  };
  // Clones carry the template's own edges; PlaceEdge overwrites an existing top or left value, so
  // the divider does not end up with two for one side.
  const auto addDivider = [&](float left) {
    if (m_dividerTemplate == nullptr) return;
    std::unique_ptr<Element> divider = m_dividerTemplate->Clone();
    PlaceEdge(*divider, LayoutSide::Top, LayoutUnit::Pt, k_dividerTop);
    PlaceEdge(*divider, LayoutSide::Left, LayoutUnit::Rel, left);
    panel->AddChild(std::move(divider));
  };

  for (auto option = options.rbegin(); option != options.rend(); ++option) {
    if (option->name == "DIFF") continue;
    // The small tolerance catches a sum of slots that rounding left just under two. Without
    // dividers the third box arrives at 2 slots, the offset jumps to 4.4 slots, and the box is
    // centred at 4.9 slots, behind "Surface", "Average" and their divider.
    if (!fixedPlacesLeft && s >= fixedPlaces - 1e-6f) {
      fixedPlacesLeft = true;
      fixedAt = s;
      s += k_gradientRoom * slot;
    }
    // An option is disabled while the option named in its hideif is on, and "GRAD" also while the
    // surface render is current.
    const bool disabled = (!option->hideif.empty() && render->IsOptionEnabled(option->hideif)) ||
                          (option->name == "GRAD" && surface);
    // The offset is the box's left end, so half a slot is added to reach its centre.
    makeBox(disabled ? faded : normal, k_boxCentre * slot + k_slotPercent * s, option->icon, option->text,
            option->name, option->name, disabled);
    if (option->addDivider == "True") {
      addDivider(k_dividerAfterBox * slot + k_slotPercent * s);
      s += k_dividerRoom * slot;
    }
    s += slot;
  }
  // Where the two fixed boxes stand, in units of the walk's offset: their
  // stated places are 250 and 350 slots with 2 slots walked.
  const float fixedShift = k_slotPercent * ((fixedPlacesLeft ? fixedAt : s) - fixedPlaces);
  // With a divider among the first two boxes the walk reaches the third at 2.4 slots, so the shift
  // is 40 slot percents and "Surface" moves from 250 to 290. With a single option the shift is
  // -100 and it takes the second place at 150. The name is what RefreshRenderModeChecks looks up;
  // the upper-case argument is what OnRenderModeCheckBox compares.
  makeBox(normal, k_surfaceCentre * slot + fixedShift, "surface_icon.pvr", "Surface", "Surface", "SURFACE", false);
  makeBox(normal, k_averageCentre * slot + fixedShift, "average_icon.pvr", "Average", "Average", "AVERAGE", false);
  addDivider(k_averageDivider * slot + fixedShift);

  // Subscribed only after the last box was added, and only while this menu is in front: a menu
  // beneath another one must not take input because its row was rebuilt.
  if (GetEventManager() != nullptr && m_machine != nullptr && m_machine->GetFrontState() == this)
    panel->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
}

// Sets the marks from the render's state and not from the last press, so changes that came from
// elsewhere show too.
void DenseVoxelActionMenuState::RefreshRenderModeChecks() {
  VoxelProject* project = LiveProject();
  Element* panel = Find("CheckBoxPanel");
  RenderSchemes* schemes = project != nullptr ? project->GetRenderSchemes() : nullptr;
  Render* render = schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
  if (panel == nullptr || render == nullptr) return;
  bool averaging = true;
  for (const Render::Option& option : render->GetOptions()) {
    Element* box = panel->FindChild(option.name);
    // Options without a box, such as "DIFF", are passed over. The lookup can also yield the panel
    // itself, which is no check box.
    if (box == nullptr || box == panel) continue;
    const bool on = render->IsOptionEnabled(option.name);
    MenuElements::SetChecked(box, on);
    // Averaging is not an option of its own: it is what remains when neither of these two is on.
    if (on && (option.name == "MAXPROJECTION" || option.name == "EMISSION")) averaging = false;
  }
  const bool surface = render->GetName() == "Surface";
  MenuElements::SetChecked(panel->FindChild("Surface"), surface);
  // "Surface" and "Average" are never both ticked, even if the surface render has both projection
  // options off.
  MenuElements::SetChecked(panel->FindChild("Average"), averaging && !surface);
}

// The sliders give up a tenth of their width on the right while the palette column is shown and
// take it back when it is hidden. The list is built only when it is visible.
void DenseVoxelActionMenuState::ShowPaletteColumn() {
  RenderSchemes* schemes = m_project != nullptr ? m_project->GetRenderSchemes() : nullptr;
  RenderSchemes::Render* render = schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
  const bool colorMap = render != nullptr && render->IsOptionEnabled("COLORMAP");
  for (const char* name : {"SliderBox", "SliderTitlePanel"})
    if (Element* element = Find(name))
      element->SetLayoutValue(VF::GUI::LayoutSide::Right, VF::GUI::LayoutUnit::Rel, colorMap ? 10.0f : 0.0f);
  MenuElements::SetVisibleAndActive(Find("LUTPanel"), colorMap);
  if (colorMap) BuildPaletteList(*schemes);
}

void DenseVoxelActionMenuState::BuildPaletteList(RenderSchemes& schemes) {
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("LUTList"));
  if (list != nullptr) {
    // The children are unsubscribed before they are deleted, so none of them is still subscribed
    // when it goes.
    list->ForEachChild([](Element* child) { child->Unsubscribe(); });
    list->DeleteChildren();
    const VF::MaterialPtr material = VF::MaterialLibrary::GetInstance().CreateMaterial("PaletteMaterial", FadedBoxShader());
    const std::string current = schemes.GetCurrentPaletteID();
    const bool front = GetEventManager() != nullptr && m_machine != nullptr && m_machine->GetFrontState() == this;
    int index = 0;
    for (const auto& [name, texture] : GetPalettes()) {
      if (m_paletteItemTemplate == nullptr) break;
      std::unique_ptr<Element> item = m_paletteItemTemplate->Clone();
      PlaceEdge(*item, LayoutSide::Left, LayoutUnit::Pt, k_paletteLeft);
      // Items are stacked by index: the third one, index 2, lies at 170 points, and three items
      // make a scroll length of 255.
      PlaceEdge(*item, LayoutSide::Top, LayoutUnit::Pt, k_palettePitch * static_cast<float>(index));
      GiveOwnMaterial(*item, material, texture);
      MenuElements::SetColourVariable(item.get(), "Button");
      // The palette's name travels as the argument; OnPaletteChosen uses it both to find the
      // palette and to find the item to tick.
      if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(item.get())) pointer->m_argument = name;
      MenuElements::SetChecked(item.get(), name == current);
      // The plain pointer is taken before the move, because the list owns the item afterwards and
      // `item` is empty.
      Element* added = item.get();
      list->AddChild(std::move(item));
      if (front) added->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
      ++index;
    }
    list->SetSnapStep(k_palettePitch);
    list->SetScrollLength(k_palettePitch * static_cast<float>(index));
  }
  // Set even when the list element is missing, since this box stands outside the list.
  MenuElements::SetChecked(Find("TFCheckBox"),
                           schemes.GetCurrentPaletteID() == RenderSchemes::k_transferFunctionPaletteID);
}

// Changes the render or one option of it, carries over what must survive the change, then sends
// the result to the session and asks for a rebuild. Presses are ignored while a narration plays.
void DenseVoxelActionMenuState::OnRenderModeCheckBox(const VF::BasicEvents::GUIAction& event) {
  if (IsNarrationPlaying()) return;
  VoxelProject* project = LiveProject();
  RenderSchemes* schemes = project != nullptr ? project->GetRenderSchemes() : nullptr;
  Render* render = schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
  if (render == nullptr) return;
  MarkUnsaved();
  // Read before any switch: afterwards the current render may be another one with its own state of
  // these two options.
  const bool roi = render->IsOptionEnabled("ROI");
  const bool cutPlane = render->IsOptionEnabled("CUT_PLANE");

  const std::string& name = event.argument;
  const bool on = event.checked;
  if (name == "SURFACE") {
    // Unticking "Surface" leads back to the default render.
    schemes->ActivateRender(on ? k_surfaceRender : k_defaultRender, false);
  } else if (name == "AVERAGE") {
    // The ticked state is not looked at: pressing "Average" leads to averaging even when it was
    // already on, because a mode has to remain chosen.
    schemes->ActivateRender(k_defaultRender, false);
    if (Render* average = schemes->GetCurrentRender()) {
      average->EnableOption("EMISSION", false, true);
      average->EnableOption("MAXPROJECTION", false, true);
    }
  } else if (name == "COLORMAP" || name == "ZMAP") {
    // These two apply to whichever render is current, the surface one included, so no switch takes
    // place.
    render->EnableOption(name, on, true);
  } else {
    // Every other option belongs to the default render. Pressing "MAXPROJECTION" on the surface
    // first leaves the surface and then sets the option there.
    schemes->ActivateRender(k_defaultRender, false);
    if (Render* current = schemes->GetCurrentRender()) current->EnableOption(name, on, true);
  }

  // A region of interest or a cut plane survives the change of mode.
  Render* current = schemes->GetCurrentRender();
  // The current render is fetched again because `render` may be the one that was just left.
  if (current == nullptr) return;
  current->EnableOption("ROI", roi, false);
  current->EnableOption("CUT_PLANE", cutPlane, false);

  const Core* core = GetCore();
  if (MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr) {
    // The session keeps the main and the attached project apart, so the same two facts go out
    // through different calls.
    if (IsAttachedProject()) {
      client->UpdateAttachedShaderVariant(current->GetActiveVariant());
      client->UpdateAttachedShaderRenderID(schemes->GetCurrentRenderID());
    } else {
      client->UpdateShaderVariant(current->GetActiveVariant());
      client->UpdateShaderRenderID(schemes->GetCurrentRenderID());
    }
  }
  // Which boxes are disabled depends on the render and its options. Only a flag is set here; the
  // row is not rebuilt inside the handler of one of its own boxes.
  m_rebuildRequested = true;
  UpdateWorldStateKeyFrame(*this);
}

void DenseVoxelActionMenuState::OnPaletteChosen(const VF::BasicEvents::GUIAction& event) {
  const std::string& name = event.argument;
  // Checked before anything changes, so an unknown name leaves the ticks, the project and the
  // session as they were.
  if (GetPalettes().count(name) == 0) {
    Print(1, "The palette \"%s\" is not one of this machine's colour maps; the palette stays as it was.",
          name.c_str());
    return;
  }
  // The list acts as a group with one choice: the named item is ticked and the others cleared.
  // Pressing the current palette unticks its box, which this ticks again; the handler then stops
  // below because nothing has changed.
  if (Element* list = Find("LUTList")) {
    list->ForEachChild([&name](Element* child) {
      const auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(child);
      MenuElements::SetChecked(child, pointer != nullptr && pointer->m_argument == name);
    });
  }
  if (!event.checked) return;
  MenuElements::SetChecked(Find("TFCheckBox"), false);
  VoxelProject* project = LiveProject();
  if (RenderSchemes* schemes = project != nullptr ? project->GetRenderSchemes() : nullptr)
    schemes->SetCurrentPalette(name);
  SendPaletteToSession(name);
  UpdateWorldStateKeyFrame(*this);
}

void DenseVoxelActionMenuState::OnTransferFunctionChosen() {
  VoxelProject* project = LiveProject();
  if (RenderSchemes* schemes = project != nullptr ? project->GetRenderSchemes() : nullptr)
    schemes->SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
  // The transfer function and the listed palettes exclude each other, so ticking this box clears
  // the whole list.
  MenuElements::SetChecked(Find("TFCheckBox"), true);
  if (Element* list = Find("LUTList")) list->ForEachChild([](Element* child) { MenuElements::SetChecked(child, false); });
  SendPaletteToSession(RenderSchemes::k_transferFunctionPaletteID);
  // Pushed last: the transfer function menu then stands in front of this one.
  if (m_machine != nullptr) m_machine->PushState<TransferFunctionMenuState>();
}

// Sends the palette's name together with the raster. Both callers set the palette on the project
// first, because the raster is read from the render schemes here.
void DenseVoxelActionMenuState::SendPaletteToSession(const std::string& name) {
  const Core* core = GetCore();
  MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr;
  if (client == nullptr) return;
  VoxelProject* current = GetCurrentProject();
  RenderSchemes* schemes = current != nullptr ? current->GetRenderSchemes() : nullptr;
  // Without render schemes a default raster is sent, so the two messages still go out as a pair.
  const Raster raster = schemes != nullptr ? schemes->GetRaster() : Raster();
  if (IsAttachedProject()) {
    client->UpdateNewAttachedColorPalette(name);
    client->UpdateAttachedRasterPalette(raster);
  } else {
    client->UpdateNewColorPalette(name);
    client->UpdateRasterPalette(raster);
  }
}

// The volume action menu's life: templates, screen, action table, ticks,
// covering and uncovering, the full rebuild, and the project thumbnails.
#include "menustates/densevoxelactionmenustate.h"

#include <cmath>
#include <utility>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/helpmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menuthumbnails.h"
#include "menustates/meshreviewmenustate.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
using MenuElements::SetColourVariable;
using MenuElements::SetVisibleAndActive;

// Every GUI action but those only the wrist menu's mirror sends; covered,
// the menu hears only those (mask 32).
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
// 32 is bit 5, which is set in k_allActions too; that mask leaves out only the top bit, 63.
constexpr std::uint64_t k_wristActions = 32;
// Where the warning of an unknown action says it comes from.
const char* const k_sourceName = "menustates/densevoxelactionmenustate";
// A fixed number, not __LINE__, so the logged line stays 1750 however the code around it moves.
constexpr int k_sourceLine = 1750;

// Raises each colour component to 1/2.2, an approximation of the sRGB curve, and leaves alpha
// alone: a linear 0.5 becomes about 0.73. Components must not be negative, since pow gives NaN for
// them with this exponent.
glm::vec4 ToSrgb(const glm::vec4& linear) {
  constexpr float k_inverseGamma = 0.45454544f;
  return glm::vec4(std::pow(linear.x, k_inverseGamma), std::pow(linear.y, k_inverseGamma),
                   std::pow(linear.z, k_inverseGamma), linear.w);
}

// An element that is missing or is not a slider is passed over, so callers can hand in a lookup's
// result untested.
void SetSliderRange(Element* element, float minimum, float maximum) {
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(element)) slider->SetRange(minimum, maximum);
}

}  // namespace

// Loads the parts that the menu is built from; the screen itself waits for Init.
DenseVoxelActionMenuState::DenseVoxelActionMenuState(MenuStateMachine* machine) : IState(machine) {
  GUILoader& loader = GUILoader::GetInstance();
  m_dividerTemplate = loader.LoadDOC("DividerTemplate.xml");
  // The loaded document dies at the end of this if, so the Palette element is cut out of it first
  // and outlives it.
  if (std::unique_ptr<Element> palette = loader.LoadDOC("PaletteItemTemplate.xml"))
    m_paletteItemTemplate = palette->FindAndRemoveChild("Palette");
  m_sliderTemplate = loader.LoadDOC("SliderTemplate.xml");
  m_doubleSliderTemplate = loader.LoadDOC("DoubleSliderTemplate.xml");
  m_channelControlsTemplate = loader.LoadDOC("ChannelControls.xml");
}

// EndIsolation runs here as well as in Pause and Exit, so it must cope with having nothing left to
// end. It comes first, while the members are still whole.
DenseVoxelActionMenuState::~DenseVoxelActionMenuState() {
  EndIsolation();
  m_actions.clear();
  m_sliderValueLabels.clear();
  // The receiver bases leave their event manager themselves.
}

// Sees only what hangs in the m_root tree at the moment: parts cut out as templates are not found.
// The result can be null, and m_root itself is null until Init has loaded the screen.
Element* DenseVoxelActionMenuState::Find(const std::string& name) const {
  return VF::GUI::FindChild(m_root.get(), name);
}

// Compares m_project with the core's two projects by address and does not dereference it, so a
// pointer to a project the core has dropped yields null instead of being used. Code that runs long
// after m_project was set should go through here.
VoxelProject* DenseVoxelActionMenuState::LiveProject() const {
  const Core* core = GetCore();
  if (m_project == nullptr || core == nullptr) return nullptr;
  if (m_project == BaseProject::ToVoxelProject(core->GetProject()) || m_project == core->GetAttachedProject())
    return m_project;
  return nullptr;
}

// Builds the screen once: project, possible review menu, screen and subscriptions, sliders, check
// box template, first full refresh, then the action table. Later changes go through
// RefreshMaskControls, which works on the tree loaded here.
void DenseVoxelActionMenuState::Init() {
  m_project = GetCurrentProject();
  bool covered = false;
  if (!IsNarratorCopy() && m_project != nullptr && m_project->GetMeshSetPtr()->IsReviewMode() &&
      m_machine != nullptr) {
    // The review menu goes on top first; this menu builds under it, paused.
    m_machine->PushState<MeshReviewMenuState>();
    // The machine is asked who is in front instead of taking the push for granted; if this state
    // is still on top, it subscribes as an uncovered menu.
    covered = m_machine->GetFrontState() != this;
  }
  m_root = GUILoader::GetInstance().LoadDOC("VolumeActionMenu.xml");
  if (m_root == nullptr) Print(2, "VolumeActionMenu.xml could not be loaded; the volume menu has no screen.");
  if (VF::EventManager* events = GetEventManager()) {
    // A covered menu takes the narrow mask and leaves its screen unsubscribed, so that it does not
    // compete for input with the review menu above it.
    events->Subscribe<VF::BasicEvents::GUIAction>(this, covered ? k_wristActions : k_allActions);
    if (m_root != nullptr && !covered) m_root->Subscribe(events, MenuStateMachine::k_stateScreenLayer);
  }

  const int frames = m_project != nullptr ? m_project->GetFrameCount() : 1;
  if (auto* hz = dynamic_cast<VF::GUI::Slider*>(Find("FrameHzSlider"))) {
    hz->SetValue(1.0f);
    if (m_project != nullptr) {
      // The range stops half a step short of the end index: with an end of 6 it is 0 to 5.5, so
      // indices 0 to 5 fit and 6 cannot be reached.
      hz->SetRange(0.0f, static_cast<float>(m_project->GetFrameHzIndexEnd()) - 0.5f);
      hz->SetValue(static_cast<float>(m_project->GetFrameHzIndex()));
    }
  }
  m_frameSliderHeld = false;
  // The slider and label pointers kept here point into the m_root tree and do not own anything;
  // they must be looked up again if the screen is ever reloaded.
  m_frameSlider = dynamic_cast<VF::GUI::Slider*>(Find("FrameSlider"));
  m_frameLabel = Find("Framelabel");
  // Frames count from zero, so 10 frames give 0 to 9. Without a project, frames is 1 and the range
  // shrinks to 0 to 0.
  SetSliderRange(m_frameSlider, 0.0f, static_cast<float>(frames - 1));
  m_altFrameSlider = dynamic_cast<VF::GUI::Slider*>(Find("AltFrameSlider"));
  m_altFrameLabel = Find("AltFrameLabel");
  SetSliderRange(m_altFrameSlider, 0.0f, static_cast<float>(frames - 1));
  m_showTimeSeriesSettings = frames > 1;

  if (m_root != nullptr) {
    // The template is taken out of the screen so that it does not show there as a box of its own.
    // Since m_root may already be subscribed by now, the detached part is unsubscribed separately.
    m_checkBoxTemplate = m_root->FindAndRemoveChild("CheckBoxTemplate");
    if (m_checkBoxTemplate != nullptr) m_checkBoxTemplate->Unsubscribe();
  }
  const Core* core = GetCore();
  if (core != nullptr && core->GetAttachedProject() != nullptr) SetColourVariable(Find("ThumbnailBackground"), "Accent");
  if (m_project != nullptr) {
    SetFrameLabel(m_project->GetCurrentFrameId(), true);
    SetAltFrameLabel(m_project->GetAltFrameId(), true);
  }

  // The first full build. It has to follow the loading of the screen and the removal of the check
  // box template.
  RefreshMaskControls();

  // Gives the element's colour as loaded, converted by ToSrgb, or all zeros, transparent included,
  // when the element is missing.
  const auto loaded = [this](const char* name) {
    Element* element = Find(name);
    return element != nullptr ? ToSrgb(element->GetProxy().GetColor()) : glm::vec4(0.0f);
  };
  m_backgroundColor = loaded("Background");
  m_sliderPanelColor = loaded("SliderPanel");
  m_sliderBoxColor = loaded("SliderBox");
  FillActions();
}

// Starts from an empty table, so it can be run again without leaving old handlers behind. The
// lambdas hold a bare this; the destructor clears them.
void DenseVoxelActionMenuState::FillActions() {
  using Action = VF::BasicEvents::GUIAction;
  m_actions.clear();
  m_actions["close_menu"] = [this](const Action&) {
    if (m_machine != nullptr && m_machine->GetVirtualDisplay() != nullptr)
      m_machine->GetVirtualDisplay()->SetViewVisible(0, false);
  };
  m_actions["mm_help"] = [this](const Action&) {
    if (m_machine != nullptr) m_machine->PushState<HelpMenuState>();
  };
  m_actions["volaction_colorSwitch"] = [this](const Action&) {
    if (m_machine != nullptr) m_machine->PushState<ColorSwitchMenuState>();
  };
  // Only raises a flag, which OnTick acts on. Several requests between two ticks cost one rebuild,
  // and the generated sliders are not torn down while an event, perhaps from one of them, is still
  // being handled.
  m_actions["volaction_regen_content"] = [this](const Action&) { m_rebuildRequested = true; };
  m_actions["update_shader_settings"] = [this](const Action&) { m_rebuildRequested = true; };
  // Takes up the project that is now current and fits both frame sliders to it: 12 frames give 0
  // to 11, no project gives 0 to 0. Pause keeps the wrist mask subscribed, so the menu can follow
  // a selection while covered.
  m_actions["wrist_selection_action"] = [this](const Action&) {
    m_project = GetCurrentProject();
    const float last = m_project != nullptr ? static_cast<float>(m_project->GetFrameCount() - 1) : 0.0f;
    SetSliderRange(m_frameSlider, 0.0f, last);
    SetSliderRange(m_altFrameSlider, 0.0f, last);
    m_rebuildRequested = true;
  };
  m_actions["auto_window"] = [this](const Action&) {
    if (VoxelProject* project = GetCurrentProject()) project->AutoWindow();
    // The window may have been put on at once, from the root brick: the
    // slider shows it.
    m_rebuildRequested = true;
  };
  FillSliderActions();
  FillRenderModeActions();
  FillProjectActions();
  FillMaskActions();
  FillFrameActions();
  FillPresetActions();
}

bool DenseVoxelActionMenuState::IsNarrationPlaying() const {
  const Core* core = GetCore();
  const NarrationPlayer* player = core != nullptr ? core->GetNarrationPlayer() : nullptr;
  return player != nullptr && player->GetState() == 2;
}

// The null test on m_project matters: with no attached project, two null pointers would otherwise
// compare equal and count as a match.
bool DenseVoxelActionMenuState::IsAttachedProject() const {
  const Core* core = GetCore();
  return m_project != nullptr && core != nullptr && m_project == core->GetAttachedProject();
}

void DenseVoxelActionMenuState::MarkUnsaved() { SetColourVariable(Find("Save icon"), "White"); }

// Looks the action up by its exact name. An unknown one is logged and dropped without changing the
// menu.
void DenseVoxelActionMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  const auto found = m_actions.find(event.action);
  if (found == m_actions.end()) {
    Print(0, "Unknown event: %s", event.action.c_str());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, k_sourceLine);
    return;
  }
  // A handler may push a state over this one or rebuild the table.
  const Handler handler = found->second;
  handler(event);
}

// Does the postponed rebuild, then brings the controls that may change at any time into line with
// the project. The current project decides whether the tick runs at all; m_project, checked by
// LiveProject, can be out of date and is therefore tested separately.
void DenseVoxelActionMenuState::OnTick(float dt) {
  if (GetCurrentProject() == nullptr) return;
  VoxelProject* project = LiveProject();
  if (m_rebuildRequested) {
    // Cleared before the work, so that a request raised during the rebuild survives to the next
    // tick. The dirty flag below is cleared first for the same reason.
    m_rebuildRequested = false;
    RefreshMaskControls();
  } else if (project != nullptr && project->AreMovieControlsDirty()) {
    project->SetAreMovieControlsDirty(false);
    RefreshMovieControls();
  }
  // A playing movie moves the slider; a dragged one is left to the hand.
  if (project != nullptr && !m_frameSliderHeld) SetFrameLabel(project->GetCurrentFrameId(), true);
  RefreshChannelButtons();
  RefreshRenderModeChecks();
  // With a single frame there is no time series to switch to, so the two panels and their tab
  // buttons are left as the rebuild set them.
  if (VoxelProject* current = GetCurrentProject(); current->GetFrameCount() > 1) {
    SetVisibleAndActive(Find("TimeSeriesSettings"), m_showTimeSeriesSettings);
    SetVisibleAndActive(Find("SegmentationSettings"), !m_showTimeSeriesSettings);
    // Has to follow the line above, which activates the segmentation panel as a whole; boxes that
    // are disabled must then be silenced again.
    if (!m_showTimeSeriesSettings) KeepDisabledMaskBoxesDeaf();
    SetColourVariable(Find("TimeSeriesTabButton"), m_showTimeSeriesSettings ? "Background" : "Transparent");
    SetColourVariable(Find("SegmentationTabButton"), m_showTimeSeriesSettings ? "Transparent" : "Background");
  }
  if (project != nullptr) {
    // The project hands out a weak reference. Locking it keeps the renderer alive for this block,
    // and if it is already gone the check box stays as it was.
    if (const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock()) {
      Element* colours = Find("MaskColorsCheckbox");
      MenuElements::SetChecked(colours, renderer->GetShowMaskColors());
      if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(colours)) box->SetEnabled(renderer->GetMaskOctreePreview());
    }
  }
  m_uniformBroadcastTimer += dt;
}

// Narrows the subscription instead of ending it, so wrist actions still arrive while another menu
// lies on top. m_root is tested because Init can push the review menu before the screen is loaded.
void DenseVoxelActionMenuState::Pause() {
  EndIsolation();
  if (m_root != nullptr) m_root->Unsubscribe();
  if (VF::EventManager* events = GetEventManager()) {
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_wristActions);
  }
}

void DenseVoxelActionMenuState::Resume() {
  IState::Resume();
  if (VF::EventManager* events = GetEventManager()) {
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
  }
  // Project, colours or settings may have changed while the menu was covered, so the next tick
  // rebuilds it.
  m_rebuildRequested = true;
}

void DenseVoxelActionMenuState::Exit() { EndIsolation(); }

// Does more than its name says: it renews movie controls, presets, mask settings, render modes,
// generated sliders, tabs, thumbnails and palette. Without a screen or a live project it only
// raises the counter.
void DenseVoxelActionMenuState::RefreshMaskControls() {
  ++m_rebuilds;
  VoxelProject* project = LiveProject();
  if (m_root == nullptr || project == nullptr) return;
  RefreshMovieControls();
  RefreshShaderPresetButtons();
  ShowMaskSettings(*project);
  BuildRenderModeCheckBoxes();
  Element* box = Find("SliderBox");
  if (box != nullptr) {
    // The old container must go before a new one is added, or the sliders would pile up with every
    // refresh. It is found by this name, so what BuildGeneratedSliders returns has to carry it. If
    // there is no current render, the box stays without generated sliders.
    if (std::unique_ptr<Element> old = box->FindAndRemoveChild("RootAutoGeneratedSliders")) old->Unsubscribe();
    RenderSchemes* schemes = project->GetRenderSchemes();
    RenderSchemes::Render* render =
        schemes != nullptr ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
    if (render != nullptr) box->AddChild(BuildGeneratedSliders(*render));
  }
  ShowTabs();
  ShowThumbnailsAndName();
  ShowPaletteColumn();
  // Comes after BuildRenderModeCheckBoxes, so that the fresh boxes get their check marks.
  RefreshRenderModeChecks();
}

// The second thumbnail stands for the attached project. Without one, the first thumbnail is
// switched off too and only the project's name remains. With two, the accent colour marks
// whichever project is current.
void DenseVoxelActionMenuState::ShowThumbnailsAndName() {
  const Core* core = GetCore();
  const bool second = core != nullptr && core->GetAttachedProject() != nullptr;
  Element* first = Find("FirstProjectThumbnail");
  MenuElements::SetFirstTexture(first, LoadProjectThumbnail(false));
  if (first != nullptr) {
    if (VF::GUI::Actor* actor = first->GetActor()) actor->SetEnabled(second);
    first->SetActive(second);
  }
  // second is true only when there is a core, so it also guards the dereference that follows.
  const bool attachedIsCurrent = second && core->GetCurrentProject() == core->GetAttachedProject();
  if (attachedIsCurrent) {
    SetColourVariable(Find("SecondThumbnailBackground"), "Accent");
    SetColourVariable(Find("ThumbnailBackground"), "Line");
  } else if (second) {
    SetColourVariable(Find("ThumbnailBackground"), "Accent");
    SetColourVariable(Find("SecondThumbnailBackground"), "Line");
  } else {
    SetColourVariable(Find("ThumbnailBackground"), "Line");
  }
  SetVisibleAndActive(Find("SecondThumbnailBackground"), second);

  Element* name = Find("ProjectNameLabel");
  TextEngine& text = TextEngine::GetInstance();
  // Wrapped in the style the label draws it in, so that its lines keep to
  // the widths that end before the help button.
  const auto* label = dynamic_cast<const VF::GUI::Label*>(name);
  // A negative style on the label, or no label at all, falls back to the style named Large.
  const int style = label != nullptr && label->m_fontStyle >= 0 ? label->m_fontStyle : text.GetFontStyle("Large");
  const std::string projectName = m_project != nullptr ? m_project->GetProjectName() : std::string();
  if (second) {
    // The pair of thumbnails takes up room, so the name starts at 155 points and wraps at 850
    // instead of 1000.
    if (name != nullptr) name->SetLayoutValue(VF::GUI::LayoutSide::Left, VF::GUI::LayoutUnit::Pt, 155.0f);
    MenuElements::SetFirstTexture(Find("SecondProjectThumbnail"), LoadProjectThumbnail(true));
    MenuElements::SetLabelText(name, text.GetWordWrappedString(projectName, 850, style));
  } else {
    MenuElements::SetLabelText(name, text.GetWordWrappedString(projectName, 1000, style));
  }
}

// Turns the library's stored text into bytes, the bytes into pixels and the pixels into a texture.
// The default picture is fetched first, and every step that fails returns it, so a bad thumbnail
// costs no more than the picture.
VF::TexturePtr DenseVoxelActionMenuState::LoadProjectThumbnail(bool second) {
  VF::TexturePtr texture = TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", true);
  const Core* core = GetCore();
  VolumeLibrary* library = core != nullptr ? core->GetVolumeLibrary() : nullptr;
  const BaseProject* project = core == nullptr ? nullptr
                               : second        ? static_cast<const BaseProject*>(core->GetAttachedProject())
                                               : core->GetProject();
  if (library == nullptr || project == nullptr) return texture;
  // The library is searched by project name, so the picture shown is whatever its entry under that
  // name holds.
  const std::string name = project->GetProjectName();
  const std::string stored = library->GetEntry(name).thumbnail;
  // Having no stored picture is an ordinary case and is not logged, unlike text or image data that
  // fails to decode.
  if (stored.empty()) return texture;
  const MenuThumbnails::ImageFile file = MenuThumbnails::DecodeThumbnailText(stored);
  if (!file.Ok()) {
    Print(1, "The thumbnail of \"%s\" is not Base64 (%s); the default picture shows.", name.c_str(),
          file.problem.c_str());
    return texture;
  }
  const MenuThumbnails::ThumbnailPixels pixels = MenuThumbnails::DecodeThumbnailImage(file.bytes);
  if (!pixels.Ok()) {
    Print(1, "The thumbnail of \"%s\" does not decode (%s); the default picture shows.", name.c_str(),
          pixels.problem.c_str());
    return texture;
  }
  VF::TexturePtr uploaded = MenuThumbnails::UploadThumbnail(pixels);
  // A failed upload also ends in the default picture, without a message from here.
  return uploaded != nullptr ? uploaded : texture;
}

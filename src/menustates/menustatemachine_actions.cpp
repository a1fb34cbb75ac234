// The machine's action table: what the buttons of the navigation bar, the
// toolbars, tool menus, tool list, prompt and viewer podium do.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

#include "audio/audioscene.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "menustates/configmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/helpmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/toolselectionmenustate.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using Action = VF::BasicEvents::GUIAction;

// These numbers name views of the virtual display. ScreenOfView in the frame code maps the same
// numbers to panels, so a change here must be matched there.
constexpr int k_menuView = 0;
constexpr int k_rightToolMenuView = 4;
constexpr int k_leftToolMenuView = 5;
constexpr int k_podiumView = 6;
constexpr int k_toolListView = 8;
// Seek also relies on a third value, 0, which it takes as playback having ended.
constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;
constexpr int k_presentationPlaying = 1;
// The gain the volume button un-mutes to when nothing louder was saved.
constexpr float k_fallbackGain = 0.1f;
// The seek bar's "show the player's current time".
constexpr float k_currentTime = -2147483648.0f;
// Seconds. The back button passes the negated value to SeekBy.
constexpr float k_seekStep = 10.0f;

constexpr const char* k_exitMessage =
    "Annotations are saved automatically. You can also save changes<n>to visualization settings before exiting "
    "the current project.";

// A null element is accepted, so a caller can hand over the result of FindChild unchecked. An
// element without a material keeps its look.
void SetTexture(VF::GUI::Element* element, const char* file) {
  if (element == nullptr) return;
  if (const auto& material = element->GetProxy().GetMaterial())
    material->SetTexture(0, TextureManager::GetInstance().GetTexture(file, false));
}

}  // namespace

// The rows of the table. A friend of the machine: the rows read and write
// its panels and flags as its own operations would.
class MenuActionTable {
 public:
  // "Save & Exit" of the exit prompt. It runs as a queued job: the projects
  // are the ones open then. Each open project is saved once, the current
  // one first: while the attached project is the current one, "the current
  // and the attached" would name it twice and lose the main project's
  // changes.
  static void SaveSettingsAndClose(MenuStateMachine& m) {
    // Without a core there is nothing to save, but the prompt and the closing below still take
    // place.
    if (m.m_core != nullptr) {
      // Entries may be null and may repeat. The order of the array is the order of saving.
      VoxelProject* const open[] = {m.m_core->GetCurrentProject(), m.m_core->GetAttachedProject(),
                                    m.m_core->GetPreviousProject()};
      for (std::size_t i = 0; i < std::size(open); ++i) {
        // The search covers just the entries before i. For {A, A, B} it finds nothing at index 0
        // because the range is empty, finds A at index 1 and skips it, and finds nothing at index
        // 2, so A and B are saved once each.
        const bool seen = std::find(open, open + i, open[i]) != open + i;
        if (open[i] != nullptr && !seen) open[i]->SaveSettings();
      }
      if (CaptureManager* capture = m.m_core->GetCaptureManager()) {
        // The capture manager gives up its receiver and its thumbnail mode while the project is
        // still open; CloseProject comes last.
        capture->SetReciever(nullptr);
        capture->SetIsThumbnailCapture(false);
      }
    }
    m.ShowPrompt("Settings saved", 1.0f);
    m.CloseProject();
  }

  // False for a name the table does not hold.
  static bool Run(MenuStateMachine& machine, const Action& event) {
    // The lookup is by exact text, so a key has to match the event's action letter for letter. On
    // a miss nothing has been changed.
    const auto& rows = Rows();
    const auto row = rows.find(event.action);
    if (row == rows.end()) return false;
    row->second(machine, event);
    return true;
  }

 private:
  using Row = void (*)(MenuStateMachine&, const Action&);

  // Built once, on the first call. The keys are views of string literals, which live as long as
  // the program; a key made from a temporary string would dangle. Lambdas without captures and the
  // static functions both convert to the plain pointer type Row, so a row can't carry state of its
  // own and gets everything from the machine and the event.
  static const std::unordered_map<std::string_view, Row>& Rows() {
    static const std::unordered_map<std::string_view, Row> rows = {
        {"projects", [](MenuStateMachine& m, const Action&) { OpenFromBar<MainMenuState>(m, IState::Main); }},
        {"image_settings", ImageSettings},
        {"exit_project",
         [](MenuStateMachine& m, const Action&) {
           // The project isn't closed here. The callbacks that ShowExitPrompt hands to the prompt
           // decide between leaving and saving first.
           if (HasProject(m)) m.ShowExitPrompt();
         }},
        {"tutorials", [](MenuStateMachine& m, const Action&) { OpenFromBar<HelpMenuState>(m, IState::Help); }},
        {"settings", [](MenuStateMachine& m, const Action&) { OpenFromBar<ConfigMenuState>(m, IState::Config); }},
        {"tools",
         [](MenuStateMachine& m, const Action&) {
           OpenFromBar<ToolSelectionMenuState>(m, IState::ToolSelection);
         }},
        {"move_menu",
         [](MenuStateMachine& m, const Action&) {
           if (m.m_virtualDisplay != nullptr) m.m_virtualDisplay->SetIsHandleObjectDragged(false);
         }},
        {"lock_menu_position", LockMenuPosition},

        {"toolbuttom_action", [](MenuStateMachine& m, const Action& e) { m.SetTool(e.pointer == 0, e.argument); }},
        {"tool_list_buttom_action_primary", [](MenuStateMachine& m, const Action& e) { ToolFromList(m, true, e); }},
        {"tool_list_buttom_action_secondary",
         [](MenuStateMachine& m, const Action& e) { ToolFromList(m, false, e); }},
        {"right_tool_icon_action", [](MenuStateMachine&, const Action&) {}},
        {"left_tool_icon_action", [](MenuStateMachine&, const Action&) {}},
        {"tool1_right", [](MenuStateMachine& m, const Action&) { ToolButton(m, true, 0); }},
        {"tool2_right", [](MenuStateMachine& m, const Action&) { ToolButton(m, true, 1); }},
        {"tool3_right", [](MenuStateMachine& m, const Action&) { ToolButton(m, true, 2); }},
        {"tool1_left", [](MenuStateMachine& m, const Action&) { ToolButton(m, false, 0); }},
        {"tool2_left", [](MenuStateMachine& m, const Action&) { ToolButton(m, false, 1); }},
        {"tool3_left", [](MenuStateMachine& m, const Action&) { ToolButton(m, false, 2); }},
        {"tool1_dropdown_right", [](MenuStateMachine& m, const Action&) { Dropdown(m, true, 0); }},
        {"tool2_dropdown_right", [](MenuStateMachine& m, const Action&) { Dropdown(m, true, 1); }},
        {"tool3_dropdown_right", [](MenuStateMachine& m, const Action&) { Dropdown(m, true, 2); }},
        {"tool1_dropdown_left", [](MenuStateMachine& m, const Action&) { Dropdown(m, false, 0); }},
        {"tool2_dropdown_left", [](MenuStateMachine& m, const Action&) { Dropdown(m, false, 1); }},
        {"tool3_dropdown_left", [](MenuStateMachine& m, const Action&) { Dropdown(m, false, 2); }},
        {"close_right_tool_menu", [](MenuStateMachine& m, const Action&) { CloseToolMenu(m, true); }},
        {"close_left_tool_menu", [](MenuStateMachine& m, const Action&) { CloseToolMenu(m, false); }},
        {"close_tool_list",
         [](MenuStateMachine& m, const Action&) {
           // Hides the list without calling SetTool, unlike a choice made from the list.
           if (m.m_virtualDisplay != nullptr) m.m_virtualDisplay->SetViewVisible(k_toolListView, false);
         }},
        {"lock_right_tool_menu", [](MenuStateMachine& m, const Action&) { LockToolMenu(m, true); }},
        {"lock_left_tool_menu", [](MenuStateMachine& m, const Action&) { LockToolMenu(m, false); }},

        {"viewer_podium_next", [](MenuStateMachine& m, const Action&) { NextOrPrevious(m, true); }},
        {"viewer_podium_previous", [](MenuStateMachine& m, const Action&) { NextOrPrevious(m, false); }},
        {"viewer_podium_play_pause", PlayPause},
        {"viewer_podium_close", ClosePodium},
        {"viewer_podium_volume_button", VolumeButton},
        {"viewer_podium_volume_slider_change", VolumeSlider},
        {"viewer_podium_next_speed",
         [](MenuStateMachine& m, const Action&) {
           if (NarrationPlayer* n = Narration(m)) n->ChangePlaybackSpeed(true);
         }},
        {"viewer_podium_previous_speed",
         [](MenuStateMachine& m, const Action&) {
           if (NarrationPlayer* n = Narration(m)) n->ChangePlaybackSpeed(false);
         }},
        {"viewer_podium_seek", Seek},
        {"viewer_podium_back_10", [](MenuStateMachine& m, const Action&) { SeekBy(m, -k_seekStep); }},
        {"viewer_podium_forward_10", [](MenuStateMachine& m, const Action&) { SeekBy(m, k_seekStep); }},
    };
    return rows;
  }

  // Stands for both conditions, so after a true result m_core can be used without another check.
  static bool HasProject(const MenuStateMachine& m) {
    return m.m_core != nullptr && m.m_core->GetCurrentProject() != nullptr;
  }
  // Null without a core as well as without a player, so callers need a single test.
  static NarrationPlayer* Narration(const MenuStateMachine& m) {
    return m.m_core != nullptr ? m.m_core->GetNarrationPlayer() : nullptr;
  }
  static PresentationManager* Presentations(const MenuStateMachine& m) {
    return m.m_core != nullptr ? m.m_core->GetPresentationManager() : nullptr;
  }
  // False when there is no manager. After a true result the callers use Presentations(m) without a
  // null check.
  static bool PresentationPlaying(const MenuStateMachine& m) {
    const PresentationManager* p = Presentations(m);
    return p != nullptr && p->GetState() == k_presentationPlaying;
  }
  // False when there is no player, whatever state is asked for. That is why a branch guarded by it
  // may dereference Narration(m) directly.
  static bool NarrationIn(const MenuStateMachine& m, int state) {
    const NarrationPlayer* n = Narration(m);
    return n != nullptr && n->GetState() == state;
  }

  // ---- Navigation bar -------------------------------------------------

  static void ToggleMenuView(MenuStateMachine& m) {
    // Changes the view's visibility alone. The state stack stays as it is, so showing the view
    // again brings back the same menu.
    VirtualDisplay* display = m.m_virtualDisplay;
    if (display != nullptr) display->SetViewVisible(k_menuView, !display->IsViewVisible(k_menuView));
  }
  static void ShowMenuView(MenuStateMachine& m) {
    if (m.m_virtualDisplay != nullptr) m.m_virtualDisplay->SetViewVisible(k_menuView, true);
  }

  // The bar's one rule: the menu already on top only shows or hides;
  // another one replaces whatever stands above the base state.
  template <typename T>
  static void OpenFromBar(MenuStateMachine& m, IState::MenuID type) {
    // Without a front state the press is ignored, and neither the view nor the stack changes.
    if (m.GetFrontState() == nullptr) return;
    // With Help on top, "tutorials" hides the view, and a second press shows it again. With Help
    // on top, "settings" goes past this branch: the view is shown, the stack goes back to its base
    // and a ConfigMenuState is pushed.
    if (m.IsGivenState(type)) {
      ToggleMenuView(m);
      return;
    }
    // The view may have been hidden by an earlier toggle. Without this the new menu would be
    // pushed but stay out of sight.
    ShowMenuView(m);
    m.PopToBaseState();
    m.PushState<T>();
  }

  static void ImageSettings(MenuStateMachine& m, const Action&) {
    // The project test comes first because the pop and push below count on a project viewer as the
    // base.
    if (!HasProject(m) || m.GetFrontState() == nullptr) return;
    // The same toggle rule as in OpenFromBar, but asked through IsProjectBaseState instead of a
    // single menu type, which is why this row doesn't use the template.
    if (m.IsProjectBaseState()) {
      ToggleMenuView(m);
      return;
    }
    ShowMenuView(m);
    // With a project open the base is the project viewer; a stack without
    // one stops at its bottom state instead of emptying.
    m.PopToBaseState();
    m.PushState<DenseVoxelActionMenuState>();
  }

  static void LockMenuPosition(MenuStateMachine& m, const Action&) {
    VirtualDisplay* display = m.m_virtualDisplay;
    if (display == nullptr) return;
    // The new value is kept in a local, so that the display and the pin's tint below are set from
    // the same answer.
    const bool locked = !display->GetIsLocationLocked();
    display->SetIsLocationLocked(locked);
    // The next frame gives the pin its lasting look; this tint answers the
    // press at once.
    if (VF::GUI::Element* pin = VF::GUI::FindChild(m.m_navigationBar.get(), "PinIcon"))
      pin->GetProxy().SetColor(GUILoader::GetInstance().GetColorVariable(locked ? "Accent" : "OffWhite"));
  }

  // ---- Tool buttons ---------------------------------------------------

  static void ToolFromList(MenuStateMachine& m, bool right, const Action& e) {
    // The tool is set before the list is hidden, and the hand comes from which of the two list
    // actions fired, not from the event's pointer as in "toolbuttom_action".
    m.SetTool(right, e.argument);
    if (m.m_virtualDisplay != nullptr) m.m_virtualDisplay->SetViewVisible(k_toolListView, false);
    // For the argument "None" the toolchain is also cycled for the same hand. This has to follow
    // SetTool, which has by then been given the "None".
    if (e.argument == "None" && m.m_toolchain != nullptr) m.m_toolchain->CycleTool(right);
  }

  // The display is used without a null check, so callers test it first, as ToolButton and
  // CloseToolMenu do. The flag open becomes 1 or 0 for the display, and slot counts from 0.
  static void TransitionToolMenu(MenuStateMachine& m, bool right, bool open, int slot) {
    VirtualDisplay* display = m.m_virtualDisplay;
    right ? display->TransitionRightToolMenu(open ? 1 : 0, slot) : display->TransitionLeftToolMenu(open ? 1 : 0, slot);
  }

  static void ToolButton(MenuStateMachine& m, bool right, int slot) {
    VirtualDisplay* display = m.m_virtualDisplay;
    // Both are needed: the display knows whether the menu is shown, the toolchain which slot is
    // active.
    if (display == nullptr || m.m_toolchain == nullptr) return;
    const bool menuShown = display->IsViewVisible(right ? k_rightToolMenuView : k_leftToolMenuView);
    // Pressing the active slot's button opens or closes its menu and leaves the slot alone. Say
    // slot 1 is active on the right and its menu is shown: "tool2_right" closes the menu, while
    // "tool3_right" keeps it open and goes on to switch to slot 2.
    if (m.m_toolchain->GetActiveSlot(right) == slot) {
      TransitionToolMenu(m, right, !menuShown, slot);
      return;
    }
    // An open menu stays as it is when another slot is chosen; a closed one is opened for the new
    // slot before the switch.
    if (!menuShown) TransitionToolMenu(m, right, true, slot);
    // The cast can't wrap, since the table passes the slots 0 to 2.
    m.m_toolchain->SwitchToSlot(right, static_cast<std::uint64_t>(slot));
  }

  static void Dropdown(MenuStateMachine& m, bool right, int slot) {
    // The later choice in ToolFromList carries a hand and a tool name but no slot, so the slot
    // whose dropdown was pressed is made active here, before the list appears.
    if (m.m_toolchain != nullptr) m.m_toolchain->SwitchToSlot(right, static_cast<std::uint64_t>(slot));
    // The list is one panel used for both hands. Its actions are set for this hand before it is
    // shown, so a quick press can't act for the other hand. An empty callback is skipped.
    if (m.m_setToolListActions) m.m_setToolListActions(right);
    if (m.m_virtualDisplay != nullptr) {
      m.m_virtualDisplay->SetToolListPrimary(right);
      m.m_virtualDisplay->SetViewVisible(k_toolListView, true);
    }
    // Slots count from 0 and the element names from 1, so slot 0 marks "ToolListDropdownButton1".
    VF::GUI::Element* toolbar = right ? m.m_toolbarRight.get() : m.m_toolbarLeft.get();
    if (VF::GUI::Element* button = VF::GUI::FindChild(toolbar, "ToolListDropdownButton" + std::to_string(slot + 1)))
      button->m_selected = true;
  }

  static void CloseToolMenu(MenuStateMachine& m, bool right) {
    if (m.m_virtualDisplay == nullptr || m.m_toolchain == nullptr) return;
    // The transition wants a slot even when closing, so the active one is passed.
    TransitionToolMenu(m, right, false, m.m_toolchain->GetActiveSlot(right));
  }

  static void LockToolMenu(MenuStateMachine& m, bool right) {
    VirtualDisplay* display = m.m_virtualDisplay;
    if (display == nullptr) return;
    const int view = right ? k_rightToolMenuView : k_leftToolMenuView;
    // A locked tool menu also matters to OnUIPreRender: while view 4 or 5 is locked, the panels go
    // on being drawn after the menu has been closed.
    const bool locked = !display->IsViewLocked(view);
    display->SetViewLocked(view, locked);
    VF::GUI::Element* menu = right ? m.m_toolMenuRight.get() : m.m_toolMenuLeft.get();
    VF::GUI::Element* button = VF::GUI::FindChild(menu, right ? "LockButtonRight" : "LockButtonLeft");
    // The icon is looked up below the button, not below the whole menu. SetTexture ignores an icon
    // that wasn't found.
    SetTexture(VF::GUI::FindChild(button, "Icon"), locked ? "lock_visible.pvr" : "visible.pvr");
  }

  // ---- Viewer podium --------------------------------------------------

  static void NextOrPrevious(MenuStateMachine& m, bool next) {
    // The podium's buttons serve three sources, tried in a fixed order: a playing presentation,
    // then a narration, then a running learning module. Each branch returns, so one press acts on
    // one source.
    if (PresentationPlaying(m)) {
      next ? Presentations(m)->PlayNextPresentationItem() : Presentations(m)->PlayPreviousPresentationItem();
      return;
    }
    if (NarrationIn(m, k_narrationPlaying) || NarrationIn(m, k_narrationPaused)) {
      NarrationPlayer* narration = Narration(m);
      // Stopping empties the name: it is read first.
      const std::string name = narration->GetPlayingNarrationName();
      // "Next" ends the narration and starts no other. "Previous" starts the same one again from
      // the copied name.
      narration->StopPlaying();
      if (!next) narration->Play(name);
      return;
    }
    LearningModuleState* module = m.m_core != nullptr ? m.m_core->GetLearningModuleState() : nullptr;
    // A module that exists but isn't running must not change its exercise.
    if (module == nullptr || !module->IsRunning()) return;
    next ? module->GoToNextExercise() : module->GoToPreviousExercise();
  }

  static void PlayPause(MenuStateMachine& m, const Action&) {
    // The second test is an else on purpose. As a separate if it would see the state left by
    // PausePlaying and could resume at once.
    if (NarrationIn(m, k_narrationPlaying)) {
      Narration(m)->PausePlaying();
    } else if (NarrationIn(m, k_narrationPaused)) {
      Narration(m)->ResumePlaying();
    }
  }

  static void ClosePodium(MenuStateMachine& m, const Action&) {
    // Hiding the view isn't enough for a narration: OnTick shows the podium again while one is
    // playing or paused. So the playback is stopped as well.
    if (m.m_virtualDisplay != nullptr) m.m_virtualDisplay->SetViewVisible(k_podiumView, false);
    if (NarrationIn(m, k_narrationPlaying) || NarrationIn(m, k_narrationPaused)) Narration(m)->StopPlaying();
    if (PresentationPlaying(m)) Presentations(m)->StopPlaying(false);
  }

  // Does nothing without a core or an audio scene.
  static void SetGain(MenuStateMachine& m, float gain) {
    if (AudioScene* audio = m.m_core != nullptr ? m.m_core->GetAudioScene() : nullptr) audio->SetGlobalGain(gain);
  }

  static void VolumeButton(MenuStateMachine& m, const Action&) {
    // The configured gain decides between muting and un-muting. If it is 0.5, the press saves 0.5
    // and sets 0; a press that finds 0 sets the saved 0.5 again. The exact comparison works
    // because muting sets a literal zero.
    const float gain = ConfigManager::GetFloatVariable("globalAudioGain");
    if (gain != 0.0f) {
      m.m_savedGlobalGain = gain;
      SetGain(m, 0.0f);
    } else {
      // The saved gain can be 0 after the slider was drawn down to 0. Restoring that would leave
      // the sound off, so 0.1 takes its place.
      if (m.m_savedGlobalGain == 0.0f) m.m_savedGlobalGain = k_fallbackGain;
      SetGain(m, m.m_savedGlobalGain);
    }
    if (NarrationPlayer* narration = Narration(m)) narration->PerformVolumeCallback();
  }

  static void VolumeSlider(MenuStateMachine& m, const Action& e) {
    // A value that is no volume would become the gain the button un-mutes
    // to; the scene refuses it as a gain too.
    if (!std::isfinite(e.value) || e.value < 0.0f) {
      Print(1, "MenuStateMachine: viewer_podium_volume_slider_change: %g is not a volume; the gain stays.",
            static_cast<double>(e.value));
      return;
    }
    // Zero passes the test above and is saved too; VolumeButton replaces it when it un-mutes.
    m.m_savedGlobalGain = e.value;
    SetGain(m, e.value);
    // The gain follows the slider during the drag, but the callback waits for the release, so one
    // drag leads to one callback.
    if (NarrationPlayer* narration = Narration(m); narration != nullptr && !e.inProgress)
      narration->PerformVolumeCallback();
  }

  // The bar's position v (0 to 1) as a time of the playing presentation,
  // else of the narration. While the bar is dragged only the time shown
  // follows (a playing narration waits, paused); the release seeks.
  static void Seek(MenuStateMachine& m, const Action& e) {
    // A playing presentation goes before a narration when both are there: the duration and the
    // final seek are then the presentation's.
    const bool presentation = PresentationPlaying(m);
    NarrationPlayer* narration = Narration(m);
    const bool narrating = NarrationIn(m, k_narrationPlaying) || NarrationIn(m, k_narrationPaused);
    if (!presentation && !narrating) {
      // Playback may have ended during a drag. A flag left over from it would make the release of
      // a later drag resume a narration that the drag had not paused.
      m.m_pausedForSeek = false;
      return;
    }
    const float duration = presentation ? Presentations(m)->GetCurrentPlayingPresentationDuration()
                                        : narration->GetPlayingNarrationDuration();
    // At v = 0.25 a duration of 120 seconds gives 30 seconds.
    const float seconds = duration * e.value;
    m.m_seekPreviewFraction = e.value;
    if (e.inProgress) {
      // The first event of a drag finds the narration playing, pauses it and sets the flag. The
      // following ones find it paused and leave the flag as it is. A narration that the user had
      // paused before never sets it, and so stays paused after the release.
      if (NarrationIn(m, k_narrationPlaying)) {
        m.m_pausedForSeek = true;
        narration->PausePlaying();
      }
      m.UpdateCurrentPresentationTime(seconds);
      return;
    }
    int stateAfter = 0;
    if (presentation) {
      Presentations(m)->Seek(seconds);
      stateAfter = Presentations(m)->GetState();
    } else {
      narration->Seek(seconds);
      stateAfter = narration->GetState();
    }
    // A seek may end the playback, for instance at the end of the bar. There is then no current
    // time to show and nothing to resume.
    if (stateAfter != 0) {
      m.UpdateCurrentPresentationTime(k_currentTime);
      // A narration can have been paused by a drag over a presentation too, so this isn't limited
      // to the narration branch, and the pointer has to be tested because a presentation can play
      // without a narration player.
      if (m.m_pausedForSeek && narration != nullptr) narration->ResumePlaying();
    }
    // Cleared whether or not the playback survived, so the next drag starts fresh.
    m.m_pausedForSeek = false;
  }

  static void SeekBy(MenuStateMachine& m, float step) {
    // The same precedence as in Seek. At 25 seconds, back gives 15 and forward 35. The sum is
    // handed to Seek without being limited to the duration here.
    if (PresentationPlaying(m)) {
      PresentationManager* presentations = Presentations(m);
      presentations->Seek(static_cast<double>(presentations->GetElapsedSeconds()) + step);
    } else if (NarrationIn(m, k_narrationPlaying) || NarrationIn(m, k_narrationPaused)) {
      NarrationPlayer* narration = Narration(m);
      narration->Seek(narration->GetElapsedSeconds() + step);
    } else {
      // Nothing is playing, so the time shown is left alone.
      return;
    }
    m.UpdateCurrentPresentationTime(k_currentTime);
  }
};

void MenuStateMachine::OnEvent(VF::BasicEvents::GUIAction& event) {
  // The prompt is asked first. An event it takes as its answer never reaches the table.
  if (AnswerPrompt(event)) return;
  // Names the table does not hold belong to other panels' receivers.
  MenuActionTable::Run(*this, event);
}

void MenuStateMachine::ShowExitPrompt() {
  // "Exit" closes without saving, "Save & Exit" goes through SaveSettingsAndClose. The callbacks
  // hold this, so they must not outlive the machine.
  ShowPrompt(k_exitMessage, "Exit the project?", "Cancel", "Exit", "Save & Exit",
             // Cancel's button shows because its callback is not empty.
             [] {}, [this] { CloseProject(); }, [this] { MenuActionTable::SaveSettingsAndClose(*this); });
}

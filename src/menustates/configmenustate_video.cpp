// The Video tab of the settings menu: capture mode, resolution, frame
// rate, bit rate, camera smoothing, data quality, anti-aliasing and the
// scale bar of captured video. What changes the capture is locked while
// the key frame manager captures.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

using Resolution = ConfigMenuState::CaptureResolution;

const char* const k_sourceName = "menustates/configmenustate_video";
// The words go into videoCaptureMode as they stand and are compared as text, here and in TableOf,
// so a changed spelling leaves an already stored mode unmatched. k_modeCount must equal the number
// of entries, because the stepping wraps on it.
const char* const k_captureModes[] = {"Normal", "Stereo 360", "Stereo 180", "Mono 360", "Anaglyph"};
constexpr int k_modeCount = 5;
constexpr int k_captureFrameRates[] = {24, 30, 45, 60};
constexpr int k_rateCount = 4;

// Heights must stay distinct within a table, since the height alone is stored and StoredEntry
// finds the entry by it. The first entry doubles as the default after a mode change, and no table
// may be empty, as entry 0 is read without a test.
const std::vector<Resolution> k_normalResolutions = {
    {"1280 x 720", 1280, 720}, {"1920 x 1080", 1920, 1080}, {"2560 x 1440", 2560, 1440}, {"3840 x 2160", 3840, 2160}};
const std::vector<Resolution> k_stereo360Resolutions = {
    {"4096 x 4096", 4096, 4096}, {"5120 x 5120", 5120, 5120}, {"5760 x 5760", 5760, 5760}};
const std::vector<Resolution> k_stereo180Resolutions = {{"3600 x 7200", 3600, 7200}};
const std::vector<Resolution> k_mono360Resolutions = {
    {"4096 x 2048", 4096, 2048}, {"5120 x 2560", 5120, 2560}, {"5760 x 2880", 5760, 2880}};

// Normal, Anaglyph and unknown words all fall through to the normal table. The reference is to a
// table with static lifetime, so it may outlast the mode string passed in.
const std::vector<Resolution>& TableOf(const std::string& mode) {
  if (mode == "Stereo 360") return k_stereo360Resolutions;
  if (mode == "Stereo 180") return k_stereo180Resolutions;
  if (mode == "Mono 360") return k_mono360Resolutions;
  return k_normalResolutions;
}

// The entry whose height is the stored one; 0 when none is.
std::size_t StoredEntry(const std::vector<Resolution>& table) {
  const int height = ConfigManager::GetIntVariable("videoCaptureResolution");
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].height == height) return i;
  return 0;
}

// Optional sign and decimal digits only, within int.
bool ParseDecimal(const std::string& text, int& out) {
  if (text.empty()) return false;
  // A lone sign leaves nothing behind it and is refused; strtoll would turn it into 0.
  std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return false;
  for (std::size_t i = at; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // refuse a good number. The comparison with the int limits is needed as well: with a 32-bit int,
  // 2147483648 converts without an error and is still too large. The caller's value stays
  // untouched on failure.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

std::string PlacementText(bool rightEdge) { return rightEdge ? "Bottom-Right" : "Bottom-Left"; }

}  // namespace

// Without a core or a key frame manager the answer is false, so the settings stay open to change.
bool ConfigMenuState::IsCapturing() const {
  const Core* core = GetCore();
  const KeyFrameManager* keyFrames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  return keyFrames != nullptr && keyFrames->GetIsCapturing();
}

// Reads everything back from the configuration, so a caller must store new values before calling.
// It also renews m_resolutions, the table StepResolution walks through.
void ConfigMenuState::RefreshVideoCaptureLabels() {
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  m_resolutions = TableOf(mode);
  MenuElements::SetLabelText(FindInTab("label_current_capture_mode"), mode);
  MenuElements::SetLabelText(FindInTab("label_current_resolution"), m_resolutions[StoredEntry(m_resolutions)].label);
  // A rate outside the four still shows what is stored, so the user sees
  // where the next step starts from.
  MenuElements::SetLabelText(FindInTab("label_current_framerate"),
                             std::to_string(ConfigManager::GetIntVariable("captureFrameRate")));
}

void ConfigMenuState::StepResolution(bool up) {
  if (IsCapturing() || m_resolutions.empty()) return;
  const std::size_t n = m_resolutions.size();
  const std::size_t i = StoredEntry(m_resolutions);
  // Wraps at both ends. Adding n before subtracting keeps the unsigned index from going below
  // zero: with 4 entries and i = 0, down gives (0 + 4 - 1) % 4 = 3, which is 2160 in the normal
  // table.
  const std::size_t next = up ? (i + 1) % n : (i + n - 1) % n;
  ConfigManager::SetIntVariable("videoCaptureResolution", m_resolutions[next].height);
  RefreshVideoCaptureLabels();
}

void ConfigMenuState::StepCaptureMode(bool up) {
  if (IsCapturing()) return;
  const std::string current = ConfigManager::GetStringVariable("videoCaptureMode");
  // An unknown mode leaves i at 5, which steps just as index 0 would: up gives 6 % 5 = 1, down
  // gives 9 % 5 = 4. That agrees with TableOf, which hands such a mode the normal table.
  int i = k_modeCount;
  for (int m = 0; m < k_modeCount; ++m)
    if (current == k_captureModes[m]) i = m;
  const int next = up ? (i + 1) % k_modeCount : (i + k_modeCount - 1) % k_modeCount;
  ConfigManager::SetStringVariable("videoCaptureMode", k_captureModes[next]);
  m_resolutions = TableOf(k_captureModes[next]);
  // The old height need not occur in the new table, so the new table's first one replaces it:
  // stepping up from Normal at 1080 stores 4096 for Stereo 360.
  ConfigManager::SetIntVariable("videoCaptureResolution", m_resolutions[0].height);
  RefreshVideoCaptureLabels();
}

void ConfigMenuState::StepFrameRate(bool up) {
  if (IsCapturing()) return;
  const int current = ConfigManager::GetIntVariable("captureFrameRate");
  // A stored rate outside the list, say 50, steps as if it were 24: up gives index 5 % 4 = 1, so
  // 30, and down gives 7 % 4 = 3, so 60.
  int i = k_rateCount;
  for (int r = 0; r < k_rateCount; ++r)
    if (current == k_captureFrameRates[r]) i = r;
  const int next = k_captureFrameRates[up ? (i + 1) % k_rateCount : (i + k_rateCount - 1) % k_rateCount];
  MenuElements::SetLabelText(FindInTab("label_current_framerate"), std::to_string(next));
  ConfigManager::SetIntVariable("captureFrameRate", next);
}

// Shows the stored values first, then fills the action table. The handlers hold a bare this, so
// the table must not be used after the object is gone.
void ConfigMenuState::BindVideoTab() {
  ShowSlider("BitRateSlider", "capture_bitRate_value", "%.1f Mbps",
             ConfigManager::GetFloatVariable("captureBitRateMbps"));
  ShowSlider("CameraSmoothingSlider", "camera_smoothing_value", "%.1f",
             ConfigManager::GetFloatVariable("cameraSmoothing"));
  SetChecked("check_dataQuality", ConfigManager::GetBoolVariable("useHighDataQuality"));
  SetChecked("check_msaa", ConfigManager::GetBoolVariable("useMSAA"));
  SetChecked("scaleBar", ConfigManager::GetBoolVariable("renderScaleBar"));
  MenuElements::SetLabelText(FindInTab("scale_bar_placement_label"),
                             PlacementText(ConfigManager::GetBoolVariable("scaleBarRightEdge")));
  RefreshVideoCaptureLabels();

  m_actions["scale_bar_switch_placement"] = [this](const Action&) {
    const bool rightEdge = !ConfigManager::GetBoolVariable("scaleBarRightEdge");
    ConfigManager::SetBoolVariable("scaleBarRightEdge", rightEdge);
    MenuElements::SetLabelText(FindInTab("scale_bar_placement_label"), PlacementText(rightEdge));
  };
  // The same word is the action's name and the configuration key. The lambda keeps only the
  // pointer, which stays valid because it points to a string literal.
  for (const char* variable : {"stereoResolution", "captureResolution"}) {
    m_actions[variable] = [this, variable](const Action& event) {
      if (IsCapturing()) return;
      int value = 0;
      if (!ParseDecimal(event.argument, value)) {
        Print(1, "\"%s\": the argument \"%s\" is not a decimal integer; nothing is stored", variable,
              event.argument.c_str());
        PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
        return;
      }
      ConfigManager::SetIntVariable(variable, value);
      RefreshVideoCaptureLabels();
    };
  }
  // During a capture the slider is set back to the stored rate, undoing the user's move. Otherwise
  // an event still in progress only updates the display, and the value is stored once inProgress
  // is false.
  m_actions["captureBitRate"] = [this](const Action& event) {
    if (IsCapturing()) {
      if (auto* slider = dynamic_cast<VF::GUI::Slider*>(FindInTab("BitRateSlider")))
        slider->SetValue(ConfigManager::GetFloatVariable("captureBitRateMbps"));
      return;
    }
    if (!event.inProgress) ConfigManager::SetFloatVariable("captureBitRateMbps", event.value);
    ShowSlider("BitRateSlider", "capture_bitRate_value", "%.1f Mbps", event.value);
  };
  AddSlider("captureCameraSmoothing", "cameraSmoothing", "CameraSmoothingSlider", "camera_smoothing_value", "%.1f");
  m_actions["captureDataQuality"] = [this](const Action& event) {
    if (IsCapturing()) {
      // The box has already flipped itself: flip it back.
      SetChecked("check_dataQuality", !event.checked);
      return;
    }
    ConfigManager::SetBoolVariable("useHighDataQuality", event.checked);
  };
  AddToggle("useMSAA", "useMSAA");
  // The step methods test IsCapturing themselves, so these handlers need no lock of their own.
  m_actions["vidcapture_increase_resolution"] = [this](const Action&) { StepResolution(true); };
  m_actions["vidcapture_decrease_resolution"] = [this](const Action&) { StepResolution(false); };
  m_actions["vidcapture_increase_state"] = [this](const Action&) { StepCaptureMode(true); };
  m_actions["vidcapture_decrease_state"] = [this](const Action&) { StepCaptureMode(false); };
  m_actions["vidcapture_increase_framerate"] = [this](const Action&) { StepFrameRate(true); };
  m_actions["vidcapture_decrease_framerate"] = [this](const Action&) { StepFrameRate(false); };
  AddToggle("scaleBar", "renderScaleBar");
  // These are configuration names, not action names: the bit rate is captureBitRateMbps here,
  // though its action is captureBitRate.
  AddReset("video_resetDefaults", "Video",
           {"captureBitRateMbps", "cameraSmoothing", "useHighDataQuality", "renderScaleBar", "captureFrameRate",
            "videoCaptureMode", "videoCaptureResolution", "scaleBarRightEdge"});
}

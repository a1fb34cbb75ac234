#pragma once
// Stand-in: the VR widgets' voice prompt will replace it.
// The voice prompt as far as the shell and the tools ask of it today: a
// text box filled by dictation or typing, a save and a cancel option, a
// prompt text, and the callbacks of the save and of each change of the
// text. The user answers it in the prompt's own screens once they exist;
// until then a test types and presses with TypeText, PressSave and
// PressCancel, as a user would.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"

class Core;

class VoicePrompt {
 public:
  using Callback = std::function<void()>;
  // Given the text after a change, returns the text the box keeps.
  using TextFilter = std::function<std::string(const std::string&)>;
  // One prompt as Show opened it.
  struct Shown {
    std::string prompt;
    std::string saveText;
    std::string cancelText;
    float fontScale = 1.0f;
  };

  explicit VoicePrompt(Core* core) : m_core(core) {
    ShellTrace::Add("VoicePrompt");
  }
  ~VoicePrompt() {
    ShellTrace::Add("~VoicePrompt");
  }
  VoicePrompt(const VoicePrompt&) = delete;
  VoicePrompt& operator=(const VoicePrompt&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("VoicePrompt::Update"); }
  // The microphone button: starts dictation, or stops it when it runs;
  // recorded with the state it leaves (1 recording).
  void ToggleRecording() {
    m_recording = !m_recording;
    ShellTrace::AddFormat("VoicePrompt::ToggleRecording(%d)", m_recording ? 1 : 0);
  }
  bool IsRecording() const { return m_recording; }
  // Whether the prompt window is open. Set from outside until the prompt's
  // own screens exist (the VR widgets replace it).
  bool IsShown() const { return m_shown; }
  void SetShown(bool shown) { m_shown = shown; }
  // The remove-text button: an empty text box again. A dictation that runs
  // goes on.
  void Init() {
    ShellTrace::Add("VoicePrompt::Init");
    m_text.clear();
  }
  Core* GetCore() const { return m_core; }

  // ---- Preparing and opening ------------------------------------------
  void SetSaveButtonText(const std::string& text) { m_pending.saveText = text; }
  // The cancel option's text.
  void SetPromptLabel(const std::string& text) { m_pending.cancelText = text; }
  // The prompt text, to be wrapped to `width` pixels in `style` by the
  // prompt's screen.
  void WrapText(const std::string& text, int width, const std::string& style) {
    m_pending.prompt = text;
    m_wrapWidth = width;
    m_wrapStyle = style;
  }
  void SetFontScale(float scale) { m_pending.fontScale = scale; }
  void SetFirstCallback(Callback callback) { m_save = std::move(callback); }
  void SetTextChangedCallback(TextFilter filter) { m_filter = std::move(filter); }
  // Opens the prompt with an empty text box; the options answer it once.
  void Show() {
    ShellTrace::Add("VoicePrompt::Show");
    m_text.clear();
    m_shown = true;
    m_record.Add(m_pending);
  }
  const std::string& GetText() const { return m_text; }
  const Shown& GetPending() const { return m_pending; }
  int GetWrapWidth() const { return m_wrapWidth; }
  const std::string& GetWrapStyle() const { return m_wrapStyle; }
  // What Show opened, oldest first.
  const std::vector<Shown>& GetShownPrompts() const { return m_record.Entries(); }

  // ---- Answering (the prompt's screens; a test until they exist) --------
  // The box's text becomes `text` as the filter leaves it. Nothing while
  // the prompt is closed.
  void TypeText(const std::string& text) {
    if (!m_shown) return;
    m_text = m_filter ? m_filter(text) : text;
  }
  // "Save": the prompt closes, then the save callback runs (once). False
  // when nothing is shown.
  bool PressSave() {
    if (!m_shown) return false;
    m_shown = false;
    Callback save = std::move(m_save);
    m_save = nullptr;
    m_filter = nullptr;
    if (save) save();
    return true;
  }
  // The cancel option: the prompt closes and nothing runs.
  bool PressCancel() {
    if (!m_shown) return false;
    m_shown = false;
    m_save = nullptr;
    m_filter = nullptr;
    return true;
  }

 private:
  Core* m_core;
  bool m_recording = false;
  bool m_shown = false;
  std::string m_text;
  Shown m_pending;
  int m_wrapWidth = 0;
  std::string m_wrapStyle;
  Callback m_save;
  TextFilter m_filter;
  BoundedRecord<Shown> m_record;
};

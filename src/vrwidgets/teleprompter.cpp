/*
 * Shows a script on a panel in the room that turns towards the viewer's head and can scroll by
 * itself. Choosing a script converts, wraps and measures its text; a long one is handed to the
 * label in slices that follow the scroll offset. Update lays out the document, advances the scroll
 * and places the panel, while Draw renders the document into the texture the panel carries. Update
 * therefore scrolls and places nothing until a first Draw has supplied that texture.
 */
#include "vrwidgets/teleprompter.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <optional>
#include <locale.h>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "misc/textencodings.h"
#include "narration/narrationplayer.h"
#include "vfframework/savedpassstate.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr const char* k_document = "Teleprompter.xml";
// The narration state during which Update does nothing at all.
constexpr int k_playing = 2;
// Ordered from largest to smallest; the index is the value of "teleprompterFontSize", so
// reordering would change what a stored setting means.
constexpr const char* k_styles[] = {"Large", "Medium", "Regular", "Small", "Smaller", "Smallest"};
constexpr int k_styleCount = static_cast<int>(sizeof(k_styles) / sizeof(k_styles[0]));

// Switches the calling thread's locale to a UTF-8 one for its lifetime and
// back: the process-wide locale stays as it is, since other threads convert
// text meanwhile. en_US.UTF-8 where the machine has it generated, else
// C.UTF-8.
class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale() {
    m_locale = newlocale(LC_ALL_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    if (m_locale == static_cast<locale_t>(nullptr))
      m_locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // uselocale affects the calling thread alone and returns the locale it replaces. If neither
    // locale could be created, the thread keeps its own and the destructor has nothing to undo.
    if (m_locale != static_cast<locale_t>(nullptr)) m_previous = uselocale(m_locale);
  }
  ~ThreadUtf8Locale() {
    if (m_locale == static_cast<locale_t>(nullptr)) return;
    // The thread must leave the locale before it is freed, as freeing one still in use is
    // undefined.
    uselocale(m_previous);
    freelocale(m_locale);
  }
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  locale_t m_locale = static_cast<locale_t>(nullptr);
  locale_t m_previous = static_cast<locale_t>(nullptr);
};

// The style list's entry for "teleprompterFontSize"; a value outside the
// list is clamped to it, with one warning per value for each teleprompter
// (`warned` is the value it last warned about).
int ReadingStyle(std::optional<int>& warned) {
  const int wanted = ConfigManager::GetIntVariable("teleprompterFontSize");
  int index = wanted;
  // A setting of 9 becomes 5, "Smallest", and -3 becomes 0, "Large". The stored setting itself is
  // not changed.
  if (index < 0) index = 0;
  if (index >= k_styleCount) index = k_styleCount - 1;
  if (index != wanted && warned != wanted) {
    Print(1, "teleprompterFontSize %d is outside 0 to %d; the teleprompter uses %d", wanted, k_styleCount - 1, index);
    warned = wanted;
  }
  return TextEngine::GetInstance().GetFontStyle(k_styles[index]);
}

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

Teleprompter::Teleprompter(Core* core) : m_core(core) { ShellTrace::Add("Teleprompter"); }

Teleprompter::~Teleprompter() {
  ShellTrace::Add("~Teleprompter");
  // One write: the setter stores, saves and tells the change callback.
  ConfigManager::SetVec3Variable("teleprompterPosition", m_position);
  m_document.reset();
  m_target.reset();
  m_panelTexture.reset();
}

int Teleprompter::GetFontSize() const { return ConfigManager::m_variables.GetInt("teleprompterFontSize"); }

// Stores the size as given; ReadingStyle clamps it when it is used. The rebuild waits for the next
// Update that runs its course, so a hidden panel keeps it pending.
void Teleprompter::SetFontSize(int size) {
  ConfigManager::m_variables.SetInt("teleprompterFontSize", size);
  m_dirty = true;
}

// The margins, the target and the single-script flag all have to be in place before a script is
// set at the end, because Rebuild uses each of them.
void Teleprompter::Init() {
  ShellTrace::Add("Teleprompter::Init");
  m_document = GUILoader::GetInstance().LoadDOC(k_document);
  // Keeps the document's own top and bottom margins, since SetWindowMargins overwrites them with 0
  // in single-script mode. Clearing first keeps a second Init from listing them twice.
  m_windowMargins.clear();
  if (const VF::GUI::Element* list = VF::GUI::FindChild(m_document.get(), "ScrollingList"))
    for (const VF::GUI::LayoutValue& value : list->GetLayout())
      if (value.side == VF::GUI::LayoutSide::Top || value.side == VF::GUI::LayoutSide::Bottom)
        m_windowMargins.push_back(value);
  m_target = std::make_unique<VF::FBO>();
  m_target->Init(k_width, k_height, /*depth=*/false, /*linear=*/true, /*alpha=*/false, /*sRGB=*/true);
  m_target->UnbindAll();
  m_position = ConfigManager::GetVec3Variable("teleprompterPosition");
  if (!Finite(m_position)) {
    ConfigManager::LoadDefaultVariable("teleprompterPosition");
    const glm::vec3 fallback = ConfigManager::GetVec3Variable("teleprompterPosition");
    Print(1, "teleprompterPosition is not a finite position; the teleprompter goes back to its default (%g, %g, %g)",
          fallback.x, fallback.y, fallback.z);
    // Should the default not be finite either, the origin is used, so no NaN reaches the
    // billboard's corners from here.
    m_position = Finite(fallback) ? fallback : glm::vec3(0.0f);
  }
  m_scrollSpeed = ConfigManager::GetFloatVariable("scrollSpeed");
  m_singleScript = ConfigManager::GetBoolVariable("SingleScript");
  const std::vector<std::string> names = GetScriptNames();
  if (names.empty())
    ShowHint();
  else
    SetScript(names[0]);
}

void Teleprompter::ShowHint() {
  Rebuild(k_hint);
  // An empty name marks that no script is chosen: Refresh then does nothing, and Update takes the
  // first script once one is listed.
  m_scriptName.clear();
}

std::vector<std::string> Teleprompter::GetScriptNames() const {
  std::vector<std::string> names;
  const TeleprompterScriptLibrary* library = m_core != nullptr ? m_core->GetTeleprompterScriptLibrary() : nullptr;
  if (library == nullptr) return names;
  // Scripts go by file name without folder or extension, so "talks/intro.txt" is listed as
  // "intro".
  for (const VF::Path& path : library->GetScriptNames()) names.push_back(path.stem().string());
  return names;
}

// Gives an empty text when there is no library or the script cannot be read, which leaves the
// panel blank. SetScript calls it with its UTF-8 locale in force.
std::string Teleprompter::ConvertedScript(const std::string& name) const {
  const TeleprompterScriptLibrary* library = m_core != nullptr ? m_core->GetTeleprompterScriptLibrary() : nullptr;
  if (library == nullptr) return {};
  std::string utf8;
  try {
    utf8 = library->GetScript(name);
  } catch (const std::exception& e) {
    Print(1, "Teleprompter script \"%s\" cannot be read: %s", name.c_str(), e.what());
    return {};
  }
  // The conversion empties a whole text over one bad sequence; the panel
  // would go blank.
  std::size_t replaced = 0;
  const std::string repaired = RepairUtf8(utf8, &replaced);
  if (replaced > 0)
    Print(1, "Teleprompter script \"%s\" is not valid UTF-8: %zu malformed sequence(s) shown as U+FFFD", name.c_str(),
          replaced);
  return Utf8ToNarrow(repaired);
}

// The locale object lives to the end of the method and so covers the conversion as well as the
// wrapping and measuring in Rebuild.
void Teleprompter::SetScript(const std::string& name) {
  const ThreadUtf8Locale utf8;
  // Kept even if reading fails, so that Refresh can try the same script again. Refresh passes
  // m_scriptName itself, and assigning a string to itself leaves it unchanged.
  m_scriptName = name;
  Rebuild(ConvertedScript(name));
}

void Teleprompter::Refresh() {
  if (!m_scriptName.empty()) SetScript(m_scriptName);
}

void Teleprompter::Rebuild(const std::string& text) {
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  // The text engine is shared, so its resolution is changed only for the wrapping and measuring
  // here and put back below.
  engine.SetDPI(k_dpi, k_dpi);
  m_style = ReadingStyle(m_warnedFontSize);
  m_wrapped = engine.GetWordWrappedString(text, k_wrapWidth, m_style);
  float descent = 0.0f;
  const glm::ivec2 size = engine.MeasureText(m_wrapped, glm::ivec4(255), m_style, &descent);
  // Holds the offset at which each line begins, the first at 0 and the others just after a
  // three-character "<n>": "ab<n>cd" gives 0 and 5. There is at least one entry even for empty
  // text, which ShowLines relies on.
  m_lineStarts.assign(1, 0);
  for (std::size_t at = m_wrapped.find("<n>"); at != std::string::npos; at = m_wrapped.find("<n>", at + 3))
    m_lineStarts.push_back(at + 3);
  // Single-script mode shows every line at once.
  const bool windowed = !m_singleScript && m_lineStarts.size() > static_cast<std::size_t>(k_windowedLines);
  // Every wrapped line of one style advances by the same height.
  if (windowed) {
    // The difference between two lines and one is the pure line advance; whatever a text's height
    // includes only once cancels out.
    const glm::ivec2 one = engine.MeasureText("Mg", glm::ivec4(255), m_style, nullptr);
    const glm::ivec2 two = engine.MeasureText("Mg<n>Mg", glm::ivec4(255), m_style, nullptr);
    m_lineHeight = static_cast<float>(two.y - one.y);
  }
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(m_document.get(), "ScrollingList"));
  // The length is that of the whole script even when the label holds a slice, so the scroll range
  // does not depend on what is loaded.
  if (list != nullptr) list->SetScrollLength(static_cast<float>(size.y));
  SetWindowMargins();
  engine.SetDPI(dpi.x, dpi.y);
  m_labelTop = descent * 0.5f;
  m_firstShownLine = -1;
  if (windowed) {
    ShowLines(0);
  } else if (auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_document.get(), "TeleprompterText"))) {
    label->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, m_labelTop);
    label->SetTextAndStyle(m_wrapped, m_style, false);
  }
  int height = k_height;
  if (m_singleScript) {
    // Cut to whole pixels so that the billboard's height, worked out from this value, matches the
    // height of the target.
    m_singleScriptHeight = static_cast<float>(static_cast<int>(descent * 0.5f + static_cast<float>(size.y)));
    height = static_cast<int>(m_singleScriptHeight);
  }
  if (m_target && height > 0) m_target->Resize(k_width, height);
  // Each rebuild, one for a new font size included, starts again from the top.
  m_scrollOffset = 0.0f;
}

// Puts a run of lines into the label and shifts the label down by the lines left out, so the slice
// lies exactly where it would in the full text.
void Teleprompter::ShowLines(int first) {
  const int lines = static_cast<int>(m_lineStarts.size());
  first = std::clamp(first, 0, lines - 1);
  // Setting the label's text again is skipped while the slice is unchanged, which is the usual
  // case between two steps of FollowScroll.
  if (first == m_firstShownLine) return;
  auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_document.get(), "TeleprompterText"));
  if (label == nullptr) return;
  const int end = std::min(lines, first + k_shownLines);
  const std::size_t from = m_lineStarts[static_cast<std::size_t>(first)];
  // Up to the "<n>" that ends the last line shown.
  const std::size_t to = end < lines ? m_lineStarts[static_cast<std::size_t>(end)] - 3 : m_wrapped.size();
  const float pointsPerPixel = 72.0f / static_cast<float>(k_dpi);
  label->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt,
                        m_labelTop + static_cast<float>(first) * m_lineHeight * pointsPerPixel);
  label->SetTextAndStyle(m_wrapped.substr(from, to - from), m_style, false);
  m_firstShownLine = first;
}

// Keeps the slice around the visible lines; it does nothing when the label holds the whole text or
// the line height is unknown.
void Teleprompter::FollowScroll() {
  if (m_firstShownLine < 0 || !(m_lineHeight > 0.0f) || !m_target || m_target->m_height <= 0) return;
  const auto* list = dynamic_cast<const VF::GUI::ScrollWindow*>(VF::GUI::FindChild(m_document.get(), "ScrollingList"));
  if (list == nullptr) return;
  // The panel is 2 units high.
  const float scrolledPixels = list->GetScrollOffset() * static_cast<float>(m_target->m_height) * 0.5f;
  const float line = std::floor(scrolledPixels / m_lineHeight);
  if (!std::isfinite(line)) return;
  // Clamped while still a float, because converting a float outside the range of int is undefined.
  const int firstVisible = static_cast<int>(std::clamp(line, 0.0f, static_cast<float>(m_lineStarts.size())));
  ShowLines(std::max(0, firstVisible - k_sliceStep) / k_sliceStep * k_sliceStep);
}

void Teleprompter::SetWindowMargins() {
  VF::GUI::Element* list = VF::GUI::FindChild(m_document.get(), "ScrollingList");
  if (list == nullptr) return;
  // In single-script mode the panel is as tall as its text and needs no margins; otherwise the
  // document's values return, so the mode can change either way.
  for (const VF::GUI::LayoutValue& margin : m_windowMargins)
    list->SetLayoutValue(margin.side, margin.unit, m_singleScript ? 0.0f : margin.value);
}

void Teleprompter::Update(float dt) {
  ShellTrace::Add("Teleprompter::Update");
  if (!m_visible || m_core == nullptr) return;
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  // This comes before the rebuild as well, so changed scripts or sizes wait until the narration
  // stops playing.
  if (narration != nullptr && narration->GetState() == k_playing) return;
  TeleprompterScriptLibrary* library = m_core->GetTeleprompterScriptLibrary();
  // Either flag leads to a full rebuild. The chosen script is kept if there is one, and both flags
  // are lowered only afterwards.
  if (m_dirty || (library != nullptr && library->GetIsDirty())) {
    const std::vector<std::string> names = GetScriptNames();
    if (names.empty())
      ShowHint();
    else
      SetScript(m_scriptName.empty() ? names[0] : m_scriptName);
    m_dirty = false;
    if (library != nullptr) library->SetIsDirty(false);
  }
  if (!m_document || !m_target || m_target->m_height <= 0) return;
  VF::GUI::LayoutInfo info;
  // A half height of 1 makes the panel 2 units high, the unit of the scroll offsets below and in
  // FollowScroll.
  info.halfHeight = 1.0f;
  info.aspect = static_cast<float>(m_target->m_width) / static_cast<float>(m_target->m_height);
  info.widthPixels = m_target->m_width;
  info.heightPixels = m_target->m_height;
  info.pointsPerPixelX = 72.0f / static_cast<float>(k_dpi);
  info.pointsPerPixelY = 72.0f / static_cast<float>(k_dpi);
  // The slice for the offset this layout places the text at.
  FollowScroll();
  m_document->Update(info, dt, true);
  if (!m_panelTexture) return;
  // Kept so that a step past the end can be taken back: the offset stays at its last value before
  // the end and automatic scrolling switches off. A script short enough to put the end at or below
  // 0 stops at once in the same way.
  const float saved = m_scrollOffset;
  if (m_autoScroll) m_scrollOffset += dt * m_scrollSpeed;
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(m_document.get(), "ScrollingList"));
  const float length = list != nullptr ? list->GetScrollLength() : 0.0f;
  // The end puts the script's last line at the window's bottom: the
  // constant is a whole panel's height (2 units) less a line's descent, and
  // the margins that keep the text clear of the rounded corners shorten
  // the window by what they take.
  const float window = list != nullptr ? list->GetWindowExtent() : 2.0f;
  // A window of the full 2 units adds nothing, one of 1.8 units moves the end 0.2 further.
  m_scrollEnd = length * 2.0f * k_metresPerPixel * 0.998656154f - 1.85534537f + (2.0f - window);
  if (m_scrollOffset >= m_scrollEnd) {
    m_scrollOffset = saved;
    m_autoScroll = false;
  }
  // The layout for this frame has already run, so the new offset shows from the next Update on.
  if (list != nullptr) list->SetScrollOffset(m_scrollOffset);
  PlaceBillboard();
}

void Teleprompter::PlaceBillboard() {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  if (renderer == nullptr || world == nullptr) return;
  const glm::vec3 p = m_position;
  const glm::vec3 f = glm::normalize(world->GetHeadPositionWorld() - p);
  // Perpendicular to the line of sight and level, with Z as up. A head in direction (0, 1, 0)
  // gives r = (-1, 0, 0) and u = (0, 0, 1), which are the viewer's right and up.
  glm::vec3 r = glm::normalize(glm::vec3(-f.y, f.x, 0.0f));
  glm::vec3 u = glm::normalize(glm::cross(f, r));
  // A head straight above or below the panel (or at it) leaves no way to
  // turn it: no panel is drawn rather than one of no numbers.
  if (!Finite(r) || !Finite(u)) return;
  // Only this mode has a panel height that depends on the text; otherwise it stays at 1, with a
  // width of 2 * 0.6666667 in both modes.
  if (m_singleScript) u *= m_singleScriptHeight * k_metresPerPixel;
  r *= 0.6666667f;
  u *= 0.5f;
  const glm::ivec3 white(255, 255, 255);
  // Lower left, lower right and upper left as the viewer sees them; the three fix the rectangle.
  // The z values leave out r because r is level.
  const glm::vec3 corners[3] = {
      {p.x - u.x - r.x, p.y - u.y - r.y, p.z - u.z},
      {p.x + r.x - u.x, p.y + r.y - u.y, p.z - u.z},
      {p.x + u.x - r.x, p.y + u.y - r.y, p.z + u.z},
  };
  for (const glm::vec3& corner : corners) renderer->AddVertex(corner, k_metresPerPixel, white);
  renderer->SetBillboardTexture(m_panelTexture, glm::ivec2(0), glm::ivec2(0));
  renderer->EndRoundedPlanes();
}

void Teleprompter::Draw() {
  ShellTrace::Add("Teleprompter::Draw");
  if (!m_visible || !m_document || !m_target) return;
  const int width = m_target->m_width;
  const int height = m_target->m_height;
  if (width <= 0 || height <= 0) return;
  // The frame's own state is put back afterwards.
  const SavedPassState state;
  glDisable(GL_CULL_FACE);
  GLint savedFramebuffer = 0;
  // The caller may be drawing into a framebuffer of its own, which has to be bound again once the
  // panel is done.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedFramebuffer);
  m_target->Bind();
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The text lies over the panel by its coverage.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetScreenSize({width, height});
  // Must be the resolution Rebuild measured with, or the drawn text would not fit the computed
  // line breaks and scroll length.
  engine.SetDPI(k_dpi, k_dpi);
  glm::mat4 matrix(1.0f);
  // The layout spans plus and minus width / height across, and this brings it back to plus and
  // minus 1. A target of 1200 by 900 pixels gives 0.75.
  matrix[0][0] = static_cast<float>(height) / static_cast<float>(width);
  m_document->Draw(matrix, true);
  engine.BindGlyphAtlas();
  // Binding 0 to GL_FRAMEBUFFER releases the target for reading and drawing alike; the next call
  // then restores the drawing side alone.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
  // Taken afresh on each draw, since Rebuild may have resized the target in between.
  m_panelTexture = m_target->m_colorTexture;
}

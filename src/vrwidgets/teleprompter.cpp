#include "vrwidgets/teleprompter.h"

#include <GL/glew.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <locale.h>
#include <stdexcept>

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
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr const char* k_positionKey = "teleprompterPosition";
constexpr const char* k_fontSizeKey = "teleprompterFontSize";
// Where the panel floats when the stored place is unusable.
const glm::vec3 k_defaultPosition(0.0f, 1.2f, 1.5f);

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Length of the valid UTF-8 sequence at `at`, or 0 with `consumed` the
// length of its longest valid prefix (at least 1): the maximal subpart that
// one U+FFFD replaces.
std::size_t Utf8Sequence(const std::string& text, std::size_t at, std::size_t& consumed) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return 0;
    const unsigned char c = byte(at + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) return 0;
    consumed = k + 1;
  }
  return length;
}

// The text with each maximal invalid subsequence replaced by U+FFFD; the
// count of replacements goes to `replaced`.
std::string RepairUtf8(const std::string& text, std::size_t& replaced) {
  replaced = 0;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t consumed = 1;
    const std::size_t length = Utf8Sequence(text, i, consumed);
    if (length > 0) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++replaced;
      i += consumed;
    }
  }
  return out;
}

// Switches only the calling thread's locale to a UTF-8 one for its
// lifetime: the IPC thread and the task pool read the process locale
// meanwhile.
class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale() {
    m_locale = newlocale(LC_ALL_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    if (m_locale == static_cast<locale_t>(nullptr))
      m_locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (m_locale != static_cast<locale_t>(nullptr)) m_previous = uselocale(m_locale);
  }
  ~ThreadUtf8Locale() {
    if (m_locale == static_cast<locale_t>(nullptr)) return;
    uselocale(m_previous);
    freelocale(m_locale);
  }
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  locale_t m_locale = static_cast<locale_t>(nullptr);
  locale_t m_previous = static_cast<locale_t>(nullptr);
};

}  // namespace

Teleprompter::Teleprompter(Core* core) : m_core(core) { ShellTrace::Add("Teleprompter"); }

Teleprompter::~Teleprompter() {
  ShellTrace::Add("~Teleprompter");
  ConfigManager::m_variables.SetVec3(k_positionKey, m_position);
  ConfigManager::SaveConfig();
  if (ConfigManager::m_variableChangedCallback) ConfigManager::m_variableChangedCallback();
  m_document.reset();
  m_target.reset();
  m_panelTexture.reset();
}

void Teleprompter::Init() {
  ShellTrace::Add("Teleprompter::Init");
  m_document = GUILoader::GetInstance().LoadDOC(k_documentFile);
  m_target = std::make_unique<VF::FBO>();
  if (m_target->Init(k_width, k_height, /*depth=*/false, /*linear=*/true, /*alpha=*/false, /*sRGB=*/true) != 0)
    Print(1, "Teleprompter: the panel's render target (%d x %d) is incomplete.", k_width, k_height);
  m_target->UnbindAll();

  m_position = ConfigManager::GetVec3Variable(k_positionKey);
  if (!Finite(m_position)) {
    Print(1, "Teleprompter: the setting \"%s\" is not a finite position; the panel goes back to its default place.",
          k_positionKey);
    ConfigManager::LoadDefaultVariable(k_positionKey);
    m_position = ConfigManager::GetVec3Variable(k_positionKey);
    if (!Finite(m_position)) m_position = k_defaultPosition;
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
  Rebuild(k_hintText);
  m_scriptName.clear();
}

std::vector<std::string> Teleprompter::GetScriptNames() const {
  std::vector<std::string> names;
  const TeleprompterScriptLibrary* library = m_core != nullptr ? m_core->GetTeleprompterScriptLibrary() : nullptr;
  if (library == nullptr) return names;
  for (const VF::Path& path : library->GetScriptNames()) names.push_back(path.stem().string());
  return names;
}

void Teleprompter::SetScript(const std::string& name) {
  m_scriptName = name;
  std::string script;
  const TeleprompterScriptLibrary* library = m_core != nullptr ? m_core->GetTeleprompterScriptLibrary() : nullptr;
  if (library != nullptr) {
    try {
      script = library->GetScript(name);
    } catch (const std::exception& e) {
      Print(1, "Teleprompter: the script \"%s\" cannot be read: %s", name.c_str(), e.what());
    }
  }
  std::size_t replaced = 0;
  const std::string repaired = RepairUtf8(script, replaced);
  if (replaced > 0)
    Print(1, "Teleprompter: the script \"%s\" is not valid UTF-8; %zu damaged sequences are shown as U+FFFD.",
          name.c_str(), replaced);
  std::string text;
  {
    ThreadUtf8Locale utf8;
    text = Utf8ToNarrow(repaired);
  }
  Rebuild(text);
}

int Teleprompter::GetFontSize() const { return ConfigManager::m_variables.GetInt(k_fontSizeKey); }

void Teleprompter::SetFontSize(int size) {
  ConfigManager::m_variables.SetInt(k_fontSizeKey, size);
  m_dirty = true;
}

int Teleprompter::StyleIndex() const {
  const int size = GetFontSize();
  constexpr int last = static_cast<int>(std::size(k_styles)) - 1;
  if (size >= 0 && size <= last) return size;
  if (size != m_warnedFontSize) {
    m_warnedFontSize = size;
    Print(1, "Teleprompter: the setting \"%s\" is %d, outside 0 to %d; the nearest style is used.", k_fontSizeKey,
          size, last);
  }
  return size < 0 ? 0 : last;
}

void Teleprompter::Rebuild(const std::string& text) {
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  engine.SetDPI(k_dpi, k_dpi);
  const int style = engine.GetFontStyle(k_styles[StyleIndex()]);
  const std::string wrapped = engine.GetWordWrappedString(text, k_wrapWidth, style);
  float descent = 0.0f;
  const glm::ivec2 size = engine.MeasureText(wrapped, glm::ivec4(255), style, &descent);
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(m_document.get(), "ScrollingList"));
  if (list != nullptr) list->SetScrollLength(static_cast<float>(size.y));
  engine.SetDPI(dpi.x, dpi.y);

  if (auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_document.get(), "TeleprompterText"))) {
    label->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, descent * 0.5f);
    // Our labels stand their text on their bottom edge: one line's extent
    // (in points at 144 dpi) below the top keeps the first line whole.
    label->SetLayoutValue(VF::GUI::LayoutSide::Height, VF::GUI::LayoutUnit::Pt, descent * 0.5f);
    label->SetTextAndStyle(wrapped, style, true);
    label->m_rebuild = false;
  }
  int height = k_height;
  if (m_singleScript) {
    m_singleScriptHeight = static_cast<float>(static_cast<int>(descent * 0.5f + static_cast<float>(size.y)));
    height = static_cast<int>(m_singleScriptHeight);
  }
  if (m_target) m_target->Resize(k_width, std::max(height, 1));
  m_scrollOffset = 0.0f;
}

void Teleprompter::Refresh() {
  if (!m_scriptName.empty()) SetScript(m_scriptName);
}

void Teleprompter::Update(float dt) {
  ShellTrace::Add("Teleprompter::Update");
  if (!m_visible || m_core == nullptr) return;
  if (const NarrationPlayer* narration = m_core->GetNarrationPlayer())
    if (narration->GetState() == NarrationPlayer::k_playing) return;

  TeleprompterScriptLibrary* library = m_core->GetTeleprompterScriptLibrary();
  if (m_dirty || (library != nullptr && library->GetIsDirty())) {
    const std::vector<std::string> names = GetScriptNames();
    if (names.empty())
      ShowHint();
    else
      SetScript(m_scriptName.empty() ? names[0] : m_scriptName);
    m_dirty = false;
    if (library != nullptr) library->SetIsDirty(false);
  }

  if (m_document && m_target && m_target->m_height > 0) {
    VF::GUI::LayoutInfo info;
    info.halfHeight = 1.0f;
    info.aspect = static_cast<float>(m_target->m_width) / static_cast<float>(m_target->m_height);
    info.widthPixels = m_target->m_width;
    info.heightPixels = m_target->m_height;
    info.pointsPerPixelX = 72.0f / static_cast<float>(k_dpi);
    info.pointsPerPixelY = 72.0f / static_cast<float>(k_dpi);
    m_document->Update(info, dt, true);
  }
  if (!m_panelTexture) return;

  const float saved = m_scrollOffset;
  if (m_autoScroll) m_scrollOffset += dt * m_scrollSpeed;
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(m_document.get(), "ScrollingList"));
  const float length = list != nullptr ? list->GetScrollLength() : 0.0f;
  m_scrollEnd = length * 2.0f * 0.0025f * 0.998656154f - 1.85534537f;
  if (m_scrollOffset >= m_scrollEnd) {
    m_scrollOffset = saved;
    m_autoScroll = false;
  }
  if (list != nullptr) list->SetScrollOffset(m_scrollOffset);

  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  if (renderer == nullptr || world == nullptr) return;
  const glm::vec3 p = m_position;
  const glm::vec3 f = glm::normalize(world->GetHeadPositionWorld() - p);
  glm::vec3 r = glm::normalize(glm::vec3(-f.y, f.x, 0.0f));
  glm::vec3 u = glm::normalize(glm::cross(f, r));
  // A head straight above or below the panel gives no facing: nothing drawn.
  if (!Finite(r) || !Finite(u)) return;
  if (m_singleScript) u *= m_singleScriptHeight * k_metresPerPixel;
  r *= 0.6666667f;
  u *= 0.5f;
  const glm::ivec3 white(255, 255, 255);
  glm::vec3 a = p - u - r;
  glm::vec3 b = p + r - u;
  glm::vec3 c = p + u - r;
  a.z = p.z - u.z;
  b.z = p.z - u.z;
  c.z = p.z + u.z;
  renderer->AddVertex(a, k_metresPerPixel, white);
  renderer->AddVertex(b, k_metresPerPixel, white);
  renderer->AddVertex(c, k_metresPerPixel, white);
  renderer->SetBillboardTexture(m_panelTexture, glm::ivec2(0), glm::ivec2(0));
  renderer->EndRoundedPlanes();
}

void Teleprompter::Draw() {
  ShellTrace::Add("Teleprompter::Draw");
  if (!m_visible || !m_target || m_target->m_width <= 0 || m_target->m_height <= 0) return;
  glDisable(GL_CULL_FACE);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedFramebuffer);
  m_target->Bind();
  glViewport(0, 0, m_target->m_width, m_target->m_height);
  glClear(GL_COLOR_BUFFER_BIT);
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetScreenSize(glm::ivec2(m_target->m_width, m_target->m_height));
  engine.SetDPI(k_dpi, k_dpi);
  if (m_document) {
    glm::mat4 view(1.0f);
    view[0][0] = static_cast<float>(m_target->m_height) / static_cast<float>(m_target->m_width);
    m_document->Draw(view, true);
  }
  engine.BindGlyphAtlas();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_savedFramebuffer));
  m_panelTexture = m_target->m_colorTexture;
}

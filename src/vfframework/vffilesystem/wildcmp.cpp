#include "vfframework/vffilesystem/wildcmp.h"

#include <cstdint>
#include <cstring>
#include <locale>
#include <stdexcept>
#include <unordered_map>

namespace {

// The star rule backtracks depth-first: the rest of the pattern is tried
// behind every run a star may take. Plain recursion is exponential (a
// 255-byte name against twenty stars stalls a listing), so every (pattern,
// text) position whose rest failed is remembered and not walked again. The
// walk below a position is a function of that position alone, so replaying
// the last position it recorded keeps the recording forms exactly as the
// plain depth-first walk leaves them.
class Matcher {
 public:
  Matcher(const char* text, const char* pattern, bool digitStars, int starIndex, const char*& firstStart,
          const char*& lastEnd)
      : m_text(text),
        m_pattern(pattern),
        m_digitStars(digitStars),
        m_starIndex(starIndex),
        m_firstStart(firstStart),
        m_lastEnd(lastEnd) {
    if (m_digitStars) m_locale = UserLocale();
  }

  bool Match(const char* p, const char* t, int star) {
    for (;;) {
      if (*p == '\0') return *t == '\0';
      if (*p == '*') return MatchStar(p, t, star);
      if (*t == '\0') return false;
      if (*p == '?' && !m_digitStars) {
        ++p;
        ++t;
        continue;
      }
      if (*p != *t) return false;
      ++p;
      ++t;
    }
  }

 private:
  struct Failed {
    bool recorded;
    const char* lastEnd;
  };

  // A locale name that is not installed makes std::locale("") throw; the
  // classic locale still knows "0" to "9".
  static std::locale UserLocale() {
    try {
      return std::locale("");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }

  bool IsDigit(char c) const { return (c >= '0' && c <= '9') || std::isdigit(c, m_locale); }

  bool MatchStar(const char* p, const char* t, int star) {
    const char* rest = p + 1;
    // Only a rest holding another star can be reached twice at the same
    // text position through different runs.
    const bool remember = std::strchr(rest, '*') != nullptr;
    for (;;) {
      if (star == m_starIndex) {
        m_lastEnd = t;
        ++m_records;
        if (m_firstStart == nullptr) m_firstStart = t;
      }
      if (remember ? TryRemembered(rest, t, star + 1) : Match(rest, t, star + 1)) return true;
      if (*t == '\0' || (m_digitStars && !IsDigit(*t))) return false;
      ++t;
    }
  }

  bool TryRemembered(const char* p, const char* t, int star) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(p - m_pattern) << 40) ^ static_cast<std::uint64_t>(t - m_text);
    const auto known = m_failed.find(key);
    if (known != m_failed.end()) {
      if (known->second.recorded) m_lastEnd = known->second.lastEnd;
      return false;
    }
    const std::uint64_t recordsBefore = m_records;
    if (Match(p, t, star)) return true;
    m_failed.emplace(key, Failed{m_records != recordsBefore, m_lastEnd});
    return false;
  }

  const char* m_text;
  const char* m_pattern;
  bool m_digitStars;
  int m_starIndex;
  const char*& m_firstStart;
  const char*& m_lastEnd;
  std::locale m_locale;
  std::uint64_t m_records = 0;
  std::unordered_map<std::uint64_t, Failed> m_failed;
};

bool Run(const char* text, const char* pattern, bool digitStars, int starIndex, const char*& firstStart,
         const char*& lastEnd) {
  Matcher matcher(text, pattern, digitStars, starIndex, firstStart, lastEnd);
  return matcher.Match(pattern, text, 0);
}

}  // namespace

bool WildCmp(const char* text, const char* pattern) {
  const char* first = nullptr;
  const char* last = nullptr;
  return Run(text, pattern, false, -1, first, last);
}

bool WildCmp(const char* text, const char* pattern, int starIndex, const char*& firstStart, const char*& lastEnd) {
  return Run(text, pattern, false, starIndex, firstStart, lastEnd);
}

bool WildDigit(const char* text, const char* pattern) {
  const char* first = nullptr;
  const char* last = nullptr;
  return Run(text, pattern, true, -1, first, last);
}

bool WildDigit(const char* text, const char* pattern, int starIndex, const char*& firstStart,
               const char*& lastEnd) {
  return Run(text, pattern, true, starIndex, firstStart, lastEnd);
}

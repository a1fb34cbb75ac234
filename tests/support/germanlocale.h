#pragma once
// de_DE.UTF-8, a decimal-comma locale, as the process's global C++ locale
// and its C locale, as a host may set them: jsoncpp reads numbers through
// a stream of the global C++ locale, printf and strtod follow the C one.
#include <clocale>
#include <cstdio>
#include <exception>
#include <locale>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace TestSupport {

// de_DE.UTF-8 as the global C++ locale and the C locale while it lives;
// the "C" locale again afterwards. A machine without the locale fails the
// test (scripts/install-deps.sh compiles it).
class GermanLocale {
 public:
  GermanLocale() {
    try {
      m_previous = std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception& error) {
      ADD_FAILURE() << "de_DE.UTF-8 cannot be set as the global locale (" << error.what()
                    << "); scripts/install-deps.sh compiles it";
      return;
    }
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      ADD_FAILURE() << "de_DE.UTF-8 cannot be set as the C locale";
      return;
    }
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    double streamed = 0.0;
    std::istringstream("0.5") >> streamed;
    m_inEffect = std::string(probe) == "0,5" && streamed != 0.5;
  }
  ~GermanLocale() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
  // Whether printf writes a decimal comma and a stream reads "0.5" as
  // something else.
  bool InEffect() const { return m_inEffect; }

 private:
  std::locale m_previous;
  bool m_inEffect = false;
};

}  // namespace TestSupport

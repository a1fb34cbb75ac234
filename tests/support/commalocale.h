#pragma once
// A decimal-comma locale (de_DE.UTF-8, made by localedef in a temp folder
// so that the machine needs none installed) for checking that what the
// engine writes and reads does not follow the C library's locale.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace TestSupport {

class CommaLocale {
 public:
  CommaLocale() {
    m_available = RunCommand("localedef -i de_DE -f UTF-8 " + ShellQuote((m_folder / "de_DE.UTF-8").string()) +
                                 " 2>&1",
                             &m_why) == 0;
  }
  // False where localedef cannot make it; Why() says what it said.
  bool Available() const { return m_available; }
  const std::string& Why() const { return m_why; }

  // `run()` with the locale in effect, then "C" again; false without
  // running it where the locale cannot be set (a failure of the test).
  template <class Run>
  bool With(Run run) {
    EXPECT_EQ(setenv("LOCPATH", m_folder.Path().c_str(), 1), 0);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      ADD_FAILURE() << "de_DE.UTF-8 cannot be set";
      unsetenv("LOCPATH");
      return false;
    }
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    m_probe = probe;
    const bool ok = run();
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    return ok;
  }
  // Whether printf wrote 0.5 as "0,5" while With ran; Probe() is what it wrote.
  bool InEffect() const { return m_probe == "0,5"; }
  const std::string& Probe() const { return m_probe; }

 private:
  TempDir m_folder;
  bool m_available = false;
  std::string m_why;
  std::string m_probe;
};

}  // namespace TestSupport

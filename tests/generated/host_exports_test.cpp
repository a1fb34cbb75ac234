// The engine as a host loads it: the C entry points are visible, the
// internals are not, and the command-line host runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generated/enginelibrary.h"
#include "support/testfiles.h"

namespace {

std::string g_received;
void Sink(const char* format, va_list arguments) {
  char buffer[256];
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  g_received += buffer;
}

}  // namespace

TEST(EngineLibrary, ExportsTheLoggingEntryPointsAndHidesInternals) {
  EngineLibrary library(VOXMIRA_ENGINE_LIBRARY);
  ASSERT_TRUE(library.Loaded()) << dlerror();
  for (const char* name : {"CSharp_LoggingFunc_set", "CSharp_LoggingFunc_get", "CSharp_PythonLoggingFunc_set",
                           "CSharp_PythonLoggingFunc_get", "CSharp_Print", "CSharp_PrintFunc__SWIG_0",
                           "CSharp_PrintFuncConsole__SWIG_1"}) {
    EXPECT_NE(library.Symbol(name), nullptr) << name;
  }
  // Helpers without the export macro stay inside the library.
  EXPECT_EQ(library.Symbol("_Z12Base64EncodePKvj"), nullptr);
}

TEST(EngineLibrary, HostInstalledSinkReceivesTheLibrarysLines) {
  EngineLibrary library(VOXMIRA_ENGINE_LIBRARY);
  ASSERT_TRUE(library.Loaded()) << dlerror();
  auto set = reinterpret_cast<void (*)(void*)>(library.Symbol("CSharp_LoggingFunc_set"));
  auto get = reinterpret_cast<void* (*)()>(library.Symbol("CSharp_LoggingFunc_get"));
  auto print = reinterpret_cast<void (*)(int, const char*)>(library.Symbol("CSharp_Print"));
  ASSERT_TRUE(set && get && print);
  EXPECT_NE(get(), nullptr) << "the in-memory log is the sink at load";
  void* previous = get();
  set(reinterpret_cast<void*>(&Sink));
  g_received.clear();
  print(1, "100% of %d");
  set(previous);
  EXPECT_EQ(g_received, "W: 100% of %d\n");
}

TEST(CommandLineHost, PrintsTheEngineVersionAndBuildInformation) {
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_HOST_TOOL) + " --build-info", &output), 0);
  EXPECT_NE(output.find("version: "), std::string::npos) << output;
  EXPECT_NE(output.find("commit: "), std::string::npos) << output;
  std::string version;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_HOST_TOOL) + " --version", &version), 0);
  EXPECT_NE(output.find("version: " + version.substr(0, version.find('\n'))), std::string::npos);
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_HOST_TOOL) + " --bogus 2>/dev/null"), 2);
}

// The host library exports exactly what its version script lists, the
// symbols a compile with hidden visibility leaves visible (the script is
// written from such a build by scripts/update-exports.sh): one compile of the
// engine serves the tests and the hosts.
TEST(EngineLibrary, ExportsExactlyTheSymbolsOfItsVersionScript) {
  std::set<std::string> listed;
  {
    std::istringstream script(TestSupport::ReadFileBytes(VOXMIRA_VERSION_SCRIPT));
    bool global = false;
    for (std::string line; std::getline(script, line);) {
      const std::size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      line = line.substr(first);
      if (line == "global:") {
        global = true;
      } else if (line.rfind("local:", 0) == 0) {
        global = false;
      } else if (global && line.size() > 1 && line.back() == ';') {
        listed.insert(line.substr(0, line.size() - 1));
      }
    }
  }
  ASSERT_GT(listed.size(), 1000u) << "the version script lists no exports: " << VOXMIRA_VERSION_SCRIPT;
  EXPECT_EQ(listed.count("CSharp_Print"), 1u);

  std::string listing;
  ASSERT_EQ(TestSupport::RunCommand(std::string("nm -D --defined-only --format=posix ") +
                                        TestSupport::ShellQuote(VOXMIRA_ENGINE_LIBRARY),
                                    &listing),
            0);
  // The linker's own markers are not the engine's symbols: GNU ld exports
  // them always, mold only when something refers to them.
  const std::set<std::string> linkerMarkers = {"__bss_start", "_edata", "_end", "_init", "_fini"};
  std::set<std::string> exported;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find(' '));
    if (!name.empty() && linkerMarkers.count(name) == 0) exported.insert(name);
  }
  std::vector<std::string> missing, extra;
  std::set_difference(listed.begin(), listed.end(), exported.begin(), exported.end(), std::back_inserter(missing));
  std::set_difference(exported.begin(), exported.end(), listed.begin(), listed.end(), std::back_inserter(extra));
  auto some = [](const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 20; ++i) text += "  " + names[i] + "\n";
    return text;
  };
  EXPECT_TRUE(missing.empty()) << missing.size() << " listed symbols are not exported:\n" << some(missing);
  EXPECT_TRUE(extra.empty()) << extra.size() << " exported symbols are not listed:\n" << some(extra);
}

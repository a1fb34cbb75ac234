// The engine as a host loads it: the C entry points are visible, the
// internals are not, and the command-line host runs.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <string>

#include "support/testfiles.h"

namespace {

class EngineLibrary {
 public:
  EngineLibrary() : m_handle(dlopen(VOXMIRA_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~EngineLibrary() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  void* Symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }
  bool Loaded() const { return m_handle != nullptr; }

 private:
  void* m_handle;
};

std::string g_received;
void Sink(const char* format, va_list arguments) {
  char buffer[256];
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  g_received += buffer;
}

}  // namespace

TEST(EngineLibrary, ExportsTheLoggingEntryPointsAndHidesInternals) {
  EngineLibrary library;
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
  EngineLibrary library;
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

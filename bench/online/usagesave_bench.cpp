// Usage saves over a usage file of many sessions: the reporter reads the
// file given in its program-data folder once, then every timed step is one
// save (the styled text, the scramble and the durable write on a worker of
// the task manager). bench/online/compare_usagesave.py runs it beside
// Python's json.dumps(indent=3) and write of the same document.
//
//   usagesave_bench HOME SAVES   prints the median seconds of one save
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "online/serverapp.h"
#include "taskmanager/taskmanager.h"
#include "usagereporter/usagereporter.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: usagesave_bench HOME SAVES KEY\n");
    return 2;
  }
  setenv("VOXMIRA_HOME_ROOT", argv[1], 1);
  const int saves = std::max(1, std::atoi(argv[2]));
  ConfigManager::SetStringVariable(ServerApp::k_addressSetting, "");
  ConfigManager::SetStringVariable(UsageReporter::k_keySetting, argv[3]);
  std::vector<double> seconds;
  {
    UsageReporter reporter("100");
    TaskManager::GetInstance()->WaitForAll();
    for (int i = 0; i < saves; ++i) {
      const auto start = std::chrono::steady_clock::now();
      reporter.Update(31.0f);
      TaskManager::GetInstance()->WaitForAll();
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.9f\n", seconds[seconds.size() / 2]);
  return 0;
}

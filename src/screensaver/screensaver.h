#pragma once
// The exhibit-mode screensaver as far as the shell asks of it today.
// What it answers is what a test puts in `answers`.
#include <memory>
#include <utility>

#include "misc/coretrace.h"

class Core;
class Toolchain;

class ScreenSaver {
 public:
  explicit ScreenSaver(Core* core) : m_core(core) {
    ShellTrace::Add("ScreenSaver");
  }
  ~ScreenSaver() {
    ShellTrace::Add("~ScreenSaver");
  }
  ScreenSaver(const ScreenSaver&) = delete;
  ScreenSaver& operator=(const ScreenSaver&) = delete;

  void SetToolchain(std::shared_ptr<Toolchain> toolchain) {
    ShellTrace::Add("ScreenSaver::SetToolchain");
    m_toolchain = std::move(toolchain);
  }
  bool GetIsExhibitMode() const { return answers.exhibitMode; }
  bool GetIsScreenSaverOn() const { return answers.screenSaverOn; }
  void Update(float /*dt*/) { ShellTrace::Add("ScreenSaver::Update"); }
  Core* GetCore() const { return m_core; }

  struct Answers {
    bool exhibitMode = false;
    bool screenSaverOn = false;
  };
  Answers answers;

 private:
  Core* m_core;
  std::shared_ptr<Toolchain> m_toolchain;
};

#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// The presentation manager as far as the shell asks of it today.
// What it answers is what a test puts in `answers`.
#include <string>
#include <vector>

#include "misc/coretrace.h"

class Core;

class PresentationManager {
 public:
  explicit PresentationManager(Core* core) : m_core(core) {
    ShellTrace::Add("PresentationManager");
  }
  ~PresentationManager() {
    ShellTrace::Add("~PresentationManager");
  }
  PresentationManager(const PresentationManager&) = delete;
  PresentationManager& operator=(const PresentationManager&) = delete;

  struct PresentationItem {
    std::string projectName;
    std::string projectHash;
  };
  struct Presentation {
    std::vector<PresentationItem> items;
  };
  // 1: playing.
  int GetState() const { return answers.state; }
  const Presentation& GetCurrentPresentation() const { return answers.presentation; }
  void Update(float /*dt*/) { ShellTrace::Add("PresentationManager::Update"); }
  Core* GetCore() const { return m_core; }

  // Seconds into the playing presentation, and its length.
  float GetElapsedSeconds() const { return answers.elapsedSeconds; }
  float GetCurrentPlayingPresentationDuration() const { return answers.duration; }

  struct Answers {
    int state = 0;
    float elapsedSeconds = 0.0f;
    float duration = 0.0f;
    Presentation presentation;
  };
  Answers answers;

 private:
  Core* m_core;
};

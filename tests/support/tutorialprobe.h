#pragma once
// Test access to the tutorial's steps and clock: a run over steps a test
// gives (as "Tutorial.xml" would hold them), the end of any run, and the
// milliseconds of the current step.
#include <utility>
#include <vector>

#include "tutorial/tutorial.h"

class TutorialProbe {
 public:
  static void Run(Tutorial& tutorial, std::vector<Tutorial::Step> steps) {
    tutorial.m_steps = std::move(steps);
    tutorial.Start();
  }
  // No run and no steps, as before any file was read.
  static void Reset(Tutorial& tutorial) {
    tutorial.m_steps.clear();
    tutorial.m_running = false;
    tutorial.m_currentStep = 0;
    tutorial.m_elapsed = 0;
  }
  static int Elapsed(const Tutorial& tutorial) { return tutorial.m_elapsed; }
};

#pragma once
// Tours for the tests: the process-wide tutorial given steps of the test's
// own (as "Tutorial.xml" would give them) and run from its first, or
// stopped and emptied between tests.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tutorial/tutorial.h"

class TutorialProbe {
 public:
  // A step that sets each of `options` and ends at `endevent`.
  static Tutorial::Step StepWith(std::initializer_list<const char*> options, const std::string& endevent = "next") {
    Tutorial::Step step;
    step.endevent = endevent;
    for (const char* option : options) step.options[option] = true;
    return step;
  }
  // The tour's steps, the run left as it was.
  static void SetSteps(std::vector<Tutorial::Step> steps) {
    Tutorial& tutorial = Tutorial::GetInstance();
    tutorial.m_steps = std::move(steps);
    tutorial.m_currentStep = 0;
  }
  static void Run(std::vector<Tutorial::Step> steps) {
    SetSteps(std::move(steps));
    Tutorial::GetInstance().Start();
  }
  static void Stop() {
    Tutorial& tutorial = Tutorial::GetInstance();
    tutorial.m_running = false;
    tutorial.m_steps.clear();
    tutorial.m_currentStep = 0;
    tutorial.m_elapsed = 0;
  }
};

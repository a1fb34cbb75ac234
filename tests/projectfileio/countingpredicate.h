#pragma once
// A still-needed predicate for block reads that counts its calls and gives a
// fixed answer; copies handed to the back end share the count.
#include <atomic>
#include <memory>

#include "projectfileio/projectimplinterface.h"

struct CountingPredicate {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  bool answer = true;
  ProjectIO::ProjectImplInterface::Predicate Get() const {
    auto counter = calls;
    const bool result = answer;
    return [counter, result] {
      ++*counter;
      return result;
    };
  }
  int Calls() const { return calls->load(); }
};

#pragma once
// The processors of every state type, in registration order, for the
// register to build (statesync/stateprocessorregister.cpp).
#include <cstdint>
#include <memory>
#include <vector>

#include "statesync/istateprocessor.h"

namespace StateSync {

struct ProcessorEntry {
  IStateProcessor::Types type;
  const char* name;
  std::unique_ptr<IStateProcessor> processor;
};

std::vector<ProcessorEntry> MakeStateProcessors();

}  // namespace StateSync

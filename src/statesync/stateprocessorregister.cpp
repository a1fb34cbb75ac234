/*
 * Keeps one process-wide table of state processors and routes each incoming item to the one its id
 * names. The table is a function's static that k_loaded fills at load time, and the static methods
 * then read it without a lock. ProcessState reads the 4-byte id and hands the stream to the
 * processor, which writes to the caller's state or to the shared scratch state.
 */
#include "statesync/stateprocessorregister.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "misc/logging.h"
#include "misc/sha256.h"
#include "statesync/stateprocessors.h"
#include "statesync/worldstate.h"
#include "vfframework/vfserialisation.h"

namespace {

// Where the warning of an unknown id points, as peers and support know it.
constexpr const char* k_interfaceHeader = "statesync/istateprocessor.h";
constexpr int k_unknownTypeLine = 162;
// Ids and senders warned about; a peer that sends garbage ids does not
// fill the log (nor memory) beyond these.
constexpr std::size_t k_warnedLimit = 64;

struct Content {
  std::map<std::uint32_t, std::unique_ptr<IStateProcessor>> processors;
  // Kept apart from the map, which sorts by id and so loses the registration order.
  std::vector<std::uint32_t> order;
  std::string names;
  std::string hash;
  StateSync::WorldState scratch;
};

Content& Shared() {
  // Built on first use, so it is ready for k_loaded whatever the order of static initialisation.
  static Content content;
  return content;
}

void WarnUnknown(std::uint32_t type, int sender) {
  static std::mutex mutex;
  static std::set<std::pair<std::uint32_t, int>> warned;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (warned.size() > k_warnedLimit || !warned.emplace(type, sender).second) return;
    // The first 64 pairs are logged one by one. The 65th takes the size over the limit and prints
    // the closing message; after that the size test above returns before emplace can add more.
    if (warned.size() > k_warnedLimit) {
      Print(1, "Unknown state processor types keep arriving; no more are logged");
      PrintFunc("File:%s\nline:%d\n", k_interfaceHeader, k_unknownTypeLine);
      return;
    }
  }
  Print(1, "Unknown state processor type %u from sender %d", type, sender);
  PrintFunc("File:%s\nline:%d\n", k_interfaceHeader, k_unknownTypeLine);
}

// The one the library builds while it loads.
const StateProcessorRegister k_loaded;

}  // namespace

StateProcessorRegister::StateProcessorRegister() {
  Content& content = Shared();
  content.names.clear();
  content.order.clear();
  for (StateSync::ProcessorEntry& entry : StateSync::MakeStateProcessors()) {
    const std::uint32_t id = IStateProcessor::Id(entry.type);
    // Building again destroys the processor previously held under this id, so pointers from
    // GetProcessor do not outlive a rebuild.
    content.processors[id] = std::move(entry.processor);
    content.order.push_back(id);
    content.names += entry.name;
  }
  content.names += "12";
  content.hash = sha256(content.names);
  content.scratch.Reset();
}

StateProcessorRegister::Result StateProcessorRegister::ProcessState(StateSync::WorldState* state,
                                                                    const VF::FileHandle& stream,
                                                                    bool redirectGlobal, int sender) {
  Result result;
  VFSerialisation::ReadUInt(stream, result.type);
  Content& content = Shared();
  const auto found = content.processors.find(result.type);
  if (found == content.processors.end()) {
    WarnUnknown(result.type, sender);
    result.outcome = Outcome::UnknownType;
    return result;
  }
  const IStateProcessor& processor = *found->second;
  if (redirectGlobal && processor.IsGlobalState()) {
    // The payload is still decoded, which leaves the stream behind the item for the caller's next
    // read.
    processor.UpdateState(&content.scratch, stream);
    result.outcome = Outcome::Redirected;
    return result;
  }
  processor.UpdateState(state, stream);
  // Reached only if UpdateState did not throw. An item whose slot is out of range gets here too,
  // although it wrote nothing.
  state->SetReceivedUpdate(true);
  state->SetHasSnapshot(true);
  result.outcome = Outcome::Applied;
  return result;
}

std::string StateProcessorRegister::GetProcessorHash() { return Shared().hash; }

std::string StateProcessorRegister::GetNamesText() { return Shared().names; }

std::vector<std::uint32_t> StateProcessorRegister::GetTypeIds() { return Shared().order; }

const IStateProcessor* StateProcessorRegister::GetProcessor(std::uint32_t type) {
  const Content& content = Shared();
  const auto found = content.processors.find(type);
  return found == content.processors.end() ? nullptr : found->second.get();
}

const StateSync::WorldState& StateProcessorRegister::GetScratchState() { return Shared().scratch; }

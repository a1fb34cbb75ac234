// Key records delivered to 100 receivers through the event manager, against
// the same 100 handlers called directly through their virtual function: the
// ratio is what the channel look-up, snapshot, pause and mask checks cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "benchratio.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

namespace {

using VF::BasicEvents::OnKeyEvent;

constexpr int k_receivers = 100;

// Adding the key to a sum is about the least a handler can do, so the measured time is mostly
// delivery and not the handler's own work.
struct Counter : VF::EventReceiver<OnKeyEvent> {
  void OnEvent(const OnKeyEvent& event) override { sum += event.key; }
  long long sum = 0;
};

// Each receiver has its own heap block, so its address stays the same when the vector grows or is
// returned. Both cases depend on this, as they hand out raw pointers to the receivers.
std::vector<std::unique_ptr<Counter>> MakeReceivers() {
  std::vector<std::unique_ptr<Counter>> receivers;
  for (int i = 0; i < k_receivers; ++i) receivers.push_back(std::make_unique<Counter>());
  return receivers;
}

void BM_DirectVirtualCalls(benchmark::State& state) {
  auto receivers = MakeReceivers();
  std::vector<VF::EventReceiver<OnKeyEvent>*> targets;
  for (auto& r : receivers) targets.push_back(r.get());
  OnKeyEvent event{3, 87, 1, 0, 0, 0};
  for (auto _ : state) {
    for (VF::EventReceiver<OnKeyEvent>* target : targets) target->OnEvent(event);
    // Makes the compiler treat the sums as read here, so it cannot fold the passes of several
    // iterations into one addition.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k_receivers);
}

void BM_EventManagerSend(benchmark::State& state) {
  auto receivers = MakeReceivers();
  VF::EventManager manager;
  // The receivers are declared before the manager and so destroyed after it, which keeps these raw
  // pointers valid for the manager's whole life.
  for (auto& r : receivers) manager.Subscribe<OnKeyEvent>(r.get(), VF::EventManager::k_allChannels);
  // Other channels exist, as they do in the application.
  manager.GetChannel<VF::BasicEvents::OnMouseMoveEvent>();
  manager.GetChannel<VF::BasicEvents::OnMouseButtonEvent>();
  OnKeyEvent event{3, 87, 1, 0, 0, 0};
  for (auto _ : state) {
    manager.Send(event, VF::EventManager::k_allChannels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * k_receivers);
}

BENCHMARK(BM_DirectVirtualCalls)->Repetitions(5);
BENCHMARK(BM_EventManagerSend)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double direct = MedianTime("BM_DirectVirtualCalls");
    const double sent = MedianTime("BM_EventManagerSend");
    if (direct <= 0 || sent <= 0) return;
    std::printf("\nevents delivered per second to %d receivers (median of repetitions):\n", k_receivers);
    // No unit is set at registration, so the medians are nanoseconds per pass over all the
    // receivers: 200 ns gives 100 / 2e-7 = 5e8 events/s.
    std::printf("  direct virtual calls   %12.3g events/s\n", k_receivers / (direct * 1e-9));
    std::printf("  EventManager::Send     %12.3g events/s\n", k_receivers / (sent * 1e-9));
    std::printf("  time ratio Send / direct: %.3g\n", sent / direct);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }

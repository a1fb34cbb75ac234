#pragma once
// The driver's calls into the application object and its Core for the
// start-up, the frame and the shut-down. The application object and Core
// are built up operation by operation; an operation that the object does
// not offer (yet) is skipped here, so that the driver's sequence stays whole
// and each call starts working as soon as its operation exists.
// Internal to the driver.
#include <concepts>

namespace ApplicationCalls {

template <typename App>
void SetupFileSystem(App& app) {
  if constexpr (requires { app.SetupFileSystem(); }) app.SetupFileSystem();
}

template <typename App>
void SetTorchMode(App& app, bool on) {
  if constexpr (requires { app.SetTorchMode(on); }) app.SetTorchMode(on);
}

template <typename App>
void SetDPI(App& app, int x, int y) {
  if constexpr (requires { app.SetDPI(x, y); }) app.SetDPI(x, y);
}

template <typename App>
void SetHasGlfw(App& app, bool has) {
  if constexpr (requires { app.SetHasGlfw(has); }) app.SetHasGlfw(has);
}

// The application's initialisation result: 0 success.
template <typename App>
int Init(App& app) {
  if constexpr (requires { { app.Init() } -> std::convertible_to<int>; }) {
    return static_cast<int>(app.Init());
  } else {
    app.Init();
    return 0;
  }
}

template <typename App>
void InjectHWND(App& app, void* window) {
  if constexpr (requires { app.InjectHWND(window); }) app.InjectHWND(window);
}

template <typename App>
void OnShow(App& app) {
  if constexpr (requires { app.OnShow(); }) app.OnShow();
}

template <typename App>
void EndFrameStep(App& app) {
  if constexpr (requires { app.EndFrameStep(); }) app.EndFrameStep();
}

template <typename App>
void Free(App& app) {
  if constexpr (requires { app.Free(); }) app.Free();
}

// Pops every open menu of the application's menu state machine.
template <typename App>
void PopOpenMenus(App& app) {
  if constexpr (requires {
                  app.GetCore()->GetMenuStateMachine()->IsMenuOpen();
                  app.GetCore()->GetMenuStateMachine()->PopState();
                }) {
    auto* core = app.GetCore();
    if (core == nullptr) return;
    auto* menus = core->GetMenuStateMachine();
    // Bounded: a state machine whose pop leaves a menu open must not hold
    // the frame forever.
    for (int i = 0; menus != nullptr && menus->IsMenuOpen() && i < 1024; ++i) menus->PopState();
  } else if constexpr (requires {
                         app.GetCore().GetMenuStateMachine()->IsMenuOpen();
                         app.GetCore().GetMenuStateMachine()->PopState();
                       }) {
    auto* menus = app.GetCore().GetMenuStateMachine();
    for (int i = 0; menus != nullptr && menus->IsMenuOpen() && i < 1024; ++i) menus->PopState();
  }
}

}  // namespace ApplicationCalls

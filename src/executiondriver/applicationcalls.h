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

// Puts away an open menu of the application's menu state machine: down to
// the base state (a pop never closes the menu, so popping "while a menu is
// open" would reach the bottom state and then an empty stack), then closed.
template <typename Menus>
void PutAwayMenus(Menus* menus) {
  if (menus == nullptr || !menus->IsMenuOpen()) return;
  menus->PopToBaseState();
  menus->SetIsMenuOpen(false, false);
}

template <typename App>
void PopOpenMenus(App& app) {
  if constexpr (requires { app.GetCore()->GetMenuStateMachine()->PopToBaseState(); }) {
    auto* core = app.GetCore();
    if (core != nullptr) PutAwayMenus(core->GetMenuStateMachine());
  } else if constexpr (requires { app.GetCore().GetMenuStateMachine()->PopToBaseState(); }) {
    PutAwayMenus(app.GetCore().GetMenuStateMachine());
  }
}

}  // namespace ApplicationCalls

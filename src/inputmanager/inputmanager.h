#pragma once
// Turns the desktop's keys, mouse buttons and wheel into calls of registered
// actions. Other parts register an action under an input code for a set of
// kinds (press, release, repeat, or one wheel direction); each matching
// event calls every matching action, in registration order.
//
// Input codes are one space: the engine's key codes, the mouse-button
// numbers of the button events and k_wheelCode for the wheel. An action
// under a button number therefore also answers the key with that code.
//
// The manager listens to the event hub through three receiver bases (key,
// mouse-button and scroll records); its owner subscribes them, and each
// leaves the hub by itself when the manager is destroyed. Everything runs on
// the frame thread; there is no lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

class VOXMIRA_API InputManager : public VF::EventReceiver<VF::BasicEvents::OnKeyEvent>,
                                 public VF::EventReceiver<VF::BasicEvents::OnMouseButtonEvent>,
                                 public VF::EventReceiver<VF::BasicEvents::OnScrollEvent> {
 public:
  // Action kinds. Press, release and repeat combine as bits; a wheel action
  // answers exactly one direction (its kinds are exactly k_wheelUp or
  // exactly k_wheelDown).
  static constexpr int k_press = 1;
  static constexpr int k_release = 2;
  static constexpr int k_repeat = 4;
  static constexpr int k_wheelUp = 8;
  static constexpr int k_wheelDown = 16;
  // The wheel's input code.
  static constexpr int k_wheelCode = 79;

  class VOXMIRA_API Action {
   public:
    // Calls `callback`; `target` only says whom the action belongs to.
    Action(int kinds, std::function<void()> callback, void* target = nullptr);
    // Calls the member function on the target (not owned).
    template <typename T>
    Action(int kinds, T* target, void (T::*member)())
        : m_kinds(kinds), m_target(target), m_member([target, member]() { (target->*member)(); }) {}
    virtual ~Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    // Nothing while disabled; else the member function when one is set,
    // else the callback.
    virtual void Invoke();

    int GetKinds() const { return m_kinds; }
    // A disabled action (0) stays registered and is skipped.
    std::int32_t GetEnabled() const { return m_enabled; }
    void SetEnabled(std::int32_t enabled) { m_enabled = enabled; }
    void* GetTarget() const { return m_target; }

   private:
    std::int32_t m_kinds;
    std::int32_t m_enabled = 1;
    void* m_target = nullptr;
    std::function<void()> m_member;  // the target's member function, bound
    std::function<void()> m_callback;
  };

  InputManager() = default;
  // Deletes every action; then the receiver bases leave the event hub.
  ~InputManager() override;
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  // Appends the action, owned from now on, to the list of `code`. It answers
  // the kinds it was made with; `kinds` is not looked at. A null action is
  // not registered.
  void AddAction(int code, int kinds, Action* action);
  // Registers an enabled action of these kinds that runs `callback` and
  // belongs to `object`.
  void AddCallback(int code, int kinds, void* object, std::function<void()> callback);
  // Removes and deletes every action, of any code, whose target is
  // `target` (an object going away). During a dispatch they are deleted
  // when it ends, and those not yet called are not called.
  void RemoveActionsOf(const void* target);
  // Enables or disables every action whose target is `target`: a covered
  // menu keeps its keys but does not answer them.
  void SetActionsEnabled(const void* target, bool enabled);

  // The receivers' handlers. Key and button records dispatch their action
  // (1 press, 2 release, 4 repeat; other bits are not theirs, so they never
  // reach the wheel actions). Scroll records add their vertical offset to
  // the wheel accumulator; once it reaches +1 or -1 it restarts at 0 and
  // the wheel-up or wheel-down actions run once.
  void OnKey(const VF::BasicEvents::OnKeyEvent& event);
  void OnMouseButton(const VF::BasicEvents::OnMouseButtonEvent& event);
  void OnScroll(const VF::BasicEvents::OnScrollEvent& event);

  // Collects the actions of `code` that answer `kind` (sharing a bit of
  // press, release or repeat with it, or, for a wheel kind, equal to it),
  // then invokes them in order. Actions registered meanwhile wait for the
  // next event. An action may dispatch again (a nested dispatch collects
  // into its own list).
  void Dispatch(int code, int kind);

  // The fraction of a wheel notch carried to the next scroll record.
  float GetWheelAccumulator() const { return m_wheelAccumulator; }

 private:
  void OnEvent(const VF::BasicEvents::OnKeyEvent& event) override { OnKey(event); }
  void OnEvent(const VF::BasicEvents::OnMouseButtonEvent& event) override { OnMouseButton(event); }
  void OnEvent(const VF::BasicEvents::OnScrollEvent& event) override { OnScroll(event); }

  bool WasRemoved(const Action* action) const;

  std::map<std::int32_t, std::vector<std::unique_ptr<Action>>> m_actions;
  // Reused by the outermost dispatch; empty between dispatches.
  std::vector<Action*> m_dispatchList;
  int m_dispatchDepth = 0;
  // Actions removed while a dispatch runs: kept until it ends.
  std::vector<std::unique_ptr<Action>> m_removedDuringDispatch;
  float m_wheelAccumulator = 0.0f;
};

#pragma once
// The base of every menu state: a screen built from a GUI template, the
// actions it reacts to, and what it is told when it is covered, uncovered
// and removed. The machine keeps the states on a stack; the top one is the
// menu the user sees.
#include <cstdint>
#include <functional>
#include <memory>

#include "misc/vfexport.h"
#include "vfframework/vfgui/eventmanager.h"

class Core;
class InputManager;
class MenuStateMachine;
class Toolchain;
class VoxelProject;
namespace VF {
class Camera;
namespace GUI {
class Element;
}
}  // namespace VF

class VOXMIRA_API IState : public virtual VF::EventReceiverBase {
 public:
  // The 8-bit type code of a state. 0 is also the mesh review menu, which
  // keeps the default; 9 belongs to no state (the navigation bar's export
  // button).
  enum MenuID : std::uint8_t {
    Root = 0,
    Main = 1,
    Config = 2,
    ProjectBase = 3,
    ColorSwitch = 4,
    TransferFunction = 5,
    Help = 6,
    ProjectViewer = 7,
    ToolSelection = 8,
    NoState = 9,
    MultipleChoice = 10,
    Survey = 11,
  };

  explicit IState(MenuStateMachine* machine);
  // Deletes the screen.
  ~IState() override;
  IState(const IState&) = delete;
  IState& operator=(const IState&) = delete;

  // Called by PushState once the state is on the stack.
  virtual void Init() = 0;
  // Called when the state is removed, after its screen and registrations.
  virtual void Exit() {}
  virtual void OnTick(float /*dt*/) {}
  // Covered: no GUI events, the screen unsubscribed, the keys disabled.
  virtual void Pause();
  // Uncovered: the reverse.
  virtual void Resume();
  virtual void OnUIPreRender() {}
  virtual void OnUIRender(VF::Camera* /*camera*/) {}
  virtual void OnNonUIRender(VF::Camera* /*camera*/) {}
  virtual bool RendersNonUI() const { return false; }
  virtual void Close() {}
  virtual bool HasMenuScreen() const { return false; }
  // A controller's action, passed through by the machine.
  virtual void OnAction(int /*a*/, int /*b*/, int /*c*/) {}
  virtual std::uint8_t GetType() const { return Root; }
  virtual void SetToolchain(std::shared_ptr<Toolchain> toolchain);
  virtual void RefreshUnavailableTools() {}

  Core* GetCore() const;
  VoxelProject* GetCurrentProject() const;
  VF::EventManager* GetEventManager() const;
  InputManager* GetInputManager() const;
  MenuStateMachine* GetMachine() const { return m_machine; }
  // The state's screen; null until Init builds it, and for screenless states.
  VF::GUI::Element* GetRoot() const { return m_root.get(); }

  // Expires when the state is deleted. Work queued for later (a prompt's
  // option, a main-thread job) that captures the state checks it first: a
  // state may be popped and deleted before such work runs.
  std::weak_ptr<void> GetLifeToken() const { return m_lifeToken; }
  // `callback` bound to this state's life: once the state is deleted the
  // result does nothing (copies included).
  std::function<void()> WhileAlive(std::function<void()> callback) const;

  // A copy the narrator display shows of another user's menu: set before
  // Init, it leaves the machine's stack and the shared settings alone.
  void SetNarratorCopy(bool copy) { m_narratorCopy = copy; }
  bool IsNarratorCopy() const { return m_narratorCopy; }

 protected:
  std::unique_ptr<VF::GUI::Element> m_root;
  std::shared_ptr<Toolchain> m_toolchain;
  MenuStateMachine* m_machine;

 private:
  std::shared_ptr<void> m_lifeToken = std::make_shared<char>();
  bool m_narratorCopy = false;
};

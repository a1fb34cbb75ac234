#pragma once
// The exhibit-mode screensaver: while nobody wears or moves the head set, it
// shows the current project's introduction and then cycles through the
// library's projects tagged for exhibits, until somebody moves the head set.
//
// The application calls Update once per frame, only while exhibit mode is
// on. Construction, the toolchain hand-over and each frame step are recorded
// in the shell's trace, as the shell's other managers are.
#include <memory>
#include <string>

#include <glm/vec3.hpp>

class Core;
class Toolchain;

class ScreenSaver {
 public:
  // Seconds of stillness in a head-set mode before the screensaver starts.
  static constexpr float k_stillnessSeconds = 15.0f;
  // Seconds each exhibit project is shown.
  static constexpr float k_projectSeconds = 38.0f;
  // Head movement (room units, from the reference position) that counts as
  // a move while waiting, and the larger one that ends the screensaver.
  static constexpr float k_stillMovement = 0.005f;
  static constexpr float k_wakeMovement = 0.05f;
  // Seconds an opening the screensaver asked for may take before it
  // chooses again.
  static constexpr float k_openingSeconds = 30.0f;

  explicit ScreenSaver(Core* core);
  ~ScreenSaver();
  ScreenSaver(const ScreenSaver&) = delete;
  ScreenSaver& operator=(const ScreenSaver&) = delete;

  void SetToolchain(std::shared_ptr<Toolchain> toolchain);
  // Switching on returns every hand to its default tools and hides views 2
  // to 5 of the virtual display; it is refused (with a log line) until the
  // toolchain is set. Switching off ends a running screensaver: no frame
  // step would end it any more.
  void SetIsExhibitMode(bool exhibitMode);
  bool GetIsExhibitMode() const { return m_isExhibitMode; }
  // The screensaver is running.
  bool GetIsScreenSaverOn() const { return m_isActive; }

  // One frame of `dt` seconds.
  void Update(float dt);
  // How far the active device's head is from the reference position; 0
  // without a device, not finite while the device has lost tracking.
  float GetHeadMovement() const;
  // Asks the card manager to open the next exhibit project after the loaded
  // one in library order; nothing when there is none.
  void PlayNextExhibitProject();
  Core* GetCore() const { return m_core; }

 private:
  void Start(const glm::vec3& head);
  void End(const glm::vec3& head);
  // Whether an opening asked for is still on its way (it counts `dt`
  // towards giving up on it).
  bool IsOpeningPending(float dt);

  Core* m_core;
  glm::vec3 m_referenceHeadPosition{0.0f};
  float m_screenSaverTimer = 0.0f;
  float m_stillnessTimer = 0.0f;
  std::shared_ptr<Toolchain> m_toolchain;
  bool m_isActive = false;
  bool m_isExhibitMode = false;
  bool m_wasHeadsetWorn = false;
  // The project PlayNextExhibitProject asked for, until it is the loaded one
  // or k_openingSeconds have passed: the card manager opens it in a later
  // job (or after the session has switched), and a frame without a project
  // must not ask for it again meanwhile.
  std::string m_pendingProjectName;
  float m_pendingSeconds = 0.0f;
  bool m_isOpeningPending = false;
};

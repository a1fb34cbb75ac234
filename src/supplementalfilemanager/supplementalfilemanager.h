#pragma once
// The room display's supplemental file: one slide picture (".png"), the
// picture of a card file (".vxc") or a video (".mp4", played by the MP4
// decoder) at a time, and the position of the shown slide in the
// supplemental library's active files list, where the list's length is the
// blank position (nothing shown).
//
// The shown file follows the rest of the system: a participant of a
// session publishes its choice and shows it only when the session's world
// state brings it back (videos are never shared); a recording narration
// gets every shown name; while a narration plays, a participant's session
// runs or a learning module runs, the display follows the world state;
// while a presentation plays, its own files win over the library's.
//
// A relative path is relative to the machine-wide program-data folder
// (VF::Location::ProgramData), where the library's entry paths
// ("supplemental/...") and the three work files lie: "_supplementalImage.png"
// and "_supplementalVideo.mp4" for bytes in hand, "_vxcThumbnail.png" for a
// card's picture shown on the frame thread.
//
// Threads: every operation runs on the frame thread. Publishing a
// participant's slide or card reads, decodes and encodes on a worker of the
// shared task pool, touching neither the manager nor Core there: the bytes
// it prepared reach the multiplayer client through a frame-thread job, which
// does nothing once the manager is gone. The "Do Not Warn" answer of the
// skipped-video prompt is guarded the same way.
#include <memory>
#include <string>

#include "vfframework/vffilesystem/vfpath.h"

class Core;

class SupplementalFileManager {
 public:
  // Nothing is shown; the slide index is the blank position of the library's
  // active list as it is now.
  explicit SupplementalFileManager(Core* core);
  // Queued jobs that outlive the manager find it gone and do nothing.
  ~SupplementalFileManager();
  SupplementalFileManager(const SupplementalFileManager&) = delete;
  SupplementalFileManager& operator=(const SupplementalFileManager&) = delete;

  // Shows the file (a library entry path, an absolute path or a bare file
  // name); the empty path clears the display. A file that is not there (in
  // a folder that is) only stops a playing video.
  void SetDisplayImage(const VF::Path& file);
  // Shows the slide at `index` of the active list; past the blank position
  // the list starts again, below 0 the display is cleared. As a participant,
  // videos are skipped in the direction of `forward`.
  void SetSlideIndex(int index, bool forward = true);
  int GetSlideIndex() const { return m_slideIndex; }
  // The file name of what is shown or being shown; empty after a clear.
  std::string GetDisplayImageName() const { return m_displayImageName; }
  // Once per frame: the world state's file in the frames it drives, and the
  // blank position once the library rebuilt its active list.
  void Update(double dt);
  // Opens the card file's projects in the room (with its second project when
  // the card names one).
  void LaunchVXC(const VF::Path& file);
  Core* GetCore() const { return m_core; }

 private:
  friend class SupplementalFileManagerProbe;
  void ClearDisplay();
  void SetDisplayPNG(const VF::Path& file);
  void DisplayPNG(const VF::Path& name);
  void DisplayVXC(const VF::Path& file);
  void DisplayMP4(const VF::Path& file);
  // Queue the worker's half of a participant's publishing.
  void PublishPNG(const VF::Path& file);
  void PublishVXC(const VF::Path& file);

  // Decodes the PNG at `path`, mirrors and frames it 3:2 and hands it to the
  // room display as its slide picture. A file that does not decode as a
  // picture the display can take, or one too large for a texture, leaves
  // the display as it was (one warning naming `shownAs`).
  void ShowPNGFile(const VF::Path& path, const std::string& shownAs);
  // The world state's bytes when it holds a file of at least one byte
  // under the file name of `name`.
  bool WorldStateBytes(const VF::Path& name, std::string& bytes) const;
  // Writes `bytes` to the work file `name` in the program-data folder and
  // answers its absolute path; a file that cannot be opened keeps what it
  // held before (and that is shown), with a warning.
  static VF::Path WriteWorkFile(const char* name, const std::string& bytes);
  // The card's picture bytes (decoded from Base64); false, with a warning
  // naming `file`, when the card file cannot be read whole.
  static bool ReadCardPicture(const VF::Path& absolute, const VF::Path& file, std::string& picture);
  void PublishItem(const std::string& name);

  Core* m_core;
  std::string m_lastWorldStateName;
  std::string m_displayImageName;
  int m_slideIndex = 0;
  bool m_warnOnSkippedVideoSlides = true;
  // Held weakly by queued jobs and prompt answers.
  std::shared_ptr<char> m_alive;
};

#pragma once
// What the display's parts share: the states of the other managers it reads,
// and the text forms of paths.
#include <exception>
#include <string>

#include "vfframework/vffilesystem/vfpath.h"

class Core;
class MP4Decoder;

namespace SupplementalDisplay {

// Presentation manager states.
constexpr int k_presentationPlaying = 1;
constexpr int k_presentationConverting = 2;

int ClientState(const Core* core);
int PresentationState(const Core* core);
MP4Decoder* Decoder(const Core* core);
// A narration plays or pauses, the client is a participant, or a learning
// module runs: the display follows the world state.
bool IsWorldStateDriven(const Core* core);

// On Linux a path's text is its bytes: narrow and wide forms are the same.
inline std::string NarrowText(const VF::Path& path) { return path.string(); }
inline VF::Path NameToPath(const std::string& name) { return VF::Path(name); }
// Relative to the program-data folder; an absolute path stays.
VF::Path AbsoluteForm(const VF::Path& path);
// An exception's text, or a word for one that has none.
std::string ReasonText(const std::exception& error);

}  // namespace SupplementalDisplay

#include "keyframes/itrack.h"

#include "misc/logging.h"

ITrack::~ITrack() = default;

// The place reported with the refusal is the one the host's logs have always
// named for it, not this file's own line.
void ITrack::AddKeyFrame(int /*time*/, int /*duration*/, const glm::mat4& /*cameraTransform*/) {
  Print(2, "Attempt to use not implemented keyframe addition.");
  PrintFunc("File:%s\nline:%d\n", "keyframes/itrack", 24);
}

void ITrack::AddKeyFrame(int /*time*/, int /*duration*/, bool /*keepCurrentCamera*/) {
  Print(2, "Attempt to use not implemented keyframe addition.");
  PrintFunc("File:%s\nline:%d\n", "keyframes/itrack", 23);
}

bool ITrack::HasRotation(int) const { return false; }

/*
 * Starts video capture of the playing narration at the player's sample rate.
 */
#include "capture/videooutput.h"
#include "narration/narrationplayer.h"

void NarrationPlayer::RecordVideo() {
  m_calls.Add("RecordVideo");
  VideoOutput::StartCapture(m_core, m_playingNarrationName, GetAudioSampleRate());
}

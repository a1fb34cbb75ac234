#pragma once
// The narration player's members whose headers are too heavy for everyone
// who includes the player: the project database accessor, the seek index
// being recorded, the narration that plays, its subtitles and the recorder
// that conversion uses. Included only by the player's own sources and its
// test probe.
#include <json/json.h>

#include <map>
#include <memory>

#include "audio/audiorecorder.h"
#include "narration/narrationfile.h"
#include "projectfileio/dbaccessor.h"

struct NarrationPlayerMembers {
  ProjectIO::DBAccessor dbAccessor;
  std::map<double, NarrationFile::NarrationIndexEntry> recordedIndex;
  NarrationFile playingNarration;
  Json::Value subtitles;
  // Made when a conversion first records; until then the recorder is idle
  // by having none, and a player costs no recorder.
  std::unique_ptr<AudioRecorder> conversionRecorder;
};

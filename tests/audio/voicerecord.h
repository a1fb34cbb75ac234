#pragma once
// Voices as the room's peers leave them in the world state's audio table:
// blocks of a sine, and one slot's record (the block's samples, scrambled
// for every slot but 0, then the time stamp after them).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audioencryptionkey.h"
#include "audio/audioscene.h"
#include "misc/scrambler.h"
#include "statesync/worldstate.h"

namespace AudioTest {

// The next voice block of a sine of `frequency` Hz and `amplitude` at
// `rate` samples a second, counting on from *sample.
inline std::vector<std::int16_t> SineBlock(double frequency, double amplitude, double rate, std::int64_t* sample) {
  std::vector<std::int16_t> block(AudioScene::k_blockSamples);
  for (auto& s : block)
    s = static_cast<std::int16_t>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>((*sample)++) / rate));
  return block;
}

// False when the world state has no audio table.
inline bool PutVoiceRecord(StateSync::WorldState& world, int slot, std::vector<std::int16_t> samples, double time) {
  char* table = world.GetWritableAudioTable();
  if (table == nullptr) return false;
  if (slot != 0) ScrambleBuffer(samples.data(), AudioScene::k_blockBytes, s_audioEncryptionKey.c_str());
  char* record = table + static_cast<std::size_t>(slot) * StateSync::WorldState::k_audioRecordSize;
  std::memcpy(record, samples.data(), AudioScene::k_blockBytes);
  std::memcpy(record + offsetof(AudioScene::AudioBuffer, timestamp), &time, sizeof time);
  return true;
}

}  // namespace AudioTest

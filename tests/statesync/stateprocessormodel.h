/*
 * Turns a world state into plain byte strings, so that two states compare with one operator.
 * WholeOf copies the parts out into a Whole, which later writes to the world cannot alter; a test
 * takes one before an item, one after it, and asks whether they are equal. SameAsModel compares a
 * live world with the model's JSON instead and stops at the first difference, so its message names
 * one place and says nothing of what follows. Both expect a world that has been reset, as the
 * callers here do.
 */
#pragma once
// What the state-processor tests share: a world state's whole content as
// bytes, to compare with what the model (scripts/worldstate_model.py) says
// or with the content before an item.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "statesync/worldstate.h"
#include "worldstatemodel.h"

namespace WorldStateModel {

// The section starts are held as well as the content, since the same content bytes could be
// divided differently. With the changed flag in it, an item that only raised the flag counts as a
// change.
struct Whole {
  std::string block;
  std::string starts;
  std::string content;
  std::string audio;
  std::string imageName;
  std::string image;
  bool changed = false;

  // Being defaulted, it takes in a member added later without an edit here.
  bool operator==(const Whole&) const = default;
};

inline Whole WholeOf(const StateSync::WorldState& world) {
  Whole whole;
  whole.block = GlobalBytes(world);
  const auto& starts = world.GetStateBuffer().GetStarts();
  // The starts are taken as raw memory; sizing by the element keeps this right if their integer
  // type changes.
  whole.starts.assign(reinterpret_cast<const char*>(starts.data()), starts.size() * sizeof(starts[0]));
  whole.content = Content(world.GetStateBuffer());
  const VF::FileHandle& audio = world.GetAudioTable();
  whole.audio.assign(audio.GetPointerConst(), audio.GetSize());
  whole.imageName = world.GetSupplementalImageName();
  const VF::FileHandle& image = world.GetSupplementalImage();
  // An empty image is left out, so its pointer is never read and whole.image stays an empty
  // string.
  if (image.GetSize() != 0) whole.image.assign(image.GetPointerConst(), image.GetSize());
  whole.changed = world.GetReceivedUpdate();
  return whole;
}

// The model's state (its "state" object) against the world state: the
// block byte for byte, every section's value, which decodes with its
// type, the audio records, the image and the changed flag.
inline ::testing::AssertionResult SameAsModel(const StateSync::WorldState& world, const Json::Value& state) {
  const std::string block = GlobalBytes(world);
  const std::string expected = Bytes(state["block"]);
  // The loop below indexes expected by the block's positions, so the sizes have to agree first.
  if (block.size() != expected.size()) return ::testing::AssertionFailure() << "block size " << block.size();
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] != expected[i]) {
      return ::testing::AssertionFailure() << "global block byte " << i << " is "
                                           << int(static_cast<unsigned char>(block[i])) << ", the model's "
                                           << int(static_cast<unsigned char>(expected[i]));
    }
  }
  for (int s = 0; s < StateSync::StateBuffer::k_sectionCount; ++s) {
    const std::optional<std::string> bytes = world.GetStateBuffer().Bytes(s);
    // An absent section has no bytes to dereference, and the model lists a value for each section.
    if (!bytes) return ::testing::AssertionFailure() << "section " << s << " is absent";
    if (Hex(*bytes) != state["sections"][s].asString()) {
      return ::testing::AssertionFailure() << "section " << s << " is " << Hex(*bytes) << ", the model's "
                                           << state["sections"][s].asString();
    }
    // Equal bytes do not show that the engine can read them back, so the section is decoded too.
    // Starting at false makes a section for which the callback is not called a failure.
    bool decoded = false;
    WithSectionType(s, [&](auto value) { decoded = world.GetStateBuffer().Get(s, value); });
    if (!decoded) return ::testing::AssertionFailure() << "section " << s << " does not decode";
  }
  const VF::FileHandle& audio = world.GetAudioTable();
  // The reads below go straight through the table's pointer: 32 records, then the last byte. This
  // check keeps them inside it.
  if (audio.GetSize() != StateSync::WorldState::k_audioTableSize) {
    return ::testing::AssertionFailure() << "audio table of " << audio.GetSize() << " bytes";
  }
  const std::size_t record = StateSync::WorldState::k_audioRecordSize;
  for (int u = 0; u < StateSync::WorldState::k_userSlots; ++u) {
    const std::string got(audio.GetPointerConst() + record * static_cast<std::size_t>(u), record);
    const Json::Value& want = state["audio"][std::to_string(u)];
    // The model lists only slots that received audio; for the others the record must still be
    // zeros, as the reset left it.
    const std::string wanted = want.isNull() ? std::string(record, '\0') : Bytes(want);
    if (got != wanted) return ::testing::AssertionFailure() << "audio record " << u << " differs";
  }
  if (audio.GetPointerConst()[StateSync::WorldState::k_audioTableSize - 1] != 0) {
    return ::testing::AssertionFailure() << "the audio table's trailer changed";
  }
  // Compared as hex because the model sends it so, which also keeps name bytes that are not valid
  // text intact.
  if (Hex(world.GetSupplementalImageName()) != state["imageName"].asString()) {
    return ::testing::AssertionFailure() << "image name " << world.GetSupplementalImageName();
  }
  const VF::FileHandle& image = world.GetSupplementalImage();
  const std::string imageBytes =
      image.GetSize() == 0 ? std::string() : std::string(image.GetPointerConst(), image.GetSize());
  if (Hex(imageBytes) != state["image"].asString()) return ::testing::AssertionFailure() << "image bytes differ";
  if (world.GetReceivedUpdate() != state["changed"].asBool()) {
    return ::testing::AssertionFailure() << "changed flag " << world.GetReceivedUpdate();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace WorldStateModel

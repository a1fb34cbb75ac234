#pragma once
// The state processors of this build, one per state type, and the
// fingerprint of that set which servers, clients and the cloud rooms
// compare: the SHA-256, in lowercase hex, of the types' names concatenated
// in registration order and followed by "12". The library builds the
// register while it loads; the map, the names text and the hash are read
// from any thread afterwards.
//
// ProcessState applies the one item at the stream's position. An id that
// no processor has is a peer's or a file's fault, not the engine's: it is
// reported in the result and logged once per id and sender (a bounded
// number of them), with only the id's 4 bytes consumed; the payload's
// length is unknown, so the caller stops reading that message. A payload
// cut short throws the serialisation primitive's std::runtime_error and
// changes nothing, the changed flag included.
#include <cstdint>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "statesync/istateprocessor.h"
#include "vfframework/vffilesystem/filehandle.h"

class VOXMIRA_API StateProcessorRegister {
 public:
  enum class Outcome {
    Applied,      // written into the given state, its changed flag set
    Redirected,   // a room item written into the scratch state instead
    UnknownType,  // no processor has the id: stop reading the message
  };
  struct Result {
    std::uint32_t type = 0;
    Outcome outcome = Outcome::Applied;
  };

  // (Re)builds the process-wide content: every processor under its id, the
  // names text, the hash and a reset scratch state.
  StateProcessorRegister();

  // Applies the item at the stream's position to `state` and leaves the
  // stream after it. With `redirectGlobal` a room item goes to the scratch
  // state, and neither `state` nor its flag changes. `sender` names who
  // sent the bytes in the warning of an unknown id (a user slot, or -1 for
  // a file or an unnamed source).
  static Result ProcessState(StateSync::WorldState* state, const VF::FileHandle& stream, bool redirectGlobal,
                             int sender = -1);

  static std::string GetProcessorHash();
  static std::string GetNamesText();
  // The ids in registration order.
  static std::vector<std::uint32_t> GetTypeIds();
  // Null for an id without a processor.
  static const IStateProcessor* GetProcessor(std::uint32_t type);
  // The state that redirected room items go to (the server's thread only).
  static const StateSync::WorldState& GetScratchState();
};

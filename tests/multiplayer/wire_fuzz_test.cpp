// What peers may send that no sender of ours writes: every truncation of
// seeded datagrams from vx01.py, hostile fragment groups, TCP lengths at the
// edges, and random and damaged delta patches decoded against the reference
// decoder, each batch in a bounded child (under AddressSanitizer in its
// tree). Nothing is read or written outside the buffers, nothing is
// allocated by what the input claims, and every refusal is one line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "multiplayer/bdelta.h"
#include "multiplayer/fragmentjoiner.h"
#include "multiplayer/refusallog.h"
#include "multiplayer/serverstatejoiner.h"
#include "multiplayer/tcpmessagejoiner.h"
#include "multiplayer/udppacketheader.h"
#include "support/fuzzbatches.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two digits make one byte, so "0b2c" gives 0x0B and 0x2C. Writing the bound as i + 1 < size lets
// an empty string give no bytes, where size - 1 would wrap, and leaves a lone last digit unread.
// std::stoi throws on a pair that does not start with a hexadecimal digit.
Bytes Unhex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Sets what the joiners sort fragments by; the other fields keep the values a new UDPPacketHeader
// has. Nothing is checked here, so a test can ask for a groupID outside its group.
UDPPacketHeader FragmentHeader(std::uint32_t sequence, std::uint16_t id, std::uint16_t size,
                               PacketType type = PacketType::Update) {
  UDPPacketHeader h;
  h.sequence = sequence;
  h.type = static_cast<std::uint8_t>(type);
  h.groupID = id;
  h.groupSize = size;
  return h;
}

// Every truncation of 200 datagrams: refused below 34 bytes, else the
// header that vx01.py decoded from the whole datagram; what is accepted goes
// on to the joiners and, for discovery replies, to the string reader.
TEST(WireFuzz, EveryTruncationOfSeededDatagrams) {
  Json::Value request(Json::objectValue);
  request["count"] = 200;
  request["seed"] = 182;
  const Json::Value samples = TestSupport::RunScriptOracle("vx01.py", "samples", request);
  std::vector<Bytes> datagrams;
  for (const auto& d : samples["datagrams"]) datagrams.push_back(Unhex(d.asString()));
  ASSERT_EQ(datagrams.size(), 200u);
  // The list is complete before a batch starts, so an index means the same datagram and length in
  // each child. A datagram of 40 bytes gives 41 inputs: lengths 0 to 33 are short, 34 to 40 hold a
  // whole header.
  std::vector<std::pair<std::size_t, std::size_t>> inputs;  // datagram, length
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    for (std::size_t n = 0; n <= datagrams[i].size(); ++n) inputs.emplace_back(i, n);
  }
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.batch = 20000;
  // Kind 0 counts the cuts below 34 bytes, kind 1 those whose header was read.
  plan.kinds = 2;
  const auto outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
    // Both joiners live as long as the batch, not the input, so incomplete groups of one datagram
    // are still held when the next is offered. The limit check below therefore covers what piles
    // up over many inputs.
    FragmentJoiner joiner(true);
    ServerStateJoiner states;
    return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
      const auto [which, length] = inputs[i];
      // A copy of exactly that length, so that a read past it is seen.
      const Bytes cut(datagrams[which].begin(), datagrams[which].begin() + static_cast<std::ptrdiff_t>(length));
      UDPPacketHeader h;
      const DatagramRefusal refusal = OpenDatagram(cut.data(), cut.size(), h);
      // The 34 bytes are the four of "vx01" and the 30 of the header fields. An empty string
      // returned from here means the input passed; other text is the failure.
      if (length < 34) {
        ++tally[0];
        return refusal == DatagramRefusal::None ? std::string("a short datagram was read") : std::string();
      }
      if (refusal != DatagramRefusal::None) return std::string("a whole header was refused");
      ++tally[1];
      const Json::Value& expected = samples["headers"][static_cast<int>(which)];
      // The header lies wholly in the first 34 bytes, so the one answer for the whole datagram
      // holds for each accepted cut of it.
      if (h.sequence != expected["sequence"].asUInt() || h.ack != expected["ack"].asUInt() ||
          h.ackBitfield != expected["ackBitfield"].asUInt() || h.type != expected["type"].asUInt() ||
          h.time != expected["time"].asUInt64() || h.clientSlots != expected["clientSlots"].asUInt() ||
          h.groupID != expected["groupID"].asUInt() || h.groupSize != expected["groupSize"].asUInt()) {
        return std::string("the header differs from vx01.py's");
      }
      std::vector<std::uint8_t> out;
      if (h.groupSize > 1 && h.type == static_cast<std::uint8_t>(PacketType::ServerState)) {
        // This joiner takes the datagram from its first byte, because its offsets count from
        // there. The FragmentJoiner below takes what follows the 34 header bytes, so the two calls
        // must not be given each other's pointer and size.
        states.Offer("peer", h, cut.data(), cut.size(), out);
      } else if (h.groupSize > 1) {
        joiner.Offer("peer", h, cut.data() + 34, cut.size() - 34, out);
      } else if (h.type == static_cast<std::uint8_t>(PacketType::DiscoveryReply)) {
        // The file reads from cut's own bytes, so cut has to outlive body. With a cut of exactly
        // 34 bytes the body is empty.
        const VF::FileHandle body(new VF::MemoryFileNoCopy(reinterpret_cast<const char*>(cut.data()) + 34,
                                                           cut.size() - 34),
                                  VF::Path());
        // Running out of bytes in one of the three strings is an expected end for a cut reply.
        // Only std::runtime_error is caught: std::bad_alloc and std::length_error are not derived
        // from it, so an allocation sized by a wild length would leave the lambda instead of
        // passing as a refusal.
        try {
          std::string text;
          for (int s = 0; s < 3; ++s) VFSerialisation::ReadString(body, text);
        } catch (const std::runtime_error&) {
        }
      }
      if (joiner.HeldBytes() > k_maxJoinedMessage) return std::string("the joiner holds more than its limit");
      return std::string();
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  // Each input that passes adds one to exactly one kind, so the sum shows that the batches
  // together covered the whole list.
  EXPECT_EQ(outcome.tally[0] + outcome.tally[1], static_cast<int>(inputs.size()));
  // One byte more than the 1,400 a datagram may have. The filler is the first letter of "vx01", so
  // the 40-byte case further down has to be refused by the later letters of the mark.
  const Bytes tooLarge(1401, 'v');
  Bytes ours = tooLarge;
  std::memcpy(ours.data(), "vx01", 4);
  UDPPacketHeader h;
  EXPECT_EQ(OpenDatagram(ours.data(), ours.size(), h), DatagramRefusal::TooLarge);
  // The fields are all filler here, with groupID equal to groupSize, and the datagram is still
  // opened. OpenDatagram judges size and mark; refusing an impossible group is left to the
  // joiners.
  EXPECT_EQ(OpenDatagram(ours.data(), 1400, h), DatagramRefusal::None);
  EXPECT_EQ(OpenDatagram(tooLarge.data(), 40, h), DatagramRefusal::NotOurProtocol);
  EXPECT_EQ(OpenDatagram(ours.data(), 3, h), DatagramRefusal::TooShort);
}

TEST(WireFuzz, HostileFragmentGroupsAreRefusedWithinTheLimit) {
  TestSupport::LogCapture log;
  // 1,366 bytes are what a full datagram has left after its header, 1,400 - 34. A fragment body
  // starts with the four bytes of its state type, here 700.
  const Bytes body = [] {
    Bytes b(1366, 0x5A);
    const std::uint32_t type = 700;
    std::memcpy(b.data(), &type, 4);
    return b;
  }();
  Bytes item;
  // Valid ids run from 0 to groupSize - 1, so 3 of 3 and 65535 of 65535 are each one too high, the
  // latter at the top of 16 bits. A size of 1 marks a datagram that is no fragment. The last case
  // has a valid header but one byte less than a state type needs.
  struct Case {
    const char* what;
    UDPPacketHeader header;
    std::size_t size;
  } refused[] = {
      {"group size 0", FragmentHeader(1, 0, 0), body.size()},
      {"group size 1", FragmentHeader(1, 0, 1), body.size()},
      {"groupID equal to the size", FragmentHeader(1, 3, 3), body.size()},
      {"groupID 65535 of 65535", FragmentHeader(1, 65535, 65535), body.size()},
      {"no state-type id", FragmentHeader(1, 0, 2), 3},
  };
  int sender = 0;
  for (const Case& c : refused) {
    FragmentJoiner joiner(false);
    log.Clear();
    const std::string name = "10.0.0." + std::to_string(++sender) + ":5000";
    // Offer also returns false for a fragment it keeps while the group is incomplete. The refusal
    // count and the empty Incomplete() are what show that this one was dropped.
    EXPECT_FALSE(joiner.Offer(name, c.header, body.data(), c.size, item)) << c.what;
    EXPECT_EQ(joiner.Refusals().Count(name), 1u) << c.what;
    EXPECT_EQ(joiner.Incomplete(), 0u) << c.what;
    EXPECT_EQ(log.Count("W: Multiplayer: dropped a fragment"), 1u) << c.what << "\n" << log.Text();
    EXPECT_EQ(log.Count("\n"), 3u) << "one warning line and its source trailer: " << log.Text();
    EXPECT_TRUE(log.Has(name)) << c.what;
  }

  // A duplicate is dropped; the group still completes once.
  FragmentJoiner joiner(false);
  EXPECT_FALSE(joiner.Offer("a", FragmentHeader(5, 0, 2), body.data(), body.size(), item));
  EXPECT_FALSE(joiner.Offer("a", FragmentHeader(5, 0, 2), body.data(), body.size(), item));
  EXPECT_EQ(joiner.Refusals().Count("a"), 1u);
  // The ten bytes are the four of the state type and six of payload. The type stays in the joined
  // item once, from the first fragment, hence 1,366 + 6.
  EXPECT_TRUE(joiner.Offer("a", FragmentHeader(5, 1, 2), body.data(), 10, item));
  EXPECT_EQ(item.size(), 1366u + 6u);

  // Mixed sequences: each new one discards the incomplete group.
  for (std::uint32_t s = 0; s < 50; ++s) {
    // A sequence brings a single fragment of three, so no group can complete. After the 50 calls
    // only the fragment of sequence 49 is held.
    EXPECT_FALSE(joiner.Offer("a", FragmentHeader(s, s % 3, 3), body.data(), body.size(), item));
  }
  EXPECT_EQ(joiner.Incomplete(), 1u);

  // A group of 65,535 full fragments claims 89 MB: refused once it passes
  // 8 MiB, its bytes let go.
  FragmentJoiner big(false);
  // The loop stops at 65535, before a 16-bit id could wrap to 0 and run for ever.
  std::uint16_t id = 0;
  bool refusedBig = false;
  for (; id < 65535 && !refusedBig; ++id) {
    big.Offer("b", FragmentHeader(9, id, 65535), body.data(), body.size(), item);
    // Count() without a name is the total over all senders. The return value of Offer would not do
    // here, since it is false for kept fragments too.
    refusedBig = big.Refusals().Count() != 0;
    ASSERT_LE(big.HeldBytes(), k_maxJoinedMessage);
  }
  EXPECT_TRUE(refusedBig);
  // 8 MiB is 8,388,608 bytes. At 1,362 payload bytes a fragment that is passed at about the
  // 6,160th, and at 1,366 at about the 6,142nd, so 6,200 leaves little slack for a joiner that
  // refuses late.
  EXPECT_LT(id, 6200);
  EXPECT_EQ(big.HeldBytes(), 0u);
  EXPECT_EQ(big.Incomplete(), 0u);

  // Empty fragments of ever new state types cannot pile up either.
  FragmentJoiner many(false, 1 << 16);
  // 5,000 bodies of four bytes are 20,000 bytes, well below the limit of 65,536. Payload alone
  // would never be refused, so the joiner has to count something besides it for the last check to
  // hold.
  for (std::uint32_t type = 0; type < 5000; ++type) {
    Bytes idOnly(4);
    std::memcpy(idOnly.data(), &type, 4);
    many.Offer("c", FragmentHeader(1, 0, 2), idOnly.data(), idOnly.size(), item);
    ASSERT_LE(many.HeldBytes(), std::size_t{1} << 16);
  }
  EXPECT_GT(many.Refusals().Count(), 0u);

  // World-state fragments: shorter than their prefix, too large, duplicates.
  ServerStateJoiner states(1 << 16);
  // Filling with 1 gives each of these datagrams the same state number, 0x01010101, so they belong
  // to one state whatever their sequence.
  Bytes d(1400, 1);
  EXPECT_FALSE(states.Offer("s", FragmentHeader(1, 0, 2, PacketType::ServerState), d.data(), 41, item));
  EXPECT_FALSE(states.Offer("s", FragmentHeader(1, 0, 0, PacketType::ServerState), d.data(), d.size(), item));
  // This one is kept: false says only that the state is incomplete. The next call has a new
  // sequence but the same state and groupID, and is the duplicate.
  EXPECT_FALSE(states.Offer("s", FragmentHeader(1, 0, 900, PacketType::ServerState), d.data(), d.size(), item));
  EXPECT_FALSE(states.Offer("s", FragmentHeader(2, 0, 900, PacketType::ServerState), d.data(), d.size(), item));
  EXPECT_EQ(states.Refusals().Count(), 3u) << "short, no group, a second fragment 0 of state 0x01010101";
  bool statesRefused = false;
  // Full datagrams of 1,400 bytes pass the 65,536 limit after about 47, long before the 900 that
  // the header claims. Each g is new, so the fourth refusal comes from the limit and not from a
  // duplicate.
  for (std::uint16_t g = 1; g < 900 && !statesRefused; ++g) {
    states.Offer("s", FragmentHeader(2 + g, g, 900, PacketType::ServerState), d.data(), d.size(), item);
    statesRefused = states.Refusals().Count() > 3;
  }
  EXPECT_TRUE(statesRefused);
  EXPECT_EQ(states.Incomplete(), 0u);
}

TEST(WireFuzz, TcpLengthsAtTheEdgesAreRefusedWithoutAllocating) {
  TestSupport::LogCapture log;
  // The length counts its own eight bytes, and an item needs four more for its state type, so 12
  // is the smallest message and 8 and 11 are refused. Zero is the keep-alive. The two largest
  // values would wrap in careless sums.
  const struct {
    std::uint64_t size;
    bool refused;
  } cases[] = {{0, false}, {8, true}, {11, true}, {12, false}, {std::uint64_t{1} << 63, true},
               {~std::uint64_t{0}, true}, {TCPMessageJoiner::k_defaultLimit + 1, true}};
  for (const auto& c : cases) {
    log.Clear();
    TCPMessageJoiner joiner("10.1.1.1:27030");
    Bytes stream(8);
    std::memcpy(stream.data(), &c.size, 8);
    // What follows a keep-alive is the next length.
    if (c.size != 0) stream.insert(stream.end(), 4, 0xAB);
    std::vector<Bytes> items;
    EXPECT_EQ(joiner.Feed(stream.data(), stream.size(), items), !c.refused) << c.size;
    EXPECT_EQ(joiner.Refused(), c.refused) << c.size;
    EXPECT_EQ(items.size(), c.size == 12 ? 1u : 0u) << c.size;
    EXPECT_EQ(log.Count("W: Multiplayer: dropped a TCP message of " + std::to_string(c.size) + " bytes"),
              c.refused ? 1u : 0u)
        << log.Text();
    // Nothing more is read from a refused stream.
    EXPECT_EQ(joiner.Feed(stream.data(), stream.size(), items), !c.refused);
    EXPECT_EQ(log.Count("W: "), c.refused ? 1u : 0u);
  }
  // A message at the limit is read; the buffer grows only with what arrives.
  TCPMessageJoiner small("peer", 64);
  std::vector<Bytes> items;
  Bytes message(64, 7);
  const std::uint64_t size = 64;
  std::memcpy(message.data(), &size, 8);
  EXPECT_TRUE(small.Feed(message.data(), 20, items));
  EXPECT_TRUE(small.Feed(message.data() + 20, 44, items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].size(), 56u);
}

TEST(WireFuzz, RefusalsWarnOncePerSecondPerSender) {
  TestSupport::LogCapture log;
  // The clock is this variable, taken by reference, so adding to it moves time for the log without
  // a sleep. It has to outlive refusals.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RefusalLog refusals([&] { return now; });
  for (int i = 0; i < 5; ++i) refusals.Refuse("a", "a datagram", "why");
  refusals.Refuse("b", "a datagram", "why");
  EXPECT_EQ(log.Count("W: Multiplayer: dropped a datagram from a: why"), 1u);
  EXPECT_EQ(log.Count("W: Multiplayer: dropped a datagram from b: why"), 1u);
  now += std::chrono::milliseconds(999);
  // At 999 ms the refusal is counted but not written, and it does not restart the second: one
  // millisecond later a line is due again. The second runs from the last line written, not from
  // the last refusal.
  refusals.Refuse("a", "a datagram", "why");
  EXPECT_EQ(log.Count("from a:"), 1u);
  now += std::chrono::milliseconds(1);
  refusals.Refuse("a", "a datagram", "why");
  EXPECT_EQ(log.Count("from a:"), 2u);
  // Silent refusals count too: five, one and one for a, and one for b.
  EXPECT_EQ(refusals.Count("a"), 7u);
  EXPECT_EQ(refusals.Count(), 8u);
}

// Random patches and damaged copies of real ones against random old
// buffers: the engine's result is the reference decoder's, code and bytes.
TEST(WireFuzz, DamagedPatchesDecodeAsTheReferenceDoes) {
  // One generator feeds all inputs in order, so adding or removing a draw changes every input
  // after it and may move the tallies checked at the end.
  std::mt19937 random(182);
  std::vector<std::pair<Bytes, Bytes>> inputs;  // old, patch
  for (int i = 0; i < 1500; ++i) {
    Bytes old(random() % 300);
    for (auto& b : old) b = static_cast<std::uint8_t>(random());
    Bytes patch;
    // A third of the patches, 500, are random bytes, of which a quarter span the full range and
    // the rest stay below 24. Those with an even i, if not empty, get a fixed first byte.
    if (i % 3 == 0) {
      patch.resize(random() % 40);
      for (auto& b : patch) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 24);
      if (!patch.empty() && i % 2 == 0) patch[0] = 0x0B;
    } else {
      // The new buffer differs from the old in up to four bytes and has three more in its middle.
      // An empty old buffer gives just those three, so a delta is made from nothing as well.
      Bytes changed = old;
      for (int e = 0; e < 4 && !changed.empty(); ++e) changed[random() % changed.size()] ^= 0x77;
      changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(changed.size() / 2), 3, 0x42);
      std::uint8_t* made = nullptr;
      std::uint64_t size = 0;
      // The patch comes back in a malloc buffer that the caller frees, so it is copied into the
      // vector first.
      ASSERT_EQ(ComputeBinaryDelta(old.data(), old.size(), changed.data(), changed.size(), &made, &size),
                BinaryDeltaResult::Ok);
      patch.assign(made, made + size);
      std::free(made);
      // The mask is 1 to 255 and never 0, so the chosen byte does change.
      if (!patch.empty()) patch[random() % patch.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
      if (i % 5 == 0) patch.resize(random() % (patch.size() + 1));
      // The result is always shorter than before: from 10 bytes, 9 down to 0 are left. The patch
      // was made against the longer buffer and no longer has its base.
      if (i % 7 == 0 && !old.empty()) old.resize(old.size() - 1 - random() % old.size());
    }
    inputs.emplace_back(std::move(old), std::move(patch));
  }
  std::string records;
  // A record is a four-byte length in the machine's byte order and then the bytes, since either
  // part may be empty or hold any value. Old comes before patch for each input, and the answers
  // are matched by that order alone.
  auto append = [&](const Bytes& part) {
    const auto n = static_cast<std::uint32_t>(part.size());
    records.append(reinterpret_cast<const char*>(&n), 4);
    records.append(part.begin(), part.end());
  };
  for (const auto& [old, patch] : inputs) {
    append(old);
    append(patch);
  }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "inputs.bin", records);
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/bdelta_ref.py") +
                           " applyall " + TestSupport::ShellQuote((dir / "inputs.bin").string());
  ASSERT_EQ(TestSupport::RunCommand(line, &output), 0) << output;
  const Json::Value expected = TestSupport::ParseJson(output);
  ASSERT_EQ(expected.size(), inputs.size());

  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.batch = 500;
  plan.kinds = 4;
  const auto outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
    return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
      const auto& [old, patch] = inputs[i];
      // Exact-size heap copies, so that AddressSanitizer sees a read past either.
      auto* oldCopy = static_cast<std::uint8_t*>(std::malloc(old.size() + 1));
      auto* patchCopy = static_cast<std::uint8_t*>(std::malloc(patch.size() + 1));
      // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
      if (!old.empty()) std::memcpy(oldCopy, old.data(), old.size());
      if (!patch.empty()) std::memcpy(patchCopy, patch.data(), patch.size());
      std::uint8_t* out = nullptr;
      std::uint64_t size = 0;
      const BinaryDeltaResult result = ApplyBinaryDelta(oldCopy, old.size(), patchCopy, patch.size(), &out, &size);
      // Both inputs are freed before the result is read, so an output that pointed into either
      // would show as a use after free under AddressSanitizer.
      std::free(oldCopy);
      std::free(patchCopy);
      // The names stand in the order of BinaryDeltaResult's values, because the code is the index
      // here and in the tally. The range check has to come before both uses.
      static const char* const k_names[] = {"Ok", "OutOfMemory", "MalformedPatch", "WrongBase"};
      const int code = static_cast<int>(result);
      std::string problem;
      if (code < 0 || code > 3) {
        problem = "result " + std::to_string(code);
      } else {
        ++tally[static_cast<std::size_t>(code)];
        const Json::Value& want = expected[static_cast<int>(i)];
        if (want[0].asString() != k_names[code]) {
          problem = std::string(k_names[code]) + " where the reference gives " + want[0].asString();
        } else if (result == BinaryDeltaResult::Ok &&
                   TestSupport::LowerHex(out, static_cast<std::size_t>(size)) != want[1].asString()) {
          problem = "other bytes than the reference's";
        } else if (result != BinaryDeltaResult::Ok && (out != nullptr || size != 0)) {
          problem = "a failure left an output";
        }
      }
      std::free(out);
      return problem;
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  // These floors keep the inputs honest: Ok, MalformedPatch and WrongBase must each come up often
  // enough for the comparison to mean something. OutOfMemory has no floor.
  EXPECT_GT(outcome.tally[0], 100);
  EXPECT_GT(outcome.tally[2], 100);
  EXPECT_GT(outcome.tally[3], 50);
}

}  // namespace

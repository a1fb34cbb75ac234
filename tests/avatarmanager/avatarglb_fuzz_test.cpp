// Damaged copies of the avatar fixtures through the GLB loader, a batch to
// a child bounded in time and memory (under AddressSanitizer in the
// sanitizer tree): every cut of each fixture, byte flips, and targeted
// changes of the header's lengths and chunk types, of the JSON's counts,
// offsets and indices, of the sparse indices and of the PNG headers' sizes.
// Each copy is either refused with one line naming it, keeping nothing, or
// loads and its GPU buffers are prepared; nothing crashes or hangs.
#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "avatarmanager/avatarglb.h"
#include "support/fuzzbatches.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

enum Kind { Refused, Loaded, Kinds };

std::uint32_t Word(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
void PutWord(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The JSON chunk and the binary chunk of a whole fixture.
struct Parts {
  Json::Value json;
  std::string binary;
};
Parts Split(const std::string& glb) {
  const std::uint32_t jsonLength = Word(glb, 12);
  Parts parts;
  parts.json = TestSupport::ParseJson(glb.substr(20, jsonLength));
  parts.binary = glb.substr(20 + jsonLength + 8);
  return parts;
}
std::string Pack(const Json::Value& json, const std::string& binary) {
  std::string text = TestSupport::CompactJson(json);
  text.append((4 - text.size() % 4) % 4, ' ');
  std::string glb(12, '\0');
  std::memcpy(glb.data(), "glTF", 4);
  PutWord(glb, 4, 2);
  std::string chunk(8, '\0');
  PutWord(chunk, 0, static_cast<std::uint32_t>(text.size()));
  PutWord(chunk, 4, 0x4E4F534A);
  glb += chunk + text;
  PutWord(chunk, 0, static_cast<std::uint32_t>(binary.size()));
  PutWord(chunk, 4, 0x004E4942);
  glb += chunk + binary;
  PutWord(glb, 8, static_cast<std::uint32_t>(glb.size()));
  return glb;
}

// Every number of the JSON, by its place.
void Numbers(Json::Value& value, std::vector<Json::Value*>& out) {
  if (value.isNumeric()) {
    out.push_back(&value);
  } else if (value.isArray() || value.isObject()) {
    for (Json::Value& member : value) Numbers(member, out);
  }
}

std::vector<std::string> Targeted(const std::string& glb, int count, std::mt19937& random) {
  static const std::int64_t interesting[] = {0,   -1,  1,    2,    3,    4,    7,         12,         255,
                                             256, 65535, 65536, 1 << 20, 0x7FFFFFFF, 0xFFFFFFFFLL, -2147483648LL};
  std::vector<std::string> out;
  const Parts parts = Split(glb);
  for (int i = 0; i < count; ++i) {
    const int kind = static_cast<int>(random() % 4);
    if (kind == 0) {
      // The header's and chunks' lengths and types.
      std::string bytes = glb;
      const std::size_t fields[] = {8, 12, 16, 20 + Word(glb, 12), 24 + Word(glb, 12)};
      const std::size_t at = fields[random() % std::size(fields)];
      PutWord(bytes, at, static_cast<std::uint32_t>(interesting[random() % std::size(interesting)] +
                                                    static_cast<std::int64_t>(random() % 3) - 1));
      out.push_back(std::move(bytes));
    } else if (kind == 1) {
      // A count, offset, length, stride, index or type of the JSON.
      Parts changed = parts;
      std::vector<Json::Value*> numbers;
      Numbers(changed.json, numbers);
      Json::Value& number = *numbers[random() % numbers.size()];
      number = random() % 2 == 0 ? Json::Value(static_cast<Json::Int64>(interesting[random() % std::size(interesting)]))
                                 : Json::Value(number.asDouble() + static_cast<double>(random() % 9) - 4.0);
      out.push_back(Pack(changed.json, changed.binary));
    } else if (kind == 2) {
      // Sparse indices: the views that sparse accessors read them from.
      Parts changed = parts;
      std::vector<std::size_t> places;
      for (const Json::Value& accessor : parts.json["accessors"]) {
        if (!accessor.isMember("sparse")) continue;
        const Json::Value& view = parts.json["bufferViews"][accessor["sparse"]["indices"]["bufferView"].asUInt()];
        for (std::uint32_t b = 0; b < view["byteLength"].asUInt(); ++b) places.push_back(view["byteOffset"].asUInt() + b);
      }
      if (places.empty()) continue;  // a model without sparse accessors
      changed.binary[places[random() % places.size()]] = static_cast<char>(random() % 256);
      out.push_back(Pack(changed.json, changed.binary));
    } else {
      // The width and height of an embedded PNG, its header still valid.
      std::string bytes = glb;
      std::size_t at = bytes.find("IHDR");
      if (at == std::string::npos) continue;
      PutWord(bytes, at + 4 + (random() % 2) * 4,
              static_cast<std::uint32_t>(interesting[random() % std::size(interesting)]));
      const std::uint32_t crc = Crc32(reinterpret_cast<const unsigned char*>(bytes.data() + at), 17);
      const unsigned char big[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                    static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
      std::memcpy(bytes.data() + at + 17, big, 4);
      out.push_back(std::move(bytes));
    }
  }
  return out;
}

TEST(AvatarGlbFuzz, DamagedModelsAreRefusedWithOneLineOrLoadWhole) {
  TestSupport::TempDir dir;
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_glb.py") +
                                        " " + TestSupport::ShellQuote(dir.Path().string()),
                                    &output),
            0)
      << output;
  std::vector<std::string> inputs;
  std::size_t cuts = 0;
  std::mt19937 random(188);
  std::vector<std::string> fixtures;
  for (const char* name : {"seven.glb", "three.glb"}) fixtures.push_back(TestSupport::ReadFileBytes(dir / name));
  for (const std::string& fixture : fixtures) {
    for (std::size_t n = 0; n < fixture.size(); ++n) inputs.push_back(fixture.substr(0, n));
  }
  cuts = inputs.size();
  for (const std::string& fixture : fixtures) {
    for (std::string& flipped : TestSupport::CutAndFlippedCopies(fixture, 0, 500, random())) {
      inputs.push_back(std::move(flipped));
    }
    for (std::string& changed : Targeted(fixture, 500, random)) inputs.push_back(std::move(changed));
  }

  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = cuts;
  plan.batch = 1000;
  plan.kinds = Kinds;
  plan.failedBatchLimit = 3;
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                        std::size_t count) {
    return TestSupport::CheckBatch(first, count, Kinds, [&](std::size_t i, std::vector<int>& tally) -> std::string {
      const std::string name = "damaged-" + std::to_string(i) + ".glb";
      tinygltf::Model model;
      std::string warning;
      std::string error;
      if (AvatarGlb::LoadFromMemory(inputs[i], name, model, warning, error)) {
        ++tally[Loaded];
        const std::vector<AvatarGlb::ViewUpload> views = AvatarGlb::PrepareViews(model);
        return views.size() >= model.bufferViews.size() ? std::string() : "fewer uploads than views";
      }
      ++tally[Refused];
      if (error.rfind(name + ": ", 0) != 0) return "the refusal does not name the model: " + error;
      if (error.find('\n') != std::string::npos) return "the refusal is more than one line: " + error;
      if (!model.bufferViews.empty() || !model.images.empty() || !model.accessors.empty()) {
        return "a refused model kept its parts";
      }
      return std::string();
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  // Both ways were taken: the damage is not all caught by the header.
  EXPECT_GT(outcome.tally[Refused], static_cast<int>(cuts));
  EXPECT_GT(outcome.tally[Loaded], 0);
}

}  // namespace

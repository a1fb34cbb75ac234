#pragma once
// What the label tests share about the records: a store that
// scripts/records_oracle.py reads and writes with LevelDB's Python binding
// while the engine has it closed (it packs and unpacks every value with
// struct, forms the keys with Python's "%f" and works the loaded places out
// with numpy), the oracle's words for texts (hex) and floats (the hex of
// their float32 bits), and the decoded placed-label records.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/labelmanager/labelmanager.h"
#include "projectfileio/dbaccessor.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/testfiles.h"

namespace LabelRecordsTesting {

using PlacedLabelInfo = LabelManager::PlacedLabelInfo;

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/records_oracle.py"; }

// records_oracle.py's output for `arguments` (a failing run fails the test).
inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

inline std::string Hex(const std::string& bytes) {
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
// "-" stands for the empty text, which a listing's words cannot hold.
inline std::string HexWord(const std::string& bytes) { return bytes.empty() ? "-" : Hex(bytes); }

inline std::string Unhex(const std::string& hex) {
  if (hex == "-") return std::string();
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A float32 as the little-endian hex of its bits, and back.
inline std::string Bits(float value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return Hex(bytes);
}
inline float FromBits(const std::string& hex) {
  const std::string bytes = Unhex(hex);
  float value = 0.0f;
  if (bytes.size() == 4) std::memcpy(&value, bytes.data(), 4);
  return value;
}
// Equal bit for bit (NaN payloads and the sign of zero included).
inline bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// "%.9g": a float32 that reads back exactly, as a listing's number.
using TestSupport::G9;

// The lists of a manager in the oracle's words ("available TEXTHEX" only
// with `available`, "placed XBITS YBITS ZBITS TEXTHEX SBITS"), a line each.
inline std::string ListsText(const LabelManager& manager, bool available) {
  std::string text;
  if (available)
    for (const std::string& label : manager.GetAvailableLabels()) text += "available " + HexWord(label) + "\n";
  for (const PlacedLabelInfo& label : manager.GetPlacedLabels()) {
    text += "placed " + Bits(label.position.x) + " " + Bits(label.position.y) + " " + Bits(label.position.z) + " " +
            HexWord(label.text) + " " + Bits(label.scale) + "\n";
  }
  return text;
}

// One label record of the oracle's "records" listing.
struct Record {
  std::string kind;  // "labels", "older", "scaled" or "damaged"
  std::string key;   // without "<experiment>::"
  PlacedLabelInfo label;  // voxel position; older records: scale 0
  std::string value;      // damaged records: the stored bytes
  bool keyMatchesValue = false;
};

inline std::vector<Record> ParseRecords(const std::string& listing) {
  std::vector<Record> records;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) continue;
    Record record;
    record.kind = w[0];
    record.key = w.size() > 1 ? Unhex(w[1]) : std::string();
    if (record.kind == "labels" && w.size() == 3) {
      record.label.text = Unhex(w[2]);
    } else if ((record.kind == "older" && w.size() == 7) || (record.kind == "scaled" && w.size() == 8)) {
      record.label.position = {FromBits(w[2]), FromBits(w[3]), FromBits(w[4])};
      record.label.text = Unhex(w[5]);
      if (record.kind == "scaled") record.label.scale = FromBits(w[6]);
      record.keyMatchesValue = w.back() == "keyok";
    } else if (record.kind == "damaged" && w.size() >= 2) {
      record.value = w.size() > 2 ? Unhex(w[2]) : std::string();
    } else {
      ADD_FAILURE() << "the oracle said: " << line;
      continue;
    }
    records.push_back(record);
  }
  return records;
}

// The records of one kind.
inline std::vector<Record> OfKind(const std::vector<Record>& records, const std::string& kind) {
  std::vector<Record> out;
  for (const Record& record : records)
    if (record.kind == kind) out.push_back(record);
  return out;
}

// A metadata database of its own in a temp folder, opened by the engine;
// Python gets it while it is closed.
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
  Store(const std::filesystem::path& folder, const ProjectIO::DBAccessor& accessor)
      : OracleStore(Script(), folder, accessor) {}

  // The label records of an experiment, decoded by Python.
  std::vector<Record> Records(const std::string& experiment = "default") {
    return ParseRecords(Closed("records", TestSupport::ShellQuote(experiment)));
  }
  // A snapshot file of the whole store, for Check.
  std::string Before() {
    const std::string file = (Temp() / ("before" + std::to_string(m_before++) + ".json")).string();
    Closed("snapshot", TestSupport::ShellQuote(file));
    return file;
  }
  // What a load of `experiment` must give, in ListsText's words, and the
  // damaged keys it must name ("damaged KEYHEX" lines after the lists).
  std::string Loaded(const std::string& experiment, bool core) {
    return Closed("loaded", TestSupport::ShellQuote(experiment) + (core ? " core" : " standalone"));
  }
  // "ok\n" when the store is what one load of `experiment` must leave of
  // the snapshot `before`.
  std::string Check(const std::string& before, const std::string& experiment = "default") {
    return Closed("check", TestSupport::ShellQuote(before) + " " + TestSupport::ShellQuote(experiment));
  }
  // The experiment registered and made current (the engine's own step).
  void UseExperiment(const std::string& experiment) {
    Db().AddDirectory(experiment);
    Db().SetExperiment(experiment);
  }

 private:
  int m_before = 0;
};

// The lists part of an oracle's "loaded" output (its "damaged" lines left).
inline std::string ListsPart(const std::string& loaded) {
  std::string out;
  std::istringstream lines(loaded);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line.rfind("damaged ", 0) != 0) out += line + "\n";
  return out;
}

// The keys of the "damaged KEYHEX" lines of an oracle's "loaded" output.
inline std::vector<std::string> DamagedPart(const std::string& loaded) {
  std::vector<std::string> keys;
  std::istringstream lines(loaded);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("damaged ", 0) == 0) keys.push_back(Unhex(line.substr(8)));
  return keys;
}

}  // namespace LabelRecordsTesting

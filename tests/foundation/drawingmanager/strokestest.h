#pragma once
// What the stroke tests share: a store that Python's LevelDB binding reads
// and writes while the engine has it closed (scripts/strokes_oracle.py packs
// and unpacks "drawings" and the shared nodes with struct), nodes in the
// oracle's words, and the world-state sections it encodes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/drawingmanager/drawingmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/lengthprefixed.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace StrokesTesting {

using Node = DrawingManager::DrawingNode;
using Stroke = DrawingManager::Stroke;
using Drawing = DrawingManager::Drawing;
using TestSupport::G9;

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/strokes_oracle.py"; }

// strokes_oracle.py's output for `arguments` (a failing run fails the test).
inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

// An add node of stroke `id` at `position`; the rest as a brush paints it.
inline Node AddNode(const glm::vec3& position, std::uint16_t id, float size = 0.25f,
                    const glm::vec3& color = glm::vec3(255.0f, 0.0f, 15.0f), int brushMode = 1) {
  Node node;
  node.position = position;
  node.normal = glm::vec3(0.0f, 0.5f, 1.0f);
  node.color = color;
  node.size = size;
  node.strokeId = id;
  node.command = DrawingManager::k_addCommand;
  node.brushMode = brushMode;
  return node;
}

inline Node EraseNode(const glm::vec3& position, float radius) {
  Node node;
  node.position = position;
  node.size = radius;
  node.strokeId = 0xFFFF;
  node.command = DrawingManager::k_eraseCommand;
  return node;
}

inline Node ClearNode() {
  Node node;
  node.command = DrawingManager::k_clearCommand;
  return node;
}

// A stroke of `count` nodes of stroke `id` from `start`, 0.125 apart in x.
inline Stroke Line(const glm::vec3& start, int count, std::uint16_t id) {
  Stroke stroke;
  for (int i = 0; i < count; ++i) stroke.push_back(AddNode(start + glm::vec3(0.125f * i, 0.0f, 0.0f), id));
  return stroke;
}

// The 13 numbers of a node joined by commas, as the oracle takes it.
inline std::string NodeArg(const Node& n) {
  std::string text;
  for (const float v : {n.position.x, n.position.y, n.position.z, n.normal.x, n.normal.y, n.normal.z, n.color.x,
                        n.color.y, n.color.z, n.size})
    text += G9(v) + ",";
  return text + std::to_string(n.strokeId) + "," + std::to_string(n.command) + "," + std::to_string(n.brushMode);
}

// A stroke as the oracle's listing takes it ("-" for no nodes).
inline std::string StrokeArg(const Stroke& stroke) {
  if (stroke.empty()) return "-";
  std::string text;
  for (const Node& n : stroke) text += (text.empty() ? "" : ";") + NodeArg(n);
  return text;
}

// A node as the oracle prints it.
inline std::string NodeText(const Node& n) {
  const auto three = [](const glm::vec3& v) { return G9(v.x) + "," + G9(v.y) + "," + G9(v.z); };
  return three(n.position) + " " + three(n.normal) + " " + three(n.color) + " " + G9(n.size) + " " +
         std::to_string(n.strokeId) + " " + std::to_string(n.command) + " " + std::to_string(n.brushMode);
}

// A drawing as the oracle prints a stored one ("strokes N", a line each).
inline std::string DrawingText(const Drawing& drawing) {
  std::string text = "strokes " + std::to_string(drawing.size()) + "\n";
  for (std::size_t i = 0; i < drawing.size(); ++i) {
    text += "stroke " + std::to_string(i) + ":";
    for (std::size_t j = 0; j < drawing[i].size(); ++j) text += (j == 0 ? " " : "; ") + NodeText(drawing[i][j]);
    text += "\n";
  }
  return text;
}

// The oracle's "drawing" listing line of `drawing` in experiment `exp`.
inline std::string DrawingListing(const Drawing& drawing, const std::string& exp = "default") {
  std::string line = "drawing " + exp;
  for (const Stroke& stroke : drawing) line += " " + StrokeArg(stroke);
  return line + "\n";
}

// A metadata database of its own in a temp folder, opened by the engine.
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
  // "drawings" of the experiment decoded by struct ("none" when missing).
  std::string Stored(const std::string& experiment = "default") { return Closed("drawing", experiment); }
  // The copies of damaged "drawings" records, "KEY HEX" a line ("none").
  std::string Copies(const std::string& experiment = "default") { return Closed("copies", experiment); }
};

// Update items (with their user id) or world-state sections (behind the
// item type they travel as), decoded by the oracle a line each.
class ItemFile : public TestSupport::LengthPrefixedFile {
 public:
  std::string DecodeItems() { return Oracle("items " + Written()); }
  std::string DecodeSections() { return Oracle("sections " + Written()); }
};

// The bytes of a DrawingPoints section that the oracle encodes from
// "SLOT=NODE" words (and "count=N", "cut=B").
class SectionMaker {
 public:
  std::string Make(const std::string& words) {
    const std::filesystem::path file = m_temp / ("section" + std::to_string(m_files++) + ".bin");
    Oracle("section " + TestSupport::ShellQuote(file.string()) + " " + words);
    return TestSupport::ReadFileBytes(file);
  }

 private:
  TestSupport::TempDir m_temp;
  int m_files = 0;
};

// "SLOT=NODE" for the section maker.
inline std::string At(int slot, const Node& node) { return std::to_string(slot) + "=" + NodeArg(node); }

// A session Core: the multiplayer client over the world state.
class Session {
 public:
  TestSupport::SessionCore& Core() { return m_core; }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }
  StateSync::StateBuffer& Buffer() { return m_core.GetWorldState()->GetStateBuffer(); }
  // Sets the client's state and the local user's slot.
  void Join(int state, int userId) {
    Client().SetState(state);
    Client().SetUserId(userId);
  }
  // The items sent so far, decoded.
  std::string SentItems() {
    ItemFile file;
    file.AddAll(Client().GetSentUpdateItems());
    return file.DecodeItems();
  }
  // Section 27 decoded; "unset" when it was never set: it still holds the
  // 32 zero nodes the buffer was built with.
  std::string DrawingPoints() {
    const std::optional<std::string> bytes = Buffer().Bytes(StateSync::StateBuffer::k_drawingPointsSection);
    if (!bytes || bytes == StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_drawingPointsSection))
      return "unset";
    ItemFile file;
    file.AddSection(MultiplayerClient::k_drawingPointsType, bytes);
    return file.DecodeSections();
  }
  void SetDrawingPoints(const std::string& bytes) {
    Buffer().SetBytes(StateSync::StateBuffer::k_drawingPointsSection, bytes);
  }

 private:
  TestSupport::SessionCore m_core;
};

}  // namespace StrokesTesting

#pragma once
// Shares the geometry that local tools draw with the other users of a
// session, and draws theirs. Tools that share a primitive add its vertices
// to the Core's renderer, call the matching End here (which copies the
// pending vertices into the outgoing text) and then the renderer's own End.
// Once per frame the update hands the outgoing text to the multiplayer
// client (Send) and rebuilds every other user's geometry from the world
// state's texts (ApplyRemote); the renderer is cleared after every frame, so
// a user's geometry disappears as soon as they stop sending it.
//
// The text: groups of vertices, each vertex "x,y,z,size,r,g,b,a;" (three
// decimals for position and size, integer colour bytes), each group ended by
// the tag of its kind ("l" lines, "p" points, "c" cylinders, "s" spheres)
// and ":". Numbers are written and read under the classic locale: peers may
// run under a locale with a decimal comma.
//
// Frame thread only.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "misc/vfexport.h"

class Core;
class GeometryRenderer;

class VOXMIRA_API UserGeometrySync {
 public:
  static constexpr int k_userSlots = 32;

  // Without a Core: captures, sends and applies nothing.
  UserGeometrySync() = default;
  explicit UserGeometrySync(Core* core);
  ~UserGeometrySync();
  UserGeometrySync(const UserGeometrySync&) = delete;
  UserGeometrySync& operator=(const UserGeometrySync&) = delete;

  // Appends one vertex text per pending vertex of the Core's renderer; the
  // renderer is not changed.
  void Capture();
  // Capture, then the kind's tag.
  void EndLines();
  void EndPoints();
  void EndCylinders();
  void EndSpheres();

  // Hands the outgoing text to the multiplayer client when it is connected
  // (as a user or as the narrating host), then empties it either way.
  void Send();
  // Parses the texts of the occupied slots other than the local user's (and
  // slot 0 while a narration plays or is paused) into the Core's renderer,
  // when connected as a user, paused, or narrating.
  void ApplyRemote();
  // Adds one user's text to the Core's renderer. A vertex that is not eight
  // numbers (float position and size, int colour bytes) is reported in the
  // log and ends its group, which is still closed by its tag; nothing is
  // thrown. True when the text held such a vertex.
  bool ParseRemote(const std::string& text);

  const std::string& GetOutgoing() const { return m_outgoing; }
  Core* GetCore() const { return m_core; }

 private:
  GeometryRenderer* Renderer() const;
  void AppendTag(char tag);
  bool Parse(std::string_view text, bool report);
  // Parses one slot, reporting a bad text only the first time it is seen:
  // remote texts are parsed anew every frame.
  void ParseSlot(int slot, const std::string& text);

  struct ReportedText {
    bool set = false;
    std::size_t length = 0;
    std::size_t hash = 0;
  };

  Core* m_core = nullptr;
  std::string m_outgoing;
  std::array<ReportedText, k_userSlots> m_reported{};
};

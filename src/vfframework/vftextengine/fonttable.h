#pragma once
// The loaded typefaces, each with up to four faces (regular, bold, italic,
// bold-italic), and the choice of the face that draws a character.
//
// A face code names one face: typeface index x 4 + slot. Faces are read
// through the engine's file hooks, so font files come out of the mounted
// resource archives as well as from folders. Rendering thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"

// FreeType's handles, declared here so that users of this header do not see
// FreeType's headers.
struct FT_LibraryRec_;
struct FT_FaceRec_;

// One "typeface" element of fonts.xml: the files of the slots regular, bold,
// italic and bold-italic, in that order (empty for a missing slot), and the
// face index opened in each file.
struct TypefaceEntry {
  std::string files[4];
  int faceIndex = 0;
};

class VOXMIRA_API FontTable {
 public:
  static constexpr int k_slots = 4;

  FontTable();
  ~FontTable();
  FontTable(const FontTable&) = delete;
  FontTable& operator=(const FontTable&) = delete;

  // Opens the faces of every entry with `library`; a slot whose file name is
  // empty or does not open stays null (a file that does not open is logged).
  // Every entry becomes a typeface, even with four null slots. The current
  // typeface becomes 0.
  void Load(FT_LibraryRec_* library, const std::vector<TypefaceEntry>& entries);
  // Closes every face.
  void Clear();

  // The face code for codepoint c in the wanted style (slot = bold + 2 x
  // italic, or the typeface's first loaded slot when that one is empty);
  // when the current typeface has no glyph for c, the first other typeface
  // that has one. `glyphIndex` receives the glyph; 0 with face code 0 when
  // no typeface has the character.
  int FaceFor(std::uint32_t codepoint, bool bold, bool italic, std::uint32_t& glyphIndex) const;
  // The face of a face code with the same slot fallback; null when the
  // typeface does not exist or has no face at all.
  FT_FaceRec_* GetFace(int faceCode) const;

  int GetTypefaceCount() const { return static_cast<int>(m_typefaces.size()); }
  int GetCurrentTypeface() const { return m_current; }
  // Loaded faces, for bounds that must hold for every glyph.
  std::vector<FT_FaceRec_*> GetLoadedFaces() const;

 private:
  struct Typeface {
    FT_FaceRec_* faces[k_slots] = {nullptr, nullptr, nullptr, nullptr};
  };
  struct StreamRecord;

  // The slot actually used for `wanted` in a typeface: itself when loaded,
  // else the first loaded slot; -1 when all are empty.
  static int ResolveSlot(const Typeface& typeface, int wanted);
  FT_FaceRec_* OpenFace(FT_LibraryRec_* library, const std::string& file, int faceIndex);

  std::vector<Typeface> m_typefaces;
  // The stream records of the open faces; FreeType reads through them until
  // the face is closed, so they live as long as the table.
  std::vector<std::unique_ptr<StreamRecord>> m_streams;
  int m_current = 0;
};

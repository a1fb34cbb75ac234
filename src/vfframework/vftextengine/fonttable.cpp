/*
 * Opens font files through the file hooks, hands them to FreeType as streams and answers which
 * loaded face draws a codepoint. Load fills one typeface per entry through OpenFace, and FaceFor
 * and GetFace then work on those slots with the fallback of ResolveSlot. FaceFor encodes typeface
 * and slot into one number that GetFace takes apart again. Faces need both their stream records
 * and the FreeType library while they are open, so Clear has to run before the library is
 * released.
 */
#include "vfframework/vftextengine/fonttable.h"

#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "misc/logging.h"
#include "vfframework/vffilesystem/filehooks.h"

// FreeType reads a face through one of these for as long as the face is
// open. The table owns them, so a failed open (after which FreeType has
// already called Close) leaves nothing to free by hand.
struct FontTable::StreamRecord {
  FT_StreamRec stream{};
  std::FILE* file = nullptr;
};

namespace {

unsigned long StreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  std::FILE* file = static_cast<std::FILE*>(stream->descriptor.pointer);
  if (file == nullptr) return count == 0 ? 1 : 0;
  // A call with count 0 is a seek, which reports failure by a non-zero result.
  if (offset > static_cast<unsigned long>(stream->size)) return count == 0 ? 1 : 0;
  // FreeType passes an absolute offset with each call, so the file is positioned every time
  // instead of relying on where the last read ended.
  if (FileHookSeek(file, static_cast<long>(offset), SEEK_SET) != 0) return count == 0 ? 1 : 0;
  if (count == 0) return 0;
  // A short read returns fewer bytes than asked for, which is how FreeType learns that the read
  // failed.
  return static_cast<unsigned long>(FileHookRead(buffer, 1, count, file));
}

void StreamClose(FT_Stream stream) {
  if (std::FILE* file = static_cast<std::FILE*>(stream->descriptor.pointer)) FileHookClose(file);
  // With the pointer nulled, a later StreamRead reports failure instead of using a closed file.
  stream->descriptor.pointer = nullptr;
}

}  // namespace

FontTable::FontTable() = default;

FontTable::~FontTable() { Clear(); }

FT_FaceRec_* FontTable::OpenFace(FT_LibraryRec_* library, const std::string& file, int faceIndex) {
  std::FILE* handle = FileHookOpen(file.c_str(), "rb");
  if (handle == nullptr) {
    Print(2, "Cannot open font file %s", file.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return nullptr;
  }
  // The size stays -1 when the seek to the end fails, so the check below handles that case
  // together with an empty file.
  long size = -1;
  if (FileHookSeek(handle, 0, SEEK_END) == 0) size = FileHookTell(handle);
  if (size <= 0 || FileHookSeek(handle, 0, SEEK_SET) != 0) {
    Print(2, "Font file %s is empty or cannot be read", file.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    FileHookClose(handle);
    return nullptr;
  }
  // FreeType keeps the address of the stream inside this record. The record is a heap object, so
  // that address holds when the pointer moves into m_streams and when the vector grows.
  auto record = std::make_unique<StreamRecord>();
  record->file = handle;
  record->stream.descriptor.pointer = handle;
  record->stream.size = static_cast<unsigned long>(size);
  record->stream.pos = 0;
  record->stream.read = &StreamRead;
  record->stream.close = &StreamClose;

  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &record->stream;
  FT_Face face = nullptr;
  const FT_Error error = FT_Open_Face(library, &args, faceIndex, &face);
  // FreeType closes the stream itself when the open fails.
  m_streams.push_back(std::move(record));
  if (error != 0 || face == nullptr) {
    Print(2, "Cannot read font file %s (face %d): FreeType error %d", file.c_str(), faceIndex, error);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return nullptr;
  }
  // This is only a starting size; GlyphCache::GetGlyph sets the size it needs before it loads a
  // glyph.
  FT_Set_Pixel_Sizes(face, 0, 16);
  return face;
}

void FontTable::Load(FT_LibraryRec_* library, const std::vector<TypefaceEntry>& entries) {
  Clear();
  m_current = 0;
  for (const TypefaceEntry& entry : entries) {
    Typeface typeface;
    for (int slot = 0; slot < k_slots; ++slot) {
      // A null library leaves every slot null but still adds the typefaces, so typeface indices
      // match the entries either way.
      if (entry.files[slot].empty() || library == nullptr) continue;
      typeface.faces[slot] = OpenFace(library, entry.files[slot], entry.faceIndex);
    }
    m_typefaces.push_back(typeface);
  }
}

void FontTable::Clear() {
  for (Typeface& typeface : m_typefaces) {
    for (FT_FaceRec_*& face : typeface.faces) {
      // FT_Done_Face closes the face's stream through its record, so all faces must be released
      // before m_streams is cleared.
      if (face != nullptr) FT_Done_Face(face);
      face = nullptr;
    }
  }
  m_typefaces.clear();
  m_streams.clear();
  m_current = 0;
}

int FontTable::ResolveSlot(const Typeface& typeface, int wanted) {
  // With only slots 0 and 1 loaded, a wanted slot of 3 resolves to 0, while a wanted slot of 1
  // stays 1.
  if (typeface.faces[wanted] != nullptr) return wanted;
  for (int slot = 0; slot < k_slots; ++slot)
    if (typeface.faces[slot] != nullptr) return slot;
  return -1;
}

int FontTable::FaceFor(std::uint32_t codepoint, bool bold, bool italic, std::uint32_t& glyphIndex) const {
  glyphIndex = 0;
  // Bold adds 1 and italic adds 2, which matches the order of the files in TypefaceEntry:
  // bold-italic is slot 3.
  const int wanted = (bold ? 1 : 0) + (italic ? 2 : 0);
  if (m_current < 0 || m_current >= GetTypefaceCount()) return 0;
  const Typeface& current = m_typefaces[static_cast<std::size_t>(m_current)];
  const int currentSlot = ResolveSlot(current, wanted);
  FT_Face currentFace = currentSlot >= 0 ? current.faces[currentSlot] : nullptr;
  if (currentFace != nullptr) {
    glyphIndex = FT_Get_Char_Index(currentFace, codepoint);
    // The code carries the slot really used, not the wanted one: typeface 2 with slot 1 gives 2 x
    // 4 + 1 = 9.
    if (glyphIndex != 0) return m_current * k_slots + currentSlot;
  }
  for (int index = 0; index < GetTypefaceCount(); ++index) {
    const Typeface& other = m_typefaces[static_cast<std::size_t>(index)];
    const int slot = ResolveSlot(other, wanted);
    // Typefaces without faces are skipped, and so is the face that was already asked above.
    if (slot < 0 || other.faces[slot] == currentFace) continue;
    const FT_UInt found = FT_Get_Char_Index(other.faces[slot], codepoint);
    if (found != 0) {
      glyphIndex = found;
      return index * k_slots + slot;
    }
  }
  // Nobody has it: glyph 0 (the missing-glyph shape) of the current typeface.
  glyphIndex = 0;
  return 0;
}

FT_FaceRec_* FontTable::GetFace(int faceCode) const {
  // Negative codes are refused first, because division and remainder would turn them into unusable
  // indices. Code 9 splits into typeface 2 and slot 1.
  if (faceCode < 0) return nullptr;
  const int typefaceIndex = faceCode / k_slots;
  if (typefaceIndex >= GetTypefaceCount()) return nullptr;
  const Typeface& typeface = m_typefaces[static_cast<std::size_t>(typefaceIndex)];
  const int slot = ResolveSlot(typeface, faceCode % k_slots);
  return slot >= 0 ? typeface.faces[slot] : nullptr;
}

std::vector<FT_FaceRec_*> FontTable::GetLoadedFaces() const {
  std::vector<FT_FaceRec_*> faces;
  for (const Typeface& typeface : m_typefaces)
    for (FT_FaceRec_* face : typeface.faces)
      if (face != nullptr) faces.push_back(face);
  return faces;
}

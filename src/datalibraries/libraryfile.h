#pragma once
// One library file on disk (an index or a record file), with the rules that
// keep the user's library from being lost:
// - a read is bounded (a file larger than k_maxBytes counts as damaged);
// - a write replaces the file durably (ConfigSettings::ReplaceFileDurably
//   through the "<name>.tmp" sibling), or leaves it whole;
// - a file found damaged (unreadable, unparsable, or of the wrong shape) is
//   kept exactly as found, a byte copy is put beside it once
//   ("<name>.damaged-<date>"), one warning names the file, the reason and
//   the copy, and every write is refused, with one error line each, until
//   a later read of that file loads;
// - the identity (device, inode, size, modification time) last read or
//   written is remembered, so that an owner can tell when another instance
//   changed the file.
#include <cstdint>
#include <string>

#include "vfframework/vffilesystem/vfpath.h"

class LibraryFile {
 public:
  static constexpr std::uint64_t k_maxBytes = 256ull << 20;

  struct Identity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const Identity& other) const = default;
  };

  enum class ReadResult { Read, Missing, Damaged };

  // `path` absolute; `what` names the library in messages ("volume library").
  LibraryFile(VF::Path path, std::string what);

  const VF::Path& Path() const { return m_path; }
  VF::Path TemporaryPath() const;

  // The whole file. Damaged (with `problem` set) when it cannot be opened
  // or read or is larger than k_maxBytes; the caller then calls
  // MarkDamaged. Remembers the identity of what was read.
  ReadResult Read(std::string& bytes, std::string& problem);

  // The last read found `problem` in the file: the file is kept, a copy of
  // it made beside it unless one with the same bytes is there, one warning
  // "Failed to parse <what>: <file>: <problem>; ..." logged, and writes
  // refused until MarkLoaded.
  void MarkDamaged(const std::string& problem);
  // The last read loaded: writes are allowed again.
  void MarkLoaded();
  bool IsDamaged() const { return m_damaged; }
  // The copy made (or found) at the last MarkDamaged; empty when none.
  const VF::Path& DamagedCopy() const { return m_copy; }

  // Replaces the file with `bytes`, readable by every user. Refused (one
  // error line, false) while damaged; false with the file whole when the
  // replace fails.
  bool Write(const std::string& bytes);

  // The file's identity now, and whether it differs from the one last read
  // or written.
  Identity CurrentIdentity() const;
  bool ChangedSinceLastUse() const { return CurrentIdentity() != m_identity; }

 private:
  VF::Path m_path;
  std::string m_what;
  Identity m_identity;
  bool m_damaged = false;
  std::string m_problem;
  VF::Path m_copy;
};

/*
 * Turns the text of one PDB file into chains, residues, atoms and bonds in a single pass over its
 * lines. The file is first read whole into a buffer, and every line and field after that is a view
 * into it. An atom line appends its atom to a chain's flat list and to that chain's last residue,
 * and notes its serial in a side map; a CONECT line resolves serials through that map, so it can
 * only bond atoms from lines above it. The structure under construction belongs to the base class,
 * as do the progress and cancel flag that other threads use.
 */
#include "foundation/pdbmanager/pdbparser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vfframework/vfassert.h"

namespace {

// The text of columns first..last (from 1), cut short where the line ends.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t last) {
  if (line.size() < first) return {};
  // The test above keeps the subtraction from wrapping. Columns 7 to 11 of a 9-character line give
  // min(11, 9) - 6 = 3 characters, from index 6.
  return line.substr(first - 1, std::min(last, line.size()) - (first - 1));
}

// The standard decimal conversion of a coordinate field: leading blanks
// skipped, the longest number at the start taken and the rest ignored; false
// when there is none or it is outside the float range. Independent of the
// process's locale, as the file's numbers are.
bool ParseCoordinate(std::string_view field, float& value) {
  std::size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r'))) ++at;
  // from_chars takes no plus sign; a sign after it is no number.
  if (at < field.size() && field[at] == '+') {
    ++at;
    // Without this test "+-5" would pass, since from_chars accepts the minus left after the plus
    // is skipped.
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) return false;
  }
  const char* begin = field.data() + at;
  const auto result = std::from_chars(begin, field.data() + field.size(), value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr != begin;
}

// The whole file, or false with the system's reason.
bool ReadWholeFile(const std::string& path, std::string& bytes, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // The reason is saved before close, which may overwrite errno.
    error = errno;
    ::close(fd);
    return false;
  }
  // A directory opens read-only without an error, so it is turned away before its size is taken
  // for a byte count.
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    error = EISDIR;
    return false;
  }
  // The file's own size bounds what is reserved; a file still growing is
  // read up to that size.
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      // A signal arrived before any byte was read; the same range is asked for again.
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return false;
    }
    // The file has shrunk since fstat; the resize after the loop drops the unfilled tail.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  ::close(fd);
  return true;
}

// Where each serial's first atom lies in the order FindAtomBySerial looks
// (chains in order, each chain's atoms in order), so that CONECT records do
// not scan every atom read so far.
struct SerialPlace {
  // Indices rather than pointers, because both vectors move their elements as they grow.
  std::size_t chain;
  std::size_t atom;
};

// The pair is ordered: {1, 2} and {2, 1} are different keys, so a lookup has to try both.
struct PairHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& pair) const {
    return std::hash<std::int64_t>()(pair.first) * 31u + std::hash<std::int64_t>()(pair.second);
  }
};

}  // namespace

PDBStructure* PDBParser::Parse(const std::string& path) {
  if (IsCancelled()) return nullptr;
  std::string bytes;
  int error = 0;
  if (!ReadWholeFile(path, bytes, error)) {
    NotificationMessage("Error parsing \"%s\". The file cannot be opened: %s.", path.c_str(), std::strerror(error));
    return nullptr;
  }
  if (bytes.empty()) {
    NotificationMessage("Error parsing \"%s\". File size is 0.", path.c_str());
    return nullptr;
  }
  // A return above this line leaves the previous parse's structure in place; from here on,
  // pointers to it are dead.
  m_structure.reset();
  m_structure = std::make_unique<PDBStructure>();
  PDBStructure& structure = *m_structure;
  m_progress.store(0);

  const std::string_view text(bytes);
  const std::size_t size = text.size();
  char delimiter = '\n';
  // A file without any line feed is split at carriage returns.
  if (text.find('\n') == std::string_view::npos) delimiter = '\r';

  Chain* chain = nullptr;
  std::unordered_map<std::int64_t, SerialPlace> serialPlaces;
  std::unordered_set<std::pair<std::int64_t, std::int64_t>, PairHash> bonded;
  int lineNumber = 0;
  std::size_t position = 0;
  while (position < size) {
    if (IsCancelled()) return nullptr;
    std::size_t end = text.find(delimiter, position);
    // A last line without a delimiter runs to the end of the text, and `next` then ends the loop.
    const std::size_t next = end == std::string_view::npos ? size : end + 1;
    if (end == std::string_view::npos) end = size;
    const std::string_view line = text.substr(position, end - position);
    position = next;
    // `position` is already past this line, and adding 0.5 rounds to the nearest percent: 335 of
    // 1000 bytes give 33.5 + 0.5, stored as 34.
    m_progress.store(static_cast<int>((static_cast<double>(position) * 100.0) / static_cast<double>(size) + 0.5));
    ++lineNumber;

    const bool isAtom = line.size() >= 6 && (line.substr(0, 4) == "ATOM" || line.substr(0, 6) == "HETATM");
    if (!isAtom) {
      if (line.size() >= 11 && line.substr(0, 6) == "CONECT") {
        const std::int64_t serial = ParseIntField(Columns(line, 7, 11));
        const auto from = serialPlaces.find(serial);
        // A blank field parses to 0, so 0 means no atom. An unknown first serial drops the whole
        // record, while an unknown partner below drops only its own field.
        if (serial == 0 || from == serialPlaces.end()) continue;
        for (std::size_t field = 0; field < 4; ++field) {
          // The partner fields start at columns 12, 17, 22 and 27, five columns each; the first
          // one the line does not fully hold ends the record.
          const std::size_t first = 12 + 5 * field;
          if (line.size() < first + 4) break;
          const std::int64_t other = ParseIntField(Columns(line, first, first + 4));
          const auto to = serialPlaces.find(other);
          if (other == 0 || to == serialPlaces.end()) continue;
          // The same bond may be listed from both of its atoms: after "1 2" has been stored, "2 1"
          // is found reversed and skipped.
          if (bonded.count({serial, other}) != 0 || bonded.count({other, serial}) != 0) continue;
          bonded.insert({serial, other});
          structure.bonds.emplace_back(structure.chains[from->second.chain].atoms[from->second.atom],
                                       structure.chains[to->second.chain].atoms[to->second.atom]);
        }
      }
      continue;
    }

    Atom atom;
    char symbol[2] = {' ', ' '};
    // The element columns 77-78 win when they are not blank; otherwise the first two characters of
    // the atom name stand in.
    if (line.size() >= 78 && !(line[76] == ' ' && line[77] == ' ')) {
      symbol[0] = line[76];
      symbol[1] = line[77];
      if (symbol[0] == ' ') {
        symbol[0] = symbol[1];
        symbol[1] = ' ';
      }
    } else if (line.size() >= 14) {
      symbol[0] = line[12];
      symbol[1] = line[13];
      // Shifted left to match the style table's codes: the name " CA " gives " C" and so "C ",
      // carbon, while "CA  " keeps "CA".
      if (symbol[0] == ' ') {
        symbol[0] = symbol[1];
        symbol[1] = ' ';
      }
    }
    // Column 26 ends the last field copied here, so one length test covers them all. A shorter
    // line still adds an atom, with its blank defaults.
    if (line.size() >= 26) {
      ApplyElementStyle(atom, symbol);
      atom.serial = ParseIntField(Columns(line, 7, 11));
      std::memcpy(atom.name.data(), line.data() + 12, 4);
      std::memcpy(atom.residueName.data(), line.data() + 17, 3);
      atom.chainId[0] = line[21];
      atom.residueSequence = ParseIntField(Columns(line, 23, 26));
    }
    if (line.size() >= 54) {
      if (!ParseCoordinate(Columns(line, 31, 38), atom.x) || !ParseCoordinate(Columns(line, 39, 46), atom.y) ||
          !ParseCoordinate(Columns(line, 47, 54), atom.z)) {
        NotificationMessage("Error parsing \"%s\".\n%s record is malformed on line %d.", path.c_str(),
                            line.substr(0, 4) == "ATOM" ? "ATOM" : "HETATM", lineNumber);
        return nullptr;
      }
    }
    std::array<char, 3>& residueName = atom.residueName;
    // Left-aligns the name, as the dictionary lookup compares from the first character: "  A"
    // becomes "A  " and " DA" becomes "DA ". The right-hand array is built before it is assigned,
    // so it still reads the old characters.
    if (residueName[0] == ' ') {
      if (residueName[1] == ' ') {
        residueName = {residueName[2], ' ', ' '};
      } else {
        residueName = {residueName[1], residueName[2], ' '};
      }
    }

    // Runs of atoms in one chain skip the search. Appending a chain may move the others, so the
    // pointer is taken again from the back.
    if (chain == nullptr || chain->id[0] != atom.chainId[0]) {
      chain = nullptr;
      for (Chain& candidate : structure.chains) {
        if (candidate.id[0] == atom.chainId[0]) {
          chain = &candidate;
          break;
        }
      }
      if (chain == nullptr) {
        structure.chains.emplace_back();
        chain = &structure.chains.back();
        chain->id = {atom.chainId[0], ' '};
      }
    }
    // Only the chain's last residue is compared, so sequence numbers 5, 6, 5 make three residues.
    if (chain->residues.empty() || chain->residues.back().sequence != atom.residueSequence) {
      // The chain's last residue can gain no further atom now: its bonds are
      // complete.
      if (!chain->residues.empty()) AddResidueBonds(chain->residues.back());
      std::lock_guard<std::mutex> lock(m_residueMutex);
      Residue residue;
      residue.sequence = atom.residueSequence;
      residue.name = atom.residueName;
      chain->residues.push_back(std::move(residue));
    }
    chain->residues.back().atoms.push_back(atom);
    chain->atoms.push_back(atom);
    const std::size_t chainIndex = static_cast<std::size_t>(chain - structure.chains.data());
    const auto place = serialPlaces.find(atom.serial);
    if (place == serialPlaces.end()) {
      serialPlaces.emplace(atom.serial, SerialPlace{chainIndex, chain->atoms.size() - 1});
    } else if (chainIndex < place->second.chain) {
      // A chain that resumes can repeat a serial first seen in a later chain. If serial 7 was read
      // in chain 1 and then in chain 0, the place moves to chain 0; within one chain the earlier
      // atom stays.
      place->second = SerialPlace{chainIndex, chain->atoms.size() - 1};
    }
  }
  if (IsCancelled()) return nullptr;
  // The loop completes a residue only when its successor starts, so each chain's last one is still
  // waiting for its bonds.
  for (Chain& finished : structure.chains) {
    if (!finished.residues.empty()) AddResidueBonds(finished.residues.back());
  }
  m_progress.store(100);
  return m_structure.get();
}

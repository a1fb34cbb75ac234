#pragma once
// Text building for the crash handlers. A fault may strike while the heap or
// a lock is in use, so nothing here allocates, locks or consults the time
// zone: only fixed buffers, arithmetic and the caller's values, which makes
// every function safe to call from a signal handler.
#include <cstddef>
#include <cstdint>

namespace Platform {

// A calendar date and time of day, fields as people write them (month and
// day from 1).
struct CrashTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local time of `epochSeconds` (seconds since 1970-01-01 UTC) given the
// zone's offset east of UTC in seconds, by the proleptic Gregorian calendar.
CrashTime CrashTimeFromEpoch(std::int64_t epochSeconds, std::int64_t utcOffsetSeconds);

// Appends to a fixed, NUL-terminated buffer. Text that does not fit is
// dropped whole from the first piece that overflows and Overflowed() says so;
// the buffer never holds a cut piece.
class CrashText {
 public:
  CrashText(char* buffer, std::size_t size);
  CrashText& Add(const char* text);
  CrashText& Add(const char* text, std::size_t length);
  // Decimal, left-padded with zeros to `width` digits.
  CrashText& AddDecimal(std::int64_t value, int width = 0);
  // "0x" and 16 hexadecimal digits.
  CrashText& AddAddress(std::uintptr_t value);
  const char* Text() const { return m_buffer; }
  std::size_t Length() const { return m_length; }
  bool Overflowed() const { return m_overflowed; }

 private:
  char* m_buffer;
  std::size_t m_size;
  std::size_t m_length = 0;
  bool m_overflowed = false;
};

// The base name (no extension) of one crash's files:
// "<folder>/YYYY-MM-DD-(hh-mm-ss)-<build>-<revision>-<pid>". Seconds and the
// process id keep the files of two crashes apart, even of two processes in
// the same second. A "/" in the build or revision text becomes "_", so that
// the files stay in the folder. False, with an empty buffer, when the name
// does not fit in `size` bytes.
bool FormatCrashName(char* out, std::size_t size, const char* folder, const CrashTime& time, const char* build,
                     const char* revision, long processId);

// Writes all of the bytes to the descriptor, resuming after interruptions
// and partial writes. False when the descriptor refuses them.
bool WriteAll(int fd, const char* data, std::size_t length);

// Creates the folder and each missing parent (mode 0755). False when one of
// them cannot be made and is not there already.
bool MakeFolders(const char* path);

// The conventional name of a fatal signal ("SIGSEGV"), or "signal" for others.
const char* SignalName(int signal);

}  // namespace Platform

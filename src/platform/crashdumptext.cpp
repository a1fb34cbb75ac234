/*
 * Turns a crash time and build labels into a file name, and offers raw-call helpers for creating
 * folders and writing bytes. FormatCrashName chains appends on a CrashText over the caller's
 * buffer; once one append fails, the later ones do nothing, so a single overflow check at the end
 * covers the chain. Calendar fields come from pure integer arithmetic in CrashTimeFromEpoch.
 */
#include "platform/crashdumptext.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace Platform {

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
// civil_from_days): eras of 400 years, years starting in March so that the
// leap day ends the year.
void DateFromDays(std::int64_t days, int& year, int& month, int& day) {
  // Moves day 0 to 0000-03-01. For days = 0 this gives 719468: era 4, dayOfEra 135080, yearOfEra
  // 369, dayOfYear 306, monthFromMarch 10, hence 1 January. January and February belong to the
  // next civil year: 369 + 1600 + 1 = 1970.
  days += 719468;
  // Division truncates toward zero, so negative days are shifted first to round down, keeping
  // dayOfEra within 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Floor division, so that times before the epoch land on the right day.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Copies the text, "/" replaced, so that a build label cannot name a folder.
void AddNamePart(CrashText& text, const char* part) {
  char piece[2] = {0, 0};
  for (const char* c = part; *c != '\0'; ++c) {
    piece[0] = *c == '/' ? '_' : *c;
    // Labels go in one character at a time, so an overflow can leave part of a label in the buffer
    // until FormatCrashName clears it.
    text.Add(piece, 1);
  }
}

}  // namespace

CrashTime CrashTimeFromEpoch(std::int64_t epochSeconds, std::int64_t utcOffsetSeconds) {
  const std::int64_t local = epochSeconds + utcOffsetSeconds;
  const std::int64_t days = FloorDiv(local, 86400);
  // Stays within 0 to 86399 because the days were floored: local second -1 gives day -1 and second
  // 86399, which is 23:59:59 on 1969-12-31.
  const std::int64_t secondOfDay = local - days * 86400;
  CrashTime time;
  DateFromDays(days, time.year, time.month, time.day);
  time.hour = static_cast<int>(secondOfDay / 3600);
  time.minute = static_cast<int>(secondOfDay / 60 % 60);
  time.second = static_cast<int>(secondOfDay % 60);
  return time;
}

CrashText::CrashText(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) {
  if (m_size > 0) m_buffer[0] = '\0';
}

CrashText& CrashText::Add(const char* text) { return Add(text, std::strlen(text)); }

CrashText& CrashText::Add(const char* text, std::size_t length) {
  // Stays refused after the first failure, or a shorter later piece would land behind a gap.
  if (m_overflowed) return *this;
  // Equality is refused to keep a byte for the terminator: with size 8 and 5 bytes held, at most 2
  // more fit. The subtraction cannot wrap, since m_length stays below a nonzero m_size.
  if (m_size == 0 || length >= m_size - m_length) {
    m_overflowed = true;
    return *this;
  }
  std::memcpy(m_buffer + m_length, text, length);
  m_length += length;
  m_buffer[m_length] = '\0';
  return *this;
}

CrashText& CrashText::AddDecimal(std::int64_t value, int width) {
  char digits[24];
  int count = 0;
  // Negated digit by digit: the most negative value has no positive twin.
  const bool negative = value < 0;
  do {
    const int digit = static_cast<int>(value % 10);
    // The remainder takes the sign of the value, so -42 yields -2, then -4, and each is negated
    // alone.
    digits[count++] = static_cast<char>('0' + (negative ? -digit : digit));
    value /= 10;
  } while (value != 0);
  char out[48];
  int length = 0;
  if (negative) out[length++] = '-';
  // The sign does not count toward the width: -5 at width 2 becomes "-05". The cap of 24 keeps any
  // width within out.
  for (int pad = count; pad < width && length < 24; ++pad) out[length++] = '0';
  while (count > 0) out[length++] = digits[--count];
  return Add(out, static_cast<std::size_t>(length));
}

CrashText& CrashText::AddAddress(std::uintptr_t value) {
  static const char k_hex[] = "0123456789abcdef";
  char out[18] = {'0', 'x'};
  // Highest four bits first, with shifts from 60 down to 0. No terminator is stored, so the length
  // is passed explicitly.
  for (int i = 0; i < 16; ++i) out[2 + i] = k_hex[(static_cast<std::uint64_t>(value) >> (60 - 4 * i)) & 0xF];
  return Add(out, sizeof(out));
}

bool FormatCrashName(char* out, std::size_t size, const char* folder, const CrashTime& time, const char* build,
                     const char* revision, long processId) {
  CrashText text(out, size);
  text.Add(folder).Add("/");
  text.AddDecimal(time.year, 4).Add("-").AddDecimal(time.month, 2).Add("-").AddDecimal(time.day, 2);
  text.Add("-(").AddDecimal(time.hour, 2).Add("-").AddDecimal(time.minute, 2).Add("-").AddDecimal(time.second, 2);
  text.Add(")-");
  AddNamePart(text, build);
  text.Add("-");
  AddNamePart(text, revision);
  text.Add("-").AddDecimal(processId);
  if (text.Overflowed()) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  return true;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress without an error would otherwise loop forever.
    if (written == 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool MakeFolders(const char* path) {
  char partial[4096];
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof(partial)) return false;
  std::memcpy(partial, path, length + 1);
  // Each parent in turn: a fresh account may lack the Documents folder too.
  for (std::size_t i = 1; i <= length; ++i) {
    // Starting at index 1 skips a leading slash, which would leave an empty path. "/a/b" creates
    // "/a", then "/a/b".
    if (partial[i] != '/' && partial[i] != '\0') continue;
    const char kept = partial[i];
    partial[i] = '\0';
    if (mkdir(partial, 0755) != 0 && errno != EEXIST) return false;
    partial[i] = kept;
  }
  struct stat info {};
  // EEXIST is also reported for a plain file of that name, so the final path must prove to be a
  // folder.
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

}  // namespace Platform

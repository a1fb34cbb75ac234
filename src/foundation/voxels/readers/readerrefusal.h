#pragma once
// Why a reader's last open or read on this thread came to nothing.
//
// Readers answer a failure with an empty raster, a size of zero or false,
// and never throw it across to the host; their reason goes to the log, where
// a host that keeps information lines quiet may never show it. A caller that
// turns such a failure into a message for the user clears the note before
// the call and, when the call failed, adds Reason() to its message.
//
// The note is per thread: the conversion's tasks read planes on many threads
// at once, and each failure keeps the reason of its own read.
#include <string>

#include "misc/vfexport.h"

namespace ReaderRefusal {

// Forgets what this thread noted; call before the open or read in question.
VOXMIRA_API void Clear();
// Keeps the reason unless one was noted since the last Clear: the first
// complaint is the cause, later ones are mostly its consequences.
VOXMIRA_API void Note(const std::string& reason);
// The text with its line breaks as spaces and no trailing break or blank:
// a decoder's message that goes into one line of the host's.
VOXMIRA_API std::string OneLine(std::string text);
// What was noted since the last Clear on this thread, or "".
VOXMIRA_API std::string Reason();
// `message` with the noted reason after it (": " between), or unchanged when
// none was noted or the message holds it already.
VOXMIRA_API std::string WithReason(const std::string& message);

// A reader's log line with its source trailer, as the readers write them;
// a line at error level is also noted as this thread's reason.
VOXMIRA_API void Log(const char* source, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace ReaderRefusal

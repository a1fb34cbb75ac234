#pragma once
// fopen-style callbacks through which a C library that expects standard I/O
// (the font library) reads files the way the engine finds them: resources
// first (the mounted archives included), then the working directory, then
// LocalAppData. The FILE* they pass around is really a heap-allocated
// VF::FileHandle, known only to these functions.
#include <cstddef>
#include <cstdio>

#include "misc/vfexport.h"

// "r+", "w", "w+", "a" and "a+" open for update, writing, appending; every
// other mode (a "b" included) opens for reading. "a+" truncates, as the file
// layer's FILE_APPEND_UPDATE does. Null when the file cannot be opened.
VOXMIRA_API std::FILE* FileHookOpen(const char* name, const char* mode);
// Also closes an ordinary standard I/O file that did not come from
// FileHookOpen, returning fclose's result; 0 for the engine's own.
VOXMIRA_API int FileHookClose(std::FILE* file);
// Returns the number of bytes read, not of elements.
VOXMIRA_API std::size_t FileHookRead(void* buffer, std::size_t size, std::size_t count, std::FILE* file);
// Origins 0, 1 and 2 are SEEK_SET, SEEK_CUR and SEEK_END. 0 on success; 1 for
// any other origin or a position before the start, without moving.
VOXMIRA_API int FileHookSeek(std::FILE* file, long offset, int origin);
VOXMIRA_API long FileHookTell(std::FILE* file);

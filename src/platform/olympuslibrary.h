#pragma once
// The functions of Olympus' image data access library that the Olympus
// reader calls, with the library's own names and argument lists. Texts are
// UTF-16 (char16_t); property values come as 16-byte records whose value
// sits at byte 8.
//
// The vendor ships no build of the library for this platform, so the engine
// is not linked against it. LoadLibrary loads one from the absolute path
// held by the environment variable VOXMIRA_OLYMPUS_LIBRARY; nothing else is
// ever tried (a relative path is refused). Until a library is loaded every
// function answers k_olympusNotAvailable, leaves its out handles null and
// its counts 0, and calls nothing. A loaded library stays for the life of
// the process.
//
// The record layouts beyond what the reader relies on (the parameter list,
// the axis position, the rectangle) are our own reading of the library's
// interface. This binding is exercised against a scripted stand-in library
// only and has not been tried with the real one.
//
// The handles of one file are used by one thread at a time: callers
// serialise.
#include <cstdint>
#include <string>

namespace Olympus {

// Holds the absolute path of the library to load.
constexpr const char* k_libraryVariable = "VOXMIRA_OLYMPUS_LIBRARY";

using Result = std::int32_t;
constexpr Result k_ok = 0;
// Answered by this layer when no library is loaded.
constexpr Result k_notAvailable = -1000;

using Handle = void*;

// One value of a property; texts are a pointer at byte 8 to a NUL-terminated
// UTF-16 string owned by the property, numbers a 32-bit or 64-bit integer at
// byte 8, sizes and points two 32-bit integers at bytes 8 and 12.
struct ValueRecord {
  alignas(8) std::uint8_t bytes[16];
};
static_assert(sizeof(ValueRecord) == 16, "the library's records are 16 bytes");

struct PropertyParameter {
  const char16_t* name;
  const char16_t* value;
};
struct PropertyParameters {
  std::int32_t count;
  const PropertyParameter* entries;
};

enum AxisType : std::int32_t { AxisTime = 0, AxisZ = 1, AxisWavelength = 2 };
struct AxisPosition {
  std::int32_t type;
  std::int32_t index;
};

struct Rectangle {
  std::int64_t x;
  std::int64_t y;
  std::int64_t width;
  std::int64_t height;
};

// Loads the library named by the setting, replacing what an earlier call
// loaded; false with one line naming the setting in `error` when there is
// none to use. Must not run while handles from an earlier load are in use.
bool LoadLibrary(std::string* error);
bool LibraryLoaded();

Result Initialize(std::int32_t flags);
Result Terminate();
Result GetAccessor(const char16_t* path, Handle* accessor);
Result ReleaseAccessor(Handle* accessor);
Result Connect(Handle accessor);
Result Disconnect(Handle accessor);
Result Open(Handle accessor, const char16_t* path, std::int32_t mode, Handle* file);
Result Close(Handle accessor, Handle file);
Result GetNumOfGroups(Handle accessor, Handle file, std::int32_t* count);
Result GetGroup(Handle accessor, Handle file, std::int32_t index, Handle* group);
Result ReleaseGroup(Handle accessor, Handle group);
Result GetNumOfLevels(Handle accessor, Handle group, std::int32_t* count);
Result GetNumOfArea(Handle accessor, Handle group, std::int32_t level, std::int32_t* count);
Result GetArea(Handle accessor, Handle group, std::int32_t level, std::int32_t index, Handle* area);
Result ReleaseArea(Handle accessor, Handle area);

// `parameters` null for a property without parameters.
Result GetAreaProperty(Handle accessor, Handle area, const char16_t* name, const PropertyParameters* parameters,
                       Handle* property);
// With a null buffer `count` gets the number of records; with a buffer of
// `bufferCount` records it gets how many were filled.
Result GetPropertyValue(Handle accessor, Handle property, const char16_t* valueName, ValueRecord* buffer,
                        std::int32_t bufferCount, std::int32_t* count);
Result ReleaseProperty(Handle accessor, Handle property);
// `image` stays null when the area holds no such image.
Result GetImage(Handle accessor, Handle area, const char16_t* channelId, const AxisPosition* positions,
                std::int32_t positionCount, Handle* image);
// With a null buffer `size` gets the byte size of the rectangle's pixels;
// with a buffer of `bufferSize` bytes the pixels, rows packed.
Result GetImageBody(Handle accessor, Handle image, const Rectangle* rectangle, void* buffer, std::uint64_t bufferSize,
                    std::uint64_t* size);
Result ReleaseImage(Handle accessor, Handle image);

}  // namespace Olympus

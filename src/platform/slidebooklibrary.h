#pragma once
// The SlideBook image reader library of 3i as the SlideBook reader reaches
// it: one exported factory function, which opens a file and returns an
// object, and the object's operations, called through its table.
//
// The vendor ships no build of the library for this platform, so the engine
// is not linked against it. Each opening loads the library from the
// absolute path held by the environment variable VOXMIRA_SLIDEBOOK_LIBRARY;
// nothing else is ever tried (a relative path is refused). Without a
// library nothing can be opened. A loaded library stays for the life of the
// process, since objects it made may still be in use.
//
// The factory's exported name, k_slideBookFactoryName, is our own choice:
// the name of the real library's factory is not known here. The object's
// interface below holds the operations the reader uses, in the order in
// which the object's table holds them; a real library's table may hold
// other entries between these. This binding is exercised against a
// scripted stand-in library only and has not been tried with the real one.
//
// The object is used by one thread at a time: callers serialise.
#include <cstdint>
#include <string>

namespace Platform {

// Holds the absolute path of the library to load.
constexpr const char* k_slideBookLibraryVariable = "VOXMIRA_SLIDEBOOK_LIBRARY";
// The factory's exported C name; its type is SlideBookFactory.
constexpr const char* k_slideBookFactoryName = "CreateSlideBookImageReader";

// The library's reader object. Its table order is the library's: never
// reorder, and add nothing in between. Texts are written into a caller's
// buffer: called with a null buffer an operation answers the text's length
// in characters; with a buffer it writes the text (the buffer's size is not
// passed, which is why callers ask the length first). There is no virtual
// destructor: the library's release is the only way an object goes.
class SlideBookImageReader {
 public:
  virtual void Release() = 0;
  // True when Release is to be called at the end.
  virtual bool NeedsRelease() = 0;
  virtual int GetNumCaptures() = 0;
  // The per-capture index count P; indices 0 to P - 1 go to ReadImagePlaneBuf.
  virtual int GetNumIndices(int capture) = 0;
  virtual int GetNumXColumns(int capture) = 0;
  virtual int GetNumYRows(int capture) = 0;
  virtual int GetNumPlanes(int capture) = 0;
  virtual int GetNumTimepoints(int capture) = 0;
  virtual int GetNumChannels(int capture) = 0;
  // Writes nothing where the file tells no size.
  virtual void GetVoxelSize(int capture, float* x, float* y, float* z) = 0;
  virtual int GetChannelName(char* buffer, int capture, int channel) = 0;
  virtual std::uint16_t GetFirstDisplayValue(int capture, int channel) = 0;
  virtual std::uint16_t GetSecondDisplayValue(int capture, int channel) = 0;
  virtual float GetDisplayFactor(int capture, int channel) = 0;
  virtual int GetCaptureName(char* buffer, int capture) = 0;
  virtual int GetCaptureComments(char* buffer, int capture) = 0;
  virtual int GetCaptureDate(char* buffer, int capture) = 0;
  // True when `buffer` holds the plane's width x height samples, row after row.
  virtual bool ReadImagePlaneBuf(std::uint16_t* buffer, int capture, int index, int timePoint, std::uint16_t plane,
                                 int channel) = 0;

 protected:
  ~SlideBookImageReader() = default;
};

// The factory: the narrow path and 0; null when the file cannot be opened.
using SlideBookFactory = SlideBookImageReader* (*)(const char* path, int flags);

// The object for `path`, or null. Without a usable library `error` gets one
// line naming the setting and saying what is wrong, and nothing is called;
// when the library answers no object `error` says so (without the path).
// `noLibrary`, when given, tells which of the two it was.
SlideBookImageReader* OpenSlideBookFile(const std::string& path, std::string* error, bool* noLibrary = nullptr);

}  // namespace Platform

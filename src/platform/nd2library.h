#pragma once
// The functions of Nikon's ND2 reading library that the ND2 reader calls,
// with the library's own names and argument lists.
//
// The vendor ships no build of the library for this platform, so the engine
// is not linked against it. The first call that needs it loads a library
// from the absolute path held by the environment variable
// VOXMIRA_ND2_LIBRARY. Nothing else is ever tried: a relative path is
// refused, so no library is picked up from the working directory or the
// loader's search path. Until a library has been loaded every file answers
// that it cannot be opened (a null handle) and the other functions do
// nothing; a failed load is logged once per setting and tried again on the
// next opening. A loaded library stays for the life of the process, since
// handles and pictures it made may still be in use.
//
// The functions are thread-safe to the extent the library is: this layer
// serialises only the loading.
#include <cstddef>

// The library's scalar and handle types, named as its C interface names
// them so that the records below keep its layout.
using LIMUINT = unsigned int;
using LIMSIZE = std::size_t;
using LIMRESULT = int;
using LIMSTR = char*;
using LIMCSTR = const char*;
using LIMFILEHANDLE = void*;

// The library's success code; every failure is another value.
constexpr LIMRESULT k_limOk = 0;

// A picture buffer as the library lays it out. Lim_InitPicture fills every
// field and allocates the pixels; rows are uiWidthBytes apart and the
// buffer holds uiSize bytes.
struct LIMPICTURE {
  LIMUINT uiWidth;
  LIMUINT uiHeight;
  LIMUINT uiBitsPerComp;
  LIMUINT uiComponents;
  LIMSIZE uiWidthBytes;
  LIMSIZE uiSize;
  void* pImageData;
};

namespace Platform {
// Holds the absolute path of the library to load.
constexpr const char* k_nd2LibraryVariable = "VOXMIRA_ND2_LIBRARY";
}  // namespace Platform

// Null when no library is loaded or it cannot open the file.
LIMFILEHANDLE Lim_FileOpenForReadUtf8(LIMCSTR pathUtf8);
void Lim_FileClose(LIMFILEHANDLE file);
// JSON texts owned by the library, released with Lim_FileFreeString; null
// when there is nothing to tell.
LIMSTR Lim_FileGetAttributes(LIMFILEHANDLE file);
LIMSTR Lim_FileGetMetadata(LIMFILEHANDLE file);
void Lim_FileFreeString(LIMSTR text);
// Number of loops (coordinate dimensions) of the file.
LIMSIZE Lim_FileGetCoordSize(LIMFILEHANDLE file);
// Size of loop `coord`; its type name goes into `type`, at most
// `maxTypeSize` bytes with the terminating NUL.
LIMUINT Lim_FileGetCoordInfo(LIMFILEHANDLE file, LIMUINT coord, LIMSTR type, LIMSIZE maxTypeSize);
// Returns the buffer's size in bytes; 0 (and a zeroed record) without a
// library.
LIMSIZE Lim_InitPicture(LIMPICTURE* picture, LIMUINT width, LIMUINT height, LIMUINT bitsPerComponent,
                        LIMUINT components);
LIMRESULT Lim_FileGetImageData(LIMFILEHANDLE file, LIMUINT sequenceIndex, LIMPICTURE* picture);
void Lim_DestroyPicture(LIMPICTURE* picture);

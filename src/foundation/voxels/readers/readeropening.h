#pragma once
// The one-line entry points that turn a path, or an ordered list of paths,
// into a DataProvider over a freshly opened reader. Callers pick the function
// by the file type of the image series; a list's order is the plane order.
// The functions check nothing themselves: what a bad file does is the
// reader's business, and callers judge the result by querying the provider.
#include <string>
#include <vector>

#include "foundation/voxels/readers/dataprovider.h"
#include "misc/vfexport.h"

// One TIFF file whose pages are the planes.
// @throw TIFFReader::TIFFException<0> / <4> from the reader's open.
VOXMIRA_API DataProvider OpenTIFF(std::string path);
// A TIFF series; stackPerFile is handed to the reader unchanged (one
// multi-page file per time frame when true).
// @throw as OpenTIFF.
VOXMIRA_API DataProvider OpenTIFFs(std::vector<std::string> paths, bool stackPerFile);
// One ND2 file through the vendor library. A file the library cannot open
// (or no library at all) gives a provider over an empty reader, and nothing
// is logged: ask the reader's LastOpenFileSucceeded and report it.
VOXMIRA_API DataProvider OpenNd2(std::string path);

// A DICOM series (one file per slice, or one multi-frame file), ordered by
// the reader itself. Whether opening succeeded is not examined: a reader
// that failed to open is returned all the same.
// @throw std::logic_error from JPEG 2000 decoding of the first file.
VOXMIRA_API DataProvider OpenDICOMs(std::vector<std::string> paths);

// A series of PNG files, one plane per file, in list order.
VOXMIRA_API DataProvider OpenPNGs(std::vector<std::string> paths);
// A series of JPEG files, one plane per file, in list order.
VOXMIRA_API DataProvider OpenJPEGs(std::vector<std::string> paths);
// A series of BMP files, one plane per file, delivered as 8-bit grey.
VOXMIRA_API DataProvider OpenBMPs(std::vector<std::string> paths);
// One NIfTI-1 or NIfTI-2 image (single file or header/image pair, gzip or
// not). A refused sample type is announced in a "Notification" box and the
// provider is returned all the same.
VOXMIRA_API DataProvider OpenNIFTI(std::string path);
// One Zeiss CZI file. Whether it opened is not examined: a refused file
// (its warning is in the log) gives a provider over a reader of size zero;
// callers that must know call CZIReader::OpenFile themselves.
VOXMIRA_API DataProvider OpenCZI(std::string path);
// One Leica LIF file, the first image its header describes. Whether it
// opened is not examined, as for OpenCZI.
VOXMIRA_API DataProvider OpenLIF(std::string path);

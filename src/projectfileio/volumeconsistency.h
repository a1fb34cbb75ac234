#pragma once
// Cross-checks of what a volume or mask file says about itself: the main
// header against the block table and the first block's record. A damaged
// header would otherwise open as a valid project whose every block read
// fails, or decodes into the wrong shape.
//
// Each check answers "" when the pieces agree, else one phrase that names
// the field found wrong (for the user's line; the caller adds the file).
#include <cstdint>
#include <string>

#include "projectfileio/index.h"
#include "projectfileio/record.h"
#include "projectfileio/volumeheaders.h"
#include "misc/vfexport.h"

namespace ProjectIO {

// The main header alone: a block size, channel count, data type and pyramid
// height this program could have written, block rasters that fit a record,
// at least one frame in a volume file, and a table for its frames that a
// file can hold.
VOXMIRA_API std::string MainHeaderProblem(const MainHeader& header, bool maskMode);

// The main header against the table read from the file: the blocks per
// frame that the pyramid height gives, room for every frame, and every
// offset inside the record area [k_firstRecordOffset, recordsEnd). In a
// volume file the frame count is raised as a frame's root is written: the
// last frame has its root, and no root lies beyond the count.
VOXMIRA_API std::string BlockTableProblem(const MainHeader& header, const BlockIndex& index,
                                          std::uint64_t recordsEnd, bool maskMode);

// The main header against the record of block (frame 0, path 0) read from
// the table's first entry: its address, and the raster bytes its body holds
// against those the block size, channel count and data type make.
VOXMIRA_API std::string FirstRecordProblem(const MainHeader& header, const RecordHeader& record, const char* body,
                                           bool maskMode);

// What a block of the header's shape holds: its raster bytes with rows
// padded to four bytes; 0 when the header's layout is not one of ours.
VOXMIRA_API std::uint64_t HeaderBlockBytes(const MainHeader& header);

}  // namespace ProjectIO

#pragma once
// Damage in a TIFF file that libtiff reads past without a word: a chain of
// page directories that breaks off or loops (libtiff counts the pages it can
// reach, so a cut stack would convert as a shorter one) and deflate data
// whose check value is wrong (libtiff stops inflating once a strip is full
// and never looks at it). The TIFF reader refuses both with these reasons.
#include <cstddef>
#include <cstdint>
#include <string>

typedef struct tiff TIFF;

namespace TIFFIntegrity {

struct PageChain {
  std::uint64_t pages = 0;
  // Empty when the chain ends properly, with a next-page offset of 0.
  std::string problem;
  // Empty when the values of every tag of the pages walked lie within the
  // file; else which tag of which page runs past its end. libtiff reads only
  // the values it needs of a tag whose count is absurd, and says nothing.
  std::string damagedTag;
};

// Follows the chain of page directories of the TIFF or BigTIFF file open as
// `descriptor` from its header; reads only the directories, not the values
// they point to, without moving the descriptor's file position.
PageChain WalkPages(int descriptor);

// Whether strips of the current directory need CheckDeflateStrip.
bool IsDeflate(TIFF* tiff);

// Empty when the deflate stream of `strip` in the current directory is
// whole and its check value holds. `decoded` is what libtiff made of the
// strip (`size` bytes): when libtiff handed the inflated bytes over
// unchanged (no predictor, no byte swapping), their adler32 is compared with
// the stream's, which costs a pass over the bytes; otherwise, or when the two
// differ, the stream is inflated once more here to decide.
std::string CheckDeflateStrip(TIFF* tiff, int descriptor, std::uint32_t strip, const std::uint8_t* decoded,
                              std::size_t size);

}  // namespace TIFFIntegrity

#pragma once
// How an annotation file's messages quote a piece of the file: short, and
// with control bytes shown as "?" so that a damaged file cannot garble the
// log line.
#include <cstddef>
#include <string>
#include <string_view>

#include "misc/vfexport.h"

namespace AnnotationFiles {

// Pieces longer than this are cut, with "..." after them.
inline constexpr std::size_t k_quotedLength = 40;

VOXMIRA_API std::string Quoted(std::string_view text);

}  // namespace AnnotationFiles

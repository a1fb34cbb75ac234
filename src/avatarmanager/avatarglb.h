#pragma once
// The avatar models' file side, without GL: cache file names, the checks a
// downloaded body and a loaded model must pass, and the bytes each buffer
// view goes to the GPU with. Avatar addresses come from other participants
// of a room, so every name and every offset read from a model is checked
// before it is used. Plain functions; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "misc/vfexport.h"

namespace tinygltf {
class Model;
}

namespace AvatarGlb {

// The largest model body that is stored or loaded.
constexpr std::size_t k_maxGlbBytes = 64u << 20;
// The largest side of a texture image.
constexpr std::uint32_t k_maxImageSide = 8192;
// The longest cache file stem (the address's last segment up to its dot).
constexpr std::size_t k_maxStemBytes = 200;

// For an address U and version V: the part of U after its last '/' or '\'
// up to and including its last '.', then V in decimal and ".glb"
// ("…/ab12cd.glb", 3 -> "ab12cd.3.glb"; a segment without a dot runs to the
// end). Nothing for a stem that is empty, "." or "..", longer than
// k_maxStemBytes, or holds a zero or control byte.
VOXMIRA_API std::optional<std::string> CacheFileName(const std::string& url, int version);

// Why `bytes` cannot be a model file (empty when it can): it must start
// with "glTF", container version 2, a length field equal to its size and at
// most k_maxGlbBytes.
VOXMIRA_API std::string CheckContainer(const std::string& bytes);

// Parses a GLB file into `model`. External files named by a "uri" are
// refused (the binary chunk and data URIs only); images are decoded here
// with their size checked from the header. Then CheckModel. False with one
// line in `error` naming `name` and the reason; `warning` gets the parser's
// warnings.
VOXMIRA_API bool LoadFromMemory(const std::string& bytes, const std::string& name, tinygltf::Model& model,
                                std::string& warning, std::string& error);
// The same from a file (at most k_maxGlbBytes of it).
VOXMIRA_API bool LoadFromFile(const std::string& path, tinygltf::Model& model, std::string& warning,
                              std::string& error);

// What uploading relies on: views inside their buffers, accessors of known
// types inside their views, sparse indices and values inside theirs and
// every sparse index below its accessor's count, textures naming decoded
// images, primitives naming accessors that exist. Empty when all hold,
// else the first broken one.
VOXMIRA_API std::string CheckModel(const tinygltf::Model& model);

// One GL buffer's contents: the glTF view index it stands for, its target
// (34962 array, 34963 element array, 0 when the file gives none) and bytes.
struct ViewUpload {
  int view = -1;
  int target = 0;
  std::vector<std::uint8_t> bytes;
};

// The buffers of a checked model, one per buffer view (with the first
// sparse accessor on that view applied to a copy), then one per sparse
// accessor without a view (count x 12 zero bytes with its entries applied),
// which is given the next new view index in the model.
VOXMIRA_API std::vector<ViewUpload> PrepareViews(tinygltf::Model& model);

// "2.0" when the first primitive of the first mesh has exactly seven morph
// targets, else "1.8"; nothing for a model without a primitive.
VOXMIRA_API std::optional<std::string> LayoutFlag(const tinygltf::Model& model);

}  // namespace AvatarGlb

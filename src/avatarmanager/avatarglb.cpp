/*
 * Takes a GLB body from memory or disk to the byte blocks a GL upload needs, refusing it with a
 * one-line reason at the first broken rule. Loading runs in a fixed order: the container check on
 * the raw bytes, the parse with this code's own file and image callbacks, then the model check.
 * The later steps index buffers, views and accessors without testing them again, so PrepareViews
 * is meant only for a model that has passed. No state is kept between calls; the parse callbacks
 * share just a context that lives for one load. Cache names and the layout flag are worked out
 * apart from that path.
 */
#include "avatarmanager/avatarglb.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "foundation/voxels/readers/planes/picturedecoding.h"

namespace AvatarGlb {

namespace {

constexpr std::uint32_t k_magic = 0x46546C67;  // "glTF" read little-endian
// Three 32-bit words, which CheckContainer reads at offsets 0, 4 and 8.
constexpr std::size_t k_headerBytes = 12;
constexpr int k_arrayBuffer = 34962;
constexpr int k_elementArrayBuffer = 34963;
// A view-less sparse accessor is a position stream: three floats an element.
constexpr std::size_t k_expandedElementBytes = 12;

// The caller guarantees that `at` + 4 lies within `bytes`. The copy avoids an unaligned read, and
// the word comes out in the machine's own byte order, so the comparisons made with it hold on
// little-endian machines.
std::uint32_t Word(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

// What the parser is given besides the bytes: the model it fills, so that
// an image's bytes can be checked to lie inside one of its buffers.
struct LoadContext {
  // Not owned. It points at the caller's model, which the parser is filling while DecodeImage
  // looks at its buffers.
  const tinygltf::Model* model = nullptr;
  std::string name;
};

// Addresses are compared as integers because ordering pointers into unrelated arrays is
// unspecified. The size is compared with what remains after `start`, so nothing overflows: in a
// buffer of 10 bytes, 4 bytes from offset 8 fail because only 2 remain.
bool InsideABuffer(const tinygltf::Model& model, const unsigned char* bytes, int size) {
  if (bytes == nullptr || size < 0) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(bytes);
  for (const tinygltf::Buffer& buffer : model.buffers) {
    const auto first = reinterpret_cast<std::uintptr_t>(buffer.data.data());
    if (start >= first && start - first <= buffer.data.size() &&
        static_cast<std::size_t>(size) <= buffer.data.size() - (start - first)) {
      return true;
    }
  }
  return false;
}

// The parser calls this once it has an image's encoded bytes. False fails the whole load, with the
// reason added to the parser's error text.
bool DecodeImage(tinygltf::Image* image, const int index, std::string* error, std::string* /*warning*/,
                 int /*width*/, int /*height*/, const unsigned char* bytes, int size, void* user) {
  const auto* context = static_cast<const LoadContext*>(user);
  // A data URI's bytes are the parser's own; a view's must lie in a buffer.
  if (image->bufferView >= 0 && !InsideABuffer(*context->model, bytes, size)) {
    if (error != nullptr) *error += "image " + std::to_string(index) + " lies outside its buffer";
    return false;
  }
  if (bytes == nullptr || size <= 0) {
    if (error != nullptr) *error += "image " + std::to_string(index) + " has no bytes";
    return false;
  }
  // Asks for RGBA and passes the side limit and its square, 8192 x 8192 = 67108864 pixels. The
  // cast comes before the multiplication so that the product is formed in 64 bits.
  PictureDecoding::Picture picture =
      PictureDecoding::Decode(bytes, static_cast<std::size_t>(size), PictureDecoding::Layout::Rgba,
                              context->name + " image " + std::to_string(index), k_maxImageSide,
                              static_cast<std::uint64_t>(k_maxImageSide) * k_maxImageSide);
  if (!picture.Ok()) {
    if (error != nullptr) *error += "image " + std::to_string(index) + ": " + picture.reason;
    return false;
  }
  // These fields must describe the pixel block exactly, since CheckModel later compares width x
  // height x component, at one byte for 8 bits, with the block's size.
  image->width = static_cast<int>(picture.width);
  image->height = static_cast<int>(picture.height);
  image->component = picture.channels;
  image->bits = 8;
  image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  image->image = std::move(picture.pixels);
  return true;
}

// Every external name is "found" so that its read is the one refused, with
// the reason in the parser's error.
bool AnyFile(const std::string& /*path*/, void* /*user*/) { return true; }
// Leaves the name as the model wrote it, so RefuseRead's message quotes it unchanged.
std::string SamePath(const std::string& path, void* /*user*/) { return path; }
bool RefuseRead(std::vector<unsigned char>* /*out*/, std::string* error, const std::string& path, void* /*user*/) {
  if (error != nullptr) *error += "external file \"" + path + "\" refused (only the binary chunk and data URIs)";
  return false;
}
// Fills the write slot of the callback table, so the loader has no working route to the disk in
// either direction.
bool RefuseWrite(std::string* error, const std::string& /*path*/, const std::vector<unsigned char>& /*bytes*/,
                 void* /*user*/) {
  if (error != nullptr) *error += "writing files refused";
  return false;
}

// Turns parser text into the single line callers are promised: "a\nb\n" becomes "a b". Line breaks
// become spaces first, so a trailing one is then trimmed like any other space.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// Bytes of one tightly packed element: a three-part vector of floats gives 3 x 4 = 12. The library
// answers unknown types with a negative number, which becomes 0 here, and CheckModel refuses an
// accessor whose size is 0.
std::size_t ElementBytes(const tinygltf::Accessor& accessor) {
  const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
  return components > 0 && size > 0 ? static_cast<std::size_t>(components) * static_cast<std::size_t>(size) : 0;
}

// Whether `count` items of `item` bytes, `stride` apart, starting at
// `offset`, fit in `length` bytes (without overflow).
bool Fits(std::size_t offset, std::size_t count, std::size_t stride, std::size_t item, std::size_t length) {
  // With no items only the offset matters. Returning here also keeps `count - 1` below from
  // wrapping round.
  if (count == 0) return offset <= length;
  if (offset > length || item > length - offset) return false;
  // The space left for the starts of the items after the first. With offset 4, stride 16, item 12
  // and length 48 it is 32, and 32 / 16 = 2 further items fit, so a count of 3 passes, ending
  // exactly at 48. With length 47 it is 31, which allows one more item, and 3 fails.
  const std::size_t room = length - offset - item;
  // A stride of 0 puts every item at the same place, so the first one fitting is enough, and the
  // division by zero is avoided.
  return stride == 0 ? true : (count - 1) <= room / stride;
}

std::string Where(const char* what, std::size_t index) { return std::string(what) + " " + std::to_string(index); }

// Returns the first problem, or an empty string. The buffer views must have been checked before,
// because the index bytes are read through their view straight from the buffer. `element` is the
// accessor's element size, never 0 here.
std::string CheckSparse(const tinygltf::Model& model, const tinygltf::Accessor& accessor, std::size_t index,
                        std::size_t element) {
  const auto& sparse = accessor.sparse;
  const std::string where = Where("sparse accessor", index);
  // The sign is tested before the cast; a negative count would otherwise turn into a huge one.
  if (sparse.count <= 0 || static_cast<std::size_t>(sparse.count) > accessor.count) {
    return where + " lists " + std::to_string(sparse.count) + " entries for " + std::to_string(accessor.count) +
           " elements";
  }
  const auto count = static_cast<std::size_t>(sparse.count);
  const int indexType = sparse.indices.componentType;
  // Limits an index to 1, 2 or 4 bytes, so copying one into a 32-bit value cannot overrun it.
  if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
      indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
    return where + " has index type " + std::to_string(indexType);
  }
  const std::size_t indexBytes = static_cast<std::size_t>(tinygltf::GetComponentSizeInBytes(
      static_cast<std::uint32_t>(indexType)));
  // Indices and values obey the same rule, each block tightly packed, so the item size serves as
  // the stride too. Negative view numbers and offsets are refused before they are cast to
  // unsigned.
  for (const auto& [view, offset, bytes, what] :
       {std::tuple<int, int, std::size_t, const char*>{sparse.indices.bufferView, sparse.indices.byteOffset,
                                                       indexBytes, "indices"},
        std::tuple<int, int, std::size_t, const char*>{sparse.values.bufferView, sparse.values.byteOffset, element,
                                                       "values"}}) {
    if (view < 0 || static_cast<std::size_t>(view) >= model.bufferViews.size()) {
      return where + " names " + what + " view " + std::to_string(view);
    }
    if (offset < 0 ||
        !Fits(static_cast<std::size_t>(offset), count, bytes, bytes,
              model.bufferViews[static_cast<std::size_t>(view)].byteLength)) {
      return where + "'s " + what + " run past their view";
    }
  }
  // Every index names an element of the accessor.
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(sparse.indices.bufferView)];
  const std::vector<unsigned char>& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
  // Counted from the start of the buffer, not of the view: with the view at 100, the indices 8
  // bytes into it and 2 bytes each, entry 3 is read at 100 + 8 + 6 = 114.
  const std::size_t base = view.byteOffset + static_cast<std::size_t>(sparse.indices.byteOffset);
  for (std::size_t i = 0; i < count; ++i) {
    // Must start at zero, since a 1- or 2-byte index overwrites only part of it.
    std::uint32_t value = 0;
    std::memcpy(&value, data.data() + base + i * indexBytes, indexBytes);
    // ApplySparse writes wherever an index points without testing it, so this comparison is what
    // keeps those writes inside the target.
    if (value >= accessor.count) {
      return where + " entry " + std::to_string(i) + " names element " + std::to_string(value) + " of " +
             std::to_string(accessor.count);
    }
  }
  return std::string();
}

// Writes the sparse entries of `accessor` into `target`, whose element `i`
// starts at `offset` + i x `stride`. The model has passed CheckModel.
void ApplySparse(const tinygltf::Model& model, const tinygltf::Accessor& accessor, std::vector<std::uint8_t>& target,
                 std::size_t offset, std::size_t stride) {
  const auto& sparse = accessor.sparse;
  // The entries' values are read tightly packed at this size, while the target may be interleaved
  // and is stepped by `stride`.
  const std::size_t element = ElementBytes(accessor);
  const std::size_t indexBytes = static_cast<std::size_t>(tinygltf::GetComponentSizeInBytes(
      static_cast<std::uint32_t>(sparse.indices.componentType)));
  const tinygltf::BufferView& indexView = model.bufferViews[static_cast<std::size_t>(sparse.indices.bufferView)];
  const tinygltf::BufferView& valueView = model.bufferViews[static_cast<std::size_t>(sparse.values.bufferView)];
  const unsigned char* indices = model.buffers[static_cast<std::size_t>(indexView.buffer)].data.data() +
                                 indexView.byteOffset + static_cast<std::size_t>(sparse.indices.byteOffset);
  const unsigned char* values = model.buffers[static_cast<std::size_t>(valueView.buffer)].data.data() +
                                valueView.byteOffset + static_cast<std::size_t>(sparse.values.byteOffset);
  // Entries are applied in file order, so if an index occurs twice the later value stays.
  for (std::size_t i = 0; i < static_cast<std::size_t>(sparse.count); ++i) {
    std::uint32_t index = 0;
    std::memcpy(&index, indices + i * indexBytes, indexBytes);
    // With offset 4 and stride 16, index 5 is written at 4 + 80 = 84; the bytes between elements,
    // which may belong to other attributes, stay untouched.
    std::memcpy(target.data() + offset + index * stride, values + i * element, element);
  }
}

// The largest value of `count` unsigned indices of `bytes` bytes each.
std::uint32_t LargestIndex(const unsigned char* data, std::size_t count, std::size_t bytes) {
  // Also the answer for no indices at all; CheckIndices returns before that case, so 0 there means
  // a real index.
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t value = 0;
    std::memcpy(&value, data + i * bytes, bytes);
    largest = std::max(largest, value);
  }
  return largest;
}

// Index accessors: unsigned scalars read from their own view, each naming
// a vertex below `vertices`. Sparse entries count with the values under them.
std::string CheckIndices(const tinygltf::Model& model, const tinygltf::Accessor& accessor, std::size_t vertices) {
  const int type = accessor.componentType;
  if (accessor.type != TINYGLTF_TYPE_SCALAR ||
      (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
       type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
    return "indices are not unsigned scalars";
  }
  // Guards the lookup that follows, where -1 would be cast to an enormous position.
  if (accessor.bufferView < 0) return "indices have no view";
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
  // LargestIndex steps by the index size alone, so with a stride it would look at other bytes than
  // the indices.
  if (view.byteStride != 0) return "indices lie in a view with a stride";
  if (accessor.count == 0) return std::string();
  const std::size_t bytes = static_cast<std::size_t>(tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(type)));
  // The offset is measured from the view because PrepareViews gives each view a buffer of its own,
  // starting at 0. Offset 6 suits 2-byte indices but not 4-byte ones.
  if (accessor.byteOffset % bytes != 0) return "indices are not aligned to their size";
  const unsigned char* data =
      model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset + accessor.byteOffset;
  std::uint32_t largest = LargestIndex(data, accessor.count, bytes);
  if (accessor.sparse.isSparse) {
    const tinygltf::BufferView& values = model.bufferViews[static_cast<std::size_t>(accessor.sparse.values.bufferView)];
    // The sparse values of an index accessor are vertex numbers themselves, so they need the same
    // limit. A stored value that an entry replaces still counts: a 9 overwritten with 2 is refused
    // when there are 8 vertices.
    largest = std::max(largest, LargestIndex(model.buffers[static_cast<std::size_t>(values.buffer)].data.data() +
                                                 values.byteOffset + static_cast<std::size_t>(accessor.sparse.values.byteOffset),
                                             static_cast<std::size_t>(accessor.sparse.count), bytes));
  }
  // Indices count from 0, so with 8 vertices 7 passes and 8 does not. With 0 vertices any index
  // fails.
  if (largest >= vertices) {
    return "index " + std::to_string(largest) + " names a vertex past its " + std::to_string(vertices);
  }
  return std::string();
}

// Scenes name nodes that exist; every node has at most one parent and the
// children form no circle, so a walk from the roots ends.
std::string CheckNodes(const tinygltf::Model& model) {
  const std::size_t nodes = model.nodes.size();
  // How often each node is named as a child. A node listed twice by the same parent counts twice
  // and is refused as well.
  std::vector<int> parents(nodes, 0);
  for (std::size_t n = 0; n < nodes; ++n) {
    for (const int child : model.nodes[n].children) {
      if (child < 0 || static_cast<std::size_t>(child) >= nodes) {
        return Where("node", n) + " names child " + std::to_string(child);
      }
      if (++parents[static_cast<std::size_t>(child)] > 1) return Where("node", static_cast<std::size_t>(child)) + " has two parents";
    }
  }
  // Walks down from the nodes without a parent. As no node has two parents, each is reached at
  // most once and the walk ends. Nodes on a circle all have a parent within it, so no root leads
  // there: with 0 -> 1 and 2 -> 3 -> 2 only 2 of 4 nodes are reached.
  std::size_t reached = 0;
  std::vector<int> pending;
  for (std::size_t n = 0; n < nodes; ++n) {
    if (parents[n] == 0) pending.push_back(static_cast<int>(n));
  }
  while (!pending.empty()) {
    const int node = pending.back();
    pending.pop_back();
    ++reached;
    for (const int child : model.nodes[static_cast<std::size_t>(node)].children) pending.push_back(child);
  }
  if (reached != nodes) return "the nodes' children form a circle";
  for (std::size_t s = 0; s < model.scenes.size(); ++s) {
    for (const int node : model.scenes[s].nodes) {
      if (node < 0 || static_cast<std::size_t>(node) >= nodes) return Where("scene", s) + " names node " + std::to_string(node);
    }
  }
  return std::string();
}

}  // namespace

// The address only supplies a name, never a directory, and the version keeps files of different
// versions apart.
std::optional<std::string> CacheFileName(const std::string& url, int version) {
  // Both separators are cut at, so the stem holds neither and the name cannot lead into another
  // directory.
  const std::size_t slash = url.find_last_of("/\\");
  const std::string segment = slash == std::string::npos ? url : url.substr(slash + 1);
  const std::size_t dot = segment.find_last_of('.');
  // The dot stays in the stem. Without one the version follows directly: "ab12cd" with 3 gives
  // "ab12cd3.glb".
  const std::string stem = dot == std::string::npos ? segment : segment.substr(0, dot + 1);
  // An address ending in a slash gives an empty stem, and a last segment of ".glb" gives ".".
  if (stem.empty() || stem == "." || stem == ".." || stem.size() > k_maxStemBytes) return std::nullopt;
  for (const char c : stem) {
    // Where plain char is signed, bytes from 0x80 up, as in UTF-8 names, would be negative and be
    // taken for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
  }
  return stem + std::to_string(version) + ".glb";
}

std::string CheckContainer(const std::string& bytes) {
  // Must come first, since the Word calls below read up to byte 12.
  if (bytes.size() < k_headerBytes) return "it is shorter than a GLB header";
  // This bound is also what lets LoadFromMemory narrow the size to unsigned without loss.
  if (bytes.size() > k_maxGlbBytes) return "it is larger than " + std::to_string(k_maxGlbBytes >> 20) + " MiB";
  if (Word(bytes, 0) != k_magic) return "it does not start with \"glTF\"";
  if (Word(bytes, 4) != 2) return "its container version is " + std::to_string(Word(bytes, 4)) + ", not 2";
  // Exact equality refuses a body that was cut short as well as one with extra bytes at its end.
  if (Word(bytes, 8) != bytes.size()) {
    return "its length field says " + std::to_string(Word(bytes, 8)) + " bytes, the body has " +
           std::to_string(bytes.size());
  }
  return std::string();
}

// The order matters: views are proved against buffers, then accessors against views, and only then
// textures, primitives and nodes, so each stage can index what the earlier ones have established.
std::string CheckModel(const tinygltf::Model& model) {
  for (std::size_t i = 0; i < model.bufferViews.size(); ++i) {
    const tinygltf::BufferView& view = model.bufferViews[i];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
      return Where("buffer view", i) + " names buffer " + std::to_string(view.buffer);
    }
    // One item as long as the whole view, hence no stride. A view of 20 bytes at offset 90 in a
    // buffer of 100 fails, because only 10 bytes are left.
    if (!Fits(view.byteOffset, 1, 0, view.byteLength, model.buffers[static_cast<std::size_t>(view.buffer)].data.size())) {
      return Where("buffer view", i) + " runs past its buffer";
    }
    // 0 means tightly packed; any other stride must lie within glTF's range of 4 to 252 and be a
    // multiple of 4.
    if (view.byteStride != 0 && (view.byteStride < 4 || view.byteStride > 252 || view.byteStride % 4 != 0)) {
      return Where("buffer view", i) + " has stride " + std::to_string(view.byteStride);
    }
    if (view.target != 0 && view.target != k_arrayBuffer && view.target != k_elementArrayBuffer) {
      return Where("buffer view", i) + " has target " + std::to_string(view.target);
    }
  }
  // Elements, not bytes, summed over all accessors without a view.
  std::size_t expanded = 0;
  for (std::size_t i = 0; i < model.accessors.size(); ++i) {
    const tinygltf::Accessor& accessor = model.accessors[i];
    const std::size_t element = ElementBytes(accessor);
    if (element == 0) {
      return Where("accessor", i) + " has type " + std::to_string(accessor.type) + " of component type " +
             std::to_string(accessor.componentType);
    }
    if (accessor.bufferView >= 0) {
      if (static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        return Where("accessor", i) + " names view " + std::to_string(accessor.bufferView);
      }
      const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
      // The same fallback PrepareViews uses, so the layout tested here is the one it later writes
      // to.
      const std::size_t stride = view.byteStride != 0 ? view.byteStride : element;
      if (stride < element) return Where("accessor", i) + "'s elements are wider than its view's stride";
      if (!Fits(accessor.byteOffset, accessor.count, stride, element, view.byteLength)) {
        return Where("accessor", i) + " runs past its view";
      }
    } else if (!accessor.sparse.isSparse) {
      return Where("accessor", i) + " has neither a view nor sparse entries";
    } else {
      // PrepareViews allocates and steps these accessors at 12 bytes an element, so another size
      // would not match its buffer.
      if (element != k_expandedElementBytes) return Where("accessor", i) + " without a view is not three floats";
      // No stored bytes back this count, so a small file could otherwise demand a huge allocation.
      // Together these accessors may have 67108864 / 12 = 5592405 elements. The subtraction cannot
      // wrap, because `expanded` grows only by counts that passed this test.
      if (accessor.count > k_maxGlbBytes / k_expandedElementBytes - expanded) {
        return Where("accessor", i) + " without a view has too many elements";
      }
      expanded += accessor.count;
    }
    if (accessor.sparse.isSparse) {
      const std::string problem = CheckSparse(model, accessor, i, element);
      if (!problem.empty()) return problem;
    }
  }
  for (std::size_t i = 0; i < model.textures.size(); ++i) {
    const int source = model.textures[i].source;
    // A texture without an image source, -1 in the library, is refused here too.
    if (source < 0 || static_cast<std::size_t>(source) >= model.images.size()) {
      return Where("texture", i) + " names image " + std::to_string(source);
    }
    const tinygltf::Image& image = model.images[static_cast<std::size_t>(source)];
    // The signs are tested before the casts in the product. A 2 x 2 picture of 4 components at 8
    // bits must have 16 bytes, at 16 bits 32. An image that no texture names is not looked at.
    if (image.image.empty() || image.width <= 0 || image.height <= 0 || image.component < 1 || image.component > 4 ||
        image.image.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                                   static_cast<std::size_t>(image.component) * (image.bits == 16 ? 2u : 1u)) {
      return Where("texture", i) + "'s image has no pixels of its size";
    }
  }
  const auto validAccessor = [&](int index) {
    return index >= 0 && static_cast<std::size_t>(index) < model.accessors.size();
  };
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    for (const tinygltf::Primitive& primitive : model.meshes[m].primitives) {
      if (primitive.mode < TINYGLTF_MODE_POINTS || primitive.mode > TINYGLTF_MODE_TRIANGLE_FAN) {
        return Where("mesh", m) + " has primitive mode " + std::to_string(primitive.mode);
      }
      // -1 stands for a primitive drawn without indices, which is allowed.
      if (primitive.indices != -1 && !validAccessor(primitive.indices)) {
        return Where("mesh", m) + " names index accessor " + std::to_string(primitive.indices);
      }
      // Drawing reads every vertex an index names, in every attribute and
      // target: an index past one of them would read past its GL buffer.
      std::size_t vertices = std::numeric_limits<std::size_t>::max();
      // The shortest stream sets the limit: with 100 positions and 80 texture coordinates, indices
      // must stay below 80.
      for (const auto& [name, index] : primitive.attributes) {
        if (!validAccessor(index)) return Where("mesh", m) + "'s " + name + " names accessor " + std::to_string(index);
        vertices = std::min(vertices, model.accessors[static_cast<std::size_t>(index)].count);
      }
      // Morph targets lower the same limit, as they are read with the same vertex numbers.
      for (const auto& target : primitive.targets) {
        for (const auto& [name, index] : target) {
          if (!validAccessor(index)) {
            return Where("mesh", m) + "'s target " + name + " names accessor " + std::to_string(index);
          }
          vertices = std::min(vertices, model.accessors[static_cast<std::size_t>(index)].count);
        }
      }
      if (primitive.indices != -1) {
        const std::string problem =
            CheckIndices(model, model.accessors[static_cast<std::size_t>(primitive.indices)], vertices);
        if (!problem.empty()) return Where("mesh", m) + "'s " + problem;
      }
    }
  }
  return CheckNodes(model);
}

// A failed call leaves `model` empty, never half filled. `warning` is written only once the parser
// has run, so a body refused by the container check leaves it as it was, and success leaves
// `error` as it was.
bool LoadFromMemory(const std::string& bytes, const std::string& name, tinygltf::Model& model, std::string& warning,
                    std::string& error) {
  model = tinygltf::Model();
  const std::string container = CheckContainer(bytes);
  if (!container.empty()) {
    error = name + ": " + container;
    return false;
  }
  // The loader keeps a bare pointer to this context, so it has to live until the parse is over.
  LoadContext context{&model, name};
  tinygltf::TinyGLTF loader;
  // Both sets of callbacks must be in place before the parse; otherwise the library's defaults
  // would be used for files and images.
  loader.SetFsCallbacks(tinygltf::FsCallbacks{&AnyFile, &SamePath, &RefuseRead, &RefuseWrite, nullptr});
  loader.SetImageLoader(&DecodeImage, &context);
  std::string parserError;
  std::string parserWarning;
  const bool parsed = loader.LoadBinaryFromMemory(&model, &parserError, &parserWarning,
                                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  static_cast<unsigned>(bytes.size()), "", tinygltf::REQUIRE_VERSION);
  warning = OneLine(parserWarning);
  if (!parsed) {
    error = name + ": " + (parserError.empty() ? std::string("the parser gave no reason") : OneLine(parserError));
    model = tinygltf::Model();
    return false;
  }
  // The parser accepts models whose offsets and indices do not hold together, so parsing alone is
  // not enough for PrepareViews.
  const std::string problem = CheckModel(model);
  if (!problem.empty()) {
    error = name + ": " + problem;
    model = tinygltf::Model();
    return false;
  }
  return true;
}

// If the file cannot be opened, sized or read, `model` and `warning` keep what they held; after
// that LoadFromMemory's rules apply, with the path as the name in messages.
bool LoadFromFile(const std::string& path, tinygltf::Model& model, std::string& warning, std::string& error) {
  // Opened at its end, so that the position is the file's size.
  std::ifstream stream(path, std::ios::binary | std::ios::ate);
  if (!stream) {
    error = path + ": it cannot be opened";
    return false;
  }
  const std::streamoff size = stream.tellg();
  // Tested before the string is allocated, so an oversized file costs no memory. A failed tellg
  // gives -1.
  if (size < 0 || static_cast<std::uint64_t>(size) > k_maxGlbBytes) {
    error = path + ": " + (size < 0 ? std::string("it cannot be read") : "it is larger than " +
                                                                              std::to_string(k_maxGlbBytes >> 20) +
                                                                              " MiB");
    return false;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  stream.seekg(0);
  // Reading fewer bytes than were measured, as when the file has shrunk meanwhile, counts as
  // failure.
  if (!stream.read(bytes.data(), size)) {
    error = path + ": it could not be read whole";
    return false;
  }
  return LoadFromMemory(bytes, path, model, warning, error);
}

// Call it once per loaded model, as it changes the accessors. In the result, entry k has view
// number k. The numbers added for accessors without a view exist only there and in the accessors;
// `model.bufferViews` does not grow.
std::vector<ViewUpload> PrepareViews(tinygltf::Model& model) {
  std::vector<ViewUpload> uploads;
  for (std::size_t i = 0; i < model.bufferViews.size(); ++i) {
    const tinygltf::BufferView& view = model.bufferViews[i];
    const std::vector<unsigned char>& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    ViewUpload upload;
    upload.view = static_cast<int>(i);
    upload.target = view.target;
    // A copy that begins at the view's first byte, so accessor offsets apply to it directly.
    // Sparse entries change only this copy and not the model's buffer, which other views may
    // share.
    upload.bytes.assign(buffer.begin() + static_cast<std::ptrdiff_t>(view.byteOffset),
                        buffer.begin() + static_cast<std::ptrdiff_t>(view.byteOffset + view.byteLength));
    const auto sparse = std::find_if(model.accessors.begin(), model.accessors.end(), [&](const tinygltf::Accessor& a) {
      return a.bufferView == static_cast<int>(i) && a.sparse.isSparse;
    });
    if (sparse != model.accessors.end()) {
      const std::size_t element = ElementBytes(*sparse);
      ApplySparse(model, *sparse, upload.bytes, sparse->byteOffset, view.byteStride != 0 ? view.byteStride : element);
    }
    uploads.push_back(std::move(upload));
  }
  // New numbers follow the existing views: with 5 views, two such accessors get 5 and 6.
  int next = static_cast<int>(model.bufferViews.size());
  for (tinygltf::Accessor& accessor : model.accessors) {
    if (accessor.bufferView >= 0 || !accessor.sparse.isSparse) continue;
    ViewUpload upload;
    upload.view = next++;
    upload.target = k_arrayBuffer;
    // glTF defines the base of a sparse accessor without a view as zeros, so 10 elements start as
    // 120 zero bytes and only the listed ones change.
    upload.bytes.assign(accessor.count * k_expandedElementBytes, 0);
    ApplySparse(model, accessor, upload.bytes, 0, k_expandedElementBytes);
    // From here on the accessor reads like any other with a view, so drawing code can find its
    // buffer by number.
    accessor.bufferView = upload.view;
    uploads.push_back(std::move(upload));
  }
  return uploads;
}

std::optional<std::string> LayoutFlag(const tinygltf::Model& model) {
  if (model.meshes.empty() || model.meshes.front().primitives.empty()) return std::nullopt;
  // Only an exact match counts: heads with 6, 8 or no targets all get "1.8".
  return model.meshes.front().primitives.front().targets.size() == 7 ? "2.0" : "1.8";
}

}  // namespace AvatarGlb

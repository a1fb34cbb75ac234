/*
 * Streams a drawing node by handing one shared tuple of its fields to both the writer and the
 * reader, so the two directions cannot disagree on order.
 */
#include "foundation/drawingmanager/vfserialisationdrawing.h"

#include "vfframework/vfserialisationfields.h"

namespace VFSerialisation {
namespace {

using DrawingNode = DrawingManager::DrawingNode;

template <typename Node>
auto Fields(Node& node) {
  // The tuple order is the stream order; moving a member changes the encoded form.
  return std::tie(node.position, node.normal, node.color, node.size, node.strokeId, node.command, node.brushMode);
}

static_assert(FieldsMinEncodedSize<decltype(Fields(std::declval<DrawingNode&>()))>::value ==
              Codec<DrawingNode>::k_minEncodedSize);

}  // namespace

void Codec<DrawingNode>::Write(WriteContext& context, const DrawingNode& value) { WriteFields(context, Fields(value)); }
void Codec<DrawingNode>::Read(const VF::FileHandle& file, DrawingNode& value) { ReadFields(file, Fields(value)); }

}  // namespace VFSerialisation

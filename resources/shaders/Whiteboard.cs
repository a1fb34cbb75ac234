#version 430
// The tablet's whiteboard: paints one segment into the canvas, or clears
// it (docs/whiteboard.md). One invocation per texel, in 4 x 4 groups over
// the whole canvas. A texel takes u_color when its centre lies within
// u_radius + 0.5 of the segment between the centres of the texels
// u_lineSegmentPoint1 and u_lineSegmentPoint2; a clear writes opaque white.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 1) in;
layout(rgba8ui, binding = 0) uniform uimage2D u_canvas;

uniform ivec2 u_lineSegmentPoint1;
uniform ivec2 u_lineSegmentPoint2;
uniform float u_radius;
uniform ivec4 u_color;
uniform int u_clear;

void main() {
  ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(texel, imageSize(u_canvas)))) return;
  if (u_clear == 1) {
    imageStore(u_canvas, texel, uvec4(255u));
    return;
  }
  // Offsets from the first point: the half-texel shifts of the centres
  // cancel. Doubles hold every product of these integers exactly (points
  // are kept within a few canvas sizes), so the texels at the pen's edge
  // are the ones the rule names, not float rounding's.
  dvec2 segment = dvec2(u_lineSegmentPoint2 - u_lineSegmentPoint1);
  dvec2 offset = dvec2(texel - u_lineSegmentPoint1);
  double length2 = dot(segment, segment);
  double along = dot(offset, segment);
  double reach = double(u_radius) + 0.5lf;
  double reach2 = reach * reach;
  bool inside;
  if (length2 == 0.0lf || along <= 0.0lf) {
    inside = dot(offset, offset) <= reach2;
  } else if (along >= length2) {
    dvec2 beyond = offset - segment;
    inside = dot(beyond, beyond) <= reach2;
  } else {
    double cross = offset.x * segment.y - offset.y * segment.x;
    inside = cross * cross <= reach2 * length2;
  }
  if (inside) imageStore(u_canvas, texel, uvec4(clamp(u_color, 0, 255)));
}

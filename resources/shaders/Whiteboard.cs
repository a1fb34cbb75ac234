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
  // cancel, and the numbers stay small whatever the canvas's place.
  vec2 segment = vec2(u_lineSegmentPoint2 - u_lineSegmentPoint1);
  vec2 offset = vec2(texel - u_lineSegmentPoint1);
  float length2 = dot(segment, segment);
  float k = length2 > 0.0 ? clamp(dot(offset, segment) / length2, 0.0, 1.0) : 0.0;
  vec2 away = offset - k * segment;
  float reach = u_radius + 0.5;
  if (dot(away, away) <= reach * reach) imageStore(u_canvas, texel, uvec4(clamp(u_color, 0, 255)));
}

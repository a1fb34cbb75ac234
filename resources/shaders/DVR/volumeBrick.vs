#version 450
// One instance per brick of the pass: the vertex is a corner of the part of
// the brick's box that holds the image. Only the faces turned away from the
// eye are drawn (the caller culls the others), so every pixel whose ray
// crosses the box is shaded once, and only those.
struct BrickRecord {
  vec4 centre;
  vec4 extent;
  vec4 bbMin;
  vec4 bbMax;
  vec4 dataLow;
  vec4 dataHigh;
  vec4 atlasScale;
  vec4 atlasOffset;
  vec4 atlasLow;
  vec4 atlasHigh;
  vec4 eye;
  mat4 clipToBrick;
};
layout(std430, binding = 0) readonly buffer BrickRecords { BrickRecord u_bricks[]; };
uniform mat4 u_brickClip;  // the volume's local frame to clip space
uniform int u_firstBrick;
flat out int v_brick;

// Twelve triangles wound counter-clockwise seen from outside: corner i has
// x from bit 0, y from bit 1, z from bit 2.
const int k_corners[36] = int[36](0, 2, 1, 1, 2, 3,  4, 5, 6, 5, 7, 6,  0, 1, 4, 1, 5, 4,
                                  2, 6, 3, 3, 6, 7,  0, 4, 2, 2, 4, 6,  1, 3, 5, 3, 7, 5);

void main() {
  v_brick = u_firstBrick + gl_InstanceID;
  BrickRecord brick = u_bricks[v_brick];
  vec3 low = max(-brick.extent.xyz, brick.dataLow.xyz);
  vec3 high = max(min(brick.extent.xyz, brick.dataHigh.xyz), low);
  // Rasterisation snaps the corners to its subpixel grid, which can leave
  // out a pixel whose ray just enters the box; the faces are drawn a little
  // wider. The ray's segment stays the box's own, so a pixel the margin
  // adds takes no sample.
  vec3 margin = 1e-3 * brick.extent.xyz;
  low -= margin;
  high += margin;
  int corner = k_corners[gl_VertexID];
  vec3 p = mix(low, high, vec3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1));
  gl_Position = u_brickClip * vec4(brick.centre.xyz + p, 1.0);
}

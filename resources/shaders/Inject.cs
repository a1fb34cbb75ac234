#version 430
// Writes counting points into the mask brick, so that a mask can be made
// from counted points (CountingPointManager::CreateMaskRasterWithPoints).
//
// Inputs:
//   binding 3 (shader storage): the points, three floats each (x, y, z in
//     the project's centre-relative physical units), tightly packed.
//   image unit 2: the mask brick, bound as GL_R16, write only.
//   u_pointCount: how many points the buffer holds.
//   u_iTransform: maps a position to mask brick voxels, (p - m) / s with m
//     the region of interest's lower corner and s its extent over the brick
//     size.
//
// One invocation per point, in work groups of 4 x 4 x 4: the point index is
// x + 512 y + 512^2 z of the global invocation id (the caller makes the
// grid's first two sizes 512 whenever a later one is above 1). Invocations
// at or past u_pointCount do nothing. The point's voxel is
// floor(u_iTransform * (p, 1)); a voxel outside the brick is skipped. The
// voxel gets the value 1 (written as 1 / 65535 through the normalised
// format), the mask id that a mask made from counted points carries.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16, binding = 2) uniform writeonly image3D u_mask;
layout(std430, binding = 3) readonly buffer Points {
  float u_points[];
};

uniform int u_pointCount;
uniform mat4 u_iTransform;

void main() {
  uvec3 id = gl_GlobalInvocationID;
  int index = int(id.x + 512u * id.y + 262144u * id.z);
  if (index >= u_pointCount) return;
  vec3 p = vec3(u_points[3 * index], u_points[3 * index + 1], u_points[3 * index + 2]);
  vec3 v = (u_iTransform * vec4(p, 1.0)).xyz;
  ivec3 size = imageSize(u_mask);
  if (any(lessThan(v, vec3(0.0))) || any(greaterThanEqual(v, vec3(size)))) return;
  imageStore(u_mask, ivec3(floor(v)), vec4(1.0 / 65535.0));
}

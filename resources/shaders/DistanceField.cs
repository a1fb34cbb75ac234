#version 430
// One jump-flooding pass of the counting tile's distance field: each voxel
// takes the nearest site that it or its 26 neighbours u_neighborStride away
// know of (u_voxels: the state, x, y, z of the site and 1 + its distance
// code, 0 for none). Distances are physical (u_voxelSize per axis); the
// code is the distance in units of the smallest voxel side, rounded, at
// most 254. Model: docs/autocounting.md.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(rgba8, binding = 1) uniform writeonly image3D u_next;

uniform sampler3D u_voxels;
uniform ivec3 u_resultSize;
uniform ivec3 u_neighborStride;
uniform vec3 u_voxelSize;

void main() {
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, u_resultSize))) return;
  float unit = min(u_voxelSize.x, min(u_voxelSize.y, u_voxelSize.z));
  if (!(unit > 0.0)) unit = 1.0;
  bool found = false;
  ivec3 best = ivec3(0);
  float bestSquared = 0.0;
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        ivec3 other = voxel + ivec3(dx, dy, dz) * u_neighborStride;
        if (any(lessThan(other, ivec3(0))) || any(greaterThanEqual(other, u_resultSize))) continue;
        uvec4 state = uvec4(texelFetch(u_voxels, other, 0) * 255.0 + 0.5);
        if (state.w == 0u) continue;
        vec3 offset = vec3(ivec3(state.xyz) - voxel) * u_voxelSize;
        float squared = dot(offset, offset);
        if (!found || squared < bestSquared) {
          found = true;
          best = ivec3(state.xyz);
          bestSquared = squared;
        }
      }
    }
  }
  if (!found) {
    imageStore(u_next, voxel, vec4(0.0));
    return;
  }
  float code = min(254.0, floor(sqrt(bestSquared) / unit + 0.5));
  imageStore(u_next, voxel, vec4(vec3(best), code + 1.0) / 255.0);
}

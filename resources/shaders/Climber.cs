#version 430
// One peak climber per result voxel of a counting tile's distance map
// (u_voxels, 8 bits in the red channel). Climber i starts at
// i * u_climberSpacingStride and, at most 201 times, moves to the rounded
// mean position of the largest values within its reach (the spacing, at
// most u_kernelSize, on each side), stopping where it stays put. It writes
// its final position in map voxels and a flag that is non-zero where the
// map holds 128 or more there (a peak inside an object).
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(rgba16, binding = 1) uniform writeonly image3D u_result;

uniform sampler3D u_voxels;
uniform ivec3 u_resultSize;
uniform ivec3 u_climberSpacingStride;
uniform ivec3 u_kernelSize;
uniform ivec3 inRasterSize;

uint ValueAt(ivec3 at) { return uint(texelFetch(u_voxels, at, 0).r * 255.0 + 0.5); }

void main() {
  ivec3 climber = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(climber, u_resultSize))) return;
  ivec3 reach = max(min(u_climberSpacingStride, max(u_kernelSize, ivec3(1))), ivec3(1));
  ivec3 position = min(climber * u_climberSpacingStride, inRasterSize - 1);
  uint value = ValueAt(position);
  for (int step = 0; step < 201; ++step) {
    ivec3 lo = max(ivec3(0), position - reach);
    ivec3 hi = min(inRasterSize, position + reach + 1);
    uint top = 0u;
    vec3 sum = vec3(0.0);
    float count = 0.0;
    for (int z = lo.z; z < hi.z; ++z) {
      for (int y = lo.y; y < hi.y; ++y) {
        for (int x = lo.x; x < hi.x; ++x) {
          uint v = ValueAt(ivec3(x, y, z));
          if (v > top) {
            top = v;
            sum = vec3(0.0);
            count = 0.0;
          }
          if (v == top) {
            sum += vec3(x, y, z);
            count += 1.0;
          }
        }
      }
    }
    ivec3 next = ivec3(floor(sum * (1.0 / count) + 0.5));
    value = ValueAt(next);
    bool settled = all(equal(next, position));
    position = next;
    if (settled) break;
  }
  imageStore(u_result, climber, vec4(vec3(position) / 65535.0, value >= 128u ? 1.0 : 0.0));
}

#version 430
// Both ends of the counting tile's distance field.
// u_preProcess 1: the smoothed 8-bit image (image unit 1) becomes the jump-
// flooding state (image unit 2, four 8-bit channels): a voxel below the
// threshold (at least 1) is background and its own site, (x, y, z, 1); an
// object voxel knows no site yet, (0, 0, 0, 0).
// u_preProcess 0: the state (x, y, z of the nearest site and 1 + its
// distance code, 0 for none) becomes the 8-bit map in image unit 1:
// background 0, object voxels 128 + min(127, code), and 255 where no
// background was found at all. Model: docs/autocounting.md.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r8, binding = 1) uniform image3D u_image;
layout(rgba8, binding = 2) uniform image3D u_state;

uniform ivec3 u_resultSize;
uniform float u_threshold;
uniform int u_preProcess;

void main() {
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, u_resultSize))) return;
  if (u_preProcess == 1) {
    uint value = uint(imageLoad(u_image, voxel).r * 255.0 + 0.5);
    uint objectFloor = max(1u, uint(clamp(u_threshold, 0.0, 1.0) * 255.0 + 0.5));
    if (value >= objectFloor) {
      imageStore(u_state, voxel, vec4(0.0));
    } else {
      imageStore(u_state, voxel, vec4(vec3(voxel), 1.0) / 255.0);
    }
    return;
  }
  uvec4 state = uvec4(imageLoad(u_state, voxel) * 255.0 + 0.5);
  float value;
  if (state.w == 0u) {
    value = 255.0;
  } else if (all(equal(ivec3(state.xyz), voxel))) {
    value = 0.0;
  } else {
    value = 128.0 + min(127.0, float(state.w - 1u));
  }
  imageStore(u_image, voxel, vec4(value / 255.0));
}

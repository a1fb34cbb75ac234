#version 430
// One axis of the counting tile's smoothing: pass u_pass (0 x, 1 y, 2 z)
// averages u_kernelSize[u_pass] voxels centred on each voxel of the region
// (a box filter) and writes the mean as 8 bits. Pass 0 reads channel
// u_channel of the brick (u_voxels, normalised) at u_min plus the voxel and
// counts samples below u_threshold as 0; passes 1 and 2 read the previous
// pass's image (u_threshold is 0 there). Reads past the input's edge take
// the edge voxel. Model: docs/autocounting.md.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r8, binding = 1) uniform writeonly image3D u_result;

uniform sampler3D u_voxels;
uniform ivec3 u_kernelSize;
uniform ivec3 u_resultSize;
uniform ivec3 u_inputSize;
uniform ivec3 u_min;
uniform int u_channel;
uniform int u_pass;
uniform float u_threshold;

float Sample(ivec3 at) {
  vec4 texel = texelFetch(u_voxels, clamp(at, ivec3(0), max(u_inputSize - 1, ivec3(0))), 0);
  float value = texel[clamp(u_channel, 0, 3)];
  return value < u_threshold ? 0.0 : value;
}

void main() {
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, u_resultSize))) return;
  int axis = clamp(u_pass, 0, 2);
  int taps = max(u_kernelSize[axis], 1);
  int reach = taps / 2;
  ivec3 step = ivec3(0);
  step[axis] = 1;
  float sum = 0.0;
  for (int i = -reach; i <= reach; ++i) sum += Sample(u_min + voxel + i * step);
  imageStore(u_result, voxel, vec4(sum / float(taps)));
}

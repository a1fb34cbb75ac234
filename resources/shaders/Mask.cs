#version 430
// Mask culling: in the mask brick on image unit 2, every voxel that carries
// id u_cullValue and whose data (u_voxels) lies outside the native
// thresholds becomes 0. With one channel the native threshold is
// u_nativeThreshold (low, high); otherwise a voxel is outside when no
// channel c with u_nativeThresholdHigh[c] > u_nativeThresholdLow[c] has its
// value within [low, high]. Voxels whose centre lies outside the region of
// interest are left alone.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 2) uniform uimage3D u_cullImage;

uniform sampler3D u_voxels;
uniform int u_channelCount;
uniform int u_cullValue;
uniform vec4 u_nativeThresholdLow;
uniform vec4 u_nativeThresholdHigh;
uniform vec2 u_nativeThreshold;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;

void main()
{
  ivec3 extent = textureSize(u_voxels, 0);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, extent)) || any(greaterThanEqual(voxel, imageSize(u_cullImage)))) return;
  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  vec3 inRoi = (u_roiITransform * vec4(normalised, 1.0)).xyz;
  if (any(lessThan(inRoi, vec3(0.0))) || any(greaterThan(inRoi, vec3(1.0)))) return;
  uint current = imageLoad(u_cullImage, voxel).r;
  if (current != uint(u_cullValue)) return;
  vec4 value = texelFetch(u_voxels, voxel, 0);
  bool inside;
  if (u_channelCount <= 1) {
    inside = value.r >= u_nativeThreshold.x && value.r <= u_nativeThreshold.y;
  } else {
    inside = false;
    for (int c = 0; c < u_channelCount && c < 4; ++c) {
      if (u_nativeThresholdHigh[c] > u_nativeThresholdLow[c] && value[c] >= u_nativeThresholdLow[c] &&
          value[c] <= u_nativeThresholdHigh[c])
        inside = true;
    }
  }
  if (!inside) imageStore(u_cullImage, voxel, uvec4(0u));
}

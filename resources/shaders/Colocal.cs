#version 430
// Colocalisation counters of one drawn brick (u_listItem), three per item:
// voxels whose channels u_chn1 and u_chn2 both lie above their threshold
// low (u_threshold_low[channel]), voxels whose u_chn1 does, voxels whose
// u_chn2 does. Only voxels whose centre lies inside the region of interest
// and, with u_useMask 1, carry mask id u_maskID take part.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 2) buffer Counters { uint u_counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform int u_chn1;
uniform int u_chn2;
uniform int u_listItem;
uniform int u_useMask;
uniform uint u_maskID;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;
uniform vec4 u_threshold_low;

void main()
{
  ivec3 extent = textureSize(u_voxels, 0);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, extent))) return;
  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  vec3 inRoi = (u_roiITransform * vec4(normalised, 1.0)).xyz;
  if (any(lessThan(inRoi, vec3(0.0))) || any(greaterThan(inRoi, vec3(1.0)))) return;
  if (u_useMask == 1 && uint(round(texelFetch(u_mask, voxel, 0).r * 65535.0)) != u_maskID) return;
  vec4 value = texelFetch(u_voxels, voxel, 0);
  int a = clamp(u_chn1, 0, 3);
  int b = clamp(u_chn2, 0, 3);
  bool first = value[a] > u_threshold_low[a];
  bool second = value[b] > u_threshold_low[b];
  uint base = uint(u_listItem) * 3u;
  if (first && second) atomicAdd(u_counts[base], 1u);
  if (first) atomicAdd(u_counts[base + 1u], 1u);
  if (second) atomicAdd(u_counts[base + 2u], 1u);
}

#version 430
// Histogram of one drawn brick (u_listItem). Every voxel of the data brick
// (u_voxels) whose centre lies inside the region of interest, and, with
// u_useMask 1, whose mask id (u_mask, a 16-bit normalised texture) is
// u_maskID, adds 1 to the bin of each of its u_channelCount channels. The
// bin of channel value v (clamped to [0, 1]) is round(s * (u_resolution - 1))
// for s = clamp(((v - wl) / (wh - wl) - 0.5) * contrast + 0.5, 0, 1) *
// intensity, with wl, wh the channel's window (a window whose high is not
// above its low leaves v as it is) and the result clamped to [0, 1]. With
// the uniforms of modes 1 to 3 (window 0..1, contrast 1, intensity 1) the
// bin is round(v * (u_resolution - 1)): the raw value. A voxel whose channel-0
// value v lies outside [u_threshold_low.x, u_threshold_high.x] also adds 1
// to the item's extra counter at u_offset + u_listItem.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 4) buffer Counters { uint u_counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform int u_channelCount;
uniform uint u_offset;
uniform int u_resolution;
uniform int u_listItem;
uniform int u_useMask;
uniform uint u_maskID;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;
uniform vec4 u_intensity;
uniform vec4 u_contrast;
uniform vec4 u_threshold_low;
uniform vec4 u_threshold_high;
uniform vec4 u_window_low;
uniform vec4 u_window_high;

float Shaped(float v, int c)
{
  float s = v;
  if (u_window_high[c] > u_window_low[c]) s = (v - u_window_low[c]) / (u_window_high[c] - u_window_low[c]);
  s = clamp((s - 0.5) * u_contrast[c] + 0.5, 0.0, 1.0) * u_intensity[c];
  return clamp(s, 0.0, 1.0);
}

void main()
{
  ivec3 extent = textureSize(u_voxels, 0);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, extent))) return;
  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  vec3 inRoi = (u_roiITransform * vec4(normalised, 1.0)).xyz;
  if (any(lessThan(inRoi, vec3(0.0))) || any(greaterThan(inRoi, vec3(1.0)))) return;
  if (u_useMask == 1 && uint(round(texelFetch(u_mask, voxel, 0).r * 65535.0)) != u_maskID) return;
  vec4 value = clamp(texelFetch(u_voxels, voxel, 0), 0.0, 1.0);
  uint item = uint(u_listItem) * uint(u_channelCount) * uint(u_resolution);
  for (int c = 0; c < u_channelCount && c < 4; ++c) {
    uint bin = uint(round(Shaped(value[c], c) * float(u_resolution - 1)));
    atomicAdd(u_counts[item + uint(c) * uint(u_resolution) + bin], 1u);
  }
  if (value.r < u_threshold_low.x || value.r > u_threshold_high.x) atomicAdd(u_counts[u_offset + uint(u_listItem)], 1u);
}

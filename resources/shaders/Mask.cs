#version 430
// One program, two jobs, chosen by u_cullPaint.
//
// Mask culling (u_cullPaint 1): in the mask brick on image unit 2, every
// voxel that carries id u_cullValue and whose data (u_voxels) lies outside
// the native thresholds becomes 0. With one channel the native threshold is
// u_nativeThreshold (low, high); otherwise a voxel is outside when no
// channel c with u_nativeThresholdHigh[c] > u_nativeThresholdLow[c] has its
// value within [low, high]. Voxels whose centre lies outside the region of
// interest are left alone.
//
// Surface classification (u_cullPaint 0), what marching cubes reads: the
// sample of channel u_channel passes when it lies within u_nativeThreshold
// and, when the render colour-maps (u_useColorMap 1), when it shows as the
// render shows it: windowed by u_window, raised to u_contrast, scaled by
// u_intensity, above zero and within u_threshold. Overlapping masks
// (u_overlapMask 1) are taken as painted and not thresholded. A passing
// voxel's label is its mask id (usampler u_mask), or in cull-only mode its
// own value on the 16-bit scale (8-bit values shifted up by 8); any other
// voxel, and every voxel outside the region of interest or the watertight
// range [u_rangeMin, u_rangeMax) (-1: no face there), gets 0, which names
// no mask and no intensity. With u_splitByID the labels go to image unit 2
// (16-bit); otherwise a byte per voxel and channel goes to image unit 1,
// non-zero exactly for a labelled voxel. Rasters of 32-bit integer samples
// cannot be read through the float sampler: the classification reads them
// from u_voxelsInteger when u_integerVoxels is 1, on the 0-to-1 scale of
// their range, as the volume pass does.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 2) uniform uimage3D u_cullImage;
layout(r8, binding = 1) uniform writeonly image3D u_insideImage;

uniform sampler3D u_voxels;
uniform usampler3D u_mask;
uniform usampler3D u_voxelsInteger;
uniform int u_integerVoxels;
uniform int u_channelCount;
uniform int u_cullValue;
uniform vec4 u_nativeThresholdLow;
uniform vec4 u_nativeThresholdHigh;
uniform vec2 u_nativeThreshold;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;
uniform int u_cullPaint;

uniform int u_overlapMask;
uniform int u_useColorMap;
uniform float u_contrast;
uniform float u_intensity;
uniform vec2 u_threshold;
uniform vec2 u_window;
uniform int u_channel;
uniform int u_bpChn;
uniform int u_splitByID;
uniform int u_cullOnly;
uniform ivec3 u_rangeMin;
uniform ivec3 u_rangeMax;

// The culling pass never sets u_integerVoxels: a value a classification
// left on the program must not send it to an unbound sampler.
bool IntegerVoxels()
{
  return u_cullPaint == 0 && u_integerVoxels != 0;
}

ivec3 VoxelExtent()
{
  return IntegerVoxels() ? textureSize(u_voxelsInteger, 0) : textureSize(u_voxels, 0);
}

vec4 VoxelValue(ivec3 voxel)
{
  if (IntegerVoxels()) return vec4(texelFetch(u_voxelsInteger, voxel, 0)) / 4294967295.0;
  return texelFetch(u_voxels, voxel, 0);
}

bool InsideRoi(ivec3 voxel, ivec3 extent)
{
  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  vec3 inRoi = (u_roiITransform * vec4(normalised, 1.0)).xyz;
  return !(any(lessThan(inRoi, vec3(0.0))) || any(greaterThan(inRoi, vec3(1.0))));
}

void Cull(ivec3 voxel, ivec3 extent)
{
  if (any(greaterThanEqual(voxel, imageSize(u_cullImage)))) return;
  if (!InsideRoi(voxel, extent)) return;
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

bool InsideRange(ivec3 voxel)
{
  for (int axis = 0; axis < 3; ++axis) {
    if (u_rangeMin[axis] != -1 && voxel[axis] < u_rangeMin[axis]) return false;
    if (u_rangeMax[axis] != -1 && voxel[axis] >= u_rangeMax[axis]) return false;
  }
  return true;
}

bool Shows(float value)
{
  if (value < u_nativeThreshold.x || value > u_nativeThreshold.y) return false;
  if (u_useColorMap == 0) return true;
  float width = max(u_window.y - u_window.x, 1e-6);
  float shown = u_intensity * pow(clamp((value - u_window.x) / width, 0.0, 1.0), u_contrast);
  return shown > 0.0 && shown >= u_threshold.x && shown <= u_threshold.y;
}

void Classify(ivec3 voxel, ivec3 extent)
{
  int channel = clamp(u_channel, 0, 3);
  float value = VoxelValue(voxel)[channel];
  uint label = 0u;
  if (InsideRange(voxel) && InsideRoi(voxel, extent) && (u_overlapMask == 1 || Shows(value))) {
    if (u_cullOnly == 1)
      label = u_bpChn == 1 ? uint(round(value * 255.0)) << 8 : uint(round(value * 65535.0));
    else
      label = texelFetch(u_mask, voxel, 0).r;
  }
  if (u_splitByID == 1) {
    imageStore(u_cullImage, voxel, uvec4(label));
  } else {
    int bytesPerVoxel = max(u_bpChn, 1) * max(u_channelCount, 1);
    ivec3 at = ivec3(voxel.x * bytesPerVoxel + max(u_bpChn, 1) * channel, voxel.y, voxel.z);
    imageStore(u_insideImage, at, vec4(label != 0u ? 1.0 : 0.0));
  }
}

void main()
{
  ivec3 extent = VoxelExtent();
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, extent))) return;
  if (u_cullPaint == 1)
    Cull(voxel, extent);
  else
    Classify(voxel, extent);
}

#version 430
// Edits one mask brick (image unit 0, 16-bit ids) in place, one invocation
// per voxel. Sample mode 0 is painting; sample mode 1 down-sampling.
//
// Down-sampling: child j (on the sampler u_mask<j>) covers the parent's
// octant j (bit 0 upper x half, bit 1 upper y, bit 2 upper z; u_treeK 4
// splits x and y only). A parent voxel in the octant of a child whose bit
// of u_bitMask is set takes the most frequent label of the 2 x 2 x 2 (2 x 2
// x 1 for u_treeK 4) child voxels under it, counted in the order x, then y,
// then z fastest first; the label that first reaches the highest count
// wins, as the conversion's mask mode chooses. Voxels of other octants keep
// their label. The child samplers rest on units 8 to 15 while the program
// paints.
//
// Voxel positions: the brick spans [u_bbMin, u_bbMax] of the reference box
// normalised to [0, 1]; local coordinates are that position minus 0.5,
// divided by u_scale (the reference box is centred on the origin). The
// brush is a ball of radius u_radius around u_position, or a cube of half
// edge u_radius turned by u_iCubeRotation when its brush type (element
// [3][3], a float or the integer bits a peer sent) is 1. A flat brush is the
// slice of that shape one voxel thick (times u_flatStrokeScale) through the
// brush centre.
//
// Order of the operations: a clear (u_clear 1) removes u_maskID everywhere;
// a merge (u_idPair not zero) relabels u_idPair.y as u_idPair.x everywhere;
// a probe (u_probe 1) counts the ids under the brush at storage binding 5;
// otherwise the brush paints u_maskID or erases, inside the region of
// interest, on the kept side of the cut planes when u_considerPlanes is 1
// and on voxels within the native thresholds when u_paintVisible is 1.
// Erasing with u_editCurrent 1 removes only u_maskID; painting with
// u_editPainted 1 only relabels voxels that already carry an id.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 0) uniform uimage3D u_maskImage;
layout(std430, binding = 5) buffer ProbeCounts { uint u_counts[]; };

uniform sampler3D u_voxels;
uniform uint u_sampleMode;
uniform uint u_bitMask;
uniform int u_treeK;
layout(binding = 8) uniform sampler3D u_mask0;
layout(binding = 9) uniform sampler3D u_mask1;
layout(binding = 10) uniform sampler3D u_mask2;
layout(binding = 11) uniform sampler3D u_mask3;
layout(binding = 12) uniform sampler3D u_mask4;
layout(binding = 13) uniform sampler3D u_mask5;
layout(binding = 14) uniform sampler3D u_mask6;
layout(binding = 15) uniform sampler3D u_mask7;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform vec3 u_roibbMin;
uniform vec3 u_roibbMax;
uniform vec3 u_position;
uniform vec3 u_scale;
uniform float u_radius;
uniform int u_erase;
uniform int u_clear;
uniform uint u_maskID;
uniform mat4 u_iCubeRotation;
uniform float u_flatStrokeScale;
uniform int u_planeSize;
uniform vec4 u_planeList[10];
uniform int u_probe;
uniform uvec2 u_idPair;
uniform int u_editCurrent;
uniform int u_paintVisible;
uniform int u_considerPlanes;
uniform int u_editPainted;
uniform vec4 u_nativeThresholdLow;
uniform vec4 u_nativeThresholdHigh;

int BrushType()
{
  float word = u_iCubeRotation[3][3];
  int bits = floatBitsToInt(word);
  if (bits >= 0 && bits < 256) return bits;
  return int(round(word));
}

// Channel 0 always takes part; another channel only when its thresholds
// are its own (a single channel repeats channel 0's pair, unused channels
// have an empty range).
bool IsVisible(vec4 value)
{
  vec4 low = u_nativeThresholdLow;
  vec4 high = u_nativeThresholdHigh;
  bool visible = value.r >= low.r && value.r <= high.r;
  for (int c = 1; c < 4; ++c) {
    bool own = high[c] > low[c] && (low[c] != low.r || high[c] != high.r);
    if (own && value[c] >= low[c] && value[c] <= high[c]) visible = true;
  }
  return visible;
}

ivec3 ChildSize(int j)
{
  switch (j) {
    case 0: return textureSize(u_mask0, 0);
    case 1: return textureSize(u_mask1, 0);
    case 2: return textureSize(u_mask2, 0);
    case 3: return textureSize(u_mask3, 0);
    case 4: return textureSize(u_mask4, 0);
    case 5: return textureSize(u_mask5, 0);
    case 6: return textureSize(u_mask6, 0);
    default: return textureSize(u_mask7, 0);
  }
}

// Mask bricks are 16-bit normalised textures; their samples read back
// exactly as id / 65535.
uint Label(float sampled)
{
  return uint(round(sampled * 65535.0));
}

uint ChildLabel(int j, ivec3 p)
{
  switch (j) {
    case 0: return Label(texelFetch(u_mask0, p, 0).r);
    case 1: return Label(texelFetch(u_mask1, p, 0).r);
    case 2: return Label(texelFetch(u_mask2, p, 0).r);
    case 3: return Label(texelFetch(u_mask3, p, 0).r);
    case 4: return Label(texelFetch(u_mask4, p, 0).r);
    case 5: return Label(texelFetch(u_mask5, p, 0).r);
    case 6: return Label(texelFetch(u_mask6, p, 0).r);
    default: return Label(texelFetch(u_mask7, p, 0).r);
  }
}

void DownSample()
{
  ivec3 extent = imageSize(u_maskImage);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, extent))) return;
  bool octree = u_treeK == 8;
  ivec3 halfExtent = extent / 2;
  ivec3 upper = ivec3(greaterThanEqual(voxel, halfExtent));
  if (!octree) upper.z = 0;
  int j = upper.x + 2 * upper.y + 4 * upper.z;
  if (((u_bitMask >> uint(j)) & 1u) == 0u) return;
  ivec3 base = (voxel - upper * halfExtent) * 2;
  if (!octree) base.z = voxel.z;
  ivec3 last = ChildSize(j) - 1;
  int samples = octree ? 8 : 4;
  uint labels[8];
  for (int o = 0; o < samples; ++o) {
    ivec3 p = base + ivec3(o & 1, (o >> 1) & 1, (o >> 2) & 1);
    labels[o] = ChildLabel(j, clamp(p, ivec3(0), last));
  }
  int best = 0;
  int bestCount = 0;
  for (int o = 0; o < samples; ++o) {
    int count = 0;
    for (int q = 0; q <= o; ++q) count += labels[q] == labels[o] ? 1 : 0;
    if (count > bestCount) {
      bestCount = count;
      best = o;
    }
  }
  imageStore(u_maskImage, voxel, uvec4(labels[best]));
}

void main()
{
  if (u_sampleMode == 1u) {
    DownSample();
    return;
  }
  if (u_sampleMode != 0u) return;
  // The dispatch covers the mask brick exactly.
  ivec3 imageExtent = ivec3(gl_NumWorkGroups * gl_WorkGroupSize);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, imageExtent))) return;
  uint current = imageLoad(u_maskImage, voxel).r;

  if (u_clear == 1) {
    if (current == u_maskID) imageStore(u_maskImage, voxel, uvec4(0u));
    return;
  }
  if (u_idPair != uvec2(0u)) {
    if (u_idPair.y != 0u && current == u_idPair.y) imageStore(u_maskImage, voxel, uvec4(u_idPair.x));
    return;
  }

  // The data brick's own size places the voxels; the mask brick is padded
  // beyond it by less than 4 per axis. Anything else bound on unit 0 (no
  // brick, the empty placeholder) leaves the mask brick's size in charge.
  ivec3 dataExtent = textureSize(u_voxels, 0);
  bool hasData = all(lessThanEqual(dataExtent, imageExtent)) && all(greaterThan(dataExtent, imageExtent - 4)) &&
                 dataExtent != ivec3(4);
  ivec3 extent = hasData ? dataExtent : imageExtent;
  if (any(greaterThanEqual(voxel, extent))) return;

  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  vec3 local = (normalised - 0.5) / u_scale;
  vec3 offset = local - u_position;

  bool inBrush;
  if (BrushType() == 1) {
    vec3 turned = (u_iCubeRotation * vec4(offset, 0.0)).xyz;
    inBrush = all(lessThanEqual(abs(turned), vec3(u_radius)));
  } else {
    inBrush = dot(offset, offset) <= u_radius * u_radius;
  }
  if (u_flatStrokeScale > 0.0) {
    float thickness = (u_bbMax.z - u_bbMin.z) / float(extent.z) / u_scale.z;
    inBrush = inBrush && abs(offset.z) <= 0.5 * thickness * u_flatStrokeScale;
  }
  if (!inBrush) return;

  if (u_probe == 1) {
    atomicAdd(u_counts[current], 1u);
    return;
  }

  if (any(lessThan(normalised, u_roibbMin)) || any(greaterThan(normalised, u_roibbMax))) return;
  if (u_considerPlanes == 1) {
    for (int i = 0; i < u_planeSize && i < 10; ++i) {
      if (dot(u_planeList[i].xyz, local) + u_planeList[i].w < 0.0) return;
    }
  }
  if (u_paintVisible == 1 && hasData && !IsVisible(texelFetch(u_voxels, voxel, 0))) return;

  if (u_erase == 1) {
    if (current == 0u) return;
    if (u_editCurrent == 1 && current != u_maskID) return;
    imageStore(u_maskImage, voxel, uvec4(0u));
  } else {
    if (u_editPainted == 1 && current == 0u) return;
    imageStore(u_maskImage, voxel, uvec4(u_maskID));
  }
}

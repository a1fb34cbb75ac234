#version 430
// Grows mask id u_maskID by one voxel inside one mask brick (image unit 0),
// reading the brick as it was before the pass from image unit 1. A voxel
// takes the id when it carries no id (0), one of its six face neighbours
// inside the brick carries u_maskID, its value in channel u_channel of the
// data brick (u_voxels, normalised) lies in [u_range.x, u_range.y], and its
// centre, normalised to the volume, lies inside [u_roibbMin, u_roibbMax].
// The brick spans [u_bbMin, u_bbMax] of the volume's unit cube.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 0) uniform uimage3D u_maskImage;
layout(r16ui, binding = 1) uniform readonly uimage3D u_source;

uniform sampler3D u_voxels;
uniform uint u_maskID;
uniform int u_channel;
uniform vec2 u_range;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform vec3 u_roibbMin;
uniform vec3 u_roibbMax;

void main()
{
  ivec3 imageExtent = imageSize(u_maskImage);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, imageExtent))) return;
  // The data brick's own size places the voxels; the mask brick is padded
  // beyond it by less than 4 per axis.
  ivec3 dataExtent = textureSize(u_voxels, 0);
  bool hasData = all(lessThanEqual(dataExtent, imageExtent)) && all(greaterThan(dataExtent, imageExtent - 4)) &&
                 dataExtent != ivec3(4);
  if (!hasData) return;
  ivec3 extent = dataExtent;
  if (any(greaterThanEqual(voxel, extent))) return;
  if (imageLoad(u_source, voxel).r != 0u) return;

  bool touches = false;
  for (int axis = 0; axis < 3 && !touches; ++axis) {
    for (int side = -1; side <= 1; side += 2) {
      ivec3 neighbour = voxel;
      neighbour[axis] += side;
      if (neighbour[axis] < 0 || neighbour[axis] >= extent[axis]) continue;
      if (imageLoad(u_source, neighbour).r == u_maskID) touches = true;
    }
  }
  if (!touches) return;

  float value = texelFetch(u_voxels, voxel, 0)[clamp(u_channel, 0, 3)];
  if (value < u_range.x || value > u_range.y) return;
  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  if (any(lessThan(normalised, u_roibbMin)) || any(greaterThan(normalised, u_roibbMax))) return;
  imageStore(u_maskImage, voxel, uvec4(u_maskID));
}

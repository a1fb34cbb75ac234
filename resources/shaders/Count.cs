#version 430
// Mask ids of one drawn brick (u_listItem): every voxel of the data brick's
// extent whose centre lies inside the region of interest adds 1 to the
// counter of its mask id (u_mask, a 16-bit normalised texture; 0 where no
// mask brick is bound), 65,536 counters per item.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 3) buffer Counters { uint u_counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform int u_listItem;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;

void main()
{
  ivec3 extent = textureSize(u_voxels, 0);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, extent))) return;
  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  vec3 inRoi = (u_roiITransform * vec4(normalised, 1.0)).xyz;
  if (any(lessThan(inRoi, vec3(0.0))) || any(greaterThan(inRoi, vec3(1.0)))) return;
  ivec3 maskExtent = textureSize(u_mask, 0);
  uint id = 0u;
  if (all(lessThan(voxel, maskExtent)) && maskExtent != ivec3(4)) id = uint(round(texelFetch(u_mask, voxel, 0).r * 65535.0));
  atomicAdd(u_counts[uint(u_listItem) * 65536u + id], 1u);
}

#version 430
// Intensity against distance for the ray caster. A voxel of the drawn
// brick at p (its centre in project space: u_volumeMin + its place in the
// volume's unit cube times u_objectDimensions) maps into caster space as
// q = u_boxITransform * (p, 1). When q lies in [-1, 1)^3 it adds to the
// triple of ray (floor((q.x + 1) / 2 * W), floor((q.z + 1) / 2 * H))
// (W, H = u_planeRes) and step k = floor((1 - q.y) / 2 * n) of n =
// u_disIntervalCount (rays run from the top face y = 1 down, step k
// centred at depth 1 - (2k + 1) / n), at 3 * ((pz * W + px) * n + k):
// round(255 * dot(value, u_weights)) * u_voxelWeight, u_voxelWeight, and 1.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(std430, binding = 1) buffer Counters { uint u_counts[]; };

uniform sampler3D u_voxels;
uniform int u_disIntervalCount;
uniform mat4 u_boxITransform;
uniform vec2 u_planeRes;
uniform vec4 u_weights;
uniform uint u_voxelWeight;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform vec3 u_volumeMin;
uniform vec3 u_objectDimensions;

void main()
{
  ivec3 extent = textureSize(u_voxels, 0);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, extent)) || u_disIntervalCount <= 0) return;
  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  vec3 q = (u_boxITransform * vec4(u_volumeMin + normalised * u_objectDimensions, 1.0)).xyz;
  if (any(lessThan(q, vec3(-1.0))) || any(greaterThanEqual(q, vec3(1.0)))) return;
  int width = int(u_planeRes.x);
  int height = int(u_planeRes.y);
  int px = min(int((q.x + 1.0) * 0.5 * float(width)), width - 1);
  int pz = min(int((q.z + 1.0) * 0.5 * float(height)), height - 1);
  int k = clamp(int((1.0 - q.y) * 0.5 * float(u_disIntervalCount)), 0, u_disIntervalCount - 1);
  uint at = 3u * (uint(pz * width + px) * uint(u_disIntervalCount) + uint(k));
  float intensity = dot(clamp(texelFetch(u_voxels, voxel, 0), 0.0, 1.0), u_weights);
  atomicAdd(u_counts[at], uint(round(255.0 * intensity)) * u_voxelWeight);
  atomicAdd(u_counts[at + 1u], u_voxelWeight);
  atomicAdd(u_counts[at + 2u], 1u);
}

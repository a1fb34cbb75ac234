#version 430
// Intensity against distance for the ray caster. A voxel of the drawn
// brick at p (its centre in the volume's unit cube) maps to q =
// u_boxITransform * (p, 1). When q lies in [0, 1)^3 it adds to the triple
// of pixel (floor(q.x * W), floor(q.z * H)) (W, H = u_planeRes) and
// interval k = floor(q.y * u_disIntervalCount), at 3 * ((pz * W + px) *
// u_disIntervalCount + k): round(255 * dot(value, u_weights)) * u_voxelWeight,
// u_voxelWeight, and 1.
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

void main()
{
  ivec3 extent = textureSize(u_voxels, 0);
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(voxel, extent)) || u_disIntervalCount <= 0) return;
  vec3 normalised = u_bbMin + (vec3(voxel) + 0.5) / vec3(extent) * (u_bbMax - u_bbMin);
  vec3 q = (u_boxITransform * vec4(normalised, 1.0)).xyz;
  if (any(lessThan(q, vec3(0.0))) || any(greaterThanEqual(q, vec3(1.0)))) return;
  int width = int(u_planeRes.x);
  int height = int(u_planeRes.y);
  int px = min(int(q.x * float(width)), width - 1);
  int pz = min(int(q.z * float(height)), height - 1);
  int k = min(int(q.y * float(u_disIntervalCount)), u_disIntervalCount - 1);
  uint at = 3u * (uint(pz * width + px) * uint(u_disIntervalCount) + uint(k));
  float intensity = dot(clamp(texelFetch(u_voxels, voxel, 0), 0.0, 1.0), u_weights);
  atomicAdd(u_counts[at], uint(round(255.0 * intensity)) * u_voxelWeight);
  atomicAdd(u_counts[at + 1u], u_voxelWeight);
  atomicAdd(u_counts[at + 2u], 1u);
}

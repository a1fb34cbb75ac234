#version 430
// Rebuilds a stale mask brick (image unit 1) from a current ancestor (image
// unit 0) by nearest sampling, one invocation per target voxel. The target
// covers [u_bbMin, u_bbMax] of the ancestor in the ancestor's unit
// coordinates; each target voxel takes the ancestor voxel under its centre.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 0) uniform readonly uimage3D u_ancestor;
layout(r16ui, binding = 1) uniform writeonly uimage3D u_target;

uniform vec3 u_bbMin;
uniform vec3 u_bbMax;

void main() {
  ivec3 voxel = ivec3(gl_GlobalInvocationID);
  ivec3 targetSize = imageSize(u_target);
  if (any(greaterThanEqual(voxel, targetSize))) return;
  ivec3 ancestorSize = imageSize(u_ancestor);
  vec3 unit = u_bbMin + (vec3(voxel) + 0.5) / vec3(targetSize) * (u_bbMax - u_bbMin);
  ivec3 source = clamp(ivec3(floor(unit * vec3(ancestorSize))), ivec3(0), ancestorSize - 1);
  imageStore(u_target, voxel, imageLoad(u_ancestor, source));
}

#version 330
// Lit skeleton sphere: sun and sky light in view space, faded by the
// skeleton alpha, cut away on the negative side of the first u_planeCount
// clip planes (planes in model coordinates: kept where dot(plane, p) >= 0).
uniform mat4 u_P;
uniform mat4 u_IWV;
uniform vec4 u_sunDirectionWV;
uniform vec4 u_skyDirectionWV;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_swcAlpha;
uniform int u_planeCount;
uniform vec4 u_planeList[10];
in vec4 f_color;
in vec2 f_corner;
in vec3 f_centre;
in float f_radius;
out vec4 o_color;
void main() {
  float r2 = dot(f_corner, f_corner);
  if (r2 > 1.0) discard;
  vec3 normal = vec3(f_corner, sqrt(1.0 - r2));
  vec3 surface = f_centre + normal * f_radius;
  vec4 model = u_IWV * vec4(surface, 1.0);
  for (int i = 0; i < u_planeCount && i < 10; ++i) {
    if (dot(u_planeList[i], vec4(model.xyz, 1.0)) < 0.0) discard;
  }
  vec3 sun = normalize(u_sunDirectionWV.xyz + vec3(1e-9));
  vec3 sky = normalize(u_skyDirectionWV.xyz + vec3(1e-9));
  vec3 light = u_sunLuminance * max(dot(normal, sun), 0.0) + u_skyLuminance * (0.5 + 0.5 * dot(normal, sky));
  o_color = vec4(f_color.rgb * (0.3 + light), f_color.a * u_swcAlpha);
  vec4 clip = u_P * vec4(surface, 1.0);
  gl_FragDepth = clamp(0.5 * clip.z / clip.w + 0.5, 0.0, 1.0);
}

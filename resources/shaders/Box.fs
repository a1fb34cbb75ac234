#version 330
// Sun and sky light on the box faces.
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
in vec4 f_color;
in vec3 f_normal;
out vec4 o_color;
void main() {
  vec3 normal = normalize(f_normal + vec3(1e-9));
  vec3 sun = normalize(u_sunDirection + vec3(1e-9));
  vec3 light = u_sunLuminance * max(dot(normal, sun), 0.0) + u_skyLuminance * (0.5 + 0.5 * normal.z);
  o_color = vec4(f_color.rgb * (0.3 + light), f_color.a);
}

#version 330
// Lit skeleton tube, faded and clipped as the spheres are.
uniform mat4 u_IWV;
uniform vec4 u_sunDirectionWV;
uniform vec4 u_skyDirectionWV;
uniform vec3 u_sunLuminance;
uniform vec3 u_skyLuminance;
uniform float u_swcAlpha;
uniform int u_planeCount;
uniform vec4 u_planeList[10];
in vec4 f_color;
in float f_across;
in vec3 f_view;
in vec3 f_side;
out vec4 o_color;
void main() {
  vec4 model = u_IWV * vec4(f_view, 1.0);
  for (int i = 0; i < u_planeCount && i < 10; ++i) {
    if (dot(u_planeList[i], vec4(model.xyz, 1.0)) < 0.0) discard;
  }
  vec3 towardsViewer = normalize(-f_view + vec3(1e-9));
  vec3 normal = normalize(f_side * f_across + towardsViewer * sqrt(max(1.0 - f_across * f_across, 0.0)));
  vec3 sun = normalize(u_sunDirectionWV.xyz + vec3(1e-9));
  vec3 sky = normalize(u_skyDirectionWV.xyz + vec3(1e-9));
  vec3 light = u_sunLuminance * max(dot(normal, sun), 0.0) + u_skyLuminance * (0.5 + 0.5 * dot(normal, sky));
  o_color = vec4(f_color.rgb * (0.3 + light), f_color.a * u_swcAlpha);
}

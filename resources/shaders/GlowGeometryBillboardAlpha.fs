#version 330
// Opacity from the whole texture; with u_ignoreDepth 1 the plane lies in
// front of everything already drawn.
uniform sampler2D u_texture;
uniform int u_ignoreDepth;
in vec4 f_color;
in vec2 f_uv;
out vec4 o_color;
void main() {
  vec4 texel = texture(u_texture, f_uv);
  o_color = vec4(f_color.rgb, f_color.a * texel.a);
  gl_FragDepth = u_ignoreDepth == 1 ? 0.0 : gl_FragCoord.z;
}

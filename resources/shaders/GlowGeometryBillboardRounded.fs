#version 330
// As the plain billboard, with its corners rounded off (radius a fifth of
// the side).
uniform sampler2D u_texture;
in vec4 f_color;
in vec2 f_uv;
out vec4 o_color;
void main() {
  const float radius = 0.2;
  vec2 inner = clamp(f_uv, vec2(radius), vec2(1.0 - radius));
  if (distance(f_uv, inner) > radius) discard;
  o_color = texture(u_texture, f_uv) * f_color;
}

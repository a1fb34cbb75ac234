#version 330
// As the plain billboard, with its corners rounded off (radius a fifth of
// the side).
uniform sampler2D u_texture;
uniform vec4 u_textureTransform;
in vec4 f_color;
in vec2 f_uv;
out vec4 o_color;
void main() {
  const float radius = 0.2;
  vec2 inner = clamp(f_uv, vec2(radius), vec2(1.0 - radius));
  if (distance(f_uv, inner) > radius) discard;
  // A rectangle of zero size stands for the whole texture.
  vec2 size = vec2(textureSize(u_texture, 0));
  vec2 uv = (u_textureTransform.xy + f_uv * u_textureTransform.zw) / max(size, vec2(1.0));
  if (u_textureTransform.z == 0.0 && u_textureTransform.w == 0.0) uv = f_uv;
  o_color = texture(u_texture, uv) * f_color;
}

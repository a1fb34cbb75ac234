#version 330
// The atlas rectangle (texels: x, y, width, height) mapped over the
// primitive, tinted by the vertex colour. A rectangle of zero size stands for
// the whole texture (callers that draw a plain image pass no rectangle).
uniform sampler2D u_texture;
uniform vec4 u_textureTransform;
in vec4 f_color;
in vec2 f_uv;
out vec4 o_color;
vec2 AtlasUv(vec2 uv) {
  if (u_textureTransform.z == 0.0 && u_textureTransform.w == 0.0) return uv;
  vec2 size = vec2(textureSize(u_texture, 0));
  return (u_textureTransform.xy + uv * u_textureTransform.zw) / max(size, vec2(1.0));
}
void main() {
  o_color = texture(u_texture, AtlasUv(f_uv)) * f_color;
}

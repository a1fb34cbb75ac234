#version 330
// The whole texture over the primitive, tinted by the vertex colour. The
// record's two pairs (the texture's size and its anchor) place a billboard;
// they choose no part of the texture.
uniform sampler2D u_texture;
in vec4 f_color;
in vec2 f_uv;
out vec4 o_color;
void main() {
  o_color = texture(u_texture, f_uv) * f_color;
}

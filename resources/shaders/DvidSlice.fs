#version 330
// A DVID slice: each fragment shows the grey value of the slice texel it
// falls in, unfiltered, opaque. u_textureTransform is (width, height,
// width / 2, height / 2) of the slice in texels; texel (i, j) covers the
// texture coordinates [i / width, (i + 1) / width) x [j / height,
// (j + 1) / height).
in vec4 f_color;
in vec2 f_uv;
out vec4 fragColor;
uniform sampler2D u_texture;
uniform vec4 u_textureTransform;
void main() {
  ivec2 size = max(ivec2(u_textureTransform.xy), ivec2(1));
  ivec2 texel = clamp(ivec2(floor(f_uv * vec2(size))), ivec2(0), size - ivec2(1));
  float value = texelFetch(u_texture, texel, 0).r;
  fragColor = vec4(value, value, value, 1.0);
}

#version 330
// The glyph atlas has two channels per texel:
//   channel 1 (g): the glyph's own coverage;
//   channel 0 (r): its outline (stroked styles), its drop shadow (shadowed
//                  styles) or, for plain styles, a copy of channel 1.
// The glyph is filled with the vertex colour where channel 1 covers it;
// where channel 0 reaches beyond channel 1 the outline or shadow is drawn
// black. The texel's alpha is the larger of the two coverages times the
// vertex alpha, so a plain glyph gives exactly colour x coverage.
uniform sampler2D u_texture;

in vec2 v_uv;
in vec4 v_color;

out vec4 fragColor;

void main() {
  vec2 coverage = texture(u_texture, v_uv).rg;
  float glyph = coverage.g;
  float decoration = max(coverage.r, glyph);
  float alpha = decoration * v_color.a;
  // Inside the glyph: its colour; on the rim (decoration only): black.
  vec3 rgb = decoration > 0.0 ? v_color.rgb * (glyph / decoration) : vec3(0.0);
  fragColor = vec4(rgb, alpha);
}

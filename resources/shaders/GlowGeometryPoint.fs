#version 330
// Bright core fading to nothing at the rim.
in vec4 f_color;
in vec2 f_corner;
out vec4 o_color;
void main() {
  float r2 = dot(f_corner, f_corner);
  if (r2 > 1.0) discard;
  float glow = 1.0 - r2;
  o_color = vec4(f_color.rgb, f_color.a * glow);
}

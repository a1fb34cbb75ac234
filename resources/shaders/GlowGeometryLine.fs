#version 330
// Brightest along the centre line.
in vec4 f_color;
in float f_across;
out vec4 o_color;
void main() {
  float glow = 1.0 - f_across * f_across;
  o_color = vec4(f_color.rgb, f_color.a * glow);
}

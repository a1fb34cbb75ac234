#version 330
// Shaded as a round rod seen from the side: darker towards the rims.
in vec4 f_color;
in float f_across;
out vec4 o_color;
void main() {
  float facing = sqrt(max(1.0 - f_across * f_across, 0.0));
  o_color = vec4(f_color.rgb * (0.35 + 0.65 * facing), f_color.a);
}

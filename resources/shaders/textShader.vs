#version 330
// Text quads: positions are in clip units measured from the target's
// top-left corner ((0, 0) top-left, (2, -2) bottom-right), atlas texel
// coordinates already scaled to 0..1, colours as unnormalised bytes.
in vec2 a_pos;
in vec2 a_uv;
in vec4 a_color;

out vec2 v_uv;
out vec4 v_color;

void main() {
  v_uv = a_uv;
  v_color = a_color / 255.0;
  gl_Position = vec4(a_pos.x - 1.0, a_pos.y + 1.0, 0.0, 1.0);
}

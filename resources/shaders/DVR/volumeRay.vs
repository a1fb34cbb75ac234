#version 450
// Every brick pass covers the whole target through the renderer's grid: the
// vertex lands at a_pos in the target and casts the ray of the screen point
// a_uv (the same point in the plain grid).
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_screen;

void main() {
  v_screen = a_uv;
  gl_Position = vec4(a_pos, 0.0, 1.0);
}

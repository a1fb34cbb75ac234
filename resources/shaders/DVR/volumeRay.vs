#version 450
// Brick proxy geometry: a cube from -1 to 1 whose texture coordinates are the
// brick's sample positions.
in vec3 a_pos;
uniform mat4 u_WVP;
out vec3 v_texCoord;

void main() {
  v_texCoord = a_pos * 0.5 + 0.5;
  gl_Position = u_WVP * vec4(a_pos, 1.0);
}

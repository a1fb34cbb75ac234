#version 330
// The sky-box cube: each corner's position is also its cube-map direction.
layout(location = 0) in vec3 a_pos;
uniform mat4 u_VP;
out vec3 v_direction;
void main()
{
    v_direction = a_pos;
    gl_Position = u_VP * vec4(a_pos, 1.0);
}

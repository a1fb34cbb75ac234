#version 330
// Two uniforms declared out of name order.
uniform vec3 u_b;
uniform float u_a;
out vec4 fragColor;
void main()
{
    fragColor = vec4(u_b * u_a, 1.0);
}

#version 330
// Shows the texture coordinate: red is u, green is v.
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    fragColor = vec4(v_uv, 0.0, 1.0);
}

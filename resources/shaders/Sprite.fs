#version 330
// The sprite filled with the proxy's colour (tick marks of a time axis).
uniform vec4 u_color;
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    fragColor = u_color;
}

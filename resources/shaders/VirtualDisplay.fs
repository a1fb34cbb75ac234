#version 330
// A virtual display panel: its view's render target, a_uv being the
// target's own texture coordinate, tinted by u_color (brightness and fade).
uniform sampler2D u_texture;
uniform vec4 u_color;
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    fragColor = texture(u_texture, v_uv) * u_color;
}

#version 330
// The sprite's texture tinted by u_color, lightened as GUI panels are while
// a pointer hovers it (u_focus 1).
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_focus;
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    vec4 colour = texture(u_texture, v_uv) * u_color;
    colour.rgb += (vec3(1.0) - colour.rgb) * (0.15 * u_focus);
    fragColor = colour;
}

#version 330
// The icon's texture tinted by u_color. Icon files hold sRGB colours but
// are sampled as plain values, while the proxies' colours and the blending
// are linear: the texel's colour is taken back to linear (2.2, as the
// proxies' colours are) before it is tinted. Alpha stays as stored.
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_focus;
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    vec4 texel = texture(u_texture, v_uv);
    vec4 colour = vec4(pow(texel.rgb, vec3(2.2)), texel.a) * u_color;
    colour.rgb += (vec3(1.0) - colour.rgb) * (0.15 * u_focus);
    fragColor = colour;
}

#version 330
// Baked surfaces: the texture as it is, tinted by the object's colour.
uniform sampler2D u_texture;
uniform vec4 u_color;
in vec3 v_normal;
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    fragColor = texture(u_texture, v_uv) * u_color;
}

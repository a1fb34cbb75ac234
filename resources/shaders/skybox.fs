#version 330
uniform samplerCube u_cubemap;
uniform float u_brightness;
in vec3 v_direction;
out vec4 fragColor;
void main()
{
    fragColor = vec4(texture(u_cubemap, v_direction).rgb * u_brightness, 1.0);
}

#version 330
// The sprite in the proxy's colour, its opacity breathing between 35 % and
// 100 % once a second, so that a play head away from every key frame reads
// as "nothing here yet".
uniform vec4 u_color;
uniform float u_time;
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    float pulse = 0.675 + 0.325 * cos(6.2831853 * u_time);
    fragColor = vec4(u_color.rgb, u_color.a * pulse);
}

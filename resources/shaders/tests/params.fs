#version 330
// One uniform of every type a material handles, all of them used.
uniform float u_a;
uniform vec3 u_arr[3];
uniform vec3 u_b;
uniform samplerCube u_cube;
uniform int u_i;
uniform ivec3 u_iv;
uniform mat3 u_m3;
uniform mat4 u_m4;
uniform sampler2D u_tex;
uniform vec2 u_v2;
uniform vec4 u_v4;
uniform sampler3D u_vol;
out vec4 fragColor;
void main()
{
    vec4 sampled = texture(u_tex, vec2(0.5)) + texture(u_vol, vec3(0.5)) + texture(u_cube, vec3(1.0));
    float sum = u_a + u_arr[0].x + u_arr[2].y + u_b.z + float(u_i) + float(u_iv.y) + u_m3[2][1] + u_m4[3][2]
              + u_v2.y + u_v4.w;
    fragColor = sampled + vec4(sum);
}

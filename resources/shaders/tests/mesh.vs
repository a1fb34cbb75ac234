#version 420
// Draws a mesh instance: its model matrix (four texels) and colour (one
// texel) come from the buffer textures that the mesh uploads. MESH_SHOW
// picks what reaches the colour: 0 the lit colour (instance colour x
// u_color x a_color), 1 the raw normal (n / 200 + 0.5), 2 the texture
// coordinates and alpha.
#ifndef MESH_SHOW
#define MESH_SHOW 0
#endif
layout(binding = 0) uniform samplerBuffer u_instanceColors;
layout(binding = 1) uniform samplerBuffer u_instanceMatrices;
uniform vec3 u_color;
in vec3 a_pos;
in vec3 a_normal;
in vec3 a_color;
in vec2 a_uv;
in vec2 a_uv2;
in float a_alpha;
out vec4 v_color;
void main()
{
    int first = gl_InstanceID * 4;
    mat4 model = mat4(texelFetch(u_instanceMatrices, first), texelFetch(u_instanceMatrices, first + 1),
                      texelFetch(u_instanceMatrices, first + 2), texelFetch(u_instanceMatrices, first + 3));
    gl_Position = model * vec4(a_pos, 1.0);
#if MESH_SHOW == 1
    v_color = vec4(a_normal / 200.0 + 0.5, 1.0);
#elif MESH_SHOW == 2
    v_color = vec4(a_uv, a_uv2.y, a_alpha);
#else
    vec4 instanceColor = texelFetch(u_instanceColors, gl_InstanceID);
    v_color = vec4(instanceColor.rgb * u_color * a_color, instanceColor.a);
#endif
}

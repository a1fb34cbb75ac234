#version 330
// Surfaces of a project (docs/meshshading.md). Vertices arrive as the
// surface stores them: the position, the normal as three signed bytes with
// the layer byte (bit 7 the painted bit), the colour bytes, the texture
// coordinates; none of the byte attributes is normalised by the loader.
uniform mat4 u_WVP;
uniform mat4 u_W;
uniform mat4 u_meshSetTransform;
in vec3 a_pos;
in vec4 a_normal;
in vec3 a_color;
in vec2 a_uv;
out vec3 v_worldPosition;
out vec3 v_setPosition;
out vec3 v_normal;
out vec3 v_color;
out vec2 v_uv;
flat out int v_layer;
void main()
{
    vec4 world = u_W * vec4(a_pos, 1.0);
    v_worldPosition = world.xyz;
    // The cut planes are given in mesh-set space.
    v_setPosition = (inverse(u_meshSetTransform) * world).xyz;
    v_normal = transpose(inverse(mat3(u_W))) * a_normal.xyz;
    v_color = a_color / 255.0;
    v_uv = a_uv;
    v_layer = int(a_normal.w) & 127;
    gl_Position = u_WVP * vec4(a_pos, 1.0);
}

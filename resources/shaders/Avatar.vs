#version 330
// A participant's avatar model. The head's four selected morph targets are
// added as glTF 2.0 defines them: each target's position offset times its
// weight in u_t (zero for every mesh but the head, whose target attributes
// are then left disabled and read as zero).
uniform mat4 u_VP;
uniform mat4 u_W;
uniform vec4 u_t;
in vec3 a_pos;
in vec3 a_normal;
in vec2 a_uv;
in vec3 a_target0;
in vec3 a_target1;
in vec3 a_target2;
in vec3 a_target3;
out vec3 v_worldPosition;
out vec3 v_worldNormal;
out vec2 v_uv;
void main()
{
    vec3 position = a_pos + u_t.x * a_target0 + u_t.y * a_target1 + u_t.z * a_target2 + u_t.w * a_target3;
    vec4 world = u_W * vec4(position, 1.0);
    v_worldPosition = world.xyz;
    // The models carry no shear: the upper 3 x 3 turns normals well enough.
    v_worldNormal = mat3(u_W) * a_normal;
    v_uv = a_uv;
    gl_Position = u_VP * world;
}

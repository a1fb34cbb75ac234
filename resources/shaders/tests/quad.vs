#version 330
// The screen quad as it comes: clip-space corners, texture coordinates
// mapped through the rectangle in u_textureTransform.
uniform vec4 u_textureTransform;
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_uv;
void main()
{
    v_uv = u_textureTransform.xy + a_uv * u_textureTransform.zw;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}

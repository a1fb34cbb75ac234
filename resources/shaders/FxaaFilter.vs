#version 330
// Full-screen pass over the screen quad. The quad's v grows downwards on the
// screen while a framebuffer's colour texture keeps its bottom row at v = 0,
// so v is turned over here; otherwise the image would come out upside down.
in vec2 a_pos;
in vec2 a_uv;
out vec2 v_uv;
void main()
{
    v_uv = vec2(a_uv.x, 1.0 - a_uv.y);
    gl_Position = vec4(a_pos, 0.0, 1.0);
}

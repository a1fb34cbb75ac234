#version 330
// The tool's screen picture (bound to unit 0) as it is: opaque, so the
// screen reads as a panel even where no text was drawn.
uniform sampler2D u_texture;
in vec2 v_uv;
out vec4 fragColor;
void main()
{
    fragColor = vec4(texture(u_texture, v_uv).rgb, 1.0);
}

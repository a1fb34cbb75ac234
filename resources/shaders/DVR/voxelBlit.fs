#version 330
// The target holds premultiplied colour; the blend mode composites it.
uniform sampler2D u_texture;
in vec2 v_targetUv;
out vec4 fragColor;
void main()
{
    fragColor = texture(u_texture, v_targetUv);
}

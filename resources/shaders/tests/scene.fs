#version 420
#ifndef SCENE_TBO
#define SCENE_TBO 1
#endif
in vec4 v_color;
#if !SCENE_TBO
uniform sampler2D u_texture;
uniform sampler2D u_lightmap;
#endif
out vec4 fragColor;
void main()
{
#if SCENE_TBO
    fragColor = v_color;
#else
    fragColor = v_color + 1e-30 * (texture(u_texture, vec2(0.5)) + texture(u_lightmap, vec2(0.5)));
#endif
}

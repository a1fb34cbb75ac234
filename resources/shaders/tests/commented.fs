// Comments and blank lines may come before the version directive;
/* everything else must follow it.
 */

#version 330 core
uniform vec4 u_color;
out vec4 fragColor;
void main()
{
    fragColor = u_color;
}

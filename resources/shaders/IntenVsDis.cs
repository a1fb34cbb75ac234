#version 430
// The IntenVsDis program of the volume renderer. The edited mask brick is image
// unit 0. The body is left empty until its pass is built: a dispatch changes
// nothing.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16ui, binding = 0) uniform uimage3D u_maskImage;
void main()
{
}

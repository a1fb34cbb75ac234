#pragma once
// The resource archive "data.vf" (shaders, colour maps, build information)
// that the engine needs before it draws: beside a built host or in an
// installed prefix.
namespace VoxmiraTool {

// Mounts it; false, with the failure reported (which places were looked
// in, or which file would not open), when none is there.
bool MountResources();

}  // namespace VoxmiraTool

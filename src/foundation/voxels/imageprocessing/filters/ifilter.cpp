/*
 * Each default asserts, since a filter without overrides has no asynchronous run to start, poll or
 * finish.
 */
#include "foundation/voxels/imageprocessing/filters/ifilter.h"

#include "vfframework/vfassert.h"

void IFilter::StartAsync() { VXASSERT(false, "No async implemented"); }

bool IFilter::IsAsyncDone() {
  VXASSERT(false, "No asyc implemented");
  return false;
}

void IFilter::FinishAsync() { VXASSERT(false, "No async implemented"); }

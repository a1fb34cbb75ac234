#pragma once
// What the GL tests of the measurements share: the numbers handed to the
// numpy scripts, the camera of a frame, a frame drawn as the application
// draws it, and a project of one bright brick (support/glprojectframe.h).
#include "projects/openedprojectgltest.h"
#include "support/glprojectframe.h"
#include "support/oraclewords.h"

namespace MeasuringGlTesting {

using TestSupport::Aim;
using TestSupport::G9;
using TestSupport::MatrixText;
using TestSupport::Point;
using TestSupport::RenderFrame;
using TestSupport::WriteBrightBrick;
using TestSupport::WriteRgba;

}  // namespace MeasuringGlTesting

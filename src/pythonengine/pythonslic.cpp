// Supervoxels of an intensity block inside a mask: scikit-image's SLIC run
// in the embedded interpreter on copies of the block and the mask. The
// labels come back as the 16-bit mask raster the renderer takes, its sides
// raised to multiples of 4 like a mask brick, voxels outside the mask 0.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <string>

#include "misc/logging.h"
#include "pythonengine/pythonengine.h"

namespace {

// Integer samples are scaled to 0..1 by their type's largest value, so the
// compactness means the same for 8-, 16- and 32-bit data; float samples are
// taken as they are. One channel is segmented as a grey volume.
constexpr const char* k_slicCode = R"(
import numpy as np
from skimage.segmentation import slic
def run(image, mask, segments, compactness):
    scale = float(np.iinfo(image.dtype).max) if np.issubdtype(image.dtype, np.integer) else 1.0
    data = image.astype(np.float64) / scale
    channel_axis = -1
    if data.shape[3] == 1:
        data = data[..., 0]
        channel_axis = None
    inside = mask != 0
    if not inside.any():
        raise ValueError("the mask selects no voxel")
    labels = slic(data, n_segments=segments, compactness=compactness, mask=inside, start_label=1,
                  channel_axis=channel_axis)
    labels[~inside] = 0
    if labels.max() > 65535:
        raise ValueError("%d supervoxels do not fit 16-bit labels" % labels.max())
    return np.ascontiguousarray(labels.astype(np.uint16))
result = run(image, mask, segments, compactness)
)";

Raster Refuse(const std::string& reason, std::string* out) {
  Print(2, "Supervoxels not computed: %s", reason.c_str());
  if (out != nullptr) *out = reason;
  return Raster();
}

// The pending Python error as one line, cleared.
std::string TakePythonError() {
  PyObject* kind = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&kind, &value, &traceback);
  std::string text = "a Python error";
  if (value != nullptr || kind != nullptr) {
    PyObject* name = kind != nullptr ? PyObject_GetAttrString(kind, "__name__") : nullptr;
    PyObject* message = value != nullptr ? PyObject_Str(value) : nullptr;
    text = (name != nullptr ? PythonTextToUtf8(name) : std::string("Error")) + ": " +
           (message != nullptr ? PythonTextToUtf8(message) : std::string());
    Py_XDECREF(name);
    Py_XDECREF(message);
  }
  PyErr_Clear();
  Py_XDECREF(kind);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

Raster SLIC(const Raster& image, const Raster& mask, const glm::vec3&, float compactness, int segments,
            std::string* out) {
  if (segments < 1 || segments > 65535)
    return Refuse("a segment count of " + std::to_string(segments) + " is outside 1..65535", out);
  if (!std::isfinite(compactness) || compactness <= 0.0f)
    return Refuse("the compactness " + std::to_string(compactness) + " is not a positive number", out);
  const glm::ivec3 size = image.GetSize();
  if (!image.Valid() || image.GetData() == nullptr || size.x < 1 || size.y < 1 || size.z < 1)
    return Refuse("the block holds no voxel", out);
  if (mask.GetSize() != size || mask.GetData() == nullptr || mask.GetBytesPerVoxel() != 1)
    return Refuse("the mask is not an 8-bit raster of the block's size", out);
  if (!IsPythonRunning()) return Refuse("the Python interpreter is not running", out);

  PythonLock lock;
  PyObject* imageArray = GetRasterAsNumpyArray(image, true);
  PyObject* maskArray = imageArray != nullptr ? GetRasterAsNumpyArray(mask, false) : nullptr;
  if (maskArray == nullptr) {
    Py_XDECREF(imageArray);
    return Refuse(TakePythonError(), out);
  }
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals, "image", imageArray);
  PyDict_SetItemString(globals, "mask", maskArray);
  Py_DECREF(imageArray);
  Py_DECREF(maskArray);
  PyObject* count = PyLong_FromLong(segments);
  PyObject* weight = PyFloat_FromDouble(compactness);
  PyDict_SetItemString(globals, "segments", count);
  PyDict_SetItemString(globals, "compactness", weight);
  Py_XDECREF(count);
  Py_XDECREF(weight);
  PyObject* run = PyRun_String(k_slicCode, Py_file_input, globals, globals);
  if (run == nullptr) {
    const std::string reason = TakePythonError();
    Py_DECREF(globals);
    return Refuse(reason, out);
  }
  Py_DECREF(run);
  Raster labels = GetRasterFromNumpyArray(PyDict_GetItemString(globals, "result"));
  std::string reason = labels.GetData() == nullptr ? TakePythonError() : std::string();
  Py_DECREF(globals);
  if (labels.GetData() == nullptr) return Refuse(reason, out);
  if (labels.GetSize() != size || labels.GetDataType() != Raster::R16)
    return Refuse("the segmentation came back in another shape", out);

  Raster brick = Raster::ConstructEmpty(Raster::R16, (size + 3) / 4 * 4);
  brick.Place(labels, glm::ivec3(0));
  return brick;
}

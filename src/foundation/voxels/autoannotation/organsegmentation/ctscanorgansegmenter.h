#pragma once
// The organ segmentation of a CT project: the script
// "totalSegmentatorRunner/generateTotalSegmentatorMask.py" of the Python
// home runs in the embedded interpreter with the project's NIfTI affine
// column by column ("--a00" .. "--a33"), its intensity parameters and the
// Python home as options, while the application's windows are hidden; the
// label volume it leaves as "totalSegmentatorResults/projectMask.tiff" of
// the program-data folder becomes the project's mask file "<stem>.vxk"
// beside the project file, through a mask-mode conversion.
//
// The mask file is replaced only by a finished conversion of a label TIFF
// that this run wrote: a failed script, a missing or unreadable result, or
// a failed conversion leave an existing mask file as it was.
//
// Any thread; the call blocks until the script and the conversion end.
#include <filesystem>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

class VOXMIRA_API CTScanOrganSegmenter {
 public:
  static constexpr const char* k_scriptFolder = "totalSegmentatorRunner";
  static constexpr const char* k_scriptName = "generateTotalSegmentatorMask.py";
  // Under the program-data folder.
  static constexpr const char* k_resultFile = "totalSegmentatorResults/projectMask.tiff";

  // True when the mask file was made. Otherwise the notification "Inference
  // failed" is shown, the reason logged at level 2, and false returned.
  bool CreateTotalSegmentatorMask(const std::filesystem::path& projectFile, const glm::mat4& affine,
                                  const glm::vec4& biasScale);

  // The script's path followed by its options, in the order it reads them.
  static std::vector<std::string> BuildArguments(const std::string& script, const glm::mat4& affine,
                                                 const glm::vec4& biasScale, const std::string& pythonHome);

  // The script run; by default the one of the Python home. Tests point it
  // at a script of their own.
  static void SetScriptPath(const std::string& path);
  static std::string GetScriptPath();

  // Where the script leaves the labels, and the mask file of a project.
  static std::filesystem::path ResultPath();
  static std::filesystem::path MaskFileOf(const std::filesystem::path& projectFile);
};

#pragma once
// Stand-in: the automated analyses' embedded Python replaces it.
// The organ segmentation of a CT project as the block selector tool starts
// it: the script "generateTotalSegmentatorMask.py" gets the project's NIfTI
// affine column by column ("--a00" .. "--a33"), its intensity parameters and
// the Python home as options, and its exit status is the result. The
// stand-in runs the script with /usr/bin/python3 as a child process (an
// argument vector, no shell) and imports no mask: the script it ships only
// checks its options.
//
// Any thread; the call blocks until the script has ended.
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
  static constexpr const char* k_interpreter = "/usr/bin/python3";
  // Where Debian's interpreter finds its standard library.
  static constexpr const char* k_pythonHome = "/usr";

  // True when the script ran and exited with 0. A script that cannot be
  // started, ends with another status or by a signal logs why at level 2.
  bool CreateTotalSegmentatorMask(const std::filesystem::path& projectFile, const glm::mat4& affine,
                                  const glm::vec4& biasScale);

  // The script's path followed by its options, in the order it reads them.
  static std::vector<std::string> BuildArguments(const std::string& script, const glm::mat4& affine,
                                                 const glm::vec4& biasScale, const std::string& pythonHome);

  // The script run; by default "totalSegmentatorRunner/" of the installation
  // folder. Tests point it at a script of their own.
  static void SetScriptPath(const std::string& path);
  static std::string GetScriptPath();

  // Runs `program` with `arguments` (argv[1] on) and waits for it: its exit
  // status, or -1 with `problem` set when it could not start or did not
  // exit normally.
  static int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& problem);
};

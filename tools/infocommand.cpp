#include "infocommand.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include <json/json.h>

#include "projectfileio/projecttypes.h"
#include "projectfileio/recordcheck.h"
#include "consolelog.h"
#include "projectopening.h"
#include "usage.h"

namespace VoxmiraTool {
namespace {

const char* DataTypeName(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT8: return "UINT8";
    case ProjectIO::UINT16: return "UINT16";
    case ProjectIO::UINT32: return "UINT32";
    case ProjectIO::HALF_FLOAT: return "HALF_FLOAT";
    case ProjectIO::FLOAT: return "FLOAT";
  }
  return "unknown";
}

const char* StatusName(ProjectIO::ProjectStatus status) {
  switch (status) {
    case ProjectIO::PS_INVALID: return "PS_INVALID";
    case ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_VOXMIRA:
      return "PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_VOXMIRA";
    case ProjectIO::PS_CONVERSION_WAS_INTERRUPTED: return "PS_CONVERSION_WAS_INTERRUPTED";
    case ProjectIO::PS_CONVERTING: return "PS_CONVERTING";
    case ProjectIO::PS_CONVERSION_DONE: return "PS_CONVERSION_DONE";
    case ProjectIO::PS_VALID: return "PS_VALID";
  }
  return "unknown";
}

template <typename Vector>
Json::Value Triple(const Vector& v) {
  Json::Value array(Json::arrayValue);
  array.append(v.x);
  array.append(v.y);
  array.append(v.z);
  return array;
}

Json::Value Summary(ProjectIO::Project& project, ProjectIO::ProjectStatus status) {
  Json::Value summary(Json::objectValue);
  summary["name"] = project.GetProjectName();
  summary["volumeFile"] = project.GetPathToVxgFile().string();
  summary["status"] = StatusName(status);
  summary["size"] = Triple(project.GetUnpaddedImageDimensions());
  summary["paddedSize"] = Triple(project.GetProjectDimensionsInUnitVoxels());
  summary["blockSize"] = Triple(project.GetBlockSize());
  const int height = project.GetPyramidHeight();
  summary["pyramidHeight"] = height;
  summary["levels"] = height + 1;
  summary["frames"] = project.GetFrameCount();
  summary["channels"] = static_cast<int>(project.GetChannelCount());
  summary["dataType"] = DataTypeName(project.GetDataType());
  summary["voxelSize"] = Triple(project.GetVoxelSize());
  summary["voxelUnit"] = project.GetVoxelUnit();
  // Projects converted before conversions stamped the time have none: null
  // says so to a script without it having to test for the member.
  const std::string created = project.GetProjectCreationTime();
  summary["creationDate"] = created.empty() ? Json::Value(Json::nullValue) : Json::Value(created);
  // Only a project of signed samples has one: its stored values are the
  // samples less it.
  const float shift = project.GetDCMBiasAndScale()[3];
  if (std::isfinite(shift) && shift != 0.0f && std::fabs(shift) < 9.0e18f) {
    summary["sampleShift"] = static_cast<Json::Int64>(std::llround(shift));
  }
  return summary;
}

void WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  // Voxel sizes are floats: more digits would only show binary noise.
  builder["precision"] = 7;
  const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  writer->write(value, &std::cout);
  std::cout << std::endl;
}

}  // namespace

int RunInfo(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.rfind("--", 0) == 0) return RefuseCommandLine("info", "unknown option '" + argument + "'");
  }
  if (arguments.size() != 1) {
    return RefuseCommandLine("info", "info takes one project file, not " + std::to_string(arguments.size()) +
                                         " argument(s)");
  }
  const std::string& input = arguments.front();
  OpenedProject opened = OpenProjectFile(input);
  if (opened.status == ProjectIO::PS_VALID) {
    // A summary states the voxel size as a size: one that is none (NaN would
    // print as null) is refused, as a record that does not decode is.
    const glm::vec3 size = opened.project.GetVoxelSize();
    const std::string problem = ProjectIO::VoxelSizeProblem(size.x, size.y, size.z);
    if (!problem.empty()) {
      opened.project.Close();
      opened.project = ProjectIO::Project();
      opened.status = ProjectIO::PS_INVALID;
      opened.error = "the project " + input + " is not valid: " + problem;
    }
  }
  if (opened.status == ProjectIO::PS_INVALID) {
    // What could not be opened has no summary; the document still says so,
    // so that a script reads one object whatever the file was.
    Json::Value summary(Json::objectValue);
    summary["volumeFile"] = input;
    summary["status"] = StatusName(ProjectIO::PS_INVALID);
    WriteJson(summary);
  } else {
    WriteJson(Summary(opened.project, opened.status));
    opened.project.Close();
  }
  if (!opened.error.empty()) {
    ReportFailure(opened.error);
    return 1;
  }
  return 0;
}

}  // namespace VoxmiraTool

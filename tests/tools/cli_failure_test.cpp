// Every failure a user can cause through the voxmira commands ends with one
// line on standard error that names the file or setting and says what is
// wrong, and exit status 1. `info` also keeps its standard output to exactly
// one JSON document, whose status says what the file is.
//
// Each row of the table prepares its own input in a fresh host folder and
// gives the command line; add a row for a new class of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostrun.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;
namespace fs = std::filesystem;

struct FailureCase {
  const char* label;
  // Writes what the command needs into the folder and returns its
  // arguments; an empty list fails the row (the fixture could not be made).
  std::function<std::vector<std::string>(const HostFolder&)> prepare;
  // Each must appear on the failure line.
  std::vector<std::string> words;
  // For `info`: the status that the JSON document on standard output holds.
  const char* jsonStatus = nullptr;
};

// The "status" of the one JSON document in `text`, as Python's parser reads
// it; it refuses anything before or after the document. "" when it does not
// parse.
std::string JsonStatusByPython(const HostFolder& folder, const std::string& text) {
  const fs::path file = folder / "stdout.json";
  TestSupport::WriteFileBytes(file, text);
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) +
          " -c 'import json,sys; print(json.load(open(sys.argv[1], encoding=\"utf-8\"))[\"status\"])' " +
          TestSupport::ShellQuote(file.string()) + " 2>&1",
      &output);
  if (status != 0) return "";
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// A valid project converted from a small stack; its volume file.
fs::path ConvertedProject(const HostFolder& folder, const std::string& name) {
  const fs::path input = folder / ("input_" + name);
  if (!folder.WriteFixture("tiff", input, R"({"shape":[8,32,32],"dtype":"uint8","layout":"stack"})")) return {};
  const HostRun run = folder.Run({"convert", (input / "stack.tif").string(), (folder / "projects").string(), "--name",
                                  name});
  if (run.status != 0) return {};
  return folder / "projects" / name / (name + ".vxg");
}

void CutFile(const fs::path& path, std::uintmax_t keep) {
  const std::string bytes = TestSupport::ReadFileBytes(path);
  TestSupport::WriteFileBytes(path, bytes.substr(0, static_cast<std::size_t>(std::min<std::uintmax_t>(keep, bytes.size()))));
}

// `voxmira convert` of a four-plane BMP series one of whose files declares
// an information header of 80 bytes, a size no BMP variant has. The
// decoder's reason goes to the log at information level, which the console
// drops: it must reach the failure line all the same.
std::vector<std::string> ConvertBmpsWithHeaderSize80(const HostFolder& f, const std::string& damaged) {
  if (!f.WriteFixture("bmp", f / "in", R"({"shape":[4,16,16]})")) return {};
  std::string bytes = TestSupport::ReadFileBytes(f / "in" / damaged);
  bytes[14] = 80;  // the low byte of the little-endian header size
  TestSupport::WriteFileBytes(f / "in" / damaged, bytes);
  return {"convert", (f / "in" / "plane_000.bmp").string(), (f / "out").string()};
}

// `voxmira convert` of a five-plane PNG series whose file `odd` is 33
// pixels high where the others are 32. When the odd file is the first, the
// healthy files after it are the ones that disagree with it.
std::vector<std::string> ConvertPngsWithOneTaller(const HostFolder& f, const std::string& odd) {
  if (!f.WriteFixture("png", f / "in", R"({"shape":[5,32,24]})")) return {};
  if (!f.WriteFixture("png", f / "odd", R"({"shape":[1,33,24]})")) return {};
  fs::copy_file(f / "odd" / "plane_000.png", f / "in" / odd, fs::copy_options::overwrite_existing);
  return {"convert", (f / "in" / "plane_000.png").string(), (f / "out").string()};
}

// A five-slice DICOM series (files named by numbers) and its files in name
// order; empty when it could not be written.
std::vector<fs::path> DicomSeries(const HostFolder& f, const fs::path& folder) {
  if (!f.WriteFixture("dicom", folder, R"({"shape":[5,16,16],"spacing":[0.5,2.0]})")) return {};
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension().empty()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The slice of `files` with the highest Instance Number (pydicom reads
// them), or the lowest; empty when pydicom cannot tell.
fs::path EndSlice(const std::vector<fs::path>& files, bool last) {
  std::string command = std::string(VOXMIRA_PYTHON) +
                        " -c 'import sys, pydicom; print((max if sys.argv[1] == \"last\" else min)(sys.argv[2:], "
                        "key=lambda f: int(pydicom.dcmread(f, stop_before_pixels=True).InstanceNumber)))' " +
                        (last ? "last" : "first");
  for (const fs::path& file : files) command += " " + TestSupport::ShellQuote(file.string());
  std::string output;
  if (TestSupport::RunCommand(command, &output) != 0) return {};
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(output);
  return lines.empty() ? fs::path() : fs::path(lines.back());
}

std::vector<FailureCase> Cases() {
  return {
      {"missing input file",
       [](const HostFolder& f) {
         return std::vector<std::string>{"convert", (f / "absent.tif").string(), (f / "out").string()};
       },
       {"absent.tif", "no such file"}},
      {"not an image",
       [](const HostFolder& f) {
         TestSupport::WriteFileBytes(f / "notes.txt", "not an image\n");
         return std::vector<std::string>{"convert", (f / "notes.txt").string(), (f / "out").string()};
       },
       {"notes.txt", "not an image file"}},
      // Half a multi-page file: the chain of pages breaks off. Converting the
      // pages before the break would report a part of the stack as done.
      {"truncated TIFF stack",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("tiff", f / "in", R"({"shape":[16,64,64],"dtype":"uint16","layout":"stack"})")) return {};
         CutFile(f / "in" / "stack.tif", fs::file_size(f / "in" / "stack.tif") / 2);
         return {"convert", (f / "in" / "stack.tif").string(), (f / "out").string()};
       },
       {"stack.tif", "cut short"}},
      // One plane file of a series cut in half: found while converting.
      {"truncated TIFF plane",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("tiff", f / "in", R"({"shape":[6,64,64],"dtype":"uint16","layout":"planes"})")) return {};
         CutFile(f / "in" / "plane_004.tif", fs::file_size(f / "in" / "plane_004.tif") / 2);
         return {"convert", (f / "in" / "plane_000.tif").string(), (f / "out").string()};
       },
       {"plane_004.tif", "plane 4", "exceeds what the file holds"}},
      {"TIFF series with a plane of another size",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("tiff", f / "in", R"({"shape":[5,32,32],"dtype":"uint8","layout":"planes"})")) return {};
         if (!f.WriteFixture("tiff", f / "odd", R"({"shape":[1,48,40],"dtype":"uint8","layout":"planes"})")) return {};
         fs::copy_file(f / "odd" / "plane_000.tif", f / "in" / "plane_003.tif", fs::copy_options::overwrite_existing);
         return {"convert", (f / "in" / "plane_000.tif").string(), (f / "out").string()};
       },
       {"plane_003.tif", "inconsistent", "40 x 48", "32 x 32"}},
      {"BMP plane with an unknown header size",
       [](const HostFolder& f) { return ConvertBmpsWithHeaderSize80(f, "plane_002.bmp"); },
       {"plane_002.bmp", "unknown BMP header size 80"}},
      {"first BMP with an unknown header size",
       [](const HostFolder& f) { return ConvertBmpsWithHeaderSize80(f, "plane_000.bmp"); },
       {"plane_000.bmp", "unknown BMP header size 80"}},
      // Rows read from a damaged offset of 0 would be the headers' bytes.
      {"BMP whose pixel data offset lies inside its header",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("bmp", f / "in", R"({"shape":[3,8,8,3]})")) return {};
         std::string bytes = TestSupport::ReadFileBytes(f / "in" / "plane_001.bmp");
         bytes.replace(10, 4, std::string(4, '\0'));
         TestSupport::WriteFileBytes(f / "in" / "plane_001.bmp", bytes);
         return {"convert", (f / "in" / "plane_000.bmp").string(), (f / "out").string()};
       },
       {"plane_001.bmp", "pixel data offset 0 lies inside the header"}},
      {"PNG series with a later file of another height",
       [](const HostFolder& f) { return ConvertPngsWithOneTaller(f, "plane_003.png"); },
       {"plane_003.png", "does not match the first file of the series", "height 33 instead of 32"}},
      {"PNG series whose first file has another height",
       [](const HostFolder& f) { return ConvertPngsWithOneTaller(f, "plane_000.png"); },
       {"plane_000.png", "the first of the series, does not match most of its other files", "height 33 instead of 32"}},
      // A slice cut short is left out by the series discovery; the series
      // would close up over it and convert short.
      {"DICOM series with a slice cut in its pixel data",
       [](const HostFolder& f) -> std::vector<std::string> {
         const std::vector<fs::path> files = DicomSeries(f, f / "in");
         if (files.size() != 5) return {};
         CutFile(files[1], fs::file_size(files[1]) - 40);
         return {"convert", files[0].string(), (f / "out").string()};
       },
       {"slice of the series", "cut short"}},
      // Cut before its "DICM" prefix the slice is no DICOM file at all; the
      // gap it leaves in the series still stops the conversion.
      {"DICOM series with a slice cut before its prefix",
       [](const HostFolder& f) -> std::vector<std::string> {
         const std::vector<fs::path> files = DicomSeries(f, f / "in");
         if (files.size() != 5) return {};
         CutFile(files[2], 60);
         return {"convert", files[0].string(), (f / "out").string()};
       },
       {"slice of the series", "not a DICOM file", "60 bytes long"}},
      // An end slice is lost data as much as a middle one: the volume would
      // be one slice short without a gap to show it.
      {"DICOM series whose last slice is in a transfer syntax the reader does not read",
       [](const HostFolder& f) -> std::vector<std::string> {
         const std::vector<fs::path> files = DicomSeries(f, f / "in");
         const fs::path last = EndSlice(files, true);
         if (files.size() != 5 || last.empty()) return {};
         const std::string rle = (f / "rle.dcm").string();
         if (TestSupport::RunCommand("dcmcrle " + TestSupport::ShellQuote(last.string()) + " " +
                                     TestSupport::ShellQuote(rle) + " 2>&1") != 0) {
           return {};
         }
         fs::rename(rle, last);
         return {"convert", files[0] == last ? files[1].string() : files[0].string(), (f / "out").string()};
       },
       {"slice of the series", "unsupported transfer syntax 1.2.840.10008.1.2.5"}},
      {"DICOM series whose first slice is cut in its pixel data",
       [](const HostFolder& f) -> std::vector<std::string> {
         const std::vector<fs::path> files = DicomSeries(f, f / "in");
         const fs::path first = EndSlice(files, false);
         if (files.size() != 5 || first.empty()) return {};
         CutFile(first, fs::file_size(first) - 40);
         return {"convert", files[0] == first ? files[1].string() : files[0].string(), (f / "out").string()};
       },
       {"slice of the series", "cut short"}},
      {"DICOM file cut to a few bytes",
       [](const HostFolder& f) -> std::vector<std::string> {
         const std::vector<fs::path> files = DicomSeries(f, f / "in");
         if (files.empty()) return {};
         CutFile(files[0], 39);
         return {"convert", files[0].string(), (f / "out").string()};
       },
       {"not an image file", "39 bytes long"}},
      {"RLE DICOM file",
       [](const HostFolder& f) -> std::vector<std::string> {
         const std::vector<fs::path> files = DicomSeries(f, f / "in");
         if (files.empty()) return {};
         fs::create_directories(f / "rle");
         const fs::path target = f / "rle" / "slice.dcm";
         if (TestSupport::RunCommand("dcmcrle " + TestSupport::ShellQuote(files[0].string()) + " " +
                                     TestSupport::ShellQuote(target.string()) + " 2>&1") != 0) {
           return {};
         }
         return {"convert", target.string(), (f / "out").string()};
       },
       {"slice.dcm", "unsupported transfer syntax 1.2.840.10008.1.2.5"}},
      // Subsampled luminance and chrominance samples (pydicom's own sample).
      {"uncompressed YBR_FULL_422 DICOM file",
       [](const HostFolder& f) -> std::vector<std::string> {
         const fs::path shipped =
             "/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_ybr_full_422_uncompressed.dcm";
         std::error_code error;
         fs::create_directories(f / "ybr");
         if (!fs::copy_file(shipped, f / "ybr" / "ybr.dcm", error)) return {};
         return {"convert", (f / "ybr" / "ybr.dcm").string(), (f / "out").string()};
       },
       {"ybr.dcm", "YBR_FULL_422", "not supported"}},
      {"NIfTI of float samples",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("nifti", f / "in",
                             R"({"shape":[1,2,3,4],"dtype":"float32","pixdim":[1,1,1],"name":"vol.nii"})")) {
           return {};
         }
         return {"convert", (f / "in" / "vol.nii").string(), (f / "out").string()};
       },
       {"vol.nii", "floating-point samples are not yet supported"}},
      // One 1024 x 512 x 8 block of 16-bit voxels needs more than 1 MiB.
      {"RAM limit below one block task",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("tiff", f / "in", R"({"shape":[8,512,1024],"dtype":"uint16","layout":"stack"})")) return {};
         return {"convert", (f / "in" / "stack.tif").string(), (f / "out").string(), "--ram-limit", "1"};
       },
       {"RAM limit", "too small"}},
      // Root ignores permissions: a regular file where the parent folder
      // should be is refused for anyone.
      {"parent folder is a regular file",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("tiff", f / "in", R"({"shape":[2,8,8],"dtype":"uint8","layout":"stack"})")) return {};
         TestSupport::WriteFileBytes(f / "blocker", "a file\n");
         return {"convert", (f / "in" / "stack.tif").string(), (f / "blocker").string()};
       },
       {"blocker", "cannot be created", "Not a directory"}},
      // Converting again under the same name: what is there is the user's.
      {"project folder exists",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (ConvertedProject(f, "again").empty()) return {};
         return {"convert", (f / "input_again" / "stack.tif").string(), (f / "projects").string(), "--name", "again"};
       },
       {"projects/again", "exists already"}},
      // A file where the live metadata database folder goes.
      {"metadata that cannot be written",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("tiff", f / "in", R"({"shape":[2,8,8],"dtype":"uint8","layout":"stack"})")) return {};
         const fs::path blocker = f / "home" / ".local/share/Voxmira" / ".walled_meta";
         fs::create_directories(blocker.parent_path());
         TestSupport::WriteFileBytes(blocker, "a file\n");
         return {"convert", (f / "in" / "stack.tif").string(), (f / "out").string(), "--name", "walled"};
       },
       {".walled_meta", "metadata"}},
      // Its database folder's name would pass the file system's limit.
      {"project name too long",
       [](const HostFolder& f) -> std::vector<std::string> {
         if (!f.WriteFixture("tiff", f / "in", R"({"shape":[2,8,8],"dtype":"uint8","layout":"stack"})")) return {};
         return {"convert", (f / "in" / "stack.tif").string(), (f / "out").string(), "--name", std::string(251, 'n')};
       },
       {"cannot be created", "too long", "bytes"}},
      {"info on a file that is not a project",
       [](const HostFolder& f) {
         TestSupport::WriteFileBytes(f / "junk.vxg", TestSupport::PseudoRandomBytes(100, 7));
         return std::vector<std::string>{"info", (f / "junk.vxg").string()};
       },
       {"junk.vxg", "is not a project"},
       "PS_INVALID"},
      {"info on a missing file",
       [](const HostFolder& f) { return std::vector<std::string>{"info", (f / "absent.vxg").string()}; },
       {"absent.vxg", "no such file"},
       "PS_INVALID"},
      // Cut inside its headers: the store's own checks fail on the way.
      {"info on a truncated volume file",
       [](const HostFolder& f) -> std::vector<std::string> {
         const fs::path vxg = ConvertedProject(f, "cut");
         if (vxg.empty()) return {};
         CutFile(vxg, 20);
         return {"info", vxg.string()};
       },
       {"cut.vxg"},
       "PS_INVALID"},
      // The block index never written: what a killed conversion leaves.
      {"info on an interrupted project",
       [](const HostFolder& f) -> std::vector<std::string> {
         const fs::path vxg = ConvertedProject(f, "halted");
         if (vxg.empty()) return {};
         CutFile(vxg, fs::file_size(vxg) - 8);
         return {"info", vxg.string()};
       },
       {"halted.vxg", "interrupted"},
       "PS_CONVERSION_WAS_INTERRUPTED"},
      {"render of a missing project",
       [](const HostFolder& f) {
         return std::vector<std::string>{"render", (f / "absent.vxg").string(), (f / "out.png").string()};
       },
       {"absent.vxg", "no such file"}},
  };
}

TEST(VoxmiraCommandLine, EveryFailureEndsWithOneLineThatSaysWhy) {
  for (const FailureCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    HostFolder folder;
    const std::vector<std::string> arguments = c.prepare(folder);
    ASSERT_FALSE(arguments.empty()) << "the fixture could not be made";
    const HostRun run = folder.Run(arguments);
    EXPECT_EQ(run.status, 1) << run.out << run.err;

    const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty()) << "nothing on standard error";
    int failureLines = 0;
    for (const std::string& line : lines) failureLines += line.rfind("voxmira: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(failureLines, 1) << run.err;
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("voxmira: ", 0), 0u) << run.err;
    for (const std::string& word : c.words) {
      EXPECT_NE(last.find(word), std::string::npos) << "'" << word << "' missing from: " << last;
    }
    // An exception whose text is empty shows as its type name.
    EXPECT_EQ(run.err.find("std::exception"), std::string::npos) << run.err;

    if (c.jsonStatus != nullptr) {
      EXPECT_EQ(JsonStatusByPython(folder, run.out), c.jsonStatus) << run.out;
    }
  }
}

// The readers' reasons are kept for a failure, not shown on success: a
// conversion that works leaves standard error empty.
TEST(VoxmiraCommandLine, SuccessfulConversionIsQuietOnStandardError) {
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture("bmp", folder / "in", R"({"shape":[4,16,16]})"));
  const HostRun run = folder.Run({"convert", (folder / "in" / "plane_000.bmp").string(), (folder / "out").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const HostRun info = folder.Run({"info", (folder / "out" / "plane_000" / "plane_000.vxg").string()});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.err, "");
  EXPECT_EQ(JsonStatusByPython(folder, info.out), "PS_VALID") << info.out;
}

}  // namespace

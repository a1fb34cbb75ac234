/*
 * Holds the command table and prints it as help text or as part of a refusal. The table is built
 * on the first call and constant afterwards, so lookups hand out pointers into it. Printing the
 * whole help walks the table in order, while the usage of one command looks its name up first;
 * both end in the same routine, so a command reads alike in either place. The same table decides
 * which words count as commands, so a row added here also changes what the command line accepts.
 */
#include "usage.h"

#include <vector>

#include "consolelog.h"

namespace VoxmiraTool {
namespace {

// Both texts are unowned pointers that must outlive the table; string literals do.
struct Option {
  const char* form;
  const char* meaning;
};

// The texts carry no final newline, since the printing code adds it; one at the end of a summary
// would leave an extra line holding just the indent.
struct Command {
  const char* name;
  const char* synopsis;  // after "voxmira <name> "
  const char* summary;   // lines of two spaces' indent
  std::vector<Option> options;
};

// The static local is built once, on the first call, and its elements never move, so references
// and pointers into it stay valid until static objects are destroyed at exit. The order of the
// rows is the order in the help. A new row also needs a branch in the dispatch of voxmira.cpp,
// whose last case is info.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"convert",
       "<image file> <parent folder> [--name N] [--ram-limit MiB]",
       "converts the image series that the file belongs to (TIFF, DICOM, PNG, JPEG,\n"
       "BMP, NIfTI, CZI, LIF, TCF, OME-Zarr, Imaris or ND2) into the project\n"
       "<parent folder>/<N>/<N>.vxg; the parent folder must exist, and a project\n"
       "folder that exists is never replaced",
       {{"--name N", "the project's name (default: the file's name without its extension)"},
        {"--ram-limit MiB", "the most memory the conversion's blocks may take, in MiB"}}},
      {"info", "<project .vxg>", "prints the project's summary as one JSON object on standard output", {}},
      {"mesh",
       "<project .vxg> import FILE... | list | export NAME... --to FOLDER",
       "import: reads each GLB, OBJ (with its MTL), FBX, STEP (.stp, .step) or\n"
       "ngmesh (.ng) file into the project as one surface named after the file, one\n"
       "line per file stored; a file that stored nothing is named with its reason\n"
       "and the status is 1. list: one line per surface, its name, vertex count and\n"
       "triangle count. export: writes each named surface as an OBJ file into\n"
       "FOLDER (NAME with \".obj\" in place of its extension), one line per file;\n"
       "a surface not written is named and the status is 1",
       {}},
      {"render",
       "<project .vxg> <picture .png> [--eye X Y Z --target X Y Z [--up X Y Z]\n"
       "        [--fov DEGREES] [--clip NEAR FAR]] [--size PIXELS]",
       "draws the project's volume, and the surfaces and structures it embeds,\n"
       "into a PNG: without --eye, from a fixed camera in front of it; with --eye\n"
       "and --target, the project at its place in the room (one room unit wide,\n"
       "centred at 0 0.25 1.4) from that camera. Needs a display: run it under\n"
       "xvfb-run -a without one",
       {{"--eye X Y Z", "the camera's position (room units; with --target)"},
        {"--target X Y Z", "the point the camera looks at (with --eye)"},
        {"--up X Y Z", "the camera's up direction (default 0 1 0)"},
        {"--fov DEGREES", "the vertical field of view, above 0 and below 180 (default 45)"},
        {"--clip NEAR FAR", "the near and far planes, 0 < NEAR < FAR (default 0.01 100)"},
        {"--size PIXELS", "the picture's width and height, 1 to 4096 (default 256)"}}},
      {"structure",
       "load FILE | download ID [--project P.vxg]",
       "load: reads a molecular structure from a .pdb, .ent, .brk or .cif file;\n"
       "download: fetches the structure ID (four letters and digits, or pdb_ and\n"
       "eight) from the archive at the setting structureArchiveAddress, its .pdb\n"
       "file or else its .cif. Either writes the structure's cache file <NAME>.bin;\n"
       "with --project the structure is listed in the project's current experiment\n"
       "and embedded there, so that render and view draw it",
       {{"--project P.vxg", "the project to embed the structure in"}}},
      {"view",
       "<project .vxg>",
       "opens the project in the engine's window (titled Voxmira), looking as its\n"
       "stored preset 0 or, without one, as render draws it; the controls are\n"
       "printed once it shows. Closing the window or Ctrl+C (SIGINT, SIGTERM)\n"
       "closes the project, its metadata archived, and ends with status 0. Needs\n"
       "a display: run it under xvfb-run -a without one",
       {}},
  };
  return commands;
}

// Compares whole names, case included: "View" and the empty string find nothing. The pointer
// belongs to the table and must not be deleted.
const Command* Find(const std::string& name) {
  for (const Command& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

// Puts the indent before the first line and again after each newline inside the text, then ends
// the last line itself. With an indent of four spaces, "a\nb" comes out as two lines, each four
// columns in. An empty text still gives one line.
void PrintIndented(std::FILE* stream, const char* text, const char* indent) {
  std::fputs(indent, stream);
  for (const char* c = text; *c != '\0'; ++c) {
    std::fputc(*c, stream);
    if (*c == '\n') std::fputs(indent, stream);
  }
  std::fputc('\n', stream);
}

// The indent is 2 in the full list and 0 for a single command, which puts the summary at column 6
// or 4 and the options two further in. The synopsis is printed as it stands, so the second line of
// the one for render keeps its own eight spaces whatever the indent.
void PrintCommand(std::FILE* stream, const Command& command, const char* indent) {
  std::fprintf(stream, "%svoxmira %s %s\n", indent, command.name, command.synopsis);
  // Kept in a named string because the pointers from c_str() are used until the loop ends. Option
  // forms are padded to 16 characters: "--clip NEAR FAR" has 15 and still lines up, while a form
  // over 16 would push its own meaning to the right.
  const std::string deeper = std::string(indent) + "    ";
  PrintIndented(stream, command.summary, deeper.c_str());
  for (const Option& option : command.options)
    std::fprintf(stream, "%s  %-16s %s\n", deeper.c_str(), option.form, option.meaning);
}

}  // namespace

void PrintUsage(std::FILE* stream) {
  std::fputs("usage: voxmira <command> <arguments> [options]\n"
             "       voxmira <command> --help | --help | --version | --build-info\n"
             "\n"
             "commands:\n",
             stream);
  for (const Command& command : Commands()) {
    PrintCommand(stream, command, "  ");
    std::fputc('\n', stream);
  }
  std::fputs("options:\n"
             "  -h, --help, help   this text; voxmira <command> --help: that command's usage\n"
             "  --version          the engine's version\n"
             "  --build-info       the version, commit, compiler and build type, and the\n"
             "                     build information of the resource archive data.vf\n",
             stream);
}

// The lookup comes before any output, so an unknown name writes nothing and the caller can print
// something else instead.
bool PrintCommandUsage(std::FILE* stream, const std::string& name) {
  const Command* command = Find(name);
  if (command == nullptr) return false;
  std::fputs("usage: ", stream);
  // The empty indent lets the synopsis continue the line begun above, as in "usage: voxmira info
  // <project .vxg>".
  PrintCommand(stream, *command, "");
  return true;
}

bool IsCommand(const std::string& command) { return Find(command) != nullptr; }

// An unknown command prints no usage, just the failure line. For view, the reason "unknown option
// '--x'" becomes "unknown option '--x' (voxmira view --help shows the usage)".
int RefuseCommandLine(const std::string& command, const std::string& reason) {
  PrintCommandUsage(stderr, command);
  ReportFailure(reason + " (voxmira " + command + " --help shows the usage)");
  return 2;
}

}  // namespace VoxmiraTool

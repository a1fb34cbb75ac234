// Presentations of versions 2 and 5, plain and enciphered, cut at 1,000
// evenly spaced lengths, through every operation that reads a file: no
// crash, no allocation of a size the file does not hold, one line naming
// the file for what cannot be read, and nothing written but what
// enciphering a readable header is meant to write.
#include <regex>
#include <string>
#include <vector>

#include "presentationlibraryfixture.h"

namespace {

using namespace PresentationLibraryTesting;

class PresentationCutsTest : public PresentationLibraryTest {
 protected:
  struct Whole {
    std::string bytes;         // as stored
    std::string enciphered;    // the plain file enciphered (Python)
    std::size_t headerEnd = 0;
    std::size_t previewEnd = 0;
    std::string preview;       // the preview's stream form, in hex
  };

  Whole Make(int version, bool enciphered) {
    Whole whole;
    const fs::path plain = Outside("plain.vxp");
    const fs::path stored = Outside("stored.vxp");
    Write(plain, version);
    EXPECT_EQ(Oracle("encipher " + Q(plain) + " " + Q(Outside("enciphered.vxp")) + " " + KeyHex()), "ok");
    whole.enciphered = ReadFileBytes(Outside("enciphered.vxp"));
    whole.bytes = enciphered ? whole.enciphered : ReadFileBytes(plain);
    WriteFileBytes(stored, whole.bytes);
    const std::string offsets = RecordOffsets(plain);
    whole.headerEnd = std::stoul(Field(offsets, "header"));
    whole.previewEnd = std::stoul(Field(offsets, "preview"));
    whole.preview = Field(Dump(plain), "preview");
    return whole;
  }

  // Where presentation_file.py says the header and the preview end.
  static std::string RecordOffsets(const fs::path& file) {
    std::string output;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                           "/../../narration/scripts/presentation_file.py") +
                                " offsets " + Q(file),
                            &output);
    return output;
  }

  // What went wrong with one cut; empty when nothing did.
  std::string Probe(PresentationLibrary& library, const Whole& whole, std::size_t length, bool enciphered) {
    const fs::path file = Folder() / "cut.vxp";
    const std::string cut = whole.bytes.substr(0, length);
    WriteFileBytes(file, cut);
    const std::string index = ReadFileBytes(Index());
    std::string problems;
    std::string seen;
    // One line starting so, with the trailer; what was logged stays in
    // `seen` for the report.
    const auto lines = [&](const std::string& start) {
      seen = LogText();
      const Strings logged = LogLines();
      const bool one = logged.size() == 1 && logged[0].rfind(start, 0) == 0 &&
                       seen.find(k_trailerSource) != std::string::npos;
      ClearLog();
      return one;
    };
    const bool headerWhole = length >= whole.headerEnd;

    // The thumbnail: the preview once it is whole, else one line.
    const Raster thumbnail = library.GetThumbnailImage("presentation/cut.vxp");
    if (length >= whole.previewEnd) {
      if (Hex(Serialised(thumbnail)) != whole.preview) problems += " the thumbnail differs;";
      if (!LogText().empty()) problems += " thumbnail logged [" + LogText() + "];";
      ClearLog();
    } else {
      if (!IsEmptyRaster(thumbnail)) problems += " a thumbnail was read;";
      if (!lines("E: Ignoring the thumbnail for presentation \"cut.vxp\" because its file is corrupt: "))
        problems += " thumbnail logged [" + seen + "];";
    }

    // The whole file never reads.
    library.GetPresentationFile("cut.vxp");
    if (!lines("E: Failed to open the presentation \"cut.vxp\" because its file is corrupt: "))
      problems += " GetPresentationFile logged [" + seen + "];";

    // The version check: quiet below 22 bytes, one line for a cut header.
    const bool old = library.DoOldFormatPresentationsExist();
    const bool expectOld = !enciphered && headerWhole && whole.bytes[0] < 5;
    if (old != expectOld) problems += " DoOldFormatPresentationsExist says " + std::to_string(old) + ";";
    if (length >= PresentationFile::PresentationFileHeader::k_minEncodedSize && !headerWhole) {
      if (!lines("E: Skipping version check for corrupted presentation file: cut.vxp."))
        problems += " the version check logged [" + seen + "];";
    } else if (!LogText().empty()) {
      problems += " the version check logged [" + LogText() + "];";
      ClearLog();
    }
    if (ReadFileBytes(file) != cut) problems += " a read changed the file;";

    // Enciphering: a whole header gives Python's bytes (the keystream is
    // the same for any prefix); a cut one is refused and kept.
    const bool done = library.EncryptPresentationFile("cut.vxp");
    const std::string after = ReadFileBytes(file);
    if (!headerWhole) {
      if (done || after != cut) problems += " a cut header was enciphered;";
      if (!lines("E: Failed to open the presentation \"cut.vxp\" because its file is corrupt: "))
        problems += " EncryptPresentationFile logged [" + seen + "];";
    } else if (enciphered) {
      if (done || after != cut) problems += " enciphered twice;";
      if (!lines("E: Presentation cut.vxp is already encrypted."))
        problems += " EncryptPresentationFile logged [" + seen + "];";
    } else {
      if (!done || after != whole.enciphered.substr(0, length)) problems += " enciphered unlike Python;";
      // Information, without a trailer.
      if (LogText() != "I: Encrypted the presentation cut.vxp.\n")
        problems += " EncryptPresentationFile logged [" + LogText() + "];";
      ClearLog();
    }
    if (ReadFileBytes(Index()) != index) problems += " the index changed;";
    return problems;
  }
};

TEST_F(PresentationCutsTest, EvenlySpacedCutsOfVersionsTwoAndFivePlainAndEnciphered) {
  for (int version : {2, 5}) {
    for (bool enciphered : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (enciphered ? " enciphered" : " plain"));
      ClearHome();
      const Whole whole = Make(version, enciphered);
      ASSERT_GT(whole.bytes.size(), 500u);
      ASSERT_GT(whole.previewEnd, whole.headerEnd);
      fs::create_directories(Folder());
      PutIndex({}, {{"cut.vxp", ""}});
      PresentationLibrary library;
      library.ReloadLibrary();
      library.SetEncryptionKey(k_key);
      ClearLog();
      Strings failures;
      constexpr std::size_t k_cuts = 1000;
      for (std::size_t k = 0; k < k_cuts; ++k) {
        const std::size_t length = k * whole.bytes.size() / k_cuts;
        const std::string problems = Probe(library, whole, length, enciphered);
        if (!problems.empty()) failures.push_back(std::to_string(length) + ":" + problems);
      }
      EXPECT_TRUE(failures.empty()) << failures.size() << " cuts, the first: " << failures.front();
    }
  }
}

}  // namespace

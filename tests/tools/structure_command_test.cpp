// voxmira structure: PyMOL's tiny peptide loaded from its file and
// Biopython's 1A8O downloaded from a loopback stand-in of the archive (its
// ".pdb" missing, its ".cif" served) into converted projects; the project's
// archived records read back by plyvel equal the cache files the command
// wrote, the transform is the identity. Failures name what failed with the
// reason in the last line and end with status 1; refused identifiers ask
// nothing of the archive.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "hostrun.h"
#include "support/childprocess.h"
#include "support/jsontext.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;
using TestSupport::ShellQuote;
namespace fs = std::filesystem;

// Both folders come from installed system packages and keep their trailing slash, so a file name
// is appended directly. fs::copy_file throws when the source is absent, so a machine without the
// packages fails the tests rather than skipping them.
const std::string k_pymol = "/usr/share/pymol/test/dat/";
const std::string k_biopython = "/usr/share/doc/python-biopython-doc/Tests/PDB/";

std::string Scripts(const std::string& relative) { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + relative; }

// The value under `key` in the closed project's archive, as hex (plyvel).
std::string ArchivedHex(const fs::path& archive, const std::string& key) {
  std::string output;
  const std::string oracle = Scripts("../../projectfileio/scripts/metadata_archive_oracle.py");
  // Standard error is folded into the output so that a failing script's own message ends up in the
  // text returned below.
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(oracle) + " read " +
                                                 ShellQuote(archive.string()) + " " + ShellQuote(key) + " 2>&1",
                                             &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // The exit text holds characters that no hex string has, so a comparison with expected bytes
  // fails and shows the reason. An absent key is not such a failure: the tests expect the plain
  // word "missing" for it, which can only come back with status 0.
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

// Sixteen little-endian floats of the identity, as struct packs them.
std::string IdentityHex() {
  std::string output;
  // The test i%5==0 holds for 0, 5, 10 and 15, the diagonal of a 4x4 matrix, so those floats are 1
  // and the rest 0. Each 1 packs to 0000803f, giving 64 bytes or 128 hex digits. EXPECT is used
  // because a fatal ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                                        " -c 'import struct,sys;sys.stdout.write(struct.pack(\"<16f\",*[float(i%5==0) "
                                        "for i in range(16)]).hex())'",
                                    &output),
            0);
  return output;
}

// As the oracle prints it: lower-case pairs, no separators.
std::string PlainHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The bytes are read as unsigned char because a plain char may be signed, and a byte from 0x80
  // up would then give a negative index into digits. For example 0xa5 yields index 10 and then 5,
  // so "a5".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  // With "a\nb" the last newline is at 1, so the text from 2 on, "b", is returned. Text without a
  // newline is returned whole, and empty text stays empty.
  return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

class VoxmiraStructure : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path input = m_host / "input";
    // Fatal checks in SetUp keep the test body from running, so a test starts only with a
    // converted project "p" in place. Project() and Archive() depend on that name.
    ASSERT_TRUE(m_host.WriteFixture("tiff", input, R"({"shape":[3,8,10],"dtype":"uint8","layout":"stack"})"));
    ASSERT_EQ(m_host.Run({"convert", (input / "stack.tif").string(), (m_host / "projects").string(), "--name", "p"})
                  .status,
              0);
  }
  std::string Project() const { return (m_host / "projects" / "p" / "p.vxg").string(); }
  fs::path Archive() const { return m_host / "projects" / "p" / "p.vxm"; }

  // The one file of that name below the host's per-user root.
  fs::path UserFile(const std::string& name) const {
    // An empty path means no such file, and the tests use it both to demand a file and to prove
    // that none was left behind. Directory order is unspecified, so the result is only definite
    // while the name occurs once.
    for (const auto& entry : fs::recursive_directory_iterator(m_host / "home"))
      if (entry.path().filename() == name) return entry.path();
    return {};
  }

  // Starts the archive stand-in with `scenario` and points the user's
  // setting at it (the configuration a first command wrote).
  void Serve(const Json::Value& scenario) {
    const fs::path file = m_host / "scenario.json";
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(scenario));
    m_record = m_host / "record.jsonl";
    m_server = std::make_unique<TestSupport::PortServer>(
        std::vector<std::string>{VOXMIRA_PYTHON, Scripts("../../foundation/pdbmanager/scripts/structure_archive.py"),
                                 file.string(), m_record.string(), "120"},
        TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
    ASSERT_NE(m_server->Port(), 0);
    const fs::path config = UserFile("config.xml");
    ASSERT_FALSE(config.empty()) << "no configuration was written";
    std::string text = TestSupport::ReadFileBytes(config);
    // The whole attribute with its quotes is matched, so the replacement works only on a
    // configuration that still holds the default address. A second call within one test would stop
    // at the assertion below, since the first has already replaced it.
    const std::string from = "value=\"https://files.rcsb.org/download/\"";
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), "value=\"" + m_server->Address() + "/download/\"");
    TestSupport::WriteFileBytes(config, text);
  }

  std::vector<std::string> Requests() const {
    std::vector<std::string> paths;
    // A record that does not exist yet counts as no requests.
    if (!fs::exists(m_record)) return paths;
    for (const std::string& line : TestSupport::NonEmptyLines(TestSupport::ReadFileBytes(m_record))) {
      const Json::Value value = TestSupport::ParseJson(line);
      // Record lines without a method are skipped, so counts and comparisons cover requests only.
      if (value.isMember("method")) paths.push_back(value["method"].asString() + " " + value["path"].asString());
    }
    return paths;
  }

  HostFolder m_host;
  fs::path m_record;
  // Declared after m_host and therefore destroyed before it, so the server object goes while the
  // folder with its scenario and record still exists.
  std::unique_ptr<TestSupport::PortServer> m_server;
};

TEST_F(VoxmiraStructure, LoadsAFileIntoItsCacheAndEmbedsItInTheProject) {
  const fs::path tiny = m_host / "tiny.pdb";
  fs::copy_file(k_pymol + "tiny.pdb", tiny);
  const HostRun load = m_host.Run({"structure", "load", tiny.string(), "--project", Project()});
  ASSERT_EQ(load.status, 0) << load.err;
  const fs::path cache = UserFile("TINY.bin");
  ASSERT_FALSE(cache.empty());
  EXPECT_EQ(load.out,
            "structure TINY cached in " + cache.string() + "\nstructure TINY embedded in " + Project() + "\n");
  const std::string embedded = ArchivedHex(Archive(), "default::embeddedPDBs::TINY");
  const std::string cached = PlainHex(TestSupport::ReadFileBytes(cache));
  // More than 1000 hex digits means more than 500 bytes, which keeps two empty or stunted values
  // from passing as equal.
  EXPECT_GT(cached.size(), 1000u);
  // Compared through EXPECT_TRUE so that a mismatch prints sizes and the first 20 bytes instead of
  // two full hex dumps.
  EXPECT_TRUE(embedded == cached) << "the embedded record (" << embedded.size() / 2 << " bytes, begins "
                                  << embedded.substr(0, 40) << ") is not the cache file (" << cached.size() / 2
                                  << " bytes)";
  EXPECT_EQ(ArchivedHex(Archive(), "default::pdb::TINY"), IdentityHex());

  // Without a project only the cache is written.
  const HostRun alone = m_host.Run({"structure", "load", tiny.string()});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, "structure TINY cached in " + cache.string() + "\n");
}

TEST_F(VoxmiraStructure, RefusesWhatItCannotLoadInOneLineWithItsReason) {
  const fs::path upper = m_host / "TINY.PDB";
  // The content is the same as in the loading test, so only the upper-case extension can cause the
  // refusal.
  fs::copy_file(k_pymol + "tiny.pdb", upper);
  const fs::path junk = m_host / "junk.cif";
  TestSupport::WriteFileBytes(junk, "<html>not a structure</html>\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  };
  // The last case names a tiny.pdb that this test never creates, yet the message must name
  // none.vxg: the project has to be refused before the structure file is complained about.
  const std::vector<Case> cases = {
      {{"structure", "load", upper.string()}, "TINY.PDB"},
      {{"structure", "load", (m_host / "missing.pdb").string()}, "missing.pdb"},
      {{"structure", "load", junk.string(), "--project", Project()}, "junk.cif"},
      {{"structure", "load", (m_host / "tiny.pdb").string(), "--project", (m_host / "none.vxg").string()},
       "none.vxg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const HostRun run = m_host.Run(c.arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string last = LastLine(run.err);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(last.rfind("voxmira: ", 0), 0u) << run.err;
    EXPECT_NE(last.find(c.named), std::string::npos) << run.err;
  }
  // The junk case was given a real project, so this shows that a refused load leaves no transform
  // record in it.
  EXPECT_EQ(ArchivedHex(Archive(), "default::pdb::JUNK"), "missing");
  // Malformed command lines end with status 2, apart from the 1 of a well-formed command that
  // fails. The first element spells out its type so that the braced lists after it convert to it.
  for (const std::vector<std::string>& malformed :
       {std::vector<std::string>{"structure"}, {"structure", "load"}, {"structure", "fetch", "1A8O"},
        {"structure", "download", "1A8O", "--project"}, {"structure", "download", "1A8O", "--eye"}}) {
    EXPECT_EQ(m_host.Run(malformed).status, 2);
  }
}

TEST_F(VoxmiraStructure, DownloadsFromTheArchiveAndSaysWhyADownloadFailed) {
  // A first command writes the user's configuration, which the archive's
  // address is then set in.
  ASSERT_EQ(m_host.Run({"structure", "load", (m_host / "none.pdb").string()}).status, 1);
  const fs::path cif = m_host / "1A8O.cif";
  ASSERT_EQ(TestSupport::RunCommand("gzip -dc " + ShellQuote(k_biopython + "1A8O.cif.gz") + " > " +
                                    ShellQuote(cif.string())),
            0);
  Json::Value scenario;
  // Names left out of the scenario are answered with 404, as the last request of this test shows.
  // Leaving out 1A8O.pdb is what drives the command on to the .cif file.
  scenario["1A8O.cif"]["file"] = cif.string();
  scenario["2ABC.pdb"]["status"] = 500;
  scenario["2ABC.pdb"]["body"] = "broken";
  Serve(scenario);

  const HostRun download = m_host.Run({"structure", "download", "1A8O", "--project", Project()});
  ASSERT_EQ(download.status, 0) << download.err;
  // The order matters: the .pdb file is asked for first and the .cif only after it was not found.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /download/1A8O.pdb", "GET /download/1A8O.cif"}));
  const fs::path cache = UserFile("1A8O.bin");
  ASSERT_FALSE(cache.empty());
  EXPECT_EQ(download.out,
            "structure 1A8O cached in " + cache.string() + "\nstructure 1A8O embedded in " + Project() + "\n");
  const std::string embedded = ArchivedHex(Archive(), "default::embeddedPDBs::1A8O");
  const std::string cached = PlainHex(TestSupport::ReadFileBytes(cache));
  EXPECT_GT(cached.size(), 1000u);
  EXPECT_TRUE(embedded == cached) << "the embedded record (" << embedded.size() / 2 << " bytes, begins "
                                  << embedded.substr(0, 40) << ") is not the cache file (" << cached.size() / 2
                                  << " bytes)";

  const HostRun failed = m_host.Run({"structure", "download", "2ABC", "--project", Project()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  // The status reported is the 500 served for the .pdb file, not the 404 that an unlisted name
  // gets.
  EXPECT_EQ(LastLine(failed.err),
            "voxmira: the structure 2ABC was not downloaded: Failed to download 2ABC Response: 500")
      << failed.err;
  EXPECT_EQ(ArchivedHex(Archive(), "default::pdb::2ABC"), "missing");
  // The body of the error answer must not stay behind under the user's root as if it were a
  // structure.
  EXPECT_TRUE(UserFile("2ABC.pdb").empty());

  // Refused before anything is asked of the archive.
  const std::size_t asked = Requests().size();
  // "1A8" and "1A8O5" sit one character either side of the four-character form. "pdb_0000/a8o" has
  // the same twelve characters in length as the accepted long form below, so a length check alone
  // would let its slash through.
  for (const std::string& identifier : {std::string("../1A8O"), std::string(""), std::string("1A8"),
                                        std::string("1A8O5"), std::string(70, 'A'), std::string("a/bc"),
                                        std::string("..\\x"), std::string("pdb_0000/a8o")}) {
    SCOPED_TRACE(identifier);
    const HostRun refused = m_host.Run({"structure", "download", identifier});
    EXPECT_EQ(refused.status, 1);
    const std::string last = LastLine(refused.err);
    EXPECT_EQ(last.rfind("voxmira: the structure " + identifier + " was not downloaded: ", 0), 0u) << refused.err;
    EXPECT_NE(last.find("is not a structure identifier"), std::string::npos) << refused.err;
  }
  // Compared with the count taken before the loop, so a single request for any of these
  // identifiers would show.
  EXPECT_EQ(Requests().size(), asked);

  // The long form is an identifier: asked for as it is, both files.
  const HostRun missing = m_host.Run({"structure", "download", "pdb_00001a8o"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(LastLine(missing.err),
            "voxmira: the structure pdb_00001a8o was not downloaded: Failed to download pdb_00001a8o Response: 404")
      << missing.err;
  const std::vector<std::string> requests = Requests();
  // Only requests after the first `asked` entries are compared, so the check does not depend on
  // how many the 2ABC download made. The identifier must appear in its original lower case.
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(asked), requests.end()),
            (std::vector<std::string>{"GET /download/pdb_00001a8o.pdb", "GET /download/pdb_00001a8o.cif"}));
}

}  // namespace

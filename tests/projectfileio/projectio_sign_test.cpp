// Signing, unsigning and encryption of native projects, end to end on small
// volumes written by the engine. The signed files are read back by an
// independent Python model of the container and its keystream
// (scripts/sign_oracle.py), the project hash by the volume parser
// (scripts/volume_oracle.py), and the publisher is played by OpenSSL's
// Ed25519 and X25519 (python3-cryptography, ed25519_oracle.py).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "misc/base64.h"
#include "misc/sha256.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectio_signkeys.h"
#include "projectfolderfixture.h"
#include "support/logcapture.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using namespace ProjectFolderTesting;
using TestSupport::ShellQuote;

// Signs, unsigns and encrypts small closed projects, then checks the bytes on disk with Python
// scripts and the contents by opening the projects again. For a publisher's signature, GenerateKey
// writes a request, a script answers it with the key made from this seed, and Sign checks the
// answer against the public key that SetUp puts into the configuration. The custom-key tests write
// a key file for SignWithCustomKey and pass the same bytes to OpenProjectWithKey. Projects must be
// closed before they are signed or unsigned, which is why the tests scope their Project objects.
constexpr const char* k_publisherSeed = "5f1e0d2c3b4a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
// Its public key is never configured, so an answer made with it is well formed but must be
// refused.
constexpr const char* k_otherSeed = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";

std::string RunScript(const std::string& command) {
  std::string output;
  const int status = TestSupport::RunCommand(command, &output);
  // A failure becomes text that starts with "exit", so a comparison with the expected output fails
  // and shows the cause. The dump checks further down look for this prefix.
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return Trimmed(output);
}

std::string Script(const std::string& name) {
  return std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name);
}

std::string Publisher(const std::string& arguments) {
  return RunScript(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(VOXMIRA_ED25519_ORACLE) + " " + arguments);
}

std::string Seeds() {
  // The script takes the engine's two seeds as arguments, so a changed constant needs no second
  // change in the script.
  return std::to_string(ProjectIO::k_scrambleKeySeed) + " " + std::to_string(ProjectIO::k_scrambleValueSeed);
}

std::string Sha(const fs::path& path) { return sha256(TestSupport::ReadFileBytes(path)); }

class SignTest : public ProjectFolderTest {
 protected:
  void SetUp() override {
    ProjectFolderTest::SetUp();
    m_publisherKey = Publisher(std::string("publisher ") + k_publisherSeed);
    // A 32-byte key is 44 characters of Base64. This stops the test before a script's error text
    // is configured as the key.
    ASSERT_EQ(m_publisherKey.size(), 44u) << m_publisherKey;
    ConfigManager::m_variables.SetString("signingPublisherKey", m_publisherKey);
  }
  void TearDown() override {
    // The variable is static and outlives the fixture, so it is emptied for whatever test runs
    // next in this process.
    ConfigManager::m_variables.SetString("signingPublisherKey", "");
    ProjectFolderTest::TearDown();
  }

  fs::path Volume(const std::string& name = k_name) const { return ProjectPath(name) / (name + ".vxg"); }

  // Every block of every frame, as the project reads them.
  std::vector<std::string> Blocks(ProjectIO::Project& project, int frames) {
    std::vector<std::string> blocks;
    const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(k_levels));
    for (int frame = 0; frame < frames; ++frame) {
      // Frame by frame and, inside a frame, path by path. Expected() uses the same order, so the
      // two vectors can be compared directly.
      for (int path = 0; path < perFrame; ++path) blocks.push_back(ReadBlockBytes(project, frame, path));
    }
    return blocks;
  }

  std::vector<std::string> Expected(int frames) {
    std::vector<std::string> blocks;
    const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(k_levels));
    for (int frame = 0; frame < frames; ++frame) {
      // Taken from the generator of the block contents and not from a file, so it doesn't depend
      // on the reading code under test.
      for (int path = 0; path < perFrame; ++path) blocks.push_back(BlockContent(frame, path));
    }
    return blocks;
  }

  // The plain file the oracle recovers from a signed one with `key`.
  std::string OracleUnsign(const std::string& key, const fs::path& archiveOut = fs::path()) {
    const fs::path out = m_dir.Path() / "recovered.vxg";
    std::string command = Script("sign_oracle.py") + " unsign " + ShellQuote(Volume().string()) + " " + Hex(key) +
                          " " + Seeds() + " " + ShellQuote(out.string());
    // Without `archiveOut` the script gets one argument fewer and only the volume is recovered.
    if (!archiveOut.empty()) command += " " + ShellQuote(archiveOut.string());
    // Kept so that the tests can print the script's output beside a failed comparison.
    m_oracleReport = RunScript(command);
    return TestSupport::ReadFileBytes(out);
  }

  // The request for the project and the publisher's answer to it.
  fs::path AnsweredSignature(const std::string& seed = k_publisherSeed) {
    const std::string request = ProjectIO::GenerateKey(ProjectPath(), m_dir.Path());
    // 44 characters of Base64 for the hash, a colon, and 44 for the public key: 89.
    EXPECT_EQ(request.size(), 89u);
    const fs::path signature = m_dir.Path() / "signature.txt";
    // The script prints nothing when it succeeds, so any text here is an error.
    EXPECT_EQ(Publisher("answer " + seed + " " + ShellQuote((m_dir.Path() / "brain_request.txt").string()) + " " +
                        ShellQuote(signature.string())),
              "");
    return signature;
  }

  std::vector<std::string> Fields(const fs::path& signature) {
    std::vector<std::string> fields;
    std::string text = TestSupport::ReadFileBytes(signature);
    std::size_t start = 0;
    // The text after the last colon is a field too, so n colons give n + 1 fields. Nothing is
    // trimmed: a line end at the end of the file stays in the last field.
    for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
      fields.push_back(text.substr(start, colon - start));
    }
    fields.push_back(text.substr(start));
    return fields;
  }

  std::string m_publisherKey;
  std::string m_oracleReport;
};

TEST_F(SignTest, RequestHoldsTheParsersHashAndOpenSslsPublicKeyOfIt) {
  WriteClosedProject("request");
  const std::string text = ProjectIO::GenerateKey(ProjectPath(), m_dir.Path());
  ASSERT_EQ(text.size(), 89u) << text;
  ASSERT_EQ(text[44], ':');
  const std::string hash = Base64Decode(text.substr(0, 44));
  std::string expected;
  {
    // The script parses the volume by itself and hashes four parts, each with its own seed: first
    // header, main header, index table and first block.
    const std::string values = RunScript(Script("volume_oracle.py") + " hash " + ShellQuote(Volume().string()) + " " +
                                   std::to_string(ProjectIO::k_hashSeedFirstHeader) + " " +
                                   std::to_string(ProjectIO::k_hashSeedMainHeader) + " " +
                                   std::to_string(ProjectIO::k_hashSeedIndexTable) + " " +
                                   std::to_string(ProjectIO::k_hashSeedFirstBlock));
    std::istringstream stream(values);
    for (int i = 0; i < 4; ++i) {
      unsigned long long value = 0;
      ASSERT_TRUE(stream >> value) << values;
      // Each 64-bit value is laid out with its lowest byte first: 0x0102 gives 02 01 and six zero
      // bytes. Four values make the 32 bytes of the hash.
      for (int b = 0; b < 8; ++b) expected.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
    }
  }
  EXPECT_EQ(Hex(hash), Hex(expected));
  // The project hash itself serves as the Ed25519 seed: the request's second half is the public
  // key that OpenSSL derives from it.
  EXPECT_EQ(text.substr(45), Publisher("publisher " + Hex(hash)));
  const fs::path request = m_dir.Path() / "brain_request.txt";
  EXPECT_EQ(TestSupport::ReadFileBytes(request), text);
  // An older request file must be replaced as a whole, and asking twice must give the same text.
  TestSupport::WriteFileBytes(request, "stale");
  EXPECT_EQ(ProjectIO::GenerateKey(ProjectPath(), m_dir.Path()), text);
  EXPECT_EQ(TestSupport::ReadFileBytes(request), text);
}

TEST_F(SignTest, RequestIsRefusedForBrokenProjectsAndMissingFolders) {
  WriteClosedProject("request");
  // The output folder has to exist already; it is not created on the caller's behalf.
  EXPECT_EQ(ProjectIO::GenerateKey(ProjectPath(), m_dir.Path() / "missing"), "");
  EXPECT_FALSE(fs::exists(m_dir.Path() / "missing"));
  // A volume whose table was never written has no hash worth a signature.
  const std::string whole = TestSupport::ReadFileBytes(Volume());
  TestSupport::WriteFileBytes(Volume(), whole.substr(0, whole.size() - 30));
  EXPECT_EQ(ProjectIO::GenerateKey(ProjectPath(), m_dir.Path()), "");
  // The refusal must come before the request file is made, or a useless one would stay behind.
  EXPECT_FALSE(fs::exists(m_dir.Path() / "brain_request.txt"));
}

TEST_F(SignTest, SelfSigningAppendsKeyBlockArchiveAndFullHashOverTheScrambledOriginal) {
  WriteClosedProject("self");
  const std::string before = TestSupport::ReadFileBytes(Volume());
  // Only the hash, which is the first 44 characters; the public key after the colon is left out.
  const std::string hashBefore = ProjectIO::GenerateKey(ProjectPath(), m_dir.Path()).substr(0, 44);
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath()));
  // Signing archived the metadata afresh before it embedded the archive.
  const std::string archive = TestSupport::ReadFileBytes(Archive());
  const std::string after = TestSupport::ReadFileBytes(Volume());
  // The appended parts are a 160-byte key block, the archive, 8 bytes and a 256-byte hash area. An
  // archive of 1000 bytes thus makes the volume 1424 bytes longer.
  EXPECT_EQ(after.size(), before.size() + 160 + archive.size() + 8 + 256);
  // These bytes lie near the start of the volume, so the original content must have been scrambled
  // and not just extended.
  EXPECT_NE(after.substr(36, 100), before.substr(36, 100));
  EXPECT_TRUE(ProjectIO::IsProjectSigned(ProjectPath()));

  const fs::path embedded = m_dir.Path() / "embedded.vxm";
  const std::string recovered = OracleUnsign(ProjectIO::SelfSigningKey(), embedded);
  ASSERT_EQ(recovered.size(), before.size()) << m_oracleReport;
  // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a mismatch prints the script's report
  // and not two binary volumes.
  EXPECT_TRUE(recovered == before) << m_oracleReport;
  EXPECT_EQ(TestSupport::ReadFileBytes(embedded), archive);

  ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_TRUE(project.IsSigned());
  // The file holds scrambled blocks, so equal contents here show that reading turns them back.
  EXPECT_EQ(Blocks(project, 1), Expected(1));
  EXPECT_EQ(GetNote(project), "self");
  const std::string area = project.GetProjectHash();
  ASSERT_EQ(area.size(), 256u);
  // The area starts with the 64 hex digits of a SHA-256 over everything before the area itself,
  // key block and embedded archive included.
  EXPECT_EQ(area.substr(0, 64), sha256(after.substr(0, after.size() - 256)));
  // Self-signing changes the project's identity: its flag enters the hash.
  const auto* impl = dynamic_cast<const ProjectIO::ProjectImplStandard*>(ProjectPeek(project).Impl());
  ASSERT_NE(impl, nullptr);
  EXPECT_NE(impl->GetProjectHashBase64(), hashBefore);
}

TEST_F(SignTest, SigningPacksTheMeshFolderIntoItsArchive) {
  WriteClosedProject("meshes");
  // One experiment's folder holding one mesh file.
  fs::create_directories(ProjectPath() / "brain_meshes" / "default");
  TestSupport::WriteFileBytes(ProjectPath() / "brain_meshes" / "default" / "0.mesh", "mesh bytes");
  TestSupport::LogCapture log;
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath()));
  const fs::path archive = ProjectPath() / "brain.meshz";
  ASSERT_TRUE(fs::exists(archive)) << log.Text();
  // testzip() gives None when the CRC of every entry is right. The name is matched by its end
  // only, so the test doesn't fix the folder prefix inside the archive.
  EXPECT_EQ(RunScript(std::string(VOXMIRA_PYTHON) + " -c " +
                      ShellQuote("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.testzip(), "
                                 "[z.read(n) for n in z.namelist() if n.endswith('0.mesh')])") +
                      " " + ShellQuote(archive.string())),
            "None [b'mesh bytes']");
}

TEST_F(SignTest, SelfSigningEmbedsTheBackupWhenTheArchiveIsGoneAndNothingWithoutEither) {
  WriteClosedProject("backup");
  {
    // A close that changes the metadata keeps the archive it replaces as the backup.
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    PutNote(project, "changed");
  }
  const std::string backup = TestSupport::ReadFileBytes(Backup());
  fs::remove(Archive());
  {
    // Signing archives the metadata before the rewrite; the rewrite alone
    // falls back to the backup.
    ProjectIO::ProjectImplStandard impl;
    // Takes the steps by hand and in the order SelfSign needs: paths, volume file, index. Going
    // through ProjectIO::Sign would write a new archive first, and the backup would never be used.
    impl.SetPaths(ProjectPath(), k_name);
    ASSERT_TRUE(impl.OpenVolumeFile(VF::IFile::FILE_READ));
    impl.CreateIndex();
    ASSERT_EQ(impl.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_TRUE(impl.SelfSign());
    // With the archive gone, the project must name the backup as its source of metadata, and the
    // embedded bytes are compared with that same backup below.
    EXPECT_EQ(impl.GetMetaArchivePath(), fs::absolute(Backup()));
  }
  const fs::path embedded = m_dir.Path() / "embedded.vxm";
  OracleUnsign(ProjectIO::SelfSigningKey(), embedded);
  EXPECT_EQ(TestSupport::ReadFileBytes(embedded), backup) << m_oracleReport;

  WriteClosedProject("none", "bare");
  const fs::path bare = ProjectPath("bare");
  const std::uint64_t bareSize = fs::file_size(Volume("bare"));
  fs::remove(Archive("bare"));
  fs::remove(Backup("bare"));
  ASSERT_TRUE(ProjectIO::Sign(bare));
  // With nothing to embed, only the 160-byte key block is added; the 8 bytes and the hash area are
  // left out as well.
  EXPECT_EQ(fs::file_size(Volume("bare")), bareSize + 160);
  ProjectIO::Project project = ProjectIO::OpenProject(bare);
  // A volume without a hash area answers with 256 zero bytes, not with an empty string.
  EXPECT_EQ(project.GetProjectHash(), std::string(256, '\0'));
}

TEST_F(SignTest, PublisherSignedProjectOpensWithTheSameHashAndBlocksAndUnsignsByteForByte) {
  WriteClosedProject("published");
  const std::string before = TestSupport::ReadFileBytes(Volume());
  const fs::path signature = AnsweredSignature();
  // A line end after field 4 does no harm.
  TestSupport::WriteFileBytes(signature, TestSupport::ReadFileBytes(signature) + "\r\n");
  const std::string hashBefore = Base64Decode(Fields(signature)[0]);
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath(), signature));
  const std::string archive = TestSupport::ReadFileBytes(Archive());

  // Field 4 is the key the volume gets scrambled with. It is the last field, so it carries the
  // line end added above and has to be trimmed before decoding.
  const std::string key = Base64Decode(Trimmed(Fields(signature)[3]));
  EXPECT_TRUE(OracleUnsign(key) == before) << m_oracleReport;
  {
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(Blocks(project, 1), Expected(1));
    EXPECT_EQ(GetNote(project), "published");
  }
  // Signing with key material keeps the project's identity.
  EXPECT_EQ(ProjectIO::GenerateKey(ProjectPath(), m_dir.Path()).substr(0, 44), Fields(signature)[0]);

  ASSERT_TRUE(ProjectIO::UnSign(ProjectPath()));
  EXPECT_TRUE(TestSupport::ReadFileBytes(Volume()) == before);
  EXPECT_EQ(TestSupport::ReadFileBytes(Archive()), archive);
  EXPECT_FALSE(ProjectIO::IsProjectSigned(ProjectPath()));
  // The name of the working copy that unsigning writes; it must be gone once the volume is in
  // place.
  EXPECT_FALSE(fs::exists(ProjectPath() / "tempUnsigned.vxg"));
  ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(GetNote(project), "published");
}

TEST_F(SignTest, EmbeddedArchiveIsExtractedIntoAPrivateFolderThatGoesWithTheProject) {
  WriteClosedProject("private");
  WriteClosedProject("private too", "second");
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath()));
  // Two signed projects are open together below, so a shared extraction folder would show up as
  // one archive replacing the other.
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath("second")));
  fs::path extracted;
  {
    ProjectIO::Project first = ProjectIO::OpenProject(ProjectPath());
    ProjectIO::Project second = ProjectIO::OpenProject(ProjectPath("second"));
    ASSERT_EQ(first.GetStatus(), ProjectIO::PS_VALID);
    const auto* impl = dynamic_cast<const ProjectIO::ProjectImplStandard*>(ProjectPeek(first).Impl());
    ASSERT_NE(impl, nullptr);
    extracted = impl->GetMetaArchivePath();
    EXPECT_NE(extracted.parent_path(), ProjectPath());
    // Read, write and search for the owner and nothing for group or others, which is mode 0700.
    // The mask drops the set-id and sticky bits from the comparison.
    EXPECT_EQ(fs::status(extracted.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    const auto* other = dynamic_cast<const ProjectIO::ProjectImplStandard*>(ProjectPeek(second).Impl());
    EXPECT_NE(other->GetMetaArchivePath().parent_path(), extracted.parent_path());
    EXPECT_EQ(GetNote(first), "private");
    EXPECT_EQ(GetNote(second), "private too");
  }
  // The folder itself must go, not just the archive in it, as soon as the last handle on the
  // project is gone.
  EXPECT_FALSE(fs::exists(extracted.parent_path()));
}

TEST_F(SignTest, SelfSignedProjectUnsignsToTheOriginalVolumeAndArchive) {
  WriteClosedProject("unsign");
  const std::string before = TestSupport::ReadFileBytes(Volume());
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath()));
  const std::string archive = TestSupport::ReadFileBytes(Archive());
  // With the archive deleted, the embedded copy is the only source from which unsigning can bring
  // it back.
  fs::remove(Archive());
  ASSERT_TRUE(ProjectIO::UnSign(ProjectPath()));
  EXPECT_TRUE(TestSupport::ReadFileBytes(Volume()) == before);
  EXPECT_EQ(TestSupport::ReadFileBytes(Archive()), archive);
  // The volume is plain again, so there is nothing left to unsign and the call has to fail.
  EXPECT_FALSE(ProjectIO::UnSign(ProjectPath()));
}

TEST_F(SignTest, RefusedSignaturesLeaveTheVolumeUntouched) {
  WriteClosedProject("refuse");
  WriteClosedProject("other", "other", 2);  // another volume, so another hash
  const fs::path good = AnsweredSignature();
  const std::vector<std::string> fields = Fields(good);
  // Called for the other_request.txt it writes, which is answered below; the returned text isn't
  // used.
  const std::string otherRequest = ProjectIO::GenerateKey(ProjectPath("other"), m_dir.Path());
  const fs::path foreign = m_dir.Path() / "foreign.txt";
  // A genuine answer from the right publisher, but over the other project's hash, so that only the
  // comparison of field 1 can refuse it.
  Publisher(std::string("answer ") + k_publisherSeed + " " + ShellQuote((m_dir.Path() / "other_request.txt").string()) +
            " " + ShellQuote(foreign.string()));
  const fs::path otherKey = m_dir.Path() / "otherkey.txt";
  // The right hash signed with the wrong key: field 1 matches and the signature check has to
  // refuse it.
  Publisher(std::string("answer ") + k_otherSeed + " " + ShellQuote((m_dir.Path() / "brain_request.txt").string()) +
            " " + ShellQuote(otherKey.string()));
  // Three good fields and the colon after them, so that a case can vary field 4 alone.
  const std::string join3 = fields[0] + ":" + fields[1] + ":" + fields[2] + ":";
  std::string otherField4 = Base64Decode(fields[3]);
  // Flipping one bit keeps the length and the Base64 form intact, so the refusal must come from
  // the key's value.
  otherField4[0] = static_cast<char>(otherField4[0] ^ 1);

  struct Case {
    const char* what;
    std::string text;
    const char* box;
  };
  // The expected messages show the order of the checks: form first, then the project's hash, then
  // the signature and the key. A field 3 of 63 bytes counts as bad form, while a field 4 of 31
  // bytes counts as a broken signature.
  const std::vector<Case> cases = {
      {"a fourth colon", join3 + fields[3] + ":", "The specified file is not a valid signature."},
      {"no colon", std::string(200, 'A'), "The specified file is not a valid signature."},
      {"63-byte field 3", fields[0] + ":" + fields[1] + ":" + Base64Encode(std::string(63, 'x').data(), 63) + ":" + fields[3],
       "The specified file is not a valid signature."},
      {"non-Base64 fields", "!!!!:????:$$$$:%%%%", "The specified file is not a valid signature."},
      {"a 1 MiB file", join3 + std::string(1 << 20, 'A'), "The specified file is not a valid signature."},
      {"another project's field 1", TestSupport::ReadFileBytes(foreign), "The specified signature is not for this project."},
      {"another key's signature", TestSupport::ReadFileBytes(otherKey), "The specified signature is broken."},
      {"a field 4 that is not the project key", join3 + Base64Encode(otherField4.data(), 32),
       "The specified signature is broken."},
      {"a short field 4", join3 + Base64Encode(otherField4.data(), 31), "The specified signature is broken."},
  };
  const std::string volume = Sha(Volume());
  for (const Case& entry : cases) {
    const fs::path file = m_dir.Path() / "case.txt";
    TestSupport::WriteFileBytes(file, entry.text);
    TestSupport::LogCapture log;
    EXPECT_FALSE(ProjectIO::Sign(ProjectPath(), file)) << entry.what;
    EXPECT_TRUE(log.Has(entry.box)) << entry.what << "\n" << log.Text();
    // Checked after every case, because a refusal must come before the first write to the volume.
    EXPECT_EQ(Sha(Volume()), volume) << entry.what;
  }
  TestSupport::LogCapture log;
  EXPECT_FALSE(ProjectIO::Sign(ProjectPath(), m_dir.Path() / "nowhere.txt"));
  EXPECT_TRUE(log.Has("No such signature file could be found."));
  (void)otherRequest;
}

TEST_F(SignTest, SignedAndEncryptedProjectsAreNotSignedAgain) {
  WriteClosedProject("again");
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath()));
  const std::string volume = Sha(Volume());
  TestSupport::LogCapture log;
  EXPECT_FALSE(ProjectIO::Sign(ProjectPath()));
  EXPECT_TRUE(log.Has("This project has already been signed."));
  // A self-signed volume can't be encrypted on top either; both ways of signing refuse it.
  EXPECT_FALSE(ProjectIO::SignWithCustomKey(ProjectPath()));
  EXPECT_EQ(Sha(Volume()), volume);
}

TEST_F(SignTest, OpeningChecksThePublishersSignatureAndHashButNotASelfSignedKeyBlock) {
  WriteClosedProject("tamper");
  // Blocks are stored in the order their compression finishes, so the root's
  // record is wherever the table says.
  const std::string records = RunScript(Script("volume_oracle.py") + " records " + ShellQuote(Volume().string()));
  std::istringstream first(records);
  long long entry0 = -1, frame0 = -1, path0 = -1, rootRecord = 0;
  first >> entry0 >> frame0 >> path0 >> rootRecord;
  // Makes sure that the first line printed really is the root block of frame 0, since the damage
  // below is aimed at that record.
  ASSERT_TRUE(entry0 == 0 && frame0 == 0 && path0 == 0 && rootRecord > 0) << records;
  const fs::path signature = AnsweredSignature();
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath(), signature));
  const std::string signedFile = TestSupport::ReadFileBytes(Volume());
  // Taken after signing, because Sign writes the archive anew and its size may change.
  const std::uint64_t archiveSize = fs::file_size(Archive());
  // Negative offsets count from the end of the file. With a 1000-byte archive the key block starts
  // at -(256 + 8 + 1000 + 160) = -1424.
  const std::int64_t keyBlock = -static_cast<std::int64_t>(256 + 8 + archiveSize + 160);
  struct Case {
    const char* what;
    std::int64_t offset;
    bool valid;
  };
  // 20 + 8 bytes past its record's start lies in the root block's LZ4 data;
  // the signature sits 96 bytes into the key block.
  const std::int64_t rootBody = rootRecord + 20 + 8;
  // The second offset is 100 bytes into the key block, which is 4 bytes into the signature that
  // starts at 96.
  for (const Case& entry : {Case{"root body", rootBody, false}, Case{"key-block signature", keyBlock + 100, false}}) {
    // Puts back the undamaged signed file, so that each case tests its own flipped byte only.
    TestSupport::WriteFileBytes(Volume(), signedFile);
    ASSERT_EQ(RunScript(Script("sign_oracle.py") + " poke " + ShellQuote(Volume().string()) + " " + std::to_string(entry.offset)),
              "poked");
    TestSupport::LogCapture log;
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    EXPECT_EQ(project.GetStatus() == ProjectIO::PS_VALID, entry.valid) << entry.what;
    EXPECT_TRUE(log.Has("Signature is broken.")) << entry.what << "\n" << log.Text();
  }

  WriteClosedProject("self", "selfsigned");
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath("selfsigned")));
  const std::uint64_t selfArchive = fs::file_size(Archive("selfsigned"));
  const std::int64_t selfBlock = -static_cast<std::int64_t>(256 + 8 + selfArchive + 160);
  // Both offsets lie inside the 160-byte key block, and both changes are in the file together when
  // it is opened below.
  for (std::int64_t at : {selfBlock + 40, selfBlock + 120}) {
    RunScript(Script("sign_oracle.py") + " poke " + ShellQuote(Volume("selfsigned").string()) + " " + std::to_string(at));
  }
  ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath("selfsigned"));
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
}

TEST_F(SignTest, RecordsSharedByDummyTimePointsAreScrambledOnce) {
  WriteClosedProject("shared", k_name, 2);
  // Afterwards the table entries of both frames name the same records, so frame 1 reads as frame
  // 0.
  ASSERT_EQ(RunScript(Script("sign_oracle.py") + " share-frames " + ShellQuote(Volume().string())), "shared");
  const std::string before = TestSupport::ReadFileBytes(Volume());
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath()));
  // Going through the table entry by entry would scramble a shared record twice, and the recovered
  // volume would no longer match the original.
  EXPECT_TRUE(OracleUnsign(ProjectIO::SelfSigningKey()) == before) << m_oracleReport;
  ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  const std::vector<std::string> frame0 = Expected(1);
  std::vector<std::string> both = frame0;
  // Frame 1 is expected to hold frame 0's contents, not the ones that were first written for it.
  both.insert(both.end(), frame0.begin(), frame0.end());
  EXPECT_EQ(Blocks(project, 2), both);
}

TEST_F(SignTest, ABrokenRecordIsFoundBeforeAnyByteChanges) {
  WriteClosedProject("broken");
  const std::string pristine = TestSupport::ReadFileBytes(Volume());
  const std::string records = RunScript(Script("volume_oracle.py") + " records " + ShellQuote(Volume().string()));
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(records);
  ASSERT_GE(lines.size(), 3u) << records;
  // The last record the table names: opening reads only the root's.
  std::istringstream last(lines.back());
  long long entry = 0, frame = 0, path = 0, offset = 0, compressed = 0, raw = 0;
  last >> entry >> frame >> path >> offset >> compressed >> raw;
  // A compressed size of -1 marks a block stored raw. The body is 8 bytes plus the stored data:
  // 1500 compressed bytes give 1508, and a raw block of 4096 bytes gives 4104.
  const long long bodySize = 8 + (compressed == -1 ? raw : compressed);
  struct Case {
    const char* what;
    long long at;  // the byte flipped
  };
  // The record is a 20-byte head, the body and an end marker. With offset 1000 and a body of 1508
  // bytes, the end marker is hit at 2528.
  for (const Case& damage : {Case{"its BlockStart marker", offset}, Case{"its size, made huge", offset + 7},
                             Case{"its BlockEnd marker", offset + 20 + bodySize}}) {
    TestSupport::WriteFileBytes(Volume(), pristine);
    ASSERT_EQ(RunScript(Script("sign_oracle.py") + " poke " + ShellQuote(Volume().string()) + " " + std::to_string(damage.at)),
              "poked");
    // Taken after the damage: the refused call must leave the file exactly as it found it, flipped
    // byte included.
    const std::string volume = Sha(Volume());
    TestSupport::LogCapture log;
    EXPECT_FALSE(ProjectIO::Sign(ProjectPath())) << damage.what;
    EXPECT_TRUE(log.Has("Specified file is corrupted.")) << damage.what << "\n" << log.Text();
    // The log must give the record's start in all three cases, even when the flipped byte lies at
    // its end.
    EXPECT_TRUE(log.Has("record at " + std::to_string(offset))) << damage.what << "\n" << log.Text();
    EXPECT_EQ(Sha(Volume()), volume) << damage.what;
    EXPECT_FALSE(fs::exists(ProjectPath() / "brain.vxg.signing")) << damage.what;
  }
}

TEST_F(SignTest, AProjectOpenHereIsNeitherSignedNorUnsigned) {
  WriteClosedProject("open");
  const std::string volume = Sha(Volume());
  {
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    // The open handle is in this same process, so the refusal can't depend on a lock that only
    // other processes would notice.
    EXPECT_FALSE(ProjectIO::Sign(ProjectPath()));
    EXPECT_FALSE(ProjectIO::SignWithCustomKey(ProjectPath()));
    EXPECT_EQ(Sha(Volume()), volume);
  }
  // Works now because the scope above closed the project; the volume was not left locked or half
  // signed by the refusals.
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath()));
  ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
  const std::string signedVolume = Sha(Volume());
  // Unsigning follows the same rule as signing while a handle is open.
  EXPECT_FALSE(ProjectIO::UnSign(ProjectPath()));
  EXPECT_EQ(Sha(Volume()), signedVolume);
}

TEST_F(SignTest, QuestionsOnFilesThatAreNoSignableVolume) {
  fs::create_directories(Projects() / "scan");
  TestSupport::WriteFileBytes(Projects() / "scan" / "scan.ims", "not really");
  TestSupport::LogCapture log;
  EXPECT_FALSE(ProjectIO::IsProjectSigned(Projects() / "scan" / "scan.ims"));
  // Asking whether an Imaris file is signed is an ordinary question, so it must answer false
  // without logging an invalid project.
  EXPECT_FALSE(log.Has("Project file is invalid"));
  EXPECT_FALSE(ProjectIO::Sign(Projects() / "scan" / "scan.ims"));
  EXPECT_TRUE(log.Has("Imaris projects cannot be signed."));
  fs::create_directories(Projects() / "short");
  // Three bytes, too short for any header; each of the calls below must return false and not
  // throw.
  TestSupport::WriteFileBytes(Projects() / "short" / "short.vxg", "vxg");
  EXPECT_FALSE(ProjectIO::IsProjectSigned(Projects() / "short"));
  EXPECT_FALSE(ProjectIO::Sign(Projects() / "short"));
  EXPECT_FALSE(ProjectIO::UnSign(Projects() / "short"));
}

// --- custom keys ------------------------------------------------------------

class EncryptTest : public SignTest {
 protected:
  fs::path KeyFile() const {
    return VF::FileSystem::GetAbsolutePath("encryptionKey.txt", VF::Location::ProgramData);
  }
  void WriteKey(const std::string& key) {
    // The folder may not exist yet, and the file could not be written without it.
    fs::create_directories(KeyFile().parent_path());
    TestSupport::WriteFileBytes(KeyFile(), key);
  }
  std::string Dump(const fs::path& archive, const std::string& key) {
    return RunScript(Script("sign_oracle.py") + " dump " + ShellQuote(archive.string()) + " " +
               (key.empty() ? std::string("-") : Hex(key)) + " " + Seeds());
  }
};

TEST_F(EncryptTest, ImportingAnEncryptedProjectGivesAnUncheckedHandle) {
  WriteClosedProject("secret");
  WriteKey(std::string(32, 'i'));
  ASSERT_TRUE(ProjectIO::SignWithCustomKey(ProjectPath()));
  ProjectIO::Project project = ProjectIO::OpenProjectForImportingEncrypted(ProjectPath());
  // The handle reports itself invalid and unsigned although the volume is encrypted, and its
  // blocks read as empty.
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);
  EXPECT_FALSE(project.IsSigned());
  EXPECT_EQ(ReadBlockBytes(project, 0, 0), "");
  // A path that names no project goes to the block-tree opener, which
  // refuses it and leaves nothing on disk.
  TestSupport::LogCapture log;
  ProjectIO::Project nowhere = ProjectIO::OpenProjectForImportingEncrypted(Projects() / "nothing-here");
  EXPECT_EQ(nowhere.GetStatus(), ProjectIO::PS_INVALID);
  EXPECT_TRUE(log.Has("Missing file: " + (Projects() / "nothing-here").string())) << log.Text();
  EXPECT_FALSE(std::filesystem::exists(Projects() / "nothing-here"));
  EXPECT_FALSE(std::filesystem::exists(Projects() / ".nothing-here_meta"));
}

TEST_F(EncryptTest, KeyFileIsValidWithExactly32Bytes) {
  // No key file has been written yet, and a missing file counts as invalid.
  EXPECT_FALSE(ProjectIO::IsCustomKeyFileValid());
  struct Case {
    std::size_t size;
    bool valid;
  };
  // The sizes on both sides of 32 catch a check that only asks for "at least" or "at most" 32
  // bytes.
  for (const Case& entry : {Case{0, false}, Case{31, false}, Case{32, true}, Case{33, false}, Case{1000000, false}}) {
    WriteKey(std::string(entry.size, 'k'));
    EXPECT_EQ(ProjectIO::IsCustomKeyFileValid(), entry.valid) << entry.size;
  }
}

TEST_F(EncryptTest, EncryptedProjectOpensOnlyWithItsKeyAndKeepsItsMetadata) {
  WriteClosedProject("secret");
  const std::string before = TestSupport::ReadFileBytes(Volume());
  const std::string plainDump = Dump(Archive(), "");
  // rfind with position 0 only matches at the start, so this asks whether the text begins with
  // "exit", the mark of a failed script. The dump has to be a real one, as it is compared further
  // down.
  ASSERT_EQ(plainDump.rfind("exit", 0), std::string::npos) << plainDump;
  std::string key = "0123456789abcdef0123456789abcdef";
  // The string stays 32 bytes long. Any code that treated the key as a C string would cut it to 5
  // bytes.
  key[5] = '\0';  // zero bytes are part of the key
  WriteKey(key);
  ASSERT_TRUE(ProjectIO::SignWithCustomKey(ProjectPath()));
  const std::string after = TestSupport::ReadFileBytes(Volume());
  // Encryption works in place of the old bytes and appends nothing, unlike signing with its key
  // block and archive.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(OracleUnsign(key) == before) << m_oracleReport;
  EXPECT_TRUE(ProjectIO::IsProjectSigned(ProjectPath()));
  // Every entry of the archive is scrambled, and the backup no longer holds
  // the metadata in the clear.
  EXPECT_EQ(Dump(Archive(), key), plainDump);
  EXPECT_EQ(TestSupport::ReadFileBytes(Backup()), TestSupport::ReadFileBytes(Archive()));
  // The same archive read without the key must make the script fail.
  EXPECT_TRUE(Dump(Archive(), "").rfind("exit", 0) == 0);

  {
    ProjectIO::Project plain = ProjectIO::OpenProject(ProjectPath());
    // This refused attempt must leave nothing behind that would make the keyed open below fail.
    EXPECT_EQ(plain.GetStatus(), ProjectIO::PS_INVALID);
  }
  {
    ProjectIO::Project keyed = ProjectIO::OpenProjectWithKey(ProjectPath(), key);
    ASSERT_EQ(keyed.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_TRUE(keyed.IsSigned());
    EXPECT_EQ(Blocks(keyed, 1), Expected(1));
    EXPECT_EQ(GetNote(keyed), "secret");
    ProjectIO::Project shared = ProjectIO::OpenProject(ProjectPath());
    // While the keyed handle is open, opening without a key shares its implementation object, so
    // it needs no key of its own.
    EXPECT_EQ(ProjectPeek(shared).Impl(), ProjectPeek(keyed).Impl());
    PutNote(keyed, "changed");
  }
  // Once the last keyed handle has closed, the project must be locked again: the key isn't
  // remembered.
  EXPECT_EQ(ProjectIO::OpenProject(ProjectPath()).GetStatus(), ProjectIO::PS_INVALID);
  ProjectIO::Project again = ProjectIO::OpenProjectWithKey(ProjectPath(), key);
  ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
  // The change made in the keyed session was archived on closing and can be read back with the
  // key.
  EXPECT_EQ(GetNote(again), "changed");
  TestSupport::LogCapture log;
  EXPECT_FALSE(ProjectIO::UnSign(ProjectPath()));
  EXPECT_TRUE(log.Has("Unsigning is only supported for Signed and Self-Signed projects"));
}

TEST_F(EncryptTest, AWrongOrShortKeyOpensNothingAndLeavesTheArchives) {
  WriteClosedProject("secret");
  WriteKey(std::string(32, 'K'));
  ASSERT_TRUE(ProjectIO::SignWithCustomKey(ProjectPath()));
  const std::string archive = TestSupport::ReadFileBytes(Archive());
  const std::string backup = TestSupport::ReadFileBytes(Backup());
  // A wrong key of the right length, the right key one byte short, and no key at all.
  for (const std::string& key : {std::string(32, 'W'), std::string(31, 'K'), std::string()}) {
    {
      ProjectIO::Project project = ProjectIO::OpenProjectWithKey(ProjectPath(), key);
      EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID) << key.size();
    }
    // A failed open must not archive anything when it closes, or it would replace the archive and
    // push the good one out of the backup.
    EXPECT_EQ(TestSupport::ReadFileBytes(Archive()), archive);
    EXPECT_EQ(TestSupport::ReadFileBytes(Backup()), backup);
    EXPECT_TRUE(MetadataFolders().empty());
  }
  // The right key still opens the project after three failures.
  ProjectIO::Project project = ProjectIO::OpenProjectWithKey(ProjectPath(), std::string(32, 'K'));
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(GetNote(project), "secret");
}

TEST_F(EncryptTest, KeyFilesOfTheWrongSizeAndKeysOnUnsignedProjects) {
  WriteClosedProject("plain");
  const std::string volume = Sha(Volume());
  EXPECT_FALSE(ProjectIO::SignWithCustomKey(ProjectPath()));  // no key file
  WriteKey(std::string(31, 'k'));
  // Both refusals, for the missing file and for the 31-byte one, must come before the volume is
  // touched.
  EXPECT_FALSE(ProjectIO::SignWithCustomKey(ProjectPath()));
  EXPECT_EQ(Sha(Volume()), volume);
  {
    // An unsigned project needs no key, so the one given here is ignored whatever its length.
    ProjectIO::Project project = ProjectIO::OpenProjectWithKey(ProjectPath(), "any key at all");
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(GetNote(project), "plain");
  }
  // 33 bytes, as an editor leaves them when it adds a line end. The key is logged as invalid, but
  // signing goes on, and the first 32 bytes open the result.
  WriteKey(std::string(32, 'k') + "\n");
  TestSupport::LogCapture log;
  ASSERT_TRUE(ProjectIO::SignWithCustomKey(ProjectPath()));
  EXPECT_TRUE(log.Has("The encryption key is invalid."));
  ProjectIO::Project project = ProjectIO::OpenProjectWithKey(ProjectPath(), std::string(32, 'k'));
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
}

// Writes cut short by a file-size limit (as a full disk cuts them) at
// points across the copy: every run leaves the old volume or the new one,
// whole, and no copy behind.
TEST_F(EncryptTest, InterruptedRewritesLeaveTheOldOrTheNewFileWhole) {
  WriteClosedProject("cut");
  WriteKey(std::string(32, 'c'));
  const fs::path saved = m_dir.Path() / "saved";
  // `prepare` brings the saved plain project into the state the operation starts from; `run` is
  // the operation that gets cut.
  struct Operation {
    const char* name;
    std::function<void()> prepare;
    std::function<bool()> run;
  };
  const std::vector<Operation> operations = {
      {"self-sign", [] {}, [this] { return ProjectIO::Sign(ProjectPath()); }},
      {"unsign", [this] { ASSERT_TRUE(ProjectIO::Sign(ProjectPath())); }, [this] { return ProjectIO::UnSign(ProjectPath()); }},
      {"encrypt", [] {}, [this] { return ProjectIO::SignWithCustomKey(ProjectPath()); }},
  };
  fs::copy(ProjectPath(), saved, fs::copy_options::recursive);
  auto restore = [&](const fs::path& from) {
    // Removing the folder first also clears whatever an earlier run left there, which a plain copy
    // would keep.
    fs::remove_all(ProjectPath());
    fs::copy(from, ProjectPath(), fs::copy_options::recursive);
  };
  for (const Operation& operation : operations) {
    restore(saved);
    operation.prepare();
    // Copied after `prepare`, so for "unsign" it holds the signed project and every cut starts
    // from the same state.
    const fs::path before = m_dir.Path() / (std::string(operation.name) + "-before");
    fs::copy(ProjectPath(), before, fs::copy_options::recursive);
    const std::string oldVolume = Sha(Volume());
    // One run without a limit gives the hash that a finished volume must have. This relies on the
    // operation giving the same bytes each time.
    ASSERT_TRUE(operation.run()) << operation.name;
    const std::string newVolume = Sha(Volume());
    const std::uint64_t newSize = fs::file_size(Volume());
    const std::uint64_t oldSize = fs::file_size(before / (std::string(k_name) + ".vxg"));
    // With an old volume of 10000 bytes, the first four cuts fall at 2500, 5000, 9900 and 10100;
    // the last falls one byte short of the new size. Some limits leave room for the whole copy,
    // and then the operation may succeed.
    for (std::uint64_t limit : {oldSize / 4, oldSize / 2, oldSize - 100, oldSize + 100, newSize - 1}) {
      restore(before);
      rlimit saved{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
      rlimit low = saved;
      // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
      // again afterwards.
      low.rlim_cur = limit;
      // With the signal ignored, a write over the limit fails with EFBIG and the process lives on
      // to handle the error.
      const auto previous = std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
      const bool done = operation.run();
      // Lifted before anything else is written, because the limit applies to the whole process and
      // would also cut the next restore.
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, previous);
      const std::string volume = Sha(Volume());
      EXPECT_TRUE(volume == oldVolume || volume == newVolume) << operation.name << " cut at " << limit;
      // The return value must agree with the disk: true exactly when the new volume is in place.
      EXPECT_EQ(done, volume == newVolume) << operation.name << " cut at " << limit;
      // The working copies of signing and of unsigning; both names are checked after every
      // operation.
      for (const char* temporary : {"brain.vxg.signing", "tempUnsigned.vxg"}) {
        EXPECT_FALSE(fs::exists(ProjectPath() / temporary)) << operation.name << " cut at " << limit;
      }
    }
  }
}

// The same cuts, but the process dies at the write that crosses the limit
// (SIGXFSZ's default), as a crash or a power loss stops it: the volume is
// still the old one or the new one, whole.
TEST_F(EncryptTest, RewritesKilledMidwayLeaveTheOldOrTheNewFileWhole) {
  WriteClosedProject("killed");
  WriteKey(std::string(32, 'x'));
  const fs::path saved = m_dir.Path() / "saved";
  fs::copy(ProjectPath(), saved, fs::copy_options::recursive);
  auto restore = [&] {
    fs::remove_all(ProjectPath());
    fs::copy(saved, ProjectPath(), fs::copy_options::recursive);
    // A killed child may leave its live database behind, and the next run would find it; each run
    // has to start without one.
    fs::remove_all(MetaRoot());
  };
  const std::vector<std::pair<const char*, std::function<bool()>>> operations = {
      {"self-sign", [this] { return ProjectIO::Sign(ProjectPath()); }},
      {"encrypt", [this] { return ProjectIO::SignWithCustomKey(ProjectPath()); }},
  };
  for (const auto& [name, run] : operations) {
    restore();
    const std::string oldVolume = Sha(Volume());
    const std::uint64_t oldSize = fs::file_size(Volume());
    ASSERT_TRUE(run()) << name;
    const std::string newVolume = Sha(Volume());
    // With an old volume of 9000 bytes the limits are 3000, 8990 and 9060. The last one still cuts
    // self-signing, which adds at least 160 bytes, but leaves room for an encrypted copy of the
    // same size.
    for (std::uint64_t limit : {oldSize / 3, oldSize - 10, oldSize + 60}) {
      restore();
      // The kill must only hit a child. The parent stays alive to look at the disk, and since the
      // limit is set in the child, it needs no resetting.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        rlimit low{};
        getrlimit(RLIMIT_FSIZE, &low);
        low.rlim_cur = limit;
        // Set before the limit, so that the first write over it ends the process no matter what
        // disposition was inherited.
        std::signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &low);
        // _exit skips the static destructors, exit handlers and buffered output inherited from the
        // parent; a normal return would go on running the tests in the child.
        _exit(run() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      const std::string volume = Sha(Volume());
      EXPECT_TRUE(volume == oldVolume || volume == newVolume) << name << " killed at " << limit;
      // Three ends are possible. Exit code 0 claims success and must come with the new volume; a
      // signal must leave the old one; any other exit code may go with either, which the check
      // above covers.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        EXPECT_EQ(volume, newVolume) << name << " at " << limit;
      }
      // A child stopped in the middle of writing can't have put its copy in place yet.
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(volume, oldVolume) << name << " at " << limit;
      }
      // The copy cannot fit under a third of the volume: that run dies.
      if (limit == oldSize / 3) {
        // Also shows that the limit really took effect; otherwise every run could finish normally
        // and the test would prove nothing. WTERMSIG only has a meaning when WIFSIGNALED is true,
        // hence the order.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << name;
      }
    }
  }
}

}  // namespace

#include "batch/batch_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch/host/iconv_code_page.h"
#include "machine/host/files/host_files.h"
#include "tests/unit/scratch_directory.h"
#include "transform/line_cipher.h"

namespace batch {
namespace {

namespace fs = std::filesystem;

// The batch program on a scratch directory of real files, with the streams,
// the password and the stop request in hand.
class TestServices final : public BatchServices {
 public:
  explicit TestServices(std::string directory) : directory_(std::move(directory)) {}

  std::unique_ptr<machine::Files> newFiles() override {
    return std::make_unique<machine::host::HostFiles>(directory_.c_str(), machine::host::PathNames::host);
  }
  std::optional<std::uint64_t> fileSize(const std::string&) override { return std::nullopt; }
  std::string nonRegularKind(const std::string&) override { return {}; }
  std::optional<FileIdentity> fileIdentity(const std::string& path) override {
    struct stat status {};
    if (::lstat((directory_ + "/" + path).c_str(), &status) < 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
  }
  std::string directoryFailure(const std::string& path) override {
    return fs::is_directory(directory_ + "/" + path) ? "" : "No such file or directory";
  }
  std::string readWholeFile(const std::string& path, std::string& bytes) override {
    std::ifstream in(directory_ + "/" + path, std::ios::binary);
    if (!in) return "No such file or directory";
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return {};
  }
  std::ptrdiff_t readInput(std::span<char> room) override {
    const std::size_t count = std::min(room.size(), input.size() - inputAt_);
    std::copy_n(input.data() + inputAt_, count, room.data());
    inputAt_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  bool writeOutput(std::string_view bytes) override {
    if (outputFull) return false;
    output += bytes;
    return true;
  }
  std::string outputFailure() override { return "No space left on device"; }
  void writeError(std::string_view bytes) override { errors += bytes; }
  bool errorIsTerminal() override { return false; }
  bool utf8Locale() override { return false; }
  Secret readSecret(SecretSource, const std::string&, std::string_view) override { return {password, "none"}; }
  void wipe(std::string& secret) override { secret.clear(); }
  bool stopAsked() override { return stop; }
  void serviceSignals() override {}
  unsigned coreCount() override { return 2; }
  std::size_t descriptorLimit() override { return 1024; }
  std::int64_t processCpuNs() override { return 0; }
  std::thread startThread(std::function<void()> work) override { return std::thread(std::move(work)); }
  std::unique_ptr<machine::CodePageConversion> newCodePage() override {
    return std::make_unique<batch::host::IconvCodePage>();
  }

  std::string input, output, errors;
  bool outputFull = false;
  std::optional<std::string> password = "413020";
  std::atomic<bool> stop = false;

 private:
  std::string directory_;
  std::size_t inputAt_ = 0;
};

std::string encrypted(std::string_view text, int keySum) {
  std::string bytes;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    bytes += transform::encryptLine(text.substr(start, end - start), static_cast<float>(keySum)) + "\r\n";
    start = end + 1;
  }
  return bytes;
}

class BatchProgram : public testing::Test {
 protected:
  void put(const std::string& name, std::string_view bytes) {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  std::optional<std::string> file(const std::string& name) const {
    std::ifstream in(directory_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  // Runs the batch program and checks its exit status and (a part of) its
  // standard error, none at all when `errors` is empty; returns the command line.
  static std::string runAndExpect(TestServices& services, const std::vector<std::string>& arguments, int status,
                                  const std::string& errors) {
    std::string words;
    for (const std::string& argument : arguments) words += argument + " ";
    EXPECT_EQ(runBatch(arguments, services, "1"), status) << words;
    if (errors.empty())
      EXPECT_EQ(services.errors, "") << words;
    else
      EXPECT_NE(services.errors.find(errors), std::string::npos) << words << "\n" << services.errors;
    return words;
  }

  const testing_support::ScratchDirectory scratch_{"batch"};
  const fs::path directory_ = scratch_.path();
};

TEST_F(BatchProgram, ExitStatusAndTheLineForEachFailure) {
  const std::string summaryOfOne = "encrypt-batch: 1 done, 0 left, 0 failed, 0 unsure\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string errors;  // a part of standard error; empty: none at all
  } cases[] = {
      {{"-d", "MEMOS.ZEC"}, 0, summaryOfOne},  // 413020 after MEMOS.ZEC: key sum 8
      {{"-d", "-q", "MEMOS.ZEC"}, 0, ""},
      {{"-d", "-k", "8", "-j", "1", "MEMOS.ZEC", "NOTES.ZEC"},
       1,
       "encrypt-batch: NOTES.ZEC: no such file in this directory\nencrypt-batch: 1 done, 0 left, 1 failed, 0 unsure\n"},
      {{"-d", "-k", "36", "LOW.ZEC"},
       1,
       "encrypt-batch: LOW.ZEC: line 2, column 3: a character this key cannot decrypt (wrong password?)\n"},
      {{"-d", "-k", "8", "EMPTY.ZEC"}, 1, "encrypt-batch: EMPTY.ZEC: the file is empty\n"},
      {{"-d", "-k", "8", "-j", "1", "LONG.ZEC", "MEMOS.ZEC"},
       1,
       "encrypt-batch: LONG.ZEC: line 2: a line longer than 32766 characters\nencrypt-batch: 1 done"},
      {{"-d", "-k", "8", "OLD.ZEC"}, 1, "encrypt-batch: OLD.ZEC: OLD.ZDC exists (use --force, or -n to leave it)\n"},
      {{"-d", "-k", "8", "--force", "OLD.ZEC"}, 0, summaryOfOne},
      {{"-d", "-k", "8", "-n", "-v", "OLD.ZEC", "MEMOS.ZEC"}, 0, "encrypt-batch: 1 done, 1 left, 0 failed, 0 unsure\n"},
      {{"-e", "-k", "0", "HIGH.TXT"},
       1,
       "encrypt-batch: HIGH.TXT: line 2, column 3: a character this key cannot encrypt\n"},
      {{"-e", "NONAME"},
       1,
       "encrypt-batch: NONAME: a file name needs a '.' and an extension (give the key sum with -k)"},
      {{"-e", "2M."}, 1, ": the extension needs three characters"},  // with an empty password, as `encrypt E 2M.`
      {{"-d", "MEMOS.ZEC", "./MEMOS.ZEC"}, 0, "./MEMOS.ZEC: warning: given twice (as MEMOS.ZEC); done once\n"},
      {{"-e", "-k", "1", "-j", "1", "NONAME", "NONAME."}, 1, "NONAME.: NONAME.ZEC is the result of NONAME too"},
      {{"-d", "-k", "8", "--txt", "-o", "missing", "MEMOS.ZEC"},
       2,
       "encrypt-batch: -o missing: No such file or directory\nencrypt-batch: Try"},
      {{"MEMOS.ZEC"}, 2, "give one of -d, -e and --find-key"},
      {{}, 2, "give one of -d, -e and --find-key"},
      {{"-d"}, 2, "no file given"},
      {{"-d", "-e", "MEMOS.ZEC"}, 2, "give one of"},
      {{"-d", "-k", "37", "MEMOS.ZEC"}, 2, "-k takes a key sum from 0 to 36"},
      {{"-d", "-x", "MEMOS.ZEC"}, 2, "unknown option -x"},
      {{"-d", "--jobs"}, 2, "option --jobs needs a value"},
      {{"-d", "-j"}, 2, "option -j needs a value"},
      {{"-d", "-"}, 2, "give it with --name NAME.EXT, or the key sum with -k"},
      {{"-d", "--name", "2M", "-"}, 2, "--name 2M: a file name needs a '.' and an extension"},
      {{"-d", "-k", "8", "--password-file", "P", "MEMOS.ZEC"}, 2, "exclude each other"},
      {{"-d", "-f", "-n", "MEMOS.ZEC"}, 2, "-f and -n exclude each other"},
      {{"-e", "--txt", "-k", "1", "MEMOS.TXT"}, 2, "--txt goes with -d"},
      {{"-d", "--files-from", "NOLIST"}, 2, "encrypt-batch: --files-from NOLIST: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(directory_);
    fs::create_directory(directory_);
    put("MEMOS.ZEC", encrypted("MEMO TO ALL STAFF\nThe drawer is full.", 8));
    put("EMPTY.ZEC", "");
    put("OLD.ZEC", encrypted("new", 8));
    put("OLD.ZDC", "old");
    put("HIGH.TXT", "fits\r\n\xff\xff\xff");
    put("NONAME", "a line");
    put("NONAME.", "a line");
    put("2M.", "a line");
    put("LOW.ZEC", "\xff\r\n  \x21");
    put("LONG.ZEC", "short\r\n" + std::string(40000, '!') + "\r\n");
    TestServices services(directory_.string());
    if (c.arguments.size() == 2 && c.arguments[1] == "2M.") services.password = "";
    runAndExpect(services, c.arguments, c.status, c.errors);
  }
}

TEST_F(BatchProgram, ADecryptionThatDoesNotReadAsTextIsNotWritten) {
  const std::string memo =
      "To all staff of the accounts office:\nThe quarterly figures are due by the end of this month.\n"
      "Please send your sheets to Margaret before Friday, and keep a copy on your own disk.";
  const std::string decrypted =
      "To all staff of the accounts office:\r\nThe quarterly figures are due by the end of this month.\r\n"
      "Please send your sheets to Margaret before Friday, and keep a copy on your own disk.\r\n";
  const struct {
    std::vector<std::string> arguments;
    std::string input;  // for a stream
    int status;
    std::string errors;  // a part of standard error; empty: none at all
    std::vector<std::string> written;
    bool memoBack;  // MEMOS.ZDC holds the memo
    bool output;    // anything on standard output
  } cases[] = {
      // 413020 after MEMOS.ZEC is key sum 8; the memo was encrypted with 13.
      {{"-d", "MEMOS.ZEC"},
       "",
       1,
       "MEMOS.ZEC: does not read as text with key sum 8 (it reads best with key sum 13)\n",
       {},
       false,
       false},
      {{"-d", "-q", "--no-check", "MEMOS.ZEC"}, "", 0, "", {"MEMOS.ZDC"}, false, false},
      {{"-d", "-k", "8", "PLAIN.ZEC"}, "", 1, "(it reads as plain text: not encrypted)", {}, false, false},
      {{"-d", "-k", "8", "-"}, encrypted(memo, 13), 1, "-: does not read as text with key sum 8", {}, false, false},
      {{"-d", "-k", "8", "--no-check", "-"}, encrypted(memo, 13), 0, "", {}, false, true},
      {{"-d", "--find-key", "-j", "1", "MEMOS.ZEC", "SHORT.ZEC", "PLAIN.ZEC"},
       "",
       1,
       "SHORT.ZEC: unsure of the key sum: ",  // 2 or 34: see a car, SEE A CAR
       {"MEMOS.ZDC"},
       true,
       false},
      {{"-d", "--find-key", "-v", "MEMOS.ZEC"},
       "",
       0,
       "MEMOS.ZEC: decrypted into MEMOS.ZDC with key sum 13\n",
       {"MEMOS.ZDC"},
       true,
       false},
      {{"--find-key", "-q", "MEMOS.ZEC"}, "", 0, "", {}, false, true},
      {{"--find-key", "SHORT.ZEC", "PLAIN.ZEC"},
       "",
       1,
       "PLAIN.ZEC: reads as plain text: not encrypted\n",
       {},
       false,
       true},
      {{"-d", "--find-key", "-k", "8", "MEMOS.ZEC"},
       "",
       2,
       "--find-key takes no key sum or password",
       {},
       false,
       false},
      {{"-d", "--find-key", "--no-check", "MEMOS.ZEC"},
       "",
       2,
       "--no-check goes with -d and a key sum",
       {},
       false,
       false},
      {{"-e", "--no-check", "-k", "8", "MEMOS.TXT"}, "", 2, "--no-check goes with -d", {}, false, false},
      {{"-d", "--find-key", "-"}, "", 2, "-d --find-key takes files, not a stream", {}, false, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(directory_);
    fs::create_directory(directory_);
    put("MEMOS.ZEC", encrypted(memo, 13));
    put("SHORT.ZEC", encrypted("see a car", 2));
    put("PLAIN.ZEC", memo);
    TestServices services(directory_.string());
    services.input = c.input;
    const std::string words = runAndExpect(services, c.arguments, c.status, c.errors);
    std::vector<std::string> expected = {"MEMOS.ZEC", "PLAIN.ZEC", "SHORT.ZEC"};
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected) << words;
    if (!c.written.empty()) {
      EXPECT_EQ(file("MEMOS.ZDC") == decrypted, c.memoBack) << words;
    }
    EXPECT_EQ(!services.output.empty(), c.output) << words;
  }
}

TEST_F(BatchProgram, AFailedFileLeavesNoOutputAndTheEarlierOneAsItWas) {
  // Line 3 cannot be lowered by key sum 36, after two lines that can.
  const std::string refused = "fine\r\nstill fine\r\n\x21\r\n";
  put("A.ZEC", refused);
  put("A.ZDC", "earlier");
  put("B.ZEC", refused);
  TestServices services(directory_.string());
  EXPECT_EQ(runBatch({"-d", "-k", "36", "--force", "A.ZEC", "B.ZEC"}, services, "1"), 1);
  EXPECT_EQ(file("A.ZDC"), "earlier");
  EXPECT_EQ(names(), (std::vector<std::string>{"A.ZDC", "A.ZEC", "B.ZEC"}));  // no pending file left either
}

TEST_F(BatchProgram, AStopRequestBeginsNoFurtherFile) {
  put("A.ZEC", encrypted("one", 8));
  TestServices services(directory_.string());
  services.stop = true;
  EXPECT_EQ(runBatch({"-d", "-k", "8", "A.ZEC"}, services, "1"), 1);
  EXPECT_EQ(file("A.ZDC"), std::nullopt);
  EXPECT_NE(services.errors.find("stopped: 1 of 1 files not done"), std::string::npos) << services.errors;
}

TEST_F(BatchProgram, AStreamGoesFromStandardInputToStandardOutput) {
  TestServices services(directory_.string());
  services.input = encrypted("one\ntwo", 8) + "\x1a" + "after the end mark";
  EXPECT_EQ(runBatch({"-d", "-k", "8", "-"}, services, "1"), 0);
  EXPECT_EQ(services.output, "one\r\ntwo\r\n");
}

TEST_F(BatchProgram, AnEncryptionThatChangesANoteWarnsAndIsStillDone) {
  const struct {
    std::string name;
    std::string text;
    std::string warning;  // empty: none
  } cases[] = {
      {"MEMOS.TXT", "one\r\ntwo\r\n", ""},
      {"a.b.c.txt", "one\r\n", "a.b.c.txt: warning: key sum 0 whatever the password"},
      {"longer_name_memo.txt", "one\r\n",
       "longer_name_memo.txt: warning: longer_name_memo.zec is no name the old machine can hold"},
      {"UNIX.TXT", "one\ntwo\n", "UNIX.TXT: warning: lines ending in LF alone stay inside one line"},
  };
  for (const auto& c : cases) {
    for (const bool quiet : {false, true}) {
      fs::remove_all(directory_);
      fs::create_directory(directory_);
      put(c.name, c.text);
      TestServices services(directory_.string());
      std::vector<std::string> arguments{"-e", c.name};
      if (quiet) arguments.insert(arguments.begin(), "-q");
      EXPECT_EQ(runBatch(arguments, services, "1"), 0) << c.name;
      const bool warned = services.errors.find("warning") != std::string::npos;
      EXPECT_EQ(warned, !c.warning.empty() && !quiet) << c.name << ": " << services.errors;
      if (warned) {
        EXPECT_NE(services.errors.find("encrypt-batch: " + c.warning), std::string::npos) << services.errors;
      }
      EXPECT_EQ(names().size(), 2u) << c.name;  // the result is made all the same
    }
  }
}

TEST_F(BatchProgram, NamesReachStandardErrorEscaped) {
  TestServices services(directory_.string());
  const std::string forged = "A\x1b]0;X\x07\nFORGED.ZEC: decrypted into FORGED.ZDC\xff.ZEC";
  EXPECT_EQ(runBatch({"-d", "-k", "8", forged}, services, "1"), 1);
  EXPECT_NE(services.errors.find("encrypt-batch: A\\x1B]0;X\\x07\\x0AFORGED.ZEC: decrypted into FORGED.ZDC\\xFF.ZEC: "),
            std::string::npos)
      << services.errors;
  EXPECT_EQ(std::count(services.errors.begin(), services.errors.end(), '\n'), 2) << services.errors;  // and the summary
}

TEST_F(BatchProgram, TheFilesCanComeFromAList) {
  put("A.ZEC", encrypted("one", 8));
  put("B C.ZEC", encrypted("two", 8));
  for (const bool nulSeparated : {false, true}) {
    fs::remove(directory_ / "A.ZDC");
    fs::remove(directory_ / "B C.ZDC");
    put("list", nulSeparated ? std::string("A.ZEC\0B C.ZEC\0", 14) : "A.ZEC\nB C.ZEC\n\n");
    TestServices services(directory_.string());
    std::vector<std::string> arguments{"-d", "-k", "8", "--files-from", "list"};
    if (nulSeparated) arguments.push_back("-0");
    EXPECT_EQ(runBatch(arguments, services, "1"), 0) << services.errors;
    EXPECT_EQ(file("B C.ZDC"), "two\r\n");
  }
  TestServices fromInput(directory_.string());
  fromInput.input = "A.ZEC\n";
  EXPECT_EQ(runBatch({"-d", "-k", "8", "-f", "--files-from", "-"}, fromInput, "1"), 0) << fromInput.errors;
}

TEST_F(BatchProgram, AStreamTakesItsKeySumFromAPasswordAfterAName) {
  TestServices services(directory_.string());
  services.input = encrypted("one\ntwo", 8);
  EXPECT_EQ(runBatch({"-d", "--name", "MEMOS.ZEC", "-"}, services, "1"), 0) << services.errors;
  EXPECT_EQ(services.output, "one\r\ntwo\r\n");
}

TEST_F(BatchProgram, OutputThatCannotBeWrittenIsAFailure) {
  put("A.ZEC", encrypted("Dear Sir,", 8));
  const struct {
    std::vector<std::string> arguments;
    std::string errors;
  } cases[] = {
      {{"--help"}, "encrypt-batch: write error: No space left on device\n"},
      {{"--version"}, "encrypt-batch: write error: No space left on device\n"},
      {{"--find-key", "A.ZEC"}, "encrypt-batch: standard output: No space left on device"},
      {{"-d", "-k", "8", "-"}, "encrypt-batch: -: standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    TestServices services(directory_.string());
    services.input = encrypted("one", 8);
    services.outputFull = true;
    EXPECT_EQ(runBatch(c.arguments, services, "1"), 1) << c.arguments.front();
    EXPECT_NE(services.errors.find(c.errors), std::string::npos) << services.errors;
  }
}

}  // namespace
}  // namespace batch

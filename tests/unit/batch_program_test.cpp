#include "batch/batch_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/command_line.h"
#include "machine/host/host_files.h"
#include "transform/line_cipher.h"
#include "tests/unit/scratch_directory.h"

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
  std::ptrdiff_t readInput(std::span<char> room) override {
    const std::size_t count = std::min(room.size(), input.size() - inputAt_);
    std::copy_n(input.data() + inputAt_, count, room.data());
    inputAt_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  bool writeOutput(std::string_view bytes) override {
    output += bytes;
    return true;
  }
  void writeError(std::string_view bytes) override { errors += bytes; }
  bool errorIsTerminal() override { return false; }
  bool utf8Locale() override { return false; }
  Secret readSecret(SecretSource, const std::string&, std::string_view) override { return {password, "none"}; }
  void wipe(std::string& secret) override { secret.clear(); }
  bool stopAsked() override { return stop; }
  void serviceSignals() override {}
  unsigned coreCount() override { return 2; }
  std::optional<int> keySumOfCommand(char modeLetter, const std::string& fileName,
                                     const std::string& passwordText) override {
    return control::keySumOfCommand(modeLetter, fileName, passwordText);
  }

  std::string input, output, errors;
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

  const testing_support::ScratchDirectory scratch_{"batch"};
  const fs::path directory_ = scratch_.path();
};

TEST_F(BatchProgram, ExitStatusAndTheLineForEachFailure) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string errors;  // a part of standard error; empty: none at all
  } cases[] = {
      {{"-d", "MEMOS.ZEC"}, 0, ""},                         // 413020 after MEMOS.ZEC: key sum 8
      {{"-d", "-k", "8", "-j", "1", "MEMOS.ZEC", "NOTES.ZEC"}, 1, "NOTES.ZEC: no such file\n"},
      {{"-d", "-k", "36", "LOW.ZEC"}, 1, "LOW.ZEC: line 2, column 3: not encrypted with this key\n"},
      {{"-d", "-k", "8", "EMPTY.ZEC"}, 1, "EMPTY.ZEC: empty file\n"},
      {{"-d", "-k", "8", "-j", "1", "LONG.ZEC", "MEMOS.ZEC"}, 1, "LONG.ZEC: line 2: longer than 32,766 bytes\n"},
      {{"-d", "-k", "8", "OLD.ZEC"}, 1, "OLD.ZEC: OLD.ZDC exists (use --force)\n"},
      {{"-d", "-k", "8", "--force", "OLD.ZEC"}, 0, ""},
      {{"-e", "-k", "0", "HIGH.TXT"}, 1, "HIGH.TXT: line 2, column 3: a character the cipher cannot shift\n"},
      {{"-e", "NONAME"}, 1, "NONAME: no key sum from this name and password"},
      {{"-d", "-k", "8", "--txt", "-o", "missing", "MEMOS.ZEC"}, 1, "missing/MEMOS.TXT: no such directory"},
      {{"MEMOS.ZEC"}, 2, "give one of -d, -e and --find-key"},
      {{}, 2, "give one of -d, -e and --find-key"},
      {{"-d"}, 2, "no file given"},
      {{"-d", "-e", "MEMOS.ZEC"}, 2, "give one of"},
      {{"-d", "-k", "37", "MEMOS.ZEC"}, 2, "-k takes a key sum from 0 to 36"},
      {{"-d", "-x", "MEMOS.ZEC"}, 2, "unknown option -x"},
      {{"-d", "--jobs"}, 2, "option --jobs needs a value"},
      {{"-d", "-j"}, 2, "option -j needs a value"},
      {{"-d", "-"}, 2, "give the key sum with -k"},
      {{"-d", "-k", "8", "--password-file", "P", "MEMOS.ZEC"}, 2, "exclude each other"},
      {{"-e", "--txt", "-k", "1", "MEMOS.TXT"}, 2, "--txt goes with -d"},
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
    put("LOW.ZEC", "\xff\r\n  \x21");
    put("LONG.ZEC", "short\r\n" + std::string(40000, '!') + "\r\n");
    TestServices services(directory_.string());
    std::string words;
    for (const std::string& argument : c.arguments) words += argument + " ";
    EXPECT_EQ(runBatch(c.arguments, services, "1"), c.status) << words;
    if (c.errors.empty())
      EXPECT_EQ(services.errors, "") << words;
    else
      EXPECT_NE(services.errors.find(c.errors), std::string::npos) << words << "\n" << services.errors;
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
  EXPECT_NE(services.errors.find("stopped; 1 of 1 files not done"), std::string::npos) << services.errors;
}

TEST_F(BatchProgram, AStreamGoesFromStandardInputToStandardOutput) {
  TestServices services(directory_.string());
  services.input = encrypted("one\ntwo", 8) + "\x1a" + "after the end mark";
  EXPECT_EQ(runBatch({"-d", "-k", "8", "-"}, services, "1"), 0);
  EXPECT_EQ(services.output, "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace batch

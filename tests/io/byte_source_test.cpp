// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

// Checks that memory and file sources hand out the same bytes and counts through ByteSource, and
// that only regular files open. Counting makes the data: i * 7 modulo 256 repeats only every 256
// bytes, so a read that is off by 3 or 100 bytes shows up. The fixture gives each test its own
// temporary folder for the files it writes.
std::vector<uint8_t> Counting(std::size_t n) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

class SourceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velm-byte-source-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real folder name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path dir_;
};

// Reads 3 bytes, skips 100, then reads to the end: what every source must give.
void ExpectReadsInOrder(ByteSource& source, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(source.Remaining(), bytes.size());
  std::array<uint8_t, 3> head{};
  ASSERT_EQ(source.Read(head), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  EXPECT_EQ(source.Skip(100), 100u);
  // Needs at least 103 bytes of data; with fewer, this unsigned subtraction would wrap.
  EXPECT_EQ(source.Remaining(), bytes.size() - 103);
  std::vector<uint8_t> rest(bytes.size());  // more than is left
  ASSERT_EQ(source.Read(rest), bytes.size() - 103);
  EXPECT_TRUE(std::equal(bytes.begin() + 103, bytes.end(), rest.begin()));
  EXPECT_EQ(source.Remaining(), 0u);
  // At the end, reading and skipping report 0, and may be tried again.
  EXPECT_EQ(source.Read(head), 0u);
  EXPECT_EQ(source.Skip(5), 0u);
}

TEST_F(SourceFiles, MemoryAndFileSourcesReadTheSameBytes) {
  const std::vector<uint8_t> bytes = Counting(200'000);  // past the file buffer
  MemorySource memory(bytes);
  ExpectReadsInOrder(memory, bytes);
  const std::unique_ptr<ByteSource> file = OpenFileSource(Write("scenario.qrx", bytes));
  ASSERT_NE(file, nullptr);
  ExpectReadsInOrder(*file, bytes);
}

TEST_F(SourceFiles, SkipStopsAtTheEnd) {
  MemorySource memory(Counting(10));
  // The result is the count really skipped, 10 of the 25 asked for.
  EXPECT_EQ(memory.Skip(25), 10u);
  EXPECT_EQ(memory.Remaining(), 0u);
  const std::unique_ptr<ByteSource> file = OpenFileSource(Write("short.qrx", Counting(10)));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Skip(25), 10u);
  EXPECT_EQ(file->Remaining(), 0u);
}

// Only a regular file is a source; a FIFO without a writer is refused at once, not waited on.
TEST_F(SourceFiles, NothingButARegularFileOpens) {
  EXPECT_EQ(OpenFileSource((dir_ / "missing.qrx").string()), nullptr);
  EXPECT_EQ(OpenFileSource(dir_.string()), nullptr);
  const std::string fifo = (dir_ / "fifo.qrx").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(OpenFileSource(fifo), nullptr);
}

// A file cut short while it is read ends where the reading found its end.
TEST_F(SourceFiles, AFileThatShrankEndsWhereReadingStopped) {
  const std::string path = Write("shrinking.qrx", Counting(1000));
  const std::unique_ptr<ByteSource> file = OpenFileSource(path);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::truncate(path.c_str(), 400), 0);
  std::vector<uint8_t> all(1000);
  EXPECT_EQ(file->Read(all), 400u);
  // Must be 0 and not the 600 bytes that vanished, or a caller reading until nothing remains would
  // never finish.
  EXPECT_EQ(file->Remaining(), 0u);
}

}  // namespace
}  // namespace velm

// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Test fixture that creates a private folder for each test and supplies helpers to read, write and
// count the files in it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/cvtestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    // The temporary ofstream truncates any existing file and is flushed when it goes out of scope
    // at the end of the statement.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    // Reads the whole file in binary; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  // Names in the folder: catches temporary files left behind.
  size_t Entries() const {
    size_t n = 0;
    // Counts only the top-level entries; "." and ".." are not listed.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }

  std::string dir_;
};

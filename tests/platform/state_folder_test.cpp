// The state folders and hive files are their user's alone, also when an older version or
// a wide umask made them otherwise.
#include "platform/state_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace tovix::platform {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class StateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovix-state-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    old_umask_ = umask(022);
    if (const char* state = std::getenv("XDG_STATE_HOME")) old_state_ = state;
    setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
  }
  void TearDown() override {
    umask(old_umask_);
    if (old_state_)
      setenv("XDG_STATE_HOME", old_state_->c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
    fs::remove_all(root_);
  }
  std::string root_;
  mode_t old_umask_ = 022;
  std::optional<std::string> old_state_;
};

TEST_F(StateFolderTest, FoldersAreMadeAndMendedPrivate) {
  EXPECT_EQ(StateFolder(), root_ + "/state/tovix");
  std::string error;
  const std::string machine = StateFolder() + "/machine";
  ASSERT_TRUE(MakePrivateFolder(machine, &error)) << error;
  for (const std::string& level : {root_ + "/state", StateFolder(), machine})
    EXPECT_EQ(ModeOf(level), 0700u) << level;

  // As an older version left them: both the folder and the state folder are narrowed.
  ASSERT_EQ(chmod(StateFolder().c_str(), 0755), 0);
  ASSERT_EQ(chmod(machine.c_str(), 0755), 0);
  ASSERT_TRUE(MakePrivateFolder(machine, &error)) << error;
  EXPECT_EQ(ModeOf(StateFolder()), 0700u);
  EXPECT_EQ(ModeOf(machine), 0700u);

  // A folder outside the state folder keeps the rights of its parents.
  const std::string elsewhere = root_ + "/elsewhere/m";
  ASSERT_EQ(chmod(StateFolder().c_str(), 0755), 0);
  ASSERT_TRUE(MakePrivateFolder(elsewhere, &error)) << error;
  EXPECT_EQ(ModeOf(elsewhere), 0700u);
  EXPECT_EQ(ModeOf(StateFolder()), 0755u);

  std::ofstream(root_ + "/file") << "x";
  EXPECT_FALSE(MakePrivateFolder(root_ + "/file", &error));
  EXPECT_FALSE(MakePrivateFolder(root_ + "/file/below", &error));
  EXPECT_NE(error.find(root_ + "/file"), std::string::npos) << error;
  unsetenv("XDG_STATE_HOME");
  setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: not a state home
  EXPECT_EQ(StateFolder().find("relative"), std::string::npos) << StateFolder();
}

TEST_F(StateFolderTest, HiveFilesAreTheirOwnersAlone) {
  const std::string path = root_ + "/registry.hive";
  std::string error;
  {
    auto hive = Registry::Open(path, {}, &error);
    ASSERT_TRUE(hive) << error;
    HKey key = kNoKey;
    ASSERT_EQ(hive->CreateKey(kHkeyLocalMachine, "SOFTWARE\\X", kKeyAllAccess, &key),
              kErrorSuccess);
    ASSERT_EQ(hive->SetString(key, "CardCfgId", "secret"), kErrorSuccess);
    hive->CloseKey(key);
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(ModeOf(path + suffix), 0600u) << suffix;
    for (const char* suffix : {"", "-wal", "-shm"}) chmod((path + suffix).c_str(), 0644);
  }
  // Left readable by an older version: narrowed at the next open, the log and index too.
  chmod(path.c_str(), 0644);
  auto hive = Registry::Open(path, {}, &error);
  ASSERT_TRUE(hive) << error;
  for (const char* suffix : {"", "-wal", "-shm"})
    if (fs::exists(path + suffix)) EXPECT_EQ(ModeOf(path + suffix), 0600u) << suffix;
}

}  // namespace
}  // namespace tovix::platform

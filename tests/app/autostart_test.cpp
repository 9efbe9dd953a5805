// The user's switch for starting at login: an entry of their own that hides the system's.
#include "appcore/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tovix::app {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and puts the environment back afterwards. The variables belong to
// the whole process, so a changed HOME would otherwise reach later tests.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/tovix-autostart-XXXXXX";
    root_ = mkdtemp(templ);
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is stored as nullopt, apart from an empty one, so that TearDown can
      // unset it again.
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Being enabled is the state without a file of the user's own: switching off creates the entry,
// switching on deletes it. Repeating either request succeeds.
TEST_F(AutostartTest, OffWritesAHiddenEntryAndOnRemovesIt) {
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  const fs::path file = root_ / "config/autostart/org.tovix.tovix.desktop";
  EXPECT_EQ(UserAutostartFile(), file.string());
  EXPECT_TRUE(AutostartEnabled());
  std::string error;
  ASSERT_TRUE(SetAutostart(false, &error)) << error;
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  // rfind with position 0 tests whether the text starts with the header.
  EXPECT_EQ(text.str().rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.str().find("\nHidden=true\n"), std::string::npos);
  EXPECT_FALSE(AutostartEnabled());
  ASSERT_TRUE(SetAutostart(false, &error)) << "twice off is still off: " << error;
  ASSERT_TRUE(SetAutostart(true, &error)) << error;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(AutostartEnabled());
  EXPECT_TRUE(SetAutostart(true, &error)) << "on without an entry: " << error;
}

TEST_F(AutostartTest, TheFolderFollowsTheXdgRules) {
  setenv("HOME", (root_ / "home").c_str(), 1);
  // An empty or relative XDG_CONFIG_HOME counts as unset, and the folder falls back to .config
  // under HOME.
  for (const char* config : {"", "relative/dir"}) {
    setenv("XDG_CONFIG_HOME", config, 1);
    EXPECT_EQ(UserAutostartFile(),
              (root_ / "home/.config/autostart/org.tovix.tovix.desktop").string())
        << "XDG_CONFIG_HOME=" << config;
  }
  // With neither variable there is no place for the entry: the path is empty, and the error has to
  // name HOME.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  std::string error;
  EXPECT_EQ(UserAutostartFile(), "");
  EXPECT_FALSE(SetAutostart(false, &error));
  EXPECT_NE(error.find("HOME"), std::string::npos);
  // A folder that cannot be made is told, not ignored.
  std::ofstream(root_ / "file") << "x";
  // The configuration folder is a regular file here, so no autostart folder can be made below it.
  setenv("XDG_CONFIG_HOME", (root_ / "file").c_str(), 1);
  EXPECT_FALSE(SetAutostart(false, &error));
  EXPECT_NE(error.find((root_ / "file/autostart").string()), std::string::npos) << error;
}

}  // namespace
}  // namespace tovix::app

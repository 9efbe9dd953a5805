#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/named_event.h"

namespace tovix::platform {
namespace {

namespace fs = std::filesystem;

// A folder like /tmp: everyone may create in it, and only an entry's owner remove it.
class SharedBase : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tovix-rundir-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    ASSERT_EQ(chmod(base_.c_str(), 01777), 0);
    plain_ = base_ + "/tovix-" + std::to_string(geteuid());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  // Runs `step` as another user (nobody); false when it could not.
  static bool AsAnotherUser(const std::function<bool()>& step) {
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(step() ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string base_;
  std::string plain_;
};

TEST_F(SharedBase, MadePrivateWhenFree) {
  EXPECT_EQ(SharedRuntimeDirectory(base_, false), plain_) << "where it will be";
  EXPECT_FALSE(fs::exists(plain_)) << "looking makes nothing";
  EXPECT_EQ(SharedRuntimeDirectory(base_, true), plain_);
  struct stat st {};
  ASSERT_EQ(lstat(plain_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The plain name taken first, in every way that would let someone else in: another one
// takes its place, every program finds the same one, and nothing of the plain name is used.
TEST_F(SharedBase, ANameTakenFirstIsPassedOver) {
  std::string other;
  const struct {
    const char* what;
    std::function<bool()> plant;
    bool as_another_user;
  } cases[] = {
      {"another user's folder", [&] { return mkdir(plain_.c_str(), 0777) == 0; }, true},
      {"a link to a private folder", [&] { return symlink(other.c_str(), plain_.c_str()) == 0; },
       false},
      {"our folder open to the group",
       [&] { return mkdir(plain_.c_str(), 0700) == 0 && chmod(plain_.c_str(), 0770) == 0; }, false},
      {"a file", [&] { return close(open(plain_.c_str(), O_CREAT | O_WRONLY, 0600)) == 0; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can act as another user here.
    if (c.as_another_user && geteuid() != 0) continue;
    TearDown();
    SetUp();
    other = base_ + "/elsewhere";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_TRUE(c.as_another_user ? AsAnotherUser(c.plant) : c.plant());
    std::string error;
    EXPECT_EQ(SharedRuntimeDirectory(base_, false, &error), "") << "refused, nothing else yet";
    EXPECT_FALSE(error.empty());
    const std::string made = SharedRuntimeDirectory(base_, true);
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made, plain_);
    EXPECT_EQ(made.rfind(plain_ + ".", 0), 0u) << made;
    EXPECT_TRUE(IsPrivateDirectory(made));
    EXPECT_EQ(SharedRuntimeDirectory(base_, false), made) << "found again";
    EXPECT_EQ(SharedRuntimeDirectory(base_, true), made) << "not made twice";
    // An event made there stays there.
    auto event = NamedEvent::CreateAt(made + "/ev", false, false);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(fs::exists(other + "/ev"));
  }
}

TEST_F(SharedBase, AnotherUsersLookAlikeIsNotFound) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(mkdir(plain_.c_str(), 0770), 0);  // ours, but open: passed over
  const std::string decoy = plain_ + ".AAAAAA";
  ASSERT_TRUE(AsAnotherUser([&] { return mkdir(decoy.c_str(), 0700) == 0; }));
  const std::string made = SharedRuntimeDirectory(base_, true);
  EXPECT_NE(made, decoy);
  EXPECT_TRUE(IsPrivateDirectory(made));
}

}  // namespace
}  // namespace tovix::platform

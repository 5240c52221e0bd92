// What only a POSIX system can show: pipes, devices, file modes, a real "no
// room" failure and the key wait on a terminal.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "testing/temp_folder.h"

namespace {

// Runs body in a forked child and gives its wait status; an alarm ends a child
// that hangs, so a call that blocks shows as a failure instead of a stuck test.
template <typename Body>
int StatusOfChild(Body body) {
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Every byte the pipe gives until all its writers have closed it; closes it.
std::string ReadToEnd(int readEnd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = read(readEnd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  close(readEnd);
  return text;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

class PosixFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
  const std::string library = folder.Join("scenery.cfg");
};

TEST_F(PosixFileTest, PipesAndDevicesAreNoDiskFiles) {
  const std::string fifo = folder.Join("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // Opening a pipe that no one writes must not block.
    const int status = StatusOfChild([&] {
      int32_t code = -1;
      const std::string text = ReadWholeFile(path, true, &code);
      return text.empty() && FileExists(path) ? code : 100;
    });
    EXPECT_EQ(ExitCode(status), kFileNotSeekable);
  }
  EXPECT_EQ(WriteWholeFile(fifo, "text"), kFileRefused);
  struct stat status;
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(ListFolder(folder.path()), "fifo\n");
}

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(PosixFileTest, WriteKeepsTheTargetsMode) {
  for (mode_t mode : {0640, 0604, 0755, 0600}) {
    SCOPED_TRACE(mode);
    WriteBytes(library, "old");
    ASSERT_EQ(chmod(library.c_str(), mode), 0);
    ASSERT_EQ(WriteWholeFile(library, "new"), kFileOk);
    EXPECT_EQ(ModeOf(library), mode);
    EXPECT_EQ(ReadBytes(library), "new");
  }
}

TEST_F(PosixFileTest, NewFileGetsTheModeTheUmaskAllows) {
  const mode_t previous = umask(027);
  const int32_t code = WriteWholeFile(library, "new");
  umask(previous);
  ASSERT_EQ(code, kFileOk);
  EXPECT_EQ(ModeOf(library), 0640u);
}

TEST_F(PosixFileTest, WriteThroughALinkReplacesTheFileItNames) {
  WriteBytes(folder.Join("real.cfg"), "old");
  ASSERT_EQ(symlink("real.cfg", library.c_str()), 0);
  ASSERT_EQ(WriteWholeFile(library, "new"), kFileOk);
  struct stat status;
  ASSERT_EQ(lstat(library.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(ReadBytes(folder.Join("real.cfg")), "new");
  EXPECT_EQ(ListFolder(folder.path()), "real.cfg\nscenery.cfg\n");
}

TEST_F(PosixFileTest, NoRoomLeavesTheTargetAsItWas) {
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "existing target" : "new target");
    if (targetExists) {
      WriteBytes(library, "old\r\n");
    } else {
      unlink(library.c_str());
    }
    // A file-size limit makes the second write of the text fail for real.
    const int status = StatusOfChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      return WriteWholeFile(library, std::string(65536, 'n'));
    });
    EXPECT_EQ(ExitCode(status), kFileWriteFailed);
    EXPECT_EQ(PathExists(library), targetExists);
    EXPECT_EQ(ReadBytes(library), targetExists ? "old\r\n" : "");
    EXPECT_EQ(ListFolder(folder.path()), targetExists ? "scenery.cfg\n" : "");
  }
}

TEST_F(PosixFileTest, OutputToAPipeNoOneReadsDoesNotEndTheRun) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  close(output[0]);
  const int status = StatusOfChild([&] {
    StartConsole();
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    ShowNotice("notice");
    WriteStandardOutput("output");
    WriteStandardError("errors");
    return 5;
  });
  close(output[1]);
  EXPECT_EQ(ExitCode(status), 5);
}

TEST(PosixPathTest, ProgramPathIsWrittenWithBackslashes) {
  EXPECT_EQ(ProgramPathWithBackslashes("/opt/tools/sceneryreg"), "\\opt\\tools\\sceneryreg");
  EXPECT_EQ(ProgramPathWithBackslashes("./sceneryreg"), ".\\sceneryreg");
  EXPECT_EQ(FolderSeparator(), "/");
}

TEST_F(PosixFileTest, NoticeWithoutATerminalIsWrittenAndDoesNotWait) {
  const std::string missing = folder.Join("no\\scenery.cfg");
  const std::string expected =
      "Error opening file: " + missing + "   Errorcode=2\r\n" + "\r\n" + "two\r\nlines\r\n";
  const char* inputs[] = {"/dev/null", "a file", "a pipe kept open", "closed"};
  WriteBytes(folder.Join("input"), "keys");
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    int output[2], keys[2];
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(pipe(keys), 0);
    const int status = StatusOfChild([&] {
      const std::string kind = input;
      if (kind == "closed") {
        close(STDIN_FILENO);
      } else if (kind == "a pipe kept open") {
        dup2(keys[0], STDIN_FILENO);
      } else {
        const int file = open(kind == "a file" ? folder.Join("input").c_str() : input, O_RDONLY);
        dup2(file, STDIN_FILENO);
      }
      dup2(output[1], STDOUT_FILENO);
      ReadWholeFile(missing, false);
      ShowNotice("");
      ShowNotice("two\r\nlines");
      return 0;
    });
    close(output[1]);
    close(keys[0]);
    close(keys[1]);
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(ReadToEnd(output[0]), expected);
  }
}

// A pseudo terminal whose terminal end becomes a child's standard input.
class KeyWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyboard = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(keyboard, 0);
    ASSERT_EQ(grantpt(keyboard), 0);
    ASSERT_EQ(unlockpt(keyboard), 0);
    terminal = open(ptsname(keyboard), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(tcgetattr(terminal, &original), 0);
    ASSERT_EQ(pipe(output), 0);
  }

  void TearDown() override {
    close(keyboard);
    close(terminal);
    if (output[0] >= 0) close(output[0]);
  }

  enum class Run { kTerminalIsInputOnly, kInForeground, kInBackground };

  // Starts a child that shows a notice with the terminal as standard input.
  // After the wait it writes what is still unread on the terminal, and ends
  // with 0 when the terminal's settings are as they were, 2 when not.
  void StartNotice(Run run) {
    fflush(stdout);
    fflush(stderr);
    child = fork();
    if (child != 0) {
      close(output[1]);
      return;
    }
    alarm(10);
    if (run != Run::kTerminalIsInputOnly) setsid();
    dup2(terminal, STDIN_FILENO);
    if (run != Run::kTerminalIsInputOnly) ioctl(STDIN_FILENO, TIOCSCTTY, 0);
    dup2(output[1], STDOUT_FILENO);
    if (run == Run::kInBackground) {
      // The session leader stays in the foreground; the notice runs in a group of its own.
      const pid_t notice = fork();
      if (notice != 0) {
        int status = 0;
        waitpid(notice, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
      }
      setpgid(0, 0);
      ShowNotice("press a key");
      _exit(0);
    }
    ShowNotice("press a key");
    struct termios after;
    tcgetattr(STDIN_FILENO, &after);
    const bool restored = after.c_lflag == original.c_lflag &&
                          after.c_cc[VMIN] == original.c_cc[VMIN] &&
                          after.c_cc[VTIME] == original.c_cc[VTIME];
    after.c_lflag &= ~(ICANON | ECHO);
    after.c_cc[VMIN] = 0;
    after.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &after);
    char rest[64];
    const ssize_t count = read(STDIN_FILENO, rest, sizeof rest);
    if (count > 0) WriteStandardOutput(std::string_view(rest, count));
    _exit(restored ? 0 : 2);
  }

  // True once the waiting child has put the terminal into key-by-key mode.
  bool WaitIsUnderWay() {
    for (int tries = 0; tries < 500; ++tries) {
      struct termios now;
      if (tcgetattr(terminal, &now) == 0 && (now.c_lflag & ICANON) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void Type(std::string_view keys) {
    ASSERT_EQ(write(keyboard, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int Finish() {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  int keyboard = -1;
  int terminal = -1;
  int output[2] = {-1, -1};
  pid_t child = -1;
  struct termios original;
};

TEST_F(KeyWaitTest, KeyTypedBeforeTheNoticeEndsTheWaitAtOnce) {
  Type("\x1b[Aq");
  StartNotice(Run::kTerminalIsInputOnly);
  EXPECT_EQ(ExitCode(Finish()), 0);
  EXPECT_EQ(ReadToEnd(output[0]), "press a key\r\nq");
}

TEST_F(KeyWaitTest, RunInTheBackgroundDoesNotWait) {
  StartNotice(Run::kInBackground);
  EXPECT_EQ(ExitCode(Finish()), 0);
  EXPECT_EQ(ReadToEnd(output[0]), "press a key\r\n");
  struct termios after;
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
}

struct KeyCase {
  const char* what;
  std::string keys;
  const char* unread;  // what the press leaves on the terminal
};

class KeyPressTest : public KeyWaitTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyPressTest, OnePressEndsTheWait) {
  StartNotice(Run::kTerminalIsInputOnly);
  ASSERT_TRUE(WaitIsUnderWay());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "ended without a key press";
  Type(GetParam().keys);
  EXPECT_EQ(ExitCode(Finish()), 0);
  EXPECT_EQ(ReadToEnd(output[0]), "press a key\r\n" + std::string(GetParam().unread));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPressTest,
    ::testing::Values(KeyCase{"letter", "aq", "q"}, KeyCase{"Enter", "\rq", "q"},
                      KeyCase{"F1", "\x1bOPq", "q"}, KeyCase{"F5", "\x1b[15~q", "q"},
                      KeyCase{"Ctrl+Right", "\x1b[1;5Cq", "q"},
                      KeyCase{"Alt+x", "\x1bxq", "q"},
                      KeyCase{"accented letter", "\xc3\xa9q", "q"},
                      KeyCase{"Esc alone", "\x1b", ""}),
    [](const ::testing::TestParamInfo<KeyCase>& key) {
      std::string name = key.param.what;
      for (char& byte : name) {
        if (!isalnum(static_cast<unsigned char>(byte))) byte = '_';
      }
      return name;
    });

TEST_F(KeyWaitTest, EndingSignalRestoresTheTerminal) {
  const struct {
    const char* what;
    int signalNumber;
  } cases[] = {{"Ctrl+C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (output[0] < 0) {
      ASSERT_EQ(pipe(output), 0);
    }
    StartNotice(Run::kInForeground);
    ASSERT_TRUE(WaitIsUnderWay());
    if (c.signalNumber == SIGINT) {
      Type("\x03");
    } else {
      kill(child, c.signalNumber);
    }
    const int status = Finish();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);
    struct termios after;
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(ReadToEnd(output[0]), "press a key\r\n");
    output[0] = -1;
  }
}

}  // namespace

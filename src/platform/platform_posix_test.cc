// What only a POSIX system can show: pipes, devices, file modes, a real "no
// room" failure and the key wait on a terminal.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/rewrite_record.h"
#include "testing/fault_injection.h"
#include "testing/process.h"
#include "testing/temp_folder.h"

namespace {

// Runs body in a forked child and gives its wait status; an alarm ends a child
// that hangs, so a call that blocks shows as a failure instead of a stuck test.
template <typename Body>
int StatusOfChild(Body body) {
  // The child starts with a copy of the stdio buffers. Emptying them before the fork keeps text
  // that the test has pending from being written a second time by the child.
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    // The default action of SIGALRM ends the process, so a body still blocked after ten seconds
    // comes back as a negative number from ExitCode, which no expected code matches.
    alarm(10);
    // _exit skips exit handlers and destructors, so the child does not remove the temporary folder
    // that the parent is still using. Only the low eight bits of the body's result reach the
    // parent: codes must lie in 0 to 255.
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
  // read gives 0 only after every copy of the write end is closed, the caller's own included. A
  // caller must therefore close its write end first, or this loop waits forever. An error gives -1
  // and ends the loop too.
  ssize_t count;
  while ((count = read(readEnd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  close(readEnd);
  return text;
}

// Folds both ways of ending into one number: a child that returned 5 gives 5, one ended by signal
// 14 gives -14. The two ranges cannot meet, so one comparison also catches a child that was
// killed.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

class PosixFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
  // Built from folder, so it must stay declared after it: members are initialized in the order of
  // declaration.
  const std::string library = folder.Join("scenery.cfg");
};

// Each path must exist for FileExists and still be reported as unreadable with no text. /dev/zero
// never ends, so code that read it to the end would run into the child's alarm.
TEST_F(PosixFileTest, PipesAndDevicesAreNoDiskFiles) {
  const std::string fifo = folder.Join("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // Opening a pipe that no one writes must not block.
    const int status = StatusOfChild([&] {
      const FileText read = ReadWholeFile(path, 0);
      // 100 marks a path that gave text or was not seen to exist, so that this cannot pass for a
      // result of the read.
      return read.text.empty() && FileExists(path) ? read.code : 100;
    });
    EXPECT_EQ(ExitCode(status), kFileUnreadable);
  }
  // Writing must not swap the pipe for an ordinary file: lstat below still finds a pipe under the
  // name, and the listing shows that no temporary file stayed behind.
  EXPECT_EQ(WriteWholeFile(fifo, "text"), kFileRefused);
  struct stat status;
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(ListFolder(folder.path()), "fifo\n");
}

// Gives the permission bits with set-user-id, set-group-id and sticky, without the file type. A
// path that cannot be looked up gives 0, and a link gives the mode of the file it names.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(PosixFileTest, WriteKeepsTheTargetsMode) {
  // Under the common umask 022 a newly made file would get 0644, which is none of these, so a mode
  // that was not carried over shows.
  for (mode_t mode : {0640, 0604, 0755, 0600}) {
    // The trace prints the mode in decimal: 0640 appears as 416.
    SCOPED_TRACE(mode);
    WriteBytes(library, "old");
    ASSERT_EQ(chmod(library.c_str(), mode), 0);
    ASSERT_EQ(WriteWholeFile(library, "new"), kFileOk);
    EXPECT_EQ(ModeOf(library), mode);
    EXPECT_EQ(ReadBytes(library), "new");
  }
}

TEST_F(PosixFileTest, NewFileGetsTheModeTheUmaskAllows) {
  // The umask belongs to the whole process, so it is put back right after the write and before any
  // check can leave the test. The expected mode is 0666 without the bits of 027, which is 0640.
  const mode_t previous = umask(027);
  const int32_t code = WriteWholeFile(library, "new");
  umask(previous);
  ASSERT_EQ(code, kFileOk);
  EXPECT_EQ(ModeOf(library), 0640u);
}

TEST_F(PosixFileTest, WriteThroughALinkReplacesTheFileItNames) {
  WriteBytes(folder.Join("real.cfg"), "old");
  // A relative link target is resolved from the folder that holds the link, so "real.cfg" is found
  // whatever the working folder is.
  ASSERT_EQ(symlink("real.cfg", library.c_str()), 0);
  ASSERT_EQ(WriteWholeFile(library, "new"), kFileOk);
  struct stat status;
  // lstat looks at the link itself where stat would follow it. This tells a link that was kept
  // from one that was replaced by an ordinary file holding the new text.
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
      // The pass before leaves its file in place, so it has to go for the case of a new target.
      unlink(library.c_str());
    }
    // A file-size limit makes the second write of the text fail for real.
    const int status = StatusOfChild([&] {
      // Going over the limit raises SIGXFSZ, whose default action ends the process. With the
      // signal ignored, write fails with EFBIG and the code under test gets to handle it.
      signal(SIGXFSZ, SIG_IGN);
      // Set in the child only, so the test process can go on writing files of any size. Of the
      // 65536 bytes the first 4096 fit; the write after them fails.
      const struct rlimit limit = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      return WriteWholeFile(library, std::string(65536, 'n'));
    });
    EXPECT_EQ(ExitCode(status), kFileWriteFailed);
    EXPECT_EQ(PathExists(library), targetExists);
    // A target that did not exist must still not exist, and ReadBytes is expected to give an empty
    // text for it. The listing below also rules out a half-written temporary file.
    EXPECT_EQ(ReadBytes(library), targetExists ? "old\r\n" : "");
    EXPECT_EQ(ListFolder(folder.path()), targetExists ? "scenery.cfg\n" : "");
  }
}

TEST_F(PosixFileTest, OutputToAPipeNoOneReadsDoesNotEndTheRun) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  // The read end is closed before the fork, so the child has no copy of it either and each write
  // to the pipe meets a pipe without readers.
  close(output[0]);
  const int status = StatusOfChild([&] {
    StartConsole();
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    ShowNotice("notice");
    WriteStandardOutput("output");
    WriteStandardError("errors");
    // Reached only when all three writes have returned. Were SIGPIPE to end the child, ExitCode
    // would give a negative number instead.
    return 5;
  });
  close(output[1]);
  EXPECT_EQ(ExitCode(status), 5);
}

// Every slash turns into a backslash and the rest, such as a leading dot, stays as it is.
// FolderSeparator is still the slash, since it serves real paths on this system.
TEST(PosixPathTest, ProgramPathIsWrittenWithBackslashes) {
  EXPECT_EQ(ProgramPathForFolderLookup("/opt/tools/sceneryreg"), "\\opt\\tools\\sceneryreg");
  EXPECT_EQ(ProgramPathForFolderLookup("./sceneryreg"), ".\\sceneryreg");
  EXPECT_EQ(FolderSeparator(), "/");
}

TEST_F(PosixFileTest, NoticeWithoutATerminalIsWrittenAndDoesNotWait) {
  const std::string missing = folder.Join("no\\scenery.cfg");
  // Each notice is followed by one line end: the empty notice gives a bare "\r\n", and the line
  // end inside "two\r\nlines" passes through unchanged.
  const std::string expected =
      "Error opening file: " + missing + "   Errorcode=2\r\n" + "\r\n" + "two\r\nlines\r\n";
  // The first entry is a path that is opened as it stands. The others are labels that the child
  // turns into a kind of standard input.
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
        // Nothing is ever written to this pipe and its write end stays open while the child runs,
        // so a notice that read a key here would block until the alarm.
        dup2(keys[0], STDIN_FILENO);
      } else {
        const int file = open(kind == "a file" ? folder.Join("input").c_str() : input, O_RDONLY);
        dup2(file, STDIN_FILENO);
      }
      dup2(output[1], STDOUT_FILENO);
      ShowNotice("Error opening file: " + missing + "   Errorcode=" +
                 std::to_string(ReadWholeFile(missing, 0).code));
      ShowNotice("");
      ShowNotice("two\r\nlines");
      return 0;
    });
    // The child has ended by now, so this is the last write end; ReadToEnd would not return with
    // it open. Reading only after the child's end works because the short text fits in the pipe's
    // buffer.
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
    // O_NOCTTY, here and for the other end, keeps the pseudo terminal from becoming the
    // controlling terminal of the test process, where a typed Ctrl+C could reach the test itself.
    keyboard = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(keyboard, 0);
    // grantpt and unlockpt have to come before the terminal end is opened; until it is unlocked,
    // that open fails.
    ASSERT_EQ(grantpt(keyboard), 0);
    ASSERT_EQ(unlockpt(keyboard), 0);
    terminal = open(ptsname(keyboard), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Taken before a child can change anything. All later checks that the terminal was restored
    // compare with this copy.
    ASSERT_EQ(tcgetattr(terminal, &original), 0);
    ASSERT_EQ(pipe(output), 0);
  }

  void TearDown() override {
    close(keyboard);
    close(terminal);
    if (output[0] >= 0) close(output[0]);
  }

  // With kTerminalIsInputOnly the terminal is just descriptor 0 of a child in the test's own
  // session. The other two make it the controlling terminal of a new session, which gives it a
  // foreground group and lets its keys send signals.
  enum class Run { kTerminalIsInputOnly, kInForeground, kInBackground };

  // Starts a child that shows a notice with the terminal as standard input.
  // After the wait it writes what is still unread on the terminal, and ends
  // with 0 when the terminal's settings are as they were, 2 when not.
  void StartNotice(Run run) {
    fflush(stdout);
    fflush(stderr);
    child = fork();
    if (child != 0) {
      // The parent gives up its write end at once, so that ReadToEnd sees the end of the output
      // when the child is gone.
      close(output[1]);
      return;
    }
    alarm(10);
    // Must come before TIOCSCTTY: only a session leader that has no controlling terminal yet can
    // take one.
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
        // 3 stands for a notice that was ended by a signal. One that was stopped, as the default
        // action of SIGTTOU does to a background process that changes the terminal's settings,
        // keeps this wait going until the leader's alarm.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
      }
      // A new group is not the terminal's foreground group, which makes this process a background
      // one. It has to happen before the notice looks at the terminal.
      setpgid(0, 0);
      ShowNotice("press a key");
      _exit(0);
    }
    ShowNotice("press a key");
    struct termios after;
    tcgetattr(STDIN_FILENO, &after);
    // Compared before the lines below change the settings for this child's own reading.
    const bool restored = after.c_lflag == original.c_lflag &&
                          after.c_cc[VMIN] == original.c_cc[VMIN] &&
                          after.c_cc[VTIME] == original.c_cc[VTIME];
    // Without ICANON the keys can be read although no line end follows them. VMIN and VTIME of 0
    // make read return at once, with nothing if nothing is there. TCSANOW keeps the unread input,
    // which TCSAFLUSH would throw away.
    after.c_lflag &= ~(ICANON | ECHO);
    after.c_cc[VMIN] = 0;
    after.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &after);
    char rest[64];
    const ssize_t count = read(STDIN_FILENO, rest, sizeof rest);
    // Goes down the same pipe as the notice, so the test sees one text: the notice, its line end,
    // then the keys that the wait did not take.
    if (count > 0) WriteStandardOutput(std::string_view(rest, count));
    _exit(restored ? 0 : 2);
  }

  // True once the waiting child has put the terminal into key-by-key mode.
  bool WaitIsUnderWay() {
    // At most 500 waits of 10 ms, about 5 seconds, which is shorter than the child's alarm of 10.
    // Settings belong to the terminal and not to a descriptor, so the parent sees the child's
    // change through its own.
    for (int tries = 0; tries < 500; ++tries) {
      struct termios now;
      if (tcgetattr(terminal, &now) == 0 && (now.c_lflag & ICANON) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Bytes written to this end arrive at the other as if typed. A failed ASSERT leaves only this
  // method, not the test that called it.
  void Type(std::string_view keys) {
    ASSERT_EQ(write(keyboard, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Gives the raw wait status, so that a caller can ask for an exit code or for the signal that
  // ended the child. It reaps the child and can be called once for each StartNotice.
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

// The keys arrive while the terminal still collects whole lines and no line end follows them, yet
// the wait has to see them. The three bytes of the Up key count as one press, so "q" is left and
// comes out after the notice.
TEST_F(KeyWaitTest, KeyTypedBeforeTheNoticeEndsTheWaitAtOnce) {
  Type("\x1b[Aq");
  StartNotice(Run::kTerminalIsInputOnly);
  EXPECT_EQ(ExitCode(Finish()), 0);
  EXPECT_EQ(ReadToEnd(output[0]), "press a key\r\nq");
}

// No key is ever typed here, so the child can end in time only if the notice does not wait.
TEST_F(KeyWaitTest, RunInTheBackgroundDoesNotWait) {
  StartNotice(Run::kInBackground);
  EXPECT_EQ(ExitCode(Finish()), 0);
  EXPECT_EQ(ReadToEnd(output[0]), "press a key\r\n");
  struct termios after;
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
}

struct KeyCase {
  // Also the source of the test's name, so two cases must still differ after their punctuation is
  // replaced.
  const char* what;
  std::string keys;
  const char* unread;  // what the press leaves on the terminal
};

// KeyWaitTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KeyPressTest : public KeyWaitTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyPressTest, OnePressEndsTheWait) {
  StartNotice(Run::kTerminalIsInputOnly);
  ASSERT_TRUE(WaitIsUnderWay());
  // Leaves time for a wait that would end by itself to do so before the check below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // With WNOHANG, 0 means that the child is still running. A child that had ended would give its
  // process id and be reaped here.
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "ended without a key press";
  Type(GetParam().keys);
  EXPECT_EQ(ExitCode(Finish()), 0);
  EXPECT_EQ(ReadToEnd(output[0]), "press a key\r\n" + std::string(GetParam().unread));
}

// A "q" follows each press but the last and must stay unread, which shows that the whole sequence
// was taken as one press: F5 is five bytes, the accented letter two in UTF-8. Esc alone has
// nothing after it, so the wait must end without a further byte.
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
        // "Ctrl+Right" becomes "Ctrl_Right". The cast matters because isalnum is undefined for
        // negative values, which a plain char may hold.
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
    // SetUp made the pipe for the first pass; each later pass needs a new one, as the last was
    // read to its end and closed.
    if (output[0] < 0) {
      ASSERT_EQ(pipe(output), 0);
    }
    // The terminal has to be the child's controlling terminal for Ctrl+C to work. It is given up
    // when the session leader ends, so the next pass can take it again.
    StartNotice(Run::kInForeground);
    ASSERT_TRUE(WaitIsUnderWay());
    if (c.signalNumber == SIGINT) {
      // Byte 3 is the interrupt character. The terminal turns it into SIGINT for its foreground
      // group only while signal keys are enabled, so this also checks that the wait leaves them
      // on.
      Type("\x03");
    } else {
      kill(child, c.signalNumber);
    }
    const int status = Finish();
    // The child must die of the signal itself and not exit with a code of its own, so that whoever
    // started it can see what ended it.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);
    struct termios after;
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(ReadToEnd(output[0]), "press a key\r\n");
    // ReadToEnd has closed this descriptor. The -1 asks for a new pipe in the next pass and keeps
    // TearDown from closing the number again.
    output[0] = -1;
  }
}

}  // namespace

namespace {

// What makes a file the same file to its users, besides its content.
struct Identity {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::map<std::string, std::string> attributes;  // every extended attribute, the ACL too
  // Compares all four fields, so a single attribute that was lost, added or changed makes two
  // identities differ.
  bool operator==(const Identity&) const = default;
};

// Follows links. A path that cannot be looked up gives the default identity, so two missing files
// compare equal; a test has to check the content as well.
Identity IdentityOf(const std::string& path) {
  Identity identity;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return identity;
  identity.owner = status.st_uid;
  identity.group = status.st_gid;
  identity.mode = status.st_mode & 07777;
  // 64 KiB is the most that Linux gives for a list of names or for one value, so neither call can
  // fail for lack of room.
  std::vector<char> names(65536);
  const ssize_t length = listxattr(path.c_str(), names.data(), names.size());
  // The names stand one after the other, each closed by a zero byte. For "user.a" and "user.b" the
  // length is 14 and the loop starts at 0 and 7. A failed call gives -1, so the loop does not run
  // and the map stays empty.
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(names.data() + at)) + 1) {
    std::vector<char> value(65536);
    const ssize_t valueLength =
        getxattr(path.c_str(), names.data() + at, value.data(), value.size());
    // A value that cannot be read is kept as an empty one. Passed on as a length, the -1 would
    // become a huge size and the string would throw.
    identity.attributes[names.data() + at] =
        std::string(value.data(), std::max<ssize_t>(valueLength, 0));
  }
  return identity;
}

// 0 stands for a path that cannot be looked up. A number tells files apart only while both exist,
// since it may be given again after a file is deleted.
ino_t InodeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Runs a shell command of a test's set-up; false when it fails (or the tool is not installed).
bool Shell(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// The ACL that widened access when it was folded into the mode: the owning group may only
// read, a named user may write, so the mask (shown as the group's bits of the mode) is rw-.
bool GiveNarrowGroupAndWiderMask(const std::string& path) {
  // setfacl works out the mask as the union of the entries, so r-- and rw- give rw-. A file of
  // mode 0640 then shows 0660 although its group may still only read; copying the mode without the
  // ACL would let the group write.
  return Shell("setfacl -m g::r--,u:nobody:rw- '" + path + "'");
}

// DOS attributes as wine keeps them: hidden and archive.
bool GiveDosAttributes(const std::string& path) {
  // 4 is the length of the text without its closing zero byte: 0x02 for hidden and 0x20 for
  // archive give 0x22.
  return setxattr(path.c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;
}

class IdentityTest : public ::testing::Test {
 protected:
  // Copies of files rewritten in place go under a home folder of the test's, not the user's.
  void SetUp() override { PlaceHomeFolder(home.path()); }
  // Runs after a failed or skipped test too, so a fault that is still armed does not reach the
  // next test.
  void TearDown() override { ClearFaults(); }
  // For use in the middle of a test: the home folder is placed again after the clearing, so later
  // calls keep using the test's own folder.
  void ClearFaultsKeepingHome() {
    ClearFaults();
    PlaceHomeFolder(home.path());
  }
  std::string PrivateFolder() const { return home.Join(".cache/sceneryreg"); }
  TempFolder folder;
  TempFolder home;
  const std::string library = folder.Join("scenery.cfg");
};

// What the library carries that an edit must keep, and how a test gives it that.
struct KeptIdentity {
  const char* name;
  const char* what;
  // Gives false when this machine or user cannot set the file up that way, and the test is then
  // skipped instead of failed.
  std::function<bool(const std::string& library, const std::string& otherName)> arrange;
  bool inPlace;  // the file is rewritten where it stands, not replaced
};

// Each arrange step finds the library already written, with mode 0640. The last field says which
// of the two ways of writing the test must then see.
const KeptIdentity kKeptIdentities[] = {
    {"WiderAclMask", "ACL whose mask is wider than the group",
     [](const std::string& library, const std::string&) {
       return GiveNarrowGroupAndWiderMask(library);
     },
     false},
    {"DosAttributes", "wine's DOS attributes",
     [](const std::string& library, const std::string&) { return GiveDosAttributes(library); },
     false},
    {"SetGroupIdAndStickyBits", "set-group-id and sticky bits",
     [](const std::string& library, const std::string&) {
       // 02000 for set-group-id and 01000 for sticky, together with 0660.
       return chmod(library.c_str(), 03660) == 0;
     },
     false},
    {"AnotherOwner", "owned by another user and group",
     [](const std::string& library, const std::string&) {
       return chown(library.c_str(), 1234, 5678) == 0;
     },
     false},
    {"SecondName", "a second name",
     [](const std::string& library, const std::string& otherName) {
       // Both names lead to one inode. Putting a new file under the library's name would leave the
       // old text under the other, so this file has to be rewritten where it stands.
       return link(library.c_str(), otherName.c_str()) == 0;
     },
     true},
    {"AttributesANewFileCannotTake", "attributes a new file cannot take",
     [](const std::string& library, const std::string&) {
       // Makes copying the identity to a new file fail, so that keeping the attributes is possible
       // only by rewriting the old file.
       ArmFault(FaultPoint::kCopyIdentity);
       return GiveDosAttributes(library) && GiveNarrowGroupAndWiderMask(library);
     },
     true},
};

class KeptIdentityTest : public IdentityTest,
                         public ::testing::WithParamInterface<KeptIdentity> {};

TEST_P(KeptIdentityTest, EditedFileKeepsOwnerModeAttributesAndLinks) {
  const KeptIdentity& kept = GetParam();
  const std::string otherName = folder.Join("hard link");
  WriteBytes(library, "old\r\n");
  chmod(library.c_str(), 0640);
  if (!kept.arrange(library, otherName)) {
    GTEST_SKIP() << "cannot be arranged here (root, setfacl and extended attributes are needed): "
                 << kept.what;
  }
  // Taken after the arranging and before the write, so it holds just what the write has to keep.
  const Identity before = IdentityOf(library);
  const ino_t inode = InodeOf(library);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_TRUE(IdentityOf(library) == before);
  // Checks both directions: a rewritten file keeps its inode number and a replaced one must have a
  // new number.
  EXPECT_EQ(InodeOf(library) == inode, kept.inPlace);
  if (PathExists(otherName)) {
    EXPECT_EQ(ReadBytes(otherName), "new\r\n");
  }
  EXPECT_EQ(ListFolder(folder.path()),
            PathExists(otherName) ? "hard link\nscenery.cfg\n" : "scenery.cfg\n");
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KeptIdentityTest, ::testing::ValuesIn(kKeptIdentities),
                         [](const ::testing::TestParamInfo<KeptIdentity>& kind) {
                           return std::string(kind.param.name);
                         });

TEST_F(IdentityTest, RewriteInPlaceThatFailedIsFinishedByTheNextRun) {
  WriteBytes(library, "old\r\n");
  // The second name is what makes the write below go in place and leave a record.
  ASSERT_EQ(link(library.c_str(), folder.Join("hard link").c_str()), 0);
  // The record is written first, then the file: the second write fails.
  ArmFault(FaultPoint::kWrite, 1);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileWriteFailed);
  RewriteRecord record;
  ASSERT_TRUE(DecodeRewriteRecord(ReadBytes(folder.Join("scenery.cfg.sceneryreg-new")), &record));
  const auto newTail = NewTailPieces(record);
  // The record holds the new text in two pieces; joined, they are all that is needed to finish the
  // write.
  EXPECT_EQ(std::string(newTail[0]) + std::string(newTail[1]), "new\r\n");
  // The record contains the file's text, so it is open to its owner only, whatever mode the
  // library has.
  EXPECT_EQ(ModeOf(folder.Join("scenery.cfg.sceneryreg-new")), 0600u);
  ClearFaults();

  // One entry for the one record found. Afterwards both names show the new text, being the same
  // file, and the record is gone.
  ASSERT_EQ(FinishInterruptedRewrites(library).size(), 1u);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_EQ(ReadBytes(folder.Join("hard link")), "new\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "hard link\nscenery.cfg\n");
}

// STATUS looks for what a killed rewrite left without finishing it: nothing is written or
// removed, and the file that the next edit would finish is told.
TEST_F(IdentityTest, LookingForAnInterruptedRewriteChangesNothing) {
  WriteBytes(library, "old\r\n");
  ASSERT_EQ(link(library.c_str(), folder.Join("hard link").c_str()), 0);
  ArmFault(FaultPoint::kWrite, 1);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileWriteFailed);
  ClearFaults();
  // Kept to show below that looking leaves the record unchanged byte for byte.
  const std::string record = ReadBytes(folder.Join("scenery.cfg.sceneryreg-new"));

  const std::vector<LeftoverCopy> found = LookForInterruptedRewrites(library);
  ASSERT_EQ(found.size(), 1u);
  // From a call that only looks, this fate does not mean that the rewrite is lost:
  // FinishInterruptedRewrites below completes it from the same record.
  EXPECT_EQ(found[0].fate, LeftoverCopyFate::kCannotFinish);
  EXPECT_EQ(ReadBytes(library), "old\r\n");
  EXPECT_EQ(ReadBytes(folder.Join("scenery.cfg.sceneryreg-new")), record);

  // Once finished, there is nothing left to find.
  ASSERT_EQ(FinishInterruptedRewrites(library).size(), 1u);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_TRUE(LookForInterruptedRewrites(library).empty());
}

TEST_F(IdentityTest, RewriteInPlaceFailingBeforeTheFileIsTouchedLeavesItAndNoCopy) {
  // The points follow the order of a rewrite in place: the record is created, it is flushed, the
  // library is opened for writing. None of these failures may change the library's text, and the
  // record must be gone even when it was already complete.
  const struct {
    FaultPoint point;
    int skip;
    int32_t expected;
  } faults[] = {
      {FaultPoint::kCreateTemporary, 0, kFileWriteFailed},  // the record
      {FaultPoint::kFlush, 0, kFileWriteFailed},
      {FaultPoint::kOpenForWrite, 0, kFileRefused},
  };
  WriteBytes(library, "old\r\n");
  ASSERT_EQ(link(library.c_str(), folder.Join("hard link").c_str()), 0);
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.point));
    ArmFault(fault.point, fault.skip);
    EXPECT_EQ(WriteWholeFile(library, "new\r\n"), fault.expected);
    EXPECT_EQ(ReadBytes(library), "old\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "hard link\nscenery.cfg\n");
    // Cleared in each pass, so that every write meets exactly one fault.
    ClearFaults();
  }
}

TEST_F(IdentityTest, FolderThatTakesNoNewFileHasTheFileRewrittenInPlace) {
  const std::string otherName = folder.Join("hard link");
  for (const bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "with a second name" : "one name");
    WriteBytes(library, "old\r\n");
    ASSERT_EQ(chmod(library.c_str(), 0640), 0);
    // The result is not checked: on a file system without such attributes the rest of the test
    // still holds.
    GiveDosAttributes(library);
    if (secondName) {
      ASSERT_EQ(link(library.c_str(), otherName.c_str()), 0);
    }
    const std::string names = secondName ? "hard link\nscenery.cfg\n" : "scenery.cfg\n";
    const Identity before = IdentityOf(library);
    const ino_t inode = InodeOf(library);
    // The folder refuses a new file, so the copy that a rewrite needs has to go to the private
    // folder under the home folder.
    ArmFault(FaultPoint::kFolderRefusesNewFile);
    EXPECT_EQ(WriteWholeFile(library, "new, and longer\r\n"), kFileOk);
    EXPECT_EQ(ReadBytes(library), "new, and longer\r\n");
    EXPECT_TRUE(IdentityOf(library) == before);
    EXPECT_EQ(InodeOf(library), inode);
    EXPECT_EQ(ListFolder(folder.path()), names);
    // The copy is removed after the write but the folder stays. ModeOf gives 0 for a missing path,
    // so the 0700 below also proves that the folder was made.
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
    EXPECT_EQ(ModeOf(PrivateFolder()), 0700u);
    EXPECT_EQ(ModeOf(home.Join(".cache")), 0700u);

    // Shorter content leaves no trace of the longer.
    ArmFault(FaultPoint::kFolderRefusesNewFile);
    // 7 bytes over 17: without cutting the file to its new length, the last 10 bytes of the longer
    // text would remain.
    EXPECT_EQ(WriteWholeFile(library, "short\r\n"), kFileOk);
    EXPECT_EQ(ReadBytes(library), "short\r\n");
    if (secondName) {
      EXPECT_EQ(ReadBytes(otherName), "short\r\n");
    }
    EXPECT_EQ(ListFolder(folder.path()), names);
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
    // Lets each pass begin with one name. In the first pass there is nothing to remove and the
    // failure is ignored.
    unlink(otherName.c_str());
  }
}

// A file made after the library was deleted may get its inode number: it is still another file.
TEST_F(IdentityTest, RecordIsNotAppliedToALaterFileWithTheSameInodeNumber) {
  WriteBytes(library, "old\r\n");
  ASSERT_EQ(link(library.c_str(), folder.Join("hard link").c_str()), 0);
  ArmFault(FaultPoint::kWrite, 1);  // the record is written, the file is not
  ASSERT_EQ(WriteWholeFile(library, "new\r\n"), kFileWriteFailed);
  ClearFaultsKeepingHome();
  const ino_t inode = InodeOf(library);
  std::filesystem::remove(library);
  // Both names have to go, since the inode is freed, and its number can be given again, only when
  // no name is left.
  std::filesystem::remove(folder.Join("hard link"));
  // The same text as before, so the content cannot be what tells the new file from the old one.
  WriteBytes(library, "old\r\n");
  // The file system decides whether the number is reused. When it is not, the checks below still
  // hold but show less, so this is only told.
  if (InodeOf(library) != inode) std::printf("the inode number was not given again here\n");

  const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fate, LeftoverCopyFate::kChangedSince);
  EXPECT_EQ(ReadBytes(library), "old\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

// The folder of the library swapped for a link to another folder while the run writes, at the
// moment of its last check: the run writes the file it read, in the folder it resolved, and
// nothing in the other folder.
TEST_F(IdentityTest, FolderSwappedDuringTheWriteLeavesTheOtherFolderAlone) {
  const std::string simulator = folder.Join("simulator");
  const std::string moved = folder.Join("simulator.old");
  const std::string elsewhere = folder.Join("elsewhere");
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced");
    // After the first pass this path is a link; remove_all removes the link itself and not the
    // folder it leads to.
    std::filesystem::remove_all(simulator);
    std::filesystem::remove_all(moved);
    std::filesystem::remove_all(elsewhere);
    ASSERT_TRUE(MakeFolder(simulator));
    ASSERT_TRUE(MakeFolder(elsewhere));
    const std::string target = simulator + "/scenery.cfg";
    WriteBytes(target, "read\r\n");
    WriteBytes(elsewhere + "/scenery.cfg", "another file\r\n");
    if (inPlace) {
      // The second name lies outside the folder that is moved, so it is not affected by the swap
      // and still forces the rewrite in place.
      ASSERT_EQ(link(target.c_str(), folder.Join("second name").c_str()), 0);
    }
    const FileText read = ReadWholeFile(target, 0);
    // By the time the new text is put in place, the target's path leads into the other folder.
    // Code that resolved the path again would write over "another file".
    SetReplaceHook([&] {
      std::filesystem::rename(simulator, moved);
      std::filesystem::create_directory_symlink(elsewhere, simulator);
    });
    EXPECT_EQ(ReplaceWholeFile(target, "new\r\n", read.version), kFileOk);
    ClearFaultsKeepingHome();
    EXPECT_EQ(ReadBytes(moved + "/scenery.cfg"), "new\r\n");
    EXPECT_EQ(ReadBytes(elsewhere + "/scenery.cfg"), "another file\r\n");
    EXPECT_EQ(ListFolder(elsewhere), "scenery.cfg\n");
    // In the first pass this name does not exist; remove then only gives false.
    std::filesystem::remove(folder.Join("second name"));
  }
}

// Temporary files are removed only when this user made them.
TEST_F(IdentityTest, TemporaryFilesOfOtherUsersAreLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  WriteBytes(library, "[Area.001]\r\n");
  // Both names have the form of the tool's temporary files, so the owner is the only thing that
  // differs.
  const std::string own = folder.Join(".sceneryreg-Aa1234");
  const std::string others = folder.Join(".sceneryreg-Bb5678");
  WriteBytes(own, "left by a killed run");
  WriteBytes(others, "another user's file");
  ASSERT_EQ(chown(others.c_str(), 1234, 1234), 0);
  RemoveLeftoverTemporaries(library);
  EXPECT_EQ(ListFolder(folder.path()), ".sceneryreg-Bb5678\nscenery.cfg\n");
}

// A copy left in the private folder is trusted only while no one else can reach the folder.
TEST_F(IdentityTest, CopyInAPrivateFolderOthersMayReachIsNotPutInPlace) {
  WriteBytes(library, "old\r\n");
  // Both faults are armed for the same write: the first sends the copy to the private folder, the
  // second lets that copy be written and fails the write to the library.
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  ArmFault(FaultPoint::kWrite, 1);  // the copy is written, the file is not
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileWriteFailed);
  ClearFaultsKeepingHome();
  ASSERT_NE(ListFolder(PrivateFolder()), "");

  ASSERT_EQ(chmod(PrivateFolder().c_str(), 0755), 0);
  // Nothing is finished and nothing reported, but the copy is not deleted either: with the mode
  // back at 0700 the next call puts that same copy in place.
  EXPECT_TRUE(FinishInterruptedRewrites(library).empty());
  EXPECT_EQ(ReadBytes(library), "old\r\n");
  ASSERT_EQ(chmod(PrivateFolder().c_str(), 0700), 0);
  EXPECT_EQ(FinishInterruptedRewrites(library).size(), 1u);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
}

// Ways the private folder can be there without being the user's alone.
struct UnsafeFolder {
  const char* what;
  // Called with a cache folder that has no private folder yet; gives false when the case cannot be
  // set up, for example without the right to change owners.
  std::function<bool(const std::string& cache, const std::string& elsewhere)> arrange;
};

// user is the account that the tool runs as, stranger some other id. The lambdas copy the ids, as
// they are called after this function has returned.
std::vector<UnsafeFolder> UnsafeFolders(uid_t user, uid_t stranger) {
  return {
      {"a link to a folder of the user's",
       [](const std::string& cache, const std::string& elsewhere) {
         // The folder behind the link belongs to the user and has mode 0700, so the link is the
         // only thing wrong with it.
         return symlink(elsewhere.c_str(), (cache + "/sceneryreg").c_str()) == 0;
       }},
      {"owned by another user",
       [stranger](const std::string& cache, const std::string&) {
         const std::string folder = cache + "/sceneryreg";
         // The mode is as it should be; only the owner is wrong.
         return mkdir(folder.c_str(), 0700) == 0 && chown(folder.c_str(), stranger, stranger) == 0;
       }},
      {"open to its group and others",
       [user](const std::string& cache, const std::string&) {
         const std::string folder = cache + "/sceneryreg";
         // The owner is right and the group's bits are what is wrong. chmod sets them because it
         // is not narrowed by the umask.
         return mkdir(folder.c_str(), 0700) == 0 && chmod(folder.c_str(), 0750) == 0 &&
                chown(folder.c_str(), user, user) == 0;
       }},
      {"a file",
       [user](const std::string& cache, const std::string&) {
         const std::string file = cache + "/sceneryreg";
         WriteBytes(file, "");
         return chown(file.c_str(), user, user) == 0;
       }},
  };
}

// Makes <home>/.cache owned by user, and <home>/elsewhere, a folder of user's alone.
bool ArrangeCache(const std::string& home, uid_t user) {
  // With an error_code remove_all does not throw. If something could not be removed, mkdir below
  // fails on the existing folder and the caller gets false.
  std::error_code error;
  std::filesystem::remove_all(home + "/.cache", error);
  std::filesystem::remove_all(home + "/elsewhere", error);
  for (const std::string& folder : {home + "/.cache", home + "/elsewhere"}) {
    if (mkdir(folder.c_str(), 0700) != 0 || chown(folder.c_str(), user, user) != 0) return false;
  }
  return true;
}

TEST_F(IdentityTest, PrivateFolderNotTheUsersAloneLeavesTheFileUntouched) {
  WriteBytes(library, "old\r\n");
  for (const UnsafeFolder& unsafe : UnsafeFolders(geteuid(), geteuid() + 1234)) {
    SCOPED_TRACE(unsafe.what);
    ASSERT_TRUE(ArrangeCache(home.path(), geteuid()));
    // Giving a folder to another user needs root, so that case alone is passed over and the others
    // still run.
    if (!unsafe.arrange(home.Join(".cache"), home.Join("elsewhere"))) {
      std::printf("cannot be arranged here: %s\n", unsafe.what);
      continue;
    }
    ArmFault(FaultPoint::kFolderRefusesNewFile);
    // With neither the library's folder nor the private folder to hold a copy, the write must be
    // refused before it starts. The empty "elsewhere" below shows that the link was not followed.
    EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileRefused);
    EXPECT_EQ(ReadBytes(library), "old\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    EXPECT_EQ(ListFolder(home.Join("elsewhere")), "");
  }
}

// The tool run by a user who is not the library's owner but a member of its group, as
// another account that installs a product is.
TEST_F(IdentityTest, RunByAnotherMemberOfTheGroupKeepsTheLibrarysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const std::string product = folder.Join("product");
  mkdir(product.c_str(), 0777);
  // mkdir is narrowed by the umask, chmod is not. User 2000 may make files in both folders, so
  // what calls for a rewrite in place here is the library's owner, which a file made by that user
  // would not have.
  chmod(folder.path().c_str(), 0777);
  chmod(product.c_str(), 0777);
  WriteBytes(library, "[Area.001]\r\nTitle=Base\r\nLocal=Base\r\nLayer=1\r\n");
  ASSERT_EQ(chown(library.c_str(), 1000, 1000), 0);
  // Group members may write, and the run below gets group 1000 as its extra group; that is its
  // only right to change the library.
  ASSERT_EQ(chmod(library.c_str(), 0664), 0);
  GiveDosAttributes(library);
  if (!Shell("setfacl -m u:nobody:r-- '" + library + "'")) std::printf("no setfacl here\n");
  const Identity before = IdentityOf(library);
  const ino_t inode = InodeOf(library);

  const ProcessResult result =
      RunProgram("/usr/bin/setpriv", "setpriv",
                 {"--reuid=2000", "--regid=2000", "--groups=1000", "--", ToolPath(),
                  folder.path(), "ADD", product, "Other User's Field"},
                 folder.path());
  ASSERT_NE(result.exitCode, -1) << "setpriv could not be started";
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_NE(ReadBytes(library).find("Title=Other User's Field"), std::string::npos);
  EXPECT_TRUE(IdentityOf(library) == before);
  // The same inode number shows that the library was rewritten in place.
  EXPECT_EQ(InodeOf(library), inode);
  EXPECT_EQ(ListFolder(folder.path()), "product\nscenery.cfg\n");
}

// An installer's account (uid 2000, a member of the library's group 1000, home folder
// <root>/home) that may write the library but not make a file in its folder. The account is
// made known only to the tool's run: in a mount namespace of its own, a user database that
// names it is put over /etc/passwd.
class InstallerTest : public ::testing::Test {
 protected:
  // The commands and the user database below spell out 2000 as text, so they have to change
  // together with this.
  static constexpr uid_t kInstaller = 2000;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    if (!Shell("unshare --mount true")) GTEST_SKIP() << "no mount namespace can be made here";
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    ASSERT_TRUE(MakeFolder(simulator));
    // The library's folder stays root's, and 0755 lets the installer enter it but not make files
    // there. This is the condition that the tests of this class rest on.
    ASSERT_EQ(chmod(simulator.c_str(), 0755), 0);
    ASSERT_TRUE(MakeFolder(product));
    ASSERT_EQ(chmod(product.c_str(), 0777), 0);
    ASSERT_TRUE(MakeFolder(home));
    ASSERT_EQ(chown(home.c_str(), kInstaller, kInstaller), 0);
    WriteBytes(users,
               "root:x:0:0:root:/root:/bin/sh\ninstaller:x:2000:2000::" + home + ":/bin/sh\n");
    // The run reads this file in place of /etc/passwd after it has become the installer, so others
    // must be able to read it.
    ASSERT_EQ(chmod(users.c_str(), 0644), 0);
    WriteBytes(library, kBaseLibrary);
    ASSERT_EQ(chown(library.c_str(), 1000, 1000), 0);
    ASSERT_EQ(chmod(library.c_str(), 0664), 0);
    GiveDosAttributes(library);
  }
  void TearDown() override { ClearFaults(); }

  // The tool's ADD of a product with this title, run by the installer.
  ProcessResult AddAsInstaller(const std::string& title) {
    // The shell gets the user database as $1 and mounts it while still root; after the shift, "$@"
    // is the tool and its arguments, run as the installer. The arguments are passed separately, so
    // a quote in a title needs no escaping.
    return RunProgram("/usr/bin/unshare", "unshare",
                      {"--mount", "--", "/bin/sh", "-c",
                       "mount --bind \"$1\" /etc/passwd && shift && exec setpriv --reuid=2000 "
                       "--regid=2000 --groups=1000 -- \"$@\"",
                       "sh", users, ToolPath(), simulator, "ADD", product, title},
                      root.path());
  }

  std::string PrivateFolder() const { return home + "/.cache/sceneryreg"; }

  static constexpr char kBaseLibrary[] = "[Area.001]\r\nTitle=Base\r\nLocal=Base\r\nLayer=1\r\n";
  TempFolder root;
  // The paths below are built from root, and library from simulator, so the order of these members
  // matters.
  const std::string simulator = root.Join("simulator");
  const std::string product = root.Join("product");
  const std::string home = root.Join("home");
  const std::string users = root.Join("passwd");
  const std::string library = simulator + "/scenery.cfg";
};

TEST_F(InstallerTest, LibraryInAFolderTheInstallerMayNotWriteIsEditedInPlace) {
  const Identity before = IdentityOf(library);
  const ino_t inode = InodeOf(library);
  const ProcessResult result = AddAsInstaller("Installer's Field");
  ASSERT_NE(result.exitCode, -1) << "unshare could not be started";
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  const std::string text = ReadBytes(library);
  // rfind with position 0 tries only the start of the text, so this says that the old library is
  // still there unchanged at the front.
  EXPECT_EQ(text.rfind(kBaseLibrary, 0), 0u);
  EXPECT_NE(text.find("Title=Installer's Field"), std::string::npos);
  EXPECT_TRUE(IdentityOf(library) == before);
  EXPECT_EQ(InodeOf(library), inode);
  EXPECT_EQ(ListFolder(simulator), "scenery.cfg\n");
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
  struct stat status;
  ASSERT_EQ(stat(PrivateFolder().c_str(), &status), 0);
  // The folder was made by the run itself, after it had become the installer, and not by the test,
  // which is root.
  EXPECT_EQ(status.st_uid, kInstaller);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(InstallerTest, RewriteLeftHalfDoneIsFinishedByTheInstallersNextRun) {
  // A run of the installer's ended after the record of its rewrite was made.
  const std::string firstEdit = std::string(kBaseLibrary) +
                                "\r\n[Area.002]\r\nTitle=First\r\nLocal=First\r\nLayer=2\r\n";
  // This process is root but has to leave its record where the installer's run will look for it.
  PlaceHomeFolder(home);
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  ArmFault(FaultPoint::kWrite, 1);
  ASSERT_EQ(WriteWholeFile(library, firstEdit), kFileWriteFailed);
  ClearFaults();
  // The record and its folders were made by root. The private folder must belong to the installer,
  // or the next run would refuse it.
  ASSERT_TRUE(Shell("chown -R 2000:2000 '" + home + "/.cache'"));
  ASSERT_NE(ListFolder(PrivateFolder()), "");

  const ProcessResult result = AddAsInstaller("Second");
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  const std::string text = ReadBytes(library);
  // The first edit must be complete before the second is added to it: the whole text of the first
  // stands at the front and the new area comes after it.
  EXPECT_EQ(text.rfind(firstEdit, 0), 0u);
  EXPECT_NE(text.find("Title=Second"), std::string::npos);
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
  EXPECT_EQ(ListFolder(simulator), "scenery.cfg\n");
}

TEST_F(InstallerTest, PrivateFolderNotTheInstallersAloneEndsTheRunWith1) {
  const Identity before = IdentityOf(library);
  for (const UnsafeFolder& unsafe : UnsafeFolders(kInstaller, 1234)) {
    SCOPED_TRACE(unsafe.what);
    // Clears what the case before left, so that each case starts from an empty cache folder owned
    // by the installer.
    ASSERT_TRUE(ArrangeCache(home, kInstaller));
    ASSERT_TRUE(unsafe.arrange(home + "/.cache", home + "/elsewhere"));
    const ProcessResult result = AddAsInstaller("Installer's Field");
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    EXPECT_NE(result.errors.find("must be a folder of this user's that no one else can reach"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(ReadBytes(library), kBaseLibrary);
    EXPECT_TRUE(IdentityOf(library) == before);
    EXPECT_EQ(ListFolder(simulator), "scenery.cfg\n");
    EXPECT_EQ(ListFolder(home + "/elsewhere"), "");
  }
}

// The lock taken in another process: a run waits, then gives up.
TEST_F(IdentityTest, LockHeldByAnotherProcessIsWaitedForThenReported) {
  WriteBytes(library, "old\r\n");
  // Two pipes keep the processes in step: ready tells the parent whether the child got the lock,
  // and closing release tells the child that it may end.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // Without this the child would hold a write end of its own pipe, and its read below would
    // never see the end.
    close(release[1]);
    EditLock lock;
    const bool locked = LockForEditing(library, &lock) == kFileOk && lock.held();
    char byte = locked ? 1 : 0;
    [[maybe_unused]] ssize_t count = write(ready[1], &byte, 1);
    // Blocks until the parent closes its end, so the lock is held during the whole failing
    // attempt.
    count = read(release[0], &byte, 1);
    _exit(0);
  }
  char locked = 0;
  ASSERT_EQ(read(ready[0], &locked, 1), 1);
  ASSERT_EQ(locked, 1);
  // Keeps the attempt that has to fail short. The child lets go only after it, so the wait must
  // run out.
  ShortenEditLockWait(200);
  EditLock lock;
  EXPECT_EQ(LockForEditing(library, &lock), kFileLocked);
  close(release[1]);
  waitpid(child, nullptr, 0);
  // The child ended by _exit without releasing the lock, so it must be free once its holder is
  // gone. The same EditLock can be used again after the failed attempt.
  EXPECT_EQ(LockForEditing(library, &lock), kFileOk);
  lock.Release();
  for (int end : {ready[0], ready[1], release[0]}) close(end);
}

}  // namespace

// File and console services for Linux and other POSIX systems.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace {

// Lengths are 32-bit: a file this long or longer is not read.
constexpr off_t kLargestReadableLength = 0x7fffffff;

// How long the rest of an escape sequence may take to arrive; a lone Esc waits this long.
constexpr int kEscapeSequenceMilliseconds = 40;

// The path as the system takes it: "\" separates folders like "/". False when
// the path is empty or holds a zero byte, which no file name can.
bool SystemPath(std::string_view path, std::string* systemPath) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  systemPath->assign(path);
  for (char& byte : *systemPath) {
    if (byte == '\\') byte = '/';
  }
  return true;
}

// Opens path for reading without ever blocking (a FIFO without a writer opens
// at once); -1 with errno set on failure.
int OpenForReading(const std::string& path) {
  if (FaultFires(FaultPoint::kOpenForRead)) {
    errno = ENOENT;
    return -1;
  }
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Asks for huge pages under the part of a large buffer that they can cover:
// filling 2 MiB at a fault instead of 4 KiB halves the time a large read takes.
void AdviseHugePages(char* buffer, size_t length) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + length) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)length;
#endif
}

// Reads exactly length bytes from the start of the open file into *text, with
// room for spareCapacity more; false when any read fails or the file ends early.
bool ReadExactly(int file, off_t length, size_t spareCapacity, std::string* text) {
  text->reserve(static_cast<size_t>(length) + spareCapacity);
  AdviseHugePages(text->data(), text->capacity());
  text->resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < text->size()) {
    ssize_t count;
    if (FaultFires(FaultPoint::kRead)) {
      errno = EIO;
      count = -1;
    } else {
      count = read(file, text->data() + done, text->size() - done);
    }
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

// The open error code and content of the file at path (already in system form).
int32_t ReadFile(const std::string& path, size_t spareCapacity, std::string* text) {
  const int file = OpenForReading(path);
  if (file < 0) return (errno == EMFILE || errno == ENFILE) ? kFileNoHandle : kFileRefused;
  struct stat status;
  int32_t code = kFileOk;
  // NOLINTNEXTLINE(bugprone-branch-clone): a folder must be told apart before other non-files.
  if (FaultFires(FaultPoint::kSeek) || fstat(file, &status) != 0) {
    code = kFileNotSeekable;
  } else if (S_ISDIR(status.st_mode)) {
    code = kFileRefused;
  } else if (!S_ISREG(status.st_mode) || status.st_size > kLargestReadableLength) {
    code = kFileNotSeekable;
  } else if (!ReadExactly(file, status.st_size, spareCapacity, text)) {
    code = kFileNotSeekable;
  }
  close(file);
  if (code != kFileOk) text->clear();
  return code;
}

// The part of path up to and including its last "/"; "" when it has none.
std::string FolderPrefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The disk is handed the bytes a piece at a time as they are written, so that
// it takes one piece while the next is copied, and the flush has little left.
constexpr size_t kWritebackPiece = size_t{4} << 20;

// Has the disk begin to take the bytes written at offset, without waiting.
void StartWriteback(int file, size_t offset, size_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
}

// Writes every byte of text to the open file, going on after short writes.
bool WriteAll(int file, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t count;
    if (FaultFires(FaultPoint::kWrite)) {
      errno = ENOSPC;
      count = -1;
    } else {
      count = write(file, text.data() + done, std::min(text.size() - done, kWritebackPiece));
    }
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    StartWriteback(file, done, static_cast<size_t>(count));
    done += static_cast<size_t>(count);
  }
  return true;
}

// Makes what was written to the open file durable.
bool Flush(int file) {
  if (FaultFires(FaultPoint::kFlush)) {
    errno = EIO;
    return false;
  }
  return fsync(file) == 0;
}

// Closes the open file; it is closed even when the close reports a failure.
bool Close(int file) {
  const bool fails = FaultFires(FaultPoint::kClose);
  const bool closed = close(file) == 0 && !fails;
  if (fails) errno = EIO;
  return closed;
}

// Makes the entries of folder (a prefix from FolderPrefix) durable.
void FlushFolder(const std::string& folderPrefix) {
  const int folder =
      open(folderPrefix.empty() ? "." : folderPrefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

// The permissions a new file gets from the process's umask, as fopen would give them.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Settings of the terminal during a key wait, for the signal handlers to put back.
struct termios savedTerminal;

extern "C" void RestoreTerminalAndReraise(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  // The handler was installed with SA_RESETHAND, so the signal now takes its default action.
  (void)raise(signalNumber);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// One byte from the terminal, or -1 when none comes within timeoutMilliseconds
// (-1: wait as long as it takes) or the input fails.
int ReadTerminalByte(int timeoutMilliseconds) {
  for (;;) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    unsigned char byte;
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count != 1) return -1;
    return byte;
  }
}

// Takes the bytes that follow the first byte of one key press: the rest of an
// escape sequence or of a multi-byte character.
void TakeRestOfKey(int first) {
  if (first == 0x1b) {
    const int second = ReadTerminalByte(kEscapeSequenceMilliseconds);
    if (second == '[') {
      for (int byte = ReadTerminalByte(kEscapeSequenceMilliseconds);
           byte >= 0 && !(byte >= 0x40 && byte <= 0x7e);
           byte = ReadTerminalByte(kEscapeSequenceMilliseconds)) {
      }
    } else if (second == 'O') {
      ReadTerminalByte(kEscapeSequenceMilliseconds);
    }
    return;
  }
  int following = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
  while (following-- > 0 && ReadTerminalByte(kEscapeSequenceMilliseconds) >= 0) {
  }
}

// Waits for one key press on the terminal at standard input, keeping type-ahead.
void WaitForTerminalKeyPress() {
  // A run in the background of its terminal gets no keys; it would only be stopped.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return;
  struct termios original;
  if (tcgetattr(STDIN_FILENO, &original) != 0) return;
  savedTerminal = original;

  struct sigaction restoring = {};
  restoring.sa_handler = RestoreTerminalAndReraise;
  restoring.sa_flags = SA_RESETHAND;
  sigemptyset(&restoring.sa_mask);
  struct sigaction previous[std::size(kEndingSignals)];
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &restoring, &previous[i]);
  }

  struct termios keyByKey = original;
  keyByKey.c_lflag &= ~(ICANON | ECHO);
  keyByKey.c_lflag |= ISIG;
  keyByKey.c_cc[VMIN] = 1;
  keyByKey.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed before the notice appeared must count.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keyByKey) == 0) {
    const int first = ReadTerminalByte(-1);
    if (first >= 0) TakeRestOfKey(first);
    tcsetattr(STDIN_FILENO, TCSANOW, &original);
  }

  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &previous[i], nullptr);
  }
}

}  // namespace

int32_t ReadFileBytes(std::string_view path, size_t spareCapacity, std::string* text) {
  std::string systemPath;
  return SystemPath(path, &systemPath) ? ReadFile(systemPath, spareCapacity, text) : kFileRefused;
}

int32_t WriteWholeFile(std::string_view path, std::string_view text) {
  std::string target;
  if (!SystemPath(path, &target)) return kFileRefused;

  // Through a symbolic link the file it points to is replaced, and the link stays.
  struct stat status;
  if (lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* resolved = realpath(target.c_str(), nullptr)) {
      target = resolved;
      free(resolved);
    }
  }
  const bool targetExists = stat(target.c_str(), &status) == 0;
  if (targetExists) {
    if (!S_ISREG(status.st_mode)) return kFileRefused;
    // The write bits are looked at as well as access(): a privileged user
    // passes access() for any file, yet a file with no write bit stays read-only.
    if ((status.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return kFileRefused;
  }

  const std::string folderPrefix = FolderPrefix(target);
  std::string temporary = folderPrefix + ".sceneryreg-XXXXXX";
  int file;
  if (FaultFires(FaultPoint::kCreateTemporary)) {
    errno = EACCES;
    file = -1;
  } else {
    file = mkostemp(temporary.data(), O_CLOEXEC);
  }
  if (file < 0) return kFileRefused;

  // Ownership first: a change of owner clears the set-user and set-group bits.
  if (targetExists) {
    if (fchown(file, status.st_uid, status.st_gid) != 0) {
      // Only a privileged user may give a file away; the file then stays the writer's.
    }
    fchmod(file, status.st_mode & 07777);
  } else {
    fchmod(file, NewFileMode());
  }

  const bool written = WriteAll(file, text) && Flush(file);
  const bool closed = Close(file);
  bool replaced = false;
  if (written && closed) {
    if (FaultFires(FaultPoint::kReplace)) {
      errno = EIO;
    } else {
      replaced = rename(temporary.c_str(), target.c_str()) == 0;
    }
  }
  if (!replaced) {
    const int failure = errno;
    unlink(temporary.c_str());
    errno = failure;
    return kFileWriteFailed;
  }
  FlushFolder(folderPrefix);
  return kFileOk;
}

bool FileExists(std::string_view path) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return false;
  const int file = OpenForReading(systemPath);
  if (file < 0) return false;
  struct stat status;
  const bool isFolder = fstat(file, &status) == 0 && S_ISDIR(status.st_mode);
  close(file);
  return !isFolder;
}

bool AnythingAtPath(std::string_view path) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return false;
  struct stat status;
  if (FaultFires(FaultPoint::kQueryPath)) {
    errno = EIO;
  } else if (lstat(systemPath.c_str(), &status) == 0) {
    return true;
  }
  return errno != ENOENT && errno != ENOTDIR;
}

void WriteConsoleText(FILE* stream, std::string_view text) {
  // Console output that cannot be written is not reported: the exit status tells the outcome.
  (void)fwrite(text.data(), 1, text.size(), stream);
  (void)fflush(stream);
}

uint32_t AnsiCodePage() { return 1252; }

EncodedText EncodeInAnsiCodePage(std::string_view utf8) { return EncodeWindows1252(utf8); }

void WaitForKeyPress() {
  if (isatty(STDIN_FILENO)) WaitForTerminalKeyPress();
}

std::string CurrentFolder() {
  std::string folder(256, '\0');
  for (;;) {
    if (getcwd(folder.data(), folder.size()) != nullptr) {
      folder.resize(folder.find('\0'));
      return folder;
    }
    if (errno != ERANGE) return "";
    folder.resize(folder.size() * 2);
  }
}

std::string_view FolderSeparator() { return "/"; }

bool ChangeFolder(std::string_view path) {
  std::string systemPath;
  return SystemPath(path, &systemPath) && chdir(systemPath.c_str()) == 0;
}

std::string ProgramPathWithBackslashes(std::string_view argumentZero) {
  std::string path(argumentZero);
  for (char& byte : path) {
    if (byte == '/') byte = '\\';
  }
  return path;
}

void StartConsole() {
  // A reader that went away makes writes fail, as on Windows, instead of ending the run.
  (void)signal(SIGPIPE, SIG_IGN);
}

// Console output, the key wait and the code page on Linux and other POSIX systems.

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/platform.h"
#include "platform/system_layer.h"
#include "text/encoding.h"

namespace {

// Settings of the terminal during a key wait, for the signal handlers to put back.
struct termios savedTerminal;

extern "C" void RestoreTerminalAndReraise(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  // The handler was installed with SA_RESETHAND, so the signal now takes its default action.
  (void)raise(signalNumber);
}

// Signals that end the run during a key wait; the terminal is put back first.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long the rest of an escape sequence may take to arrive; a lone Esc waits this long.
constexpr int kEscapeSequenceMilliseconds = 40;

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
      // A control sequence runs to its final byte, the first one from '@' to '~'.
      int byte;
      do {
        byte = ReadTerminalByte(kEscapeSequenceMilliseconds);
      } while (byte >= 0 && !(byte >= '@' && byte <= '~'));
    } else if (second == 'O') {
      ReadTerminalByte(kEscapeSequenceMilliseconds);
    }
    return;
  }
  const int following = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
  for (int taken = 0; taken < following; ++taken) {
    if (ReadTerminalByte(kEscapeSequenceMilliseconds) < 0) return;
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

void StartConsole() {
  // A reader that went away makes writes fail, as on Windows, instead of ending the run.
  (void)signal(SIGPIPE, SIG_IGN);
}

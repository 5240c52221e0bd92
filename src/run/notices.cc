/*
 * Composes the open and write failure lines in one format and either shows them at once or keeps
 * them in a HeldNotice. Holding a second failure replaces the first, so a HeldNotice tells only
 * the latest one.
 */
#include "run/notices.h"

#include <utility>

#include "platform/platform.h"
#include "text/text.h"

namespace {

std::string FileFailureText(std::string_view what, std::string_view path, int32_t code) {
  return std::string(what) + std::string(path) + "   Errorcode=" + IntegerText(code);
}

constexpr std::string_view kOpenFailure = "Error opening file: ";
constexpr std::string_view kWriteFailure = "Error writing file: ";

}  // namespace

void ShowOpenFailure(std::string_view path, int32_t code) {
  ShowNotice(FileFailureText(kOpenFailure, path, code));
}

void HoldOpenFailure(HeldNotice* notice, std::string_view path, int32_t code) {
  notice->text = FileFailureText(kOpenFailure, path, code);
}

void HoldWriteFailure(HeldNotice* notice, std::string_view path, int32_t code) {
  notice->text = FileFailureText(kWriteFailure, path, code);
}

void ShowHeldNotice(HeldNotice* notice) {
  // The text is taken out before it is shown, so a second call shows nothing.
  if (!notice->text.empty()) ShowNotice(std::exchange(notice->text, std::string()));
}

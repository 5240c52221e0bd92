#include "run/notices.h"

#include <string>

#include "platform/platform.h"
#include "text/text.h"

namespace {

void ShowFileFailure(std::string_view what, std::string_view path, int32_t code) {
  ShowNotice(std::string(what) + std::string(path) + "   Errorcode=" + IntegerText(code));
}

}  // namespace

void ShowOpenFailure(std::string_view path, int32_t code) {
  ShowFileFailure("Error opening file: ", path, code);
}

void ShowWriteFailure(std::string_view path, int32_t code) {
  ShowFileFailure("Error writing file: ", path, code);
}

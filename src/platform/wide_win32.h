// UTF-8 texts of the tool as the UTF-16 texts of the Windows API, and back.
#pragma once

#include <string>
#include <string_view>

/// The UTF-8 text in UTF-16.
std::wstring WideText(std::string_view utf8);

/// The UTF-16 text in UTF-8.
std::string Utf8Text(std::wstring_view wide);

/// The UTF-8 path as the wide file functions take it: every "/" written as
/// "\", and a path too long for the classic limit resolved in full and given
/// the "\\?\" form, which lifts that limit.
std::wstring WidePath(std::string_view path);

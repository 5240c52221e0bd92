// Cutting the product's area section out of the library.
#pragma once

#include <cstdint>
#include <string>

/// Replaces the section from sectionStart up to the byte before sectionEnd
/// (to the end of the text when sectionEnd is its length) with one CR LF;
/// leaves the text unchanged when either bound is 0.
void RemoveAreaEntry(std::string& libraryText, int32_t sectionStart,
                     int32_t sectionEnd);

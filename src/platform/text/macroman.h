// Mac Roman <-> UTF-8 conversion at the edges of the system. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace qib {

char32_t macroman_to_unicode(unsigned char c);
int unicode_to_macroman(char32_t c); // -1 when Mac Roman has no such character
std::string macroman_to_utf8(std::string_view macroman);
std::string utf8_to_macroman(std::string_view utf8, char replacement = '?');

} // namespace qib

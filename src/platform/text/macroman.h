// Mac Roman <-> UTF-8 conversion at the edges of the system. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace qib {

char32_t macroman_to_unicode(unsigned char c);
int unicode_to_macroman(char32_t c); // -1 when Mac Roman has no such character
std::string macroman_to_utf8(std::string_view macroman);
std::string utf8_to_macroman(std::string_view utf8, char replacement = '?');

// File names. Any byte string a Linux file system holds has one Mac Roman form: characters Mac
// Roman has are themselves, and every run of bytes it lacks (other scripts, emoji, bytes that are
// not UTF-8, and the lozenge itself) is written as a lozenge (0xD7), the run's bytes as
// upper-case hex, and a lozenge: the Cyrillic "Pr" (UTF-8 D0 9F D1 80) is <lozenge>D09FD180<lozenge>.
constexpr char kNameEscape = '\xD7';
std::string filename_to_macroman(std::string_view disk);
// The bytes on disk of a Mac Roman name: the inverse of filename_to_macroman for every name it
// makes. A name it cannot make (a lozenge that opens no escape, hex in lower case, an escaped run
// of bytes that needed none) is converted character by character, lozenges included.
std::string macroman_to_filename(std::string_view macroman);

} // namespace qib

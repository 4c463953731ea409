#pragma once

#include <string>
#include <string_view>

// Windows' own code page conversion, behind plain C++ so that it builds and is tested without Qt.
namespace storage::windows {

// The process's ANSI code page (CP_ACP), to pass where a code page is asked for.
inline constexpr unsigned SystemCodePage = 0;
inline constexpr unsigned Utf8CodePage = 65001;

// The number of the ANSI code page in force (GetACP): 936 on Chinese Windows.
unsigned ansiCodePage();

// Bytes in the code page to UTF-16, as MultiByteToWideChar reads them, what it cannot read as the
// code page's default character; CR and LF are always characters of their own. Throws
// std::system_error.
std::u16string decodeCodePage(unsigned codePage, std::string_view bytes);

// UTF-16 to bytes in the code page. What the code page cannot hold becomes its default
// character, one for each character (a surrogate pair is one), never a look-alike (no best fit).
// Throws std::system_error.
std::string encodeCodePage(unsigned codePage, std::u16string_view text);

} // namespace storage::windows

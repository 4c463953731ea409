#include "storage/windows/AnsiCodePage.h"

#include <windows.h>

#include <climits>
#include <system_error>

namespace storage::windows {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

[[noreturn]] void fail(const char *what)
{
    throw std::system_error(int(GetLastError()), std::system_category(), what);
}

int length(size_t size, const char *what)
{
    if (size > size_t(INT_MAX))
        throw std::system_error(std::make_error_code(std::errc::value_too_large), what);
    return int(size);
}

bool holdsEveryCharacter(unsigned codePage)
{
    return codePage == Utf8CodePage || codePage == 54936; // UTF-8, GB18030
}

// Windows writes a default character for each half of a pair a code page cannot hold; the
// file's reader then sees two characters where the user typed one. A lone high surrogate in
// the pair's place is one unmappable unit.
std::u16string pairsFolded(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF)
            ++i;
    }
    return out;
}

// What Windows cannot read becomes its default character; a lead byte cut off by the end is one too.
std::u16string decodePiece(unsigned codePage, std::string_view bytes)
{
    if (bytes.empty())
        return {};
    constexpr const char *what = "MultiByteToWideChar";
    const int in = length(bytes.size(), what);
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), in, nullptr, 0);
    if (size <= 0)
        fail(what);
    std::u16string text(size_t(size), u'\0');
    if (MultiByteToWideChar(codePage, 0, bytes.data(), in, reinterpret_cast<wchar_t *>(text.data()), size)
        != size)
        fail(what);
    return text;
}

} // namespace

unsigned ansiCodePage()
{
    return GetACP();
}

std::u16string decodeCodePage(unsigned codePage, std::string_view bytes)
{
    // Windows takes the byte after a cut lead byte for its second half, a line break too, and
    // two lines become one. No ANSI code page has CR or LF inside a character: they are read on
    // their own.
    std::u16string text;
    for (size_t from = 0;;) {
        const size_t at = bytes.find_first_of("\r\n", from);
        text += decodePiece(codePage, bytes.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos)
            return text;
        text += char16_t(bytes[at]);
        from = at + 1;
    }
}

std::string encodeCodePage(unsigned codePage, std::u16string_view text)
{
    if (text.empty())
        return {};
    if (codePage == SystemCodePage)
        codePage = GetACP();
    const bool all = holdsEveryCharacter(codePage);
    const std::u16string folded = all ? std::u16string(text) : pairsFolded(text);
    // UTF-8 and GB18030 take no flags; every ANSI code page takes this one.
    const DWORD flags = all ? 0 : WC_NO_BEST_FIT_CHARS;
    constexpr const char *what = "WideCharToMultiByte";
    const auto *wide = reinterpret_cast<const wchar_t *>(folded.data());
    const int in = length(folded.size(), what);
    const int size = WideCharToMultiByte(codePage, flags, wide, in, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        fail(what);
    std::string bytes(size_t(size), '\0');
    if (WideCharToMultiByte(codePage, flags, wide, in, bytes.data(), size, nullptr, nullptr) != size)
        fail(what);
    return bytes;
}

} // namespace storage::windows

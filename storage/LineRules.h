#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line rules of the list files, on bytes and UTF-16 and free of any toolkit, so that each
// platform's code page conversion runs under the very same rules.
namespace storage::lines {

// A byte 0x1A (Ctrl-Z) ends a text file: the bytes before the first one.
std::string_view beforeEndOfFile(std::string_view bytes);

// A line ends at LF or CR LF, a CR not followed by LF is dropped, every line is an entry (an
// empty one too), a final break adds no empty line.
std::vector<std::u16string> split(std::u16string_view text);

// Every line followed by CR LF, the last one included.
std::u16string join(const std::vector<std::u16string> &lines);

// A whole file's lines; decode turns the file's bytes (std::string_view) into UTF-16.
template <class Decode>
std::vector<std::u16string> read(std::string_view bytes, Decode &&decode)
{
    // The cut comes first and the decoding is of everything before it, so a code page's choice
    // is made once; the breaks are found in the text, where a broken multibyte sequence cannot
    // hide them.
    return split(decode(beforeEndOfFile(bytes)));
}

// A whole file's bytes; encode turns UTF-16 (std::u16string) into the file's code page.
template <class Encode>
auto write(const std::vector<std::u16string> &lines, Encode &&encode)
{
    return encode(join(lines));
}

} // namespace storage::lines

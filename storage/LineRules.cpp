#include "storage/LineRules.h"

#include <algorithm>

namespace storage::lines {

std::string_view beforeEndOfFile(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\x1A'));
}

std::vector<std::u16string> split(std::u16string_view text)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        std::u16string line(text.substr(start, end - start));
        // A CR before LF belongs to the break, and a lone CR is dropped: either way it goes.
        line.erase(std::remove(line.begin(), line.end(), u'\r'), line.end());
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::u16string join(const std::vector<std::u16string> &lines)
{
    size_t size = 0;
    for (const std::u16string &line : lines)
        size += line.size() + 2;
    std::u16string text;
    text.reserve(size);
    for (const std::u16string &line : lines) {
        text += line;
        text += u"\r\n";
    }
    // A Ctrl-Z inside an entry would end the file there on the next read and lose every entry
    // after it; it goes out as the sign for what the file cannot hold.
    std::replace(text.begin(), text.end(), u'\x1A', u'?');
    return text;
}

} // namespace storage::lines

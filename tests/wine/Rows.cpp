/*
 * Runs checks as rows and shows mismatches in hex; an empty string means success from the
 * comparison helpers through to the pass and fail counters that the rows share.
 */
#include "Rows.h"

#include <cstdio>

namespace {

int passed = 0;
int failed = 0;

} // namespace

std::string hex(const std::string &bytes)
{
    std::string out;
    char buf[4];
    // Unsigned, so byte E9 becomes "E9 " and fits buf with its NUL; a negative char would widen to
    // FFFFFFE9.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

std::string hex(const std::u16string &text)
{
    std::string out;
    char buf[8];
    // Works on UTF-16 units: a character beyond U+FFFF shows as two groups.
    for (char16_t c : text) {
        std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
        out += buf;
    }
    return out;
}

std::string show(const std::optional<std::u16string> &text)
{
    // The brackets below keep an empty text, "[]", apart from no text.
    if (!text)
        return "nothing";
    std::string out = "[";
    out += hex(*text);
    out += ']';
    return out;
}

void row(const std::string &name, const std::function<std::string()> &body)
{
    std::string problem;
    try {
        problem = body();
    } catch (const std::exception &e) {
        // The prefix keeps problem non-empty even if what() is empty, so the row still fails.
        problem = std::string("exception: ") + e.what();
    }
    if (problem.empty()) {
        ++passed;
        std::printf("PASS  %s\n", name.c_str());
    } else {
        ++failed;
        std::printf("FAIL  %s: %s\n", name.c_str(), problem.c_str());
    }
}

int passedRows() { return passed; }

int failedRows() { return failed; }

std::string expectBytes(const std::string &got, const std::string &want)
{
    return got == want ? std::string() : "got " + hex(got) + ", want " + hex(want);
}

std::string expectText(const std::u16string &got, const std::u16string &want)
{
    return got == want ? std::string() : "got " + hex(got) + ", want " + hex(want);
}

std::string expectLines(const std::vector<std::u16string> &got, const std::vector<std::u16string> &want)
{
    if (got == want)
        return {};
    std::string out = "got";
    // An empty line shows as "[]", so a missing trailing entry stays visible.
    for (const auto &line : got)
        out += " [" + hex(line) + "]";
    out += ", want";
    for (const auto &line : want)
        out += " [" + hex(line) + "]";
    return out;
}

#pragma once

// The rows of the Windows test program: each prints PASS, or FAIL with what went wrong; their
// counts make the program's last line and its exit code.
#include <functional>
#include <optional>
#include <string>
#include <vector>

std::string hex(const std::string &bytes);
std::string hex(const std::u16string &text);
std::string show(const std::optional<std::u16string> &text);

// One row: the body returns what went wrong, or an empty text.
void row(const std::string &name, const std::function<std::string()> &body);
int passedRows();
int failedRows();

std::string expectBytes(const std::string &got, const std::string &want);
std::string expectText(const std::u16string &got, const std::u16string &want);
std::string expectLines(const std::vector<std::u16string> &got, const std::vector<std::u16string> &want);

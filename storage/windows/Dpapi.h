#pragma once

#include <optional>
#include <string>
#include <string_view>

// The stored password on Windows, behind plain C++ so that it builds and is tested without Qt:
// "qm1w:" + base64 of the password's UTF-8, sealed by the system's per-user data protection
// (DPAPI, current user, never any UI).
namespace storage::windows {

inline constexpr std::string_view DpapiPrefix = "qm1w:";

// Throws std::system_error when the system refuses; nothing is ever given back in the clear.
std::string protectForUser(std::u16string_view password);

// The password, or nothing for what this user cannot open here: another user's or machine's
// value, a changed, cut or not-base64 one, a value of another backend.
std::optional<std::u16string> unprotectForUser(std::string_view stored);

} // namespace storage::windows

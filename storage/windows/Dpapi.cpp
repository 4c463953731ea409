/*
 * Seals a password for the current Windows user as printable text, and opens it again. Sealing
 * converts UTF-16 to UTF-8, passes it through CryptProtectData with a fixed entropy, then writes
 * Base64 behind DpapiPrefix; opening undoes these steps in reverse. Both directions must keep the
 * same entropy and prefix, or values already saved stop opening. A system failure while sealing
 * throws std::system_error, whereas text that cannot be opened gives nullopt.
 */
#include "storage/windows/Dpapi.h"

#include <windows.h>
#include <dpapi.h>

#include <climits>
#include <cstdint>
#include <system_error>

namespace storage::windows {

namespace {

// Binds a value to this program: what another program sealed for the same user does not open
// as our password. Its 16 letters without the terminating NUL, as every saved value was sealed.
constexpr char Entropy[] = "Quillmere ly/pwd";

// Sealed with this user's key alone, never with CRYPTPROTECT_LOCAL_MACHINE, which would let every
// account on the machine open the password; and never a prompt, as the close runs unattended.
constexpr DWORD ProtectFlags = CRYPTPROTECT_UI_FORBIDDEN;
static_assert((ProtectFlags & CRYPTPROTECT_LOCAL_MACHINE) == 0);

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void wipe(std::string &s)
{
    if (!s.empty())
        SecureZeroMemory(s.data(), s.size());
    s.clear();
}

// The system's output blob, wiped and freed however we leave.
struct SystemBlob
{
    // Zeroed at the start, so the destructor has nothing to free when the system call failed.
    DATA_BLOB blob{};
    SystemBlob() = default;
    // A copy would free the same memory twice.
    SystemBlob(const SystemBlob &) = delete;
    SystemBlob &operator=(const SystemBlob &) = delete;
    ~SystemBlob()
    {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    std::string bytes() const { return {reinterpret_cast<const char *>(blob.pbData), blob.cbData}; }
};

// The blob borrows the string's buffer, so the string must outlive it unchanged. The size narrows
// to 32 bits; utf8() and unprotectForUser() bound it beforehand.
DATA_BLOB in(const std::string &bytes)
{
    // Never a null pointer: the system refuses one even for no bytes.
    return {DWORD(bytes.size()), reinterpret_cast<BYTE *>(const_cast<char *>(bytes.data()))};
}

DATA_BLOB entropy()
{
    return {DWORD(sizeof Entropy - 1), reinterpret_cast<BYTE *>(const_cast<char *>(Entropy))};
}

std::string toBase64(const std::string &bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // A short last group is padded: the single byte 0x4D gives indexes 19 and 16, hence
        // "TQ==".
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (n > 1)
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (n > 2)
            v |= uint8_t(bytes[i + 2]);
        out += Alphabet[(v >> 18) & 63];
        out += Alphabet[(v >> 12) & 63];
        out += n > 1 ? Alphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? Alphabet[v & 63] : '=';
    }
    return out;
}

// Only the form toBase64 writes: padded, no blanks, unused bits zero.
std::optional<std::string> fromBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t v = 0;
    int bits = 0;
    size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const char *at = c ? std::char_traits<char>::find(Alphabet, 64, c) : nullptr;
        if (!at || padding)
            return std::nullopt;
        // Old high bits may fall off v, as only the lowest bits are still unread: "TQ" makes 19 *
        // 64 + 16 = 1232, and 1232 >> 4 gives back 0x4D.
        v = (v << 6) | uint32_t(at - Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((v >> bits) & 0xFF);
        }
    }
    // Encoding again catches stray unused bits: "TR==" also decodes to 0x4D, but that encodes as
    // "TQ==".
    if (padding > 2 || toBase64(out) != text)
        return std::nullopt;
    return out;
}

std::string utf8(std::u16string_view text)
{
    if (text.empty())
        return {};
    // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two), so one
    // call with a tripled buffer suffices and its size still fits an int.
    if (text.size() > size_t(INT_MAX) / 3)
        throw std::system_error(std::make_error_code(std::errc::value_too_large), "password");
    const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
    std::string out(text.size() * 3, '\0');
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, int(text.size()), out.data(), int(out.size()),
                                         nullptr, nullptr);
    if (size <= 0) {
        wipe(out);
        throw std::system_error(int(GetLastError()), std::system_category(), "WideCharToMultiByte");
    }
    out.resize(size_t(size));
    return out;
}

std::optional<std::u16string> fromUtf8(const std::string &bytes)
{
    // An empty password is a valid result, distinct from nullopt.
    if (bytes.empty())
        return std::u16string();
    if (bytes.size() > size_t(INT_MAX))
        return std::nullopt;
    // UTF-8 never decodes to more UTF-16 units than it has bytes.
    std::u16string out(bytes.size(), u'\0');
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
                                         reinterpret_cast<wchar_t *>(out.data()), int(out.size()));
    if (size <= 0)
        return std::nullopt;
    out.resize(size_t(size));
    return out;
}

} // namespace

std::string protectForUser(std::u16string_view password)
{
    std::string plain = utf8(password);
    DATA_BLOB input = in(plain);
    DATA_BLOB extra = entropy();
    SystemBlob sealed;
    const BOOL ok = CryptProtectData(&input, nullptr, &extra, nullptr, nullptr, ProtectFlags,
                                     &sealed.blob);
    // Taken before wipe(), since later calls may overwrite the thread's last error.
    const DWORD error = GetLastError();
    wipe(plain);
    if (!ok)
        throw std::system_error(int(error), std::system_category(), "CryptProtectData");
    return std::string(DpapiPrefix) + toBase64(sealed.bytes());
}

std::optional<std::u16string> unprotectForUser(std::string_view stored)
{
    if (stored.substr(0, DpapiPrefix.size()) != DpapiPrefix)
        return std::nullopt;
    const auto sealed = fromBase64(stored.substr(DpapiPrefix.size()));
    // The prefix with nothing after it decodes to no bytes and is refused here.
    if (!sealed || sealed->empty() || sealed->size() > UINT32_MAX)
        return std::nullopt;
    DATA_BLOB input = in(*sealed);
    DATA_BLOB extra = entropy();
    SystemBlob plain;
    // Another user's value, altered bytes and a different entropy all end here alike.
    if (!CryptUnprotectData(&input, nullptr, &extra, nullptr, nullptr, ProtectFlags, &plain.blob))
        return std::nullopt;
    std::string bytes = plain.bytes();
    auto password = fromUtf8(bytes);
    wipe(bytes);
    return password;
}

} // namespace storage::windows

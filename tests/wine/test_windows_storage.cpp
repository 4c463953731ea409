// The Windows pieces of storage, run on Windows or under Wine:
//   test_windows_storage dpapi    password protection
//   test_windows_storage cp936    the list files under code page 936 (Chinese Windows)
//   test_windows_storage cp1252   the same conversion under code page 1252
// Each prints a line per row and ends with "N passed, N failed"; the exit code is the failures.

#include "storage/LineRules.h"
#include "storage/windows/AnsiCodePage.h"
#include "storage/windows/Dpapi.h"
#include "support/SharedStorageCases.h"
#include "wine/Rows.h"

#include <windows.h>
#include <dpapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace storage;
using storage::windows::SystemCodePage;

namespace {

// --- base64 of the test's own, to take stored values apart

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode64(const std::string &bytes)
{
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        v = (v << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += Alphabet[(v >> bits) & 63];
        }
    }
    if (bits > 0)
        out += Alphabet[(v << (6 - bits)) & 63];
    while (out.size() % 4)
        out += '=';
    return out;
}

std::string decode64(const std::string &text)
{
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : text) {
        const char *at = std::strchr(Alphabet, c);
        if (c == '=' || !c || !at)
            break;
        v = (v << 6) | uint32_t(at - Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((v >> bits) & 0xFF);
        }
    }
    return out;
}

// Written out, not taken from the code: a changed tag would strand every saved password.
const std::string Prefix = "qm1w:";

std::string sealedOf(const std::string &stored)
{
    return decode64(stored.substr(Prefix.size()));
}

std::string storedOf(const std::string &sealed)
{
    return Prefix + encode64(sealed);
}

uint32_t at32(const std::string &b, size_t pos)
{
    if (pos + 4 > b.size())
        return UINT32_MAX;
    return uint32_t(uint8_t(b[pos])) | uint32_t(uint8_t(b[pos + 1])) << 8 | uint32_t(uint8_t(b[pos + 2])) << 16
           | uint32_t(uint8_t(b[pos + 3])) << 24;
}

// Where the encrypted password lies in a DPAPI blob: after the fixed header, the description,
// the cipher, salt, HMAC key, hash and second HMAC key fields; the signature follows it.
std::optional<std::pair<size_t, size_t>> encryptedData(const std::string &b)
{
    size_t pos = 4 + 16 + 4 + 16 + 4;
    auto skipSized = [&] {
        const uint32_t n = at32(b, pos);
        pos = n > b.size() ? b.size() + 1 : pos + 4 + n;
    };
    skipSized(); // description
    pos += 8;    // cipher algorithm and key length
    skipSized(); // salt
    skipSized(); // HMAC key
    pos += 8;    // hash algorithm and length
    skipSized(); // second HMAC key
    const uint32_t dataSize = at32(b, pos);
    if (dataSize == 0 || dataSize > b.size())
        return std::nullopt;
    const size_t data = pos + 4;
    const uint32_t signSize = at32(b, data + dataSize);
    if (signSize == UINT32_MAX || data + dataSize + 4 + signSize != b.size())
        return std::nullopt;
    return std::pair(data, size_t(dataSize));
}

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Sealed for this user by DPAPI itself, with the given entropy (none: another program's value).
std::string sealedWith(const std::string &plain, const std::optional<std::string> &entropy)
{
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.data()))};
    DATA_BLOB extra{};
    if (entropy)
        extra = {DWORD(entropy->size()), reinterpret_cast<BYTE *>(const_cast<char *>(entropy->data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, entropy ? &extra : nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return {};
    std::string sealed(reinterpret_cast<const char *>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return sealed;
}

void dpapi()
{
    using storage::windows::protectForUser;
    using storage::windows::unprotectForUser;

    for (const auto &c : shared_cases::passwords()) {
        row(std::string("round trip: ") + c.name, [&]() -> std::string {
            const std::string stored = protectForUser(c.text);
            if (stored.rfind(Prefix, 0) != 0)
                return "no qm1w: prefix: " + stored;
            const std::string payload = stored.substr(Prefix.size());
            if (payload.empty() || payload.find_first_not_of(std::string(Alphabet) + "=") != std::string::npos)
                return "not printable base64: " + stored;
            if (encode64(decode64(payload)) != payload)
                return "not canonical base64: " + stored;
            const auto back = unprotectForUser(stored);
            if (back != c.text)
                return "opened to " + show(back);
            return {};
        });
    }

    row("two protections of the same password differ", []() -> std::string {
        const std::string a = protectForUser(u"hunter2");
        const std::string b = protectForUser(u"hunter2");
        if (a == b)
            return "both " + a;
        if (unprotectForUser(a) != u"hunter2" || unprotectForUser(b) != u"hunter2")
            return "one does not open";
        return {};
    });

    // The entropy is the 16 letters below, without a terminating NUL: what any build sealed with
    // them opens, what was sealed with anything else does not.
    const std::string Entropy = "Quillmere ly/pwd";
    row("sealed with the 16-byte entropy opens", [&]() -> std::string {
        const std::string sealed = sealedWith("correct horse \xE9\xA9\xAC", Entropy);
        if (sealed.empty())
            return "CryptProtectData failed";
        const auto back = unprotectForUser(storedOf(sealed));
        return back == u"correct horse 马" ? std::string() : "opened to " + show(back);
    });
    // Sealed by an earlier build under Wine, whose DPAPI key is the same in every prefix; Windows
    // keys are the user's own, so there no saved value can be written into a test.
    if (underWine()) {
        row("a value saved by an earlier build opens", []() -> std::string {
            const auto back = unprotectForUser(
                "qm1w:AQAAAFdpbmUgQ3J5cHQzMiBvawABAAAAV2luZSBDcnlwdDMyIG9rAAAAAAACAAAAAAADZgAAqAAAABAAAABXaW5lIENy"
                "eXB0MzIgb2sAAAAAAASAAACgAAAAEAAAAIAXFNr4of29hMO4YR5CKa0gAAAAb1Q0ULy/PCw08Vcb+Ig8a70G3MTsciF0c/PA"
                "r1qeZxIUAAAABZnFD4+2XTcOfxDU+9GAnRIchag=");
            return back == u"saved by an earlier build" ? std::string() : "opened to " + show(back);
        });
    }

    const std::u16string password = u"correct horse 马";
    const std::string good = protectForUser(password);
    const std::string sealed = sealedOf(good);
    const auto data = encryptedData(sealed);
    row("the blob's layout is understood", [&]() -> std::string {
        return data ? std::string() : "no encrypted data found in " + hex(sealed);
    });

    struct Damage
    {
        const char *name;
        std::string stored;
    };
    std::vector<Damage> damaged;
    auto changed = [&](size_t pos) {
        std::string b = sealed;
        b[pos] = char(b[pos] ^ 0x01);
        return storedOf(b);
    };
    if (data)
        damaged.push_back({"a byte of the encrypted password changed", changed(data->first + data->second / 2)});
    damaged.push_back({"last byte (signature) changed", changed(sealed.size() - 1)});
    damaged.push_back({"cut by one byte", storedOf(sealed.substr(0, sealed.size() - 1))});
    damaged.push_back({"cut to half", storedOf(sealed.substr(0, sealed.size() / 2))});
    damaged.push_back({"garbage base64", Prefix + "@@@@"});
    damaged.push_back({"base64 with a blank", Prefix + good.substr(Prefix.size(), 8) + " " + good.substr(Prefix.size() + 8)});
    damaged.push_back({"base64 without its padding",
                       good.back() == '=' ? good.substr(0, good.find('=')) : good.substr(0, good.size() - 1)});
    damaged.push_back({"base64 cut inside a group", good.substr(0, good.size() - 2)});
    damaged.push_back({"empty payload", Prefix});
    const std::string fromLinux = shared_cases::linuxProtected().stored;
    damaged.push_back({"made by the Linux backend", fromLinux});
    damaged.push_back({"Linux backend's payload under our tag", Prefix + fromLinux.substr(Prefix.size())});
    damaged.push_back({"sealed for this user by another program", storedOf(sealedWith("correct horse", std::nullopt))});
    damaged.push_back({"sealed with the entropy and a NUL after it",
                       storedOf(sealedWith("correct horse", Entropy + std::string(1, '\0')))});
    damaged.push_back({"our value under another tag", "qm1s:" + good.substr(Prefix.size())});

    for (const Damage &d : damaged) {
        row(std::string("opens to nothing: ") + d.name, [&]() -> std::string {
            if (d.stored == good)
                return "the damaged value is the good one";
            const auto back = unprotectForUser(d.stored);
            return back ? "opened to " + show(back) : std::string();
        });
    }

    // Wine's DPAPI leaves some header bytes and what follows the blob unchecked: such values may
    // open, but only ever to the password itself.
    row("no changed or added byte opens to another password", [&]() -> std::string {
        int opened = 0;
        for (size_t i = 0; i < sealed.size(); ++i) {
            const auto back = unprotectForUser(changed(i));
            if (back && *back != password)
                return "byte " + std::to_string(i) + " opened to " + show(back);
            opened += back ? 1 : 0;
        }
        for (const char extra : {'\0', 'x'}) {
            const auto back = unprotectForUser(storedOf(sealed + extra));
            if (back && *back != password)
                return "an added byte opened to " + show(back);
        }
        std::printf("      %d of %zu changed bytes still opened to the password\n", opened, sealed.size());
        return {};
    });
}

std::string encode(const std::u16string &text)
{
    return storage::windows::encodeCodePage(SystemCodePage, text);
}

std::u16string decode(std::string_view bytes)
{
    return storage::windows::decodeCodePage(SystemCodePage, bytes);
}

void systemCodePageIs(unsigned want)
{
    row("the system code page is " + std::to_string(want), [&]() -> std::string {
        const unsigned got = storage::windows::ansiCodePage();
        return got == want ? std::string() : "it is " + std::to_string(got) + " (is LANG/LC_ALL a locale that exists?)";
    });
}

void cp936()
{
    systemCodePageIs(936);

    for (const auto &c : shared_cases::designedIn936()) {
        row(std::string("written: ") + c.name, [&] { return expectBytes(encode(c.text), c.bytes); });
        row(std::string("read: ") + c.name, [&] { return expectText(decode(c.bytes), c.text); });
    }

    row("the designed keyword file, written and read", []() -> std::string {
        std::vector<std::u16string> words;
        std::string file;
        for (const auto &c : shared_cases::designedIn936()) {
            words.push_back(c.text);
            file += c.bytes + "\r\n";
        }
        words.push_back(u"");
        file += "\r\n";
        if (auto problem = expectBytes(lines::write(words, encode), file); !problem.empty())
            return problem;
        return expectLines(lines::read(file, decode), words);
    });

    row("a Ctrl-Z inside an entry is written as the default character", [] {
        return expectBytes(lines::write({u"a\x1A"
                                         "b",
                                         u"天天"},
                                        encode),
                           "a?b\r\n\xCC\xEC\xCC\xEC\r\n");
    });

    for (const auto &c : shared_cases::chineseWindowsFiles())
        row(std::string("file from Chinese Windows: ") + c.name, [&] { return expectLines(lines::read(c.bytes, decode), c.lines); });

    // A byte 936 cannot read is one default character, as Windows reads it: the rest of the
    // file, its line breaks included, is read as ever.
    const shared_cases::File broken[] = {
        {"a character cut off by the end", "\xCC\xEC\x81", {u"天?"}},
        {"a cut character before CR LF, mid-list", "\xEC\xFE\xEC\xFD\r\n\xBD\xF1\x81\r\n\xCC\xEC\xCC\xEC\r\n", {u"忐忑", u"今?", u"天天"}},
        {"a cut character before LF", "\x81\nb\n", {u"?", u"b"}},
    };
    for (const auto &c : broken)
        row(std::string("broken bytes: ") + c.name, [&] { return expectLines(lines::read(c.bytes, decode), c.lines); });

    for (const auto &c : shared_cases::beyond936())
        row(std::string("beyond 936: ") + c.name, [&] { return expectBytes(encode(c.text), c.bytes); });
}

void cp1252()
{
    systemCodePageIs(1252);
    for (const auto &c : shared_cases::in1252())
        row(std::string("1252 written: ") + c.name, [&] { return expectBytes(encode(c.text), c.bytes); });
    row("1252 read: 0x80 is the euro sign", [] { return expectText(decode("\x80 \xE9"), u"€ é"); });
}

} // namespace

int main(int argc, char **argv)
{
    const std::string group = argc > 1 ? argv[1] : "";
    if (group == "dpapi")
        dpapi();
    else if (group == "cp936")
        cp936();
    else if (group == "cp1252")
        cp1252();
    else {
        std::fprintf(stderr, "usage: %s dpapi|cp936|cp1252\n", argv[0]);
        return 2;
    }
    std::printf("%d passed, %d failed\n", passedRows(), failedRows());
    return failedRows() ? 1 : 0;
}

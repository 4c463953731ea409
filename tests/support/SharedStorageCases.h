#pragma once

// Cases that the Linux tests and the Windows tests (run under Wine) both hold their backend to,
// in plain C++, so that the two cannot drift apart without a failing row on one side.

#include <string>
#include <vector>

namespace shared_cases {

struct Text
{
    const char *name;
    std::u16string text;
    std::string bytes;
};

struct File
{
    const char *name;
    std::string bytes;
    std::vector<std::u16string> lines;
};

// The designed keywords and message, and their bytes in code page 936 (GBK).
inline const std::vector<Text> &designedIn936()
{
    static const std::vector<Text> cases{
        {"忐忑", u"忐忑", "\xEC\xFE\xEC\xFD"},
        {"杨幂", u"杨幂", "\xD1\xEE\xC3\xDD"},
        {"快乐大本营", u"快乐大本营", "\xBF\xEC\xC0\xD6\xB4\xF3\xB1\xBE\xD3\xAA"},
        {"天天", u"天天", "\xCC\xEC\xCC\xEC"},
        {"我爱你", u"我爱你", "\xCE\xD2\xB0\xAE\xC4\xE3"},
        {"今天", u"今天", "\xBD\xF1\xCC\xEC"},
        {"message", u"兔年大吉-祝你天天开心~！",
         "\xCD\xC3\xC4\xEA\xB4\xF3\xBC\xAA-\xD7\xA3\xC4\xE3\xCC\xEC\xCC\xEC\xBF\xAA\xD0\xC4~\xA3\xA1"},
        // 0x80 is the euro sign in 936 alone; 8140 is the first code past GB2312.
        {"euro and 丂", u"€丂小说", "\x80\x81\x40\xD0\xA1\xCB\xB5"},
    };
    return cases;
}

// Files as Chinese Windows writes them, and the lines that Windows reads from them.
inline const std::vector<File> &chineseWindowsFiles()
{
    static const std::vector<File> cases{
        {"euro, lone CR, Ctrl-Z",
         "\x80"
         "5\r\n\xEC\xFE\r\xEC\xFD\r\n\xD0\xA1\xCB\xB5\x1A\xBD\xF1\xCC\xEC\r\n",
         {u"€5", u"忐忑", u"小说"}},
        {"LF only, blank line, no final break", "\xD1\xEE\xC3\xDD\n\n\xCC\xEC\xCC\xEC", {u"杨幂", u"", u"天天"}},
        {"Ctrl-Z right after a break", "\xBD\xF1\xCC\xEC\r\n\x1A\r\n", {u"今天"}},
    };
    return cases;
}

// What 936 cannot hold is written as its default character '?', one for each character, never
// as a look-alike.
inline const std::vector<Text> &beyond936()
{
    static const std::vector<Text> cases{
        {"emoji", u"a\U0001F600b", "a?b"},
        {"Hangul", u"\uD55C\uAE00", "??"},
        {"two emoji among Chinese", u"\U0001F600忐\U0001F431", "?\xEC\xFE?"},
        {"soft hyphen", u"a\u00ADb", "a?b"},
        {"lone surrogates", u"a\xD800"
                            "b\xDC00",
         "a?b?"},
    };
    return cases;
}

// Code page 1252, to show that the code page is the system's: the euro sign is 0x80 here too,
// and Chinese is out.
inline const std::vector<Text> &in1252()
{
    static const std::vector<Text> cases{
        {"Latin", u"Caf\u00E9 \u20AC5", "Caf\xE9 \x80"
                                        "5"},
        {"beyond 1252", u"\u0100忐\U0001F600", "???"},
    };
    return cases;
}

struct Password
{
    const char *name;
    std::u16string text;
};

// Passwords that protection must give back exactly.
inline const std::vector<Password> &passwords()
{
    static const std::vector<Password> cases{
        {"empty", u""},
        {"ASCII", u"hunter2"},
        {"Chinese", u"密码是春天"},
        {"600 characters", std::u16string(600, u'密')},
    };
    return cases;
}

// A password protected by the Linux backend (tag 'f', the key file store) with the key beside
// it: the Linux tests open it with that key, the Windows tests must open it to nothing.
struct ForeignValue
{
    const char *stored;
    const char *key; // 32 bytes
    std::u16string password;
};

inline const ForeignValue &linuxProtected()
{
    static const ForeignValue value{
        "qm1f:OR98ohTtQQHlbGUdGyoXkbvr3D29oLIF4TLhNe8B2cCTZtugM2/RclcV3T/KxcY=",
        "quillmere-linux-fixture-key-0001", u"hunter2"};
    return value;
}

} // namespace shared_cases

// Configuration from a file, the environment and flags; and the clean-ups of what players type.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "servers/backend/BackendConfig.h"
#include "servers/backend/Text.h"
#include "tests/servers/backend/BackendTestUtil.h"

namespace vel::backend::test {
namespace {

// Checks how settings from several sources combine, and how text typed by players is normalized or
// refused. Read turns a plain argument list into the argc and argv that ReadBackendConfig takes,
// with the program name in front. The pointers in argv refer into args, so args must not change
// once they are collected. The environment is shared by the whole process, so a test that sets
// variables also has to remove them.
bool Read(std::vector<std::string> args, BackendConfig& c, std::string* error = nullptr) {
    args.insert(args.begin(), "veltrane-backend");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    std::string e;
    return ReadBackendConfig(static_cast<int>(argv.size()), argv.data(), c, error ? error : &e);
}

TEST(BackendConfig, FlagsWinOverTheEnvironmentWhichWinsOverTheFile) {
    TestDb db(DbKind::Sqlite);
    std::string file = (db.dir / "backend.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Read opens it.
    std::ofstream(file) << R"({"port": 7001, "title-id": "from-file", "smtp-host": "mail.local",
                              "statistics": ["Points", "Kills"], "trust-forwarded-for": true})";
    // The port is set in all three places, the title id in two and the SMTP host only in the file,
    // so each expected value tells which source won.
    setenv("VELTRANE_BACKEND_PORT", "7002", 1);
    setenv("VELTRANE_BACKEND_TITLE_ID", "from-env", 1);
    BackendConfig c;
    ASSERT_TRUE(Read({"--config", file, "--port", "7003"}, c));
    EXPECT_EQ(c.port, 7003);
    EXPECT_EQ(c.titleId, "from-env");
    EXPECT_EQ(c.smtpHost, "mail.local");
    EXPECT_EQ(c.statistics, (std::vector<std::string>{"Points", "Kills"}));
    EXPECT_TRUE(c.trustForwardedFor);
    unsetenv("VELTRANE_BACKEND_PORT");
    unsetenv("VELTRANE_BACKEND_TITLE_ID");

    std::string error;
    BackendConfig d;
    // 70000 is above 65535, the largest TCP port, and the error must name the flag.
    EXPECT_FALSE(Read({"--port", "70000"}, d, &error));
    EXPECT_NE(error.find("port"), std::string::npos);
    EXPECT_FALSE(Read({"--no-such-thing", "1"}, d, &error));
    EXPECT_NE(error.find("no-such-thing"), std::string::npos);
    // Covers both spellings of a flag in one call: "--name=value" and a name followed by its
    // value.
    EXPECT_TRUE(Read({"--db=postgresql://u@h/db", "--password-hash", "min"}, d));
    EXPECT_EQ(d.DatabaseUrl(), "postgresql://u@h/db");
}

TEST(PlayerText, DisplayNamesLoseMarkupAndControlsAndStayShort) {
    // Removing "<b>" from "<<b>color=red>Ace" leaves "<color=red>Ace", a new tag, so a single pass
    // would not do. Invalid UTF-8 empties the whole name, and the last case cuts 30 characters to
    // 25.
    const std::pair<const char*, const char*> cases[] = {
        {"Ace", "Ace"},
        {"<color=red>Red</color> Baron", "Red Baron"},
        {"<<b>color=red>Ace", "Ace"},
        {"I <3 flying", "I <3 flying"},
        {"  Tab\tand\nnew  line  ", "Tab and new line"},
        {"Zero\xE2\x80\x8Bwidth", "Zerowidth"},
        {"<b></b>", ""},
        {"\xFF\xFE broken", ""},
        {"Jos\xC3\xA9 \xE2\x9C\x88 Pilot", "Jos\xC3\xA9 \xE2\x9C\x88 Pilot"},
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxy"},
    };
    for (auto& [raw, clean] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(CleanDisplayName(raw), clean);
    }
}

TEST(PlayerText, EmailAddressesArePlausibleAndLowerCase) {
    EXPECT_EQ(NormalizeEmail("  Ace@Example.COM "), "ace@example.com");
    for (const char* bad : {"", "ace", "@example.com", "ace@", "ace@example", "a@b@example.com", "ace@exa mple.com",
                            "ace@example..com", "ace\r\nBcc: x@y.z@example.com", "<ace@example.com>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(NormalizeEmail(bad));
    }
}

TEST(PlayerText, PasswordsNeedSixCharactersNotSixBytes) {
    EXPECT_FALSE(PasswordLengthOk("12345"));
    EXPECT_TRUE(PasswordLengthOk("123456"));
    EXPECT_FALSE(PasswordLengthOk("\xC3\xA9\xC3\xA9\xC3\xA9")); // 3 characters in 6 bytes
    EXPECT_FALSE(PasswordLengthOk(std::string(257, 'x')));
}

} // namespace
} // namespace vel::backend::test

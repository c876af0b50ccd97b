/*
 * Checks a settings store that keeps typed values in memory and writes them to a JSON file on
 * Save, and the static facade in front of it. The fixture gives each test a folder of its own and
 * collects logged warnings. Many tests fill one PrefsStore, save, and load the file into a second
 * one, so that a value cannot pass by lingering in memory. Bad files get much of the attention: a
 * corrupt one is moved aside, one bad value costs one key, and an unreadable one is left as it
 * was.
 */
#include "platform/core/Log.h"
#include "platform/prefs/Prefs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vel {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so check
// existence separately where that matters. Binary mode keeps the bytes as they are on disk.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> FolderEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order; sorting lets callers compare the result with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's in place, so it needs a writable string, and
        // dir is taken from that string afterwards.
        std::string tmpl = (fs::temp_directory_path() / "vel-prefs-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The sink captures this, so it has to be removed before the fixture dies; a leftover one
        // would write to a dead warnings vector.
        sink = Log::AddSink([this](const LogEntry& e) {
            if (e.level == LogLevel::Warning) warnings.push_back(e.text);
        });
    }
    void TearDown() override {
        Log::RemoveSink(sink);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string File(const std::string& name = "prefs.json") const { return (dir / name).string(); }

    fs::path dir;
    std::vector<std::string> warnings;
    int sink = -1;
};

TEST_F(PrefsTest, AbsentKeysGiveTheCallersDefault) {
    PrefsStore store(File());
    EXPECT_EQ(store.GetInt("emh"), 0);
    EXPECT_EQ(store.GetInt("emh", 1), 1);
    EXPECT_EQ(store.GetFloat("forwardRestAngle"), 0.f);
    EXPECT_EQ(store.GetFloat("forwardRestAngle", 40.f), 40.f);
    EXPECT_EQ(store.GetString("firstLaunch"), "");
    EXPECT_EQ(store.GetString("firstLaunch", "yes"), "yes");
    // Asking with a default must neither create the key nor mark the store as changed.
    EXPECT_FALSE(store.HasKey("emh"));
    EXPECT_TRUE(store.Keys().empty());
    EXPECT_FALSE(store.Dirty());
}

TEST_F(PrefsTest, WritesReplaceValueAndType) {
    PrefsStore store(File());
    store.SetInt("mpMode", 1);
    store.SetFloat("musicVolume", 0.25f);
    store.SetString("Username", "Ace");
    EXPECT_EQ(store.GetInt("mpMode"), 1);
    EXPECT_EQ(store.GetFloat("musicVolume"), 0.25f);
    EXPECT_EQ(store.GetString("Username"), "Ace");
    EXPECT_TRUE(store.Dirty());

    store.SetInt("mpMode", 0);
    EXPECT_EQ(store.GetInt("mpMode", 5), 0);

    // A read with another type than stored gives the default, with no conversion.
    store.SetString("SP03", "302");
    // A key holds one value of one type: the int replaces the text stored under the same name, and
    // there is no separate slot per type.
    store.SetInt("SP03", 7);
    EXPECT_EQ(store.GetInt("SP03"), 7);
    EXPECT_EQ(store.GetString("SP03", "none"), "none");
    EXPECT_EQ(store.GetFloat("SP03", -1.f), -1.f);
    EXPECT_EQ(store.GetInt("musicVolume", -2), -2);
    EXPECT_EQ(store.GetInt("Username", -3), -3);

    // Keys come in byte order, capitals before small letters.
    EXPECT_EQ(store.Keys(), (std::vector<std::string>{"SP03", "Username", "mpMode", "musicVolume"}));
    store.DeleteKey("Username");
    EXPECT_FALSE(store.HasKey("Username"));
    EXPECT_EQ(store.GetString("Username", "NoName"), "NoName");
    store.DeleteAll();
    EXPECT_TRUE(store.Keys().empty());
}

TEST_F(PrefsTest, ValuesSurviveSaveAndLoadExactly) {
    // Values that a text form easily loses: signed zero, the limits of the range, infinities and
    // NaN. 16777217 is 2^24 + 1, which a float cannot hold, so the list really contains 16777216.
    const std::vector<float> floats = {
        0.7f,
        1.f / 3.f,
        -0.f,
        std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(),
        std::numeric_limits<float>::lowest(),
        std::nextafter(1.f, 2.f),
        16777217.f,
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
    };
    PrefsStore store(File());
    for (size_t i = 0; i < floats.size(); ++i)
        store.SetFloat("f" + std::to_string(i), floats[i]);
    // Random bit patterns catch any float the text form fails to bring back.
    std::mt19937 rng(1234);
    std::vector<float> random;
    while (random.size() < 20000) {
        float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
        // About 1 draw in 256 is infinite or NaN and is skipped: the list above has those, and a
        // random NaN would bring payload bits that the bitwise check would want back.
        if (std::isfinite(f)) random.push_back(f);
    }
    for (size_t i = 0; i < random.size(); ++i)
        store.SetFloat("r" + std::to_string(i), random[i]);
    store.SetInt("imin", std::numeric_limits<int>::min());
    store.SetInt("imax", std::numeric_limits<int>::max());
    const std::string text = "quote \" backslash \\ newline \n tab \t ünïcødé ✈ \x01";
    store.SetString("text", text);
    store.SetString("", "");
    ASSERT_TRUE(store.Save());
    EXPECT_FALSE(store.Dirty());

    PrefsStore fresh(File());
    auto result = fresh.Load();
    ASSERT_EQ(result.status, PrefsStore::LoadStatus::Ok) << result.reason;
    EXPECT_TRUE(result.Usable());
    EXPECT_FALSE(fresh.Dirty());
    EXPECT_EQ(fresh.Keys(), store.Keys());
    // Compared as bits, since NaN equals nothing and -0 equals 0. The default 99 is not in the
    // list, so a lost key cannot pass.
    for (size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(fresh.GetFloat("f" + std::to_string(i), 99.f)),
                  std::bit_cast<uint32_t>(floats[i]))
            << "float " << floats[i];
    // Counted and checked once, or a broken text form could print thousands of failures.
    size_t wrong = 0;
    for (size_t i = 0; i < random.size(); ++i)
        wrong += std::bit_cast<uint32_t>(fresh.GetFloat("r" + std::to_string(i))) !=
                 std::bit_cast<uint32_t>(random[i]);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(fresh.GetInt("imin"), std::numeric_limits<int>::min());
    EXPECT_EQ(fresh.GetInt("imax"), std::numeric_limits<int>::max());
    EXPECT_EQ(fresh.GetString("text"), text);
    EXPECT_TRUE(fresh.HasKey(""));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(PrefsTest, FileIsReadableTypedAndStable) {
    PrefsStore a(File("a.json"));
    a.SetString("Username", "Ace");
    a.SetFloat("playerSensitivity", 0.7f);
    a.SetInt("emh", 2);
    ASSERT_TRUE(a.Save());
    PrefsStore b(File("b.json"));
    b.SetInt("emh", 2);
    b.SetFloat("playerSensitivity", 0.7f);
    b.SetString("Username", "Ace");
    ASSERT_TRUE(b.Save());

    const std::string bytes = ReadBytes(File("a.json"));
    EXPECT_EQ(bytes, ReadBytes(File("b.json"))) << "key order must not depend on write order";
    // The exact text is fixed here: two-space indent, keys in byte order, a type name around each
    // value, the short form 0.7 rather than 0.699999988, and a final newline. A change to the
    // format has to change this string too.
    EXPECT_EQ(bytes, "{\n"
                     "  \"version\": 1,\n"
                     "  \"values\": {\n"
                     "    \"Username\": {\n"
                     "      \"string\": \"Ace\"\n"
                     "    },\n"
                     "    \"emh\": {\n"
                     "      \"int\": 2\n"
                     "    },\n"
                     "    \"playerSensitivity\": {\n"
                     "      \"float\": 0.7\n"
                     "    }\n"
                     "  }\n"
                     "}\n");
}

// Leniency goes one way: 25 is accepted for a float, while 1.5 for an int is refused in a later
// test.
TEST_F(PrefsTest, HandEditedFileWithCommentsLoads) {
    WriteBytes(File(), R"({
        // edited by hand
        "version": 1,
        "values": {
            "forwardTiltLimit": {"float": 25},  /* an integer is fine for a float */
            "triAxis": {"int": 1},
            "firstLaunch": {"string": "no"}
        }
    })");
    PrefsStore store(File());
    auto result = store.Load();
    ASSERT_EQ(result.status, PrefsStore::LoadStatus::Ok) << result.reason;
    EXPECT_EQ(store.GetFloat("forwardTiltLimit"), 25.f);
    EXPECT_EQ(store.GetInt("triAxis"), 1);
    EXPECT_EQ(store.GetString("firstLaunch", "yes"), "no");
}

TEST_F(PrefsTest, CorruptFileFallsBackToDefaultsAndIsKept) {
    // Each of these spoils the file as a whole. 1e400 is beyond even a double, and it counts here
    // as a broken document and not as one bad value, unlike the out-of-range int further down.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"garbage", std::string("\x01\x02 not json at all \xff", 21)},
        {"empty", ""},
        {"truncated", R"({"version":1,"values":{"emh":{"int":)"},
        {"array", R"([{"emh":{"int":2}}])"},
        {"number too large", R"({"version":1,"values":{"emh":{"float":1e400}}})"},
        {"no version", R"({"values":{"emh":{"int":2}}})"},
        {"values not object", R"({"version":1,"values":[]})"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        warnings.clear();
        const fs::path sub = dir / name;
        fs::create_directory(sub);
        const std::string path = (sub / "prefs.json").string();
        WriteBytes(path, bytes);

        PrefsStore store(path);
        // A key set before Load shows that a failed load empties the store instead of leaving old
        // values in it.
        store.SetInt("stale", 1);
        auto result = store.Load();
        EXPECT_EQ(result.status, PrefsStore::LoadStatus::Corrupt);
        EXPECT_FALSE(result.Usable());
        EXPECT_FALSE(result.reason.empty());
        EXPECT_TRUE(store.Keys().empty());
        EXPECT_EQ(store.GetInt("emh", 1), 1);

        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(result.corruptCopy), std::string::npos) << warnings[0];

        // rfind with position 0 tests for a prefix: the copy sits beside the file, under its name
        // plus .corrupt- and a suffix ending in Z.
        ASSERT_EQ(result.corruptCopy.rfind(path + ".corrupt-", 0), 0u) << result.corruptCopy;
        EXPECT_EQ(result.corruptCopy.back(), 'Z');
        EXPECT_EQ(ReadBytes(result.corruptCopy), bytes);
        // The corrupt file is moved and not just copied, so the path is free for the next save.
        EXPECT_FALSE(fs::exists(path));

        store.SetInt("emh", 2);
        ASSERT_TRUE(store.Save());
        PrefsStore fresh(path);
        EXPECT_EQ(fresh.Load().status, PrefsStore::LoadStatus::Ok);
        EXPECT_EQ(fresh.GetInt("emh"), 2);
        EXPECT_EQ(ReadBytes(result.corruptCopy), bytes);
    }
}

// A value of the wrong type costs that key only: the rest loads, the key is reported and
// dropped, and the file as it was is copied aside before anything overwrites it.
TEST_F(PrefsTest, OneBadValueDropsOnlyThatKeyAndKeepsACopy) {
    struct Case {
        const char* name;
        const char* bad; // the entry of "emh"
        const char* reason;
    } cases[] = {
        {"unknown type", R"({"bool": true})", "unknown type"},
        {"int out of range", R"({"int": 4294967296})", "not a valid int"},
        {"fraction for int", R"({"int": 1.5})", "not a valid int"},
        {"text for int", R"({"int": "2"})", "not a valid int"},
        {"number for text", R"({"string": 2})", "not a valid string"},
        {"text for float", R"({"float": "fast"})", "not a valid float"},
        {"two types", R"({"int": 1, "float": 1})", "one-entry object"},
        {"bare value", "2", "one-entry object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        const fs::path sub = dir / c.name;
        fs::create_directory(sub);
        const std::string path = (sub / "prefs.json").string();
        // The bad entry stands between two good ones, so the load has to carry on past it.
        const std::string bytes = std::string(R"({"version": 1, "values": {"firstLaunch": {"string": "no"},
            "emh": )") + c.bad + R"(, "playerSensitivity": {"float": 0.5}}})";
        WriteBytes(path, bytes);

        PrefsStore store(path);
        auto result = store.Load();
        EXPECT_EQ(result.status, PrefsStore::LoadStatus::Partial);
        EXPECT_TRUE(result.Usable());
        EXPECT_EQ(result.dropped, std::vector<std::string>{"emh"});
        EXPECT_EQ(store.GetString("firstLaunch"), "no") << "a later start is still a later start";
        EXPECT_FLOAT_EQ(store.GetFloat("playerSensitivity"), 0.5f);
        EXPECT_FALSE(store.HasKey("emh"));

        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("\"emh\""), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(result.corruptCopy), std::string::npos) << warnings[0];
        ASSERT_EQ(result.corruptCopy.rfind(path + ".corrupt-", 0), 0u) << result.corruptCopy;
        EXPECT_EQ(ReadBytes(result.corruptCopy), bytes);
        // A wholly corrupt file is moved away; here the original stays in place and a copy is
        // made.
        EXPECT_EQ(ReadBytes(path), bytes) << "the file itself is left for the next save";

        // The next save writes the good keys back, without the bad one.
        ASSERT_TRUE(store.Save());
        // Nothing was set after Load, yet Save still had to rewrite the file; otherwise this load
        // would come back Partial again.
        PrefsStore fresh(path);
        EXPECT_EQ(fresh.Load().status, PrefsStore::LoadStatus::Ok);
        EXPECT_EQ(fresh.Keys(), (std::vector<std::string>{"firstLaunch", "playerSensitivity"}));
        EXPECT_EQ(ReadBytes(result.corruptCopy), bytes);
    }
}

// A file there that cannot be read is the player's and must survive: the game runs on
// defaults and never saves over it. Root reads everything, so the check runs as nobody.
TEST_F(PrefsTest, AnUnreadableFileIsNeverSavedOver) {
    const std::string bytes = R"({"version": 1, "values": {"Username": {"string": "Ace"}}})";
    WriteBytes(File(), bytes);
    ASSERT_EQ(::chmod(File().c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0) << "nobody may write beside it";
    // The child can drop its rights without changing the test process. gtest failures recorded in
    // it would be lost with it, so it reports through its exit code, one number per check.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Every way out of this block is _exit, which skips TearDown and the exit handlers; otherwise
    // the child would delete the folder the parent still checks.
    if (pid == 0) {
        // Group first: after setuid has given up root, setgid would no longer be allowed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        warnings.clear();
        PrefsStore store(File());
        auto result = store.Load();
        if (result.status != PrefsStore::LoadStatus::IoError) ::_exit(11);
        if (store.GetString("Username", "NoName") != "NoName") ::_exit(12);
        store.SetString("Username", "Bob");
        if (store.Save()) ::_exit(13);
        // A second try must be refused too; the first refusal must not clear the way.
        if (store.Save()) ::_exit(14);
        bool saidWhy = false;
        for (auto& w : warnings)
            saidWhy |= w.find("not saving") != std::string::npos && w.find(File()) != std::string::npos;
        if (!saidWhy) ::_exit(15);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become nobody, 11: not an io error, 12: values read, "
                                         "13/14: saved over the file, 15: no warning saying why";
    EXPECT_EQ(ReadBytes(File()), bytes);
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"prefs.json"});
}

// Three loads in quick succession must give three copy names, so uniqueness cannot rest on time
// passing between them.
TEST_F(PrefsTest, RepeatedCorruptionKeepsEveryCopy) {
    std::vector<std::string> copies;
    for (int i = 0; i < 3; ++i) {
        WriteBytes(File(), "broken " + std::to_string(i));
        PrefsStore store(File());
        auto result = store.Load();
        ASSERT_EQ(result.status, PrefsStore::LoadStatus::Corrupt);
        copies.push_back(result.corruptCopy);
    }
    std::vector<std::string> sorted = copies;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadBytes(copies[i]), "broken " + std::to_string(i));
    EXPECT_EQ(FolderEntries(dir).size(), 3u);
}

TEST_F(PrefsTest, MissingFileIsFineAndSaveCreatesTheFolder) {
    const std::string path = (dir / "a" / "b" / "prefs.json").string();
    PrefsStore store(path);
    auto result = store.Load();
    EXPECT_EQ(result.status, PrefsStore::LoadStatus::Missing);
    EXPECT_TRUE(result.Usable());
    EXPECT_TRUE(warnings.empty());

    store.SetString("DeviceIdLinked", "yes");
    ASSERT_TRUE(store.Save());
    PrefsStore fresh(path);
    EXPECT_EQ(fresh.Load().status, PrefsStore::LoadStatus::Ok);
    EXPECT_EQ(fresh.GetString("DeviceIdLinked", "no"), "yes");
    EXPECT_EQ(FolderEntries(dir / "a" / "b"), std::vector<std::string>{"prefs.json"});
}

TEST_F(PrefsTest, UnreadablePathIsAnIoErrorAndLeftAlone) {
    // A folder in the file's place cannot be read as a file, even by root, so this reaches IoError
    // without a change of user.
    fs::create_directory(File());
    PrefsStore store(File());
    auto result = store.Load();
    EXPECT_EQ(result.status, PrefsStore::LoadStatus::IoError);
    EXPECT_FALSE(result.Usable());
    EXPECT_TRUE(result.corruptCopy.empty());
    EXPECT_TRUE(fs::is_directory(File()));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(File()), std::string::npos);
}

TEST_F(PrefsTest, SaveUnderARegularFileFails) {
    WriteBytes(File("blocker"), "keep me");
    // The store needs a folder where a plain file stands, so Save fails. Dirty stays set, which
    // keeps the value due for a later Save.
    PrefsStore store((dir / "blocker" / "prefs.json").string());
    store.SetInt("emh", 1);
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(store.Dirty());
    EXPECT_EQ(ReadBytes(File("blocker")), "keep me");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("blocker"), std::string::npos);
}

// A file-size limit makes the write itself fail, which works even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. With the
        // signal ignored, the write fails with EFBIG instead and Save meets an ordinary error.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered, so the destructor may raise it again without privileges.
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes up before the old signal handler returns, so no write can hit the low
        // limit with the default action in place.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(PrefsTest, FailedSaveLeavesThePreviousFileIntact) {
    PrefsStore store(File());
    store.SetString("Username", "Ace");
    ASSERT_TRUE(store.Save());
    const std::string before = ReadBytes(File());

    store.SetString("Username", std::string(64 * 1024, 'x'));
    {
        // The limit holds for the whole process, so its scope covers little more than the Save. 64
        // KiB of text cannot fit in 4096 bytes, so the write cannot complete.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Ok());
        EXPECT_FALSE(store.Save());
    }
    EXPECT_EQ(ReadBytes(File()), before);
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"prefs.json"}) << "temporary file left behind";
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(store.Dirty());

    ASSERT_TRUE(store.Save());
    PrefsStore fresh(File());
    EXPECT_EQ(fresh.Load().status, PrefsStore::LoadStatus::Ok);
    EXPECT_EQ(fresh.GetString("Username").size(), 64u * 1024u);
}

TEST_F(PrefsTest, NothingIsWrittenWhenNothingChanged) {
    PrefsStore store(File());
    ASSERT_TRUE(store.Save());
    EXPECT_FALSE(fs::exists(File()));

    store.SetInt("emh", 2);
    // NaN is unequal to itself. Setting it again below must still count as no change, so the store
    // cannot rely on plain == for floats.
    store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(store.Save());
    // An outside change shows whether a later Save rewrote the file.
    WriteBytes(File(), "sentinel");

    store.SetInt("emh", 2);
    store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    store.DeleteKey("absent");
    EXPECT_FALSE(store.Dirty());
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadBytes(File()), "sentinel");

    // Same value, other type, is a change.
    store.SetFloat("emh", 2.f);
    EXPECT_TRUE(store.Dirty());
    ASSERT_TRUE(store.Save());
    EXPECT_NE(ReadBytes(File()), "sentinel");

    // After loading an empty set of values, DeleteAll removes nothing and so must not cause a
    // write.
    WriteBytes(File(), R"({"version":1,"values":{}})");
    ASSERT_EQ(store.Load().status, PrefsStore::LoadStatus::Ok);
    WriteBytes(File(), "sentinel");
    store.DeleteAll();
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadBytes(File()), "sentinel");
}

// Records the named environment variables and restores them on destruction, so a test may set them
// freely. An unset variable is kept as nullopt, since unset and empty are different states and the
// cases below use both.
class EnvGuard {
public:
    explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
        for (const auto& n : names_) {
            const char* v = std::getenv(n.c_str());
            // Copied into a string because a later setenv may invalidate what getenv returned.
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (size_t i = 0; i < names_.size(); ++i)
            Set(names_[i].c_str(), saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::vector<std::string> names_;
    std::vector<std::optional<std::string>> saved_;
};

TEST(PrefsDefaultPath, HonoursTheVariablesInOrder) {
    EnvGuard guard({"VELTRANE_PREFS", "XDG_DATA_HOME", "HOME"});
    struct Case {
        const char* prefs;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // The first usable variable wins. An empty one counts as unset, a trailing slash is not
    // doubled, and a relative XDG_DATA_HOME is passed over for HOME.
    const Case cases[] = {
        {"/tmp/p/my.json", "/data", "/home/u", "/tmp/p/my.json"},
        {nullptr, "/data", "/home/u", "/data/veltrane/prefs.json"},
        {"", "/data/", "/home/u", "/data/veltrane/prefs.json"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/veltrane/prefs.json"},
        {nullptr, "", "/home/u", "/home/u/.local/share/veltrane/prefs.json"},
        {nullptr, "relative/data", "/home/u", "/home/u/.local/share/veltrane/prefs.json"},
    };
    for (const auto& c : cases) {
        // All three are set or unset for each case, so neither the real environment nor the case
        // before shows through.
        EnvGuard::Set("VELTRANE_PREFS", c.prefs);
        EnvGuard::Set("XDG_DATA_HOME", c.xdg);
        EnvGuard::Set("HOME", c.home);
        EXPECT_EQ(DefaultPath(), c.expected)
            << "prefs=" << (c.prefs ? c.prefs : "(unset)") << " xdg=" << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(PrefsTest, PlayerPrefsWorksOnTheStoreItIsGiven) {
    PrefsStore store(File());
    PlayerPrefs::SetStore(&store);
    EXPECT_EQ(&PlayerPrefs::Store(), &store);
    EXPECT_EQ(PlayerPrefs::GetString("ReverseSpawnOrder", "no"), "no");
    PlayerPrefs::SetInt("spawnAircraftIndex", 3);
    PlayerPrefs::SetFloat("musicVolume", 0.5f);
    PlayerPrefs::SetString("ReverseSpawnOrder", "yes");
    EXPECT_TRUE(PlayerPrefs::HasKey("spawnAircraftIndex"));
    EXPECT_EQ(store.GetInt("spawnAircraftIndex"), 3);
    EXPECT_EQ(PlayerPrefs::GetFloat("musicVolume", 1.f), 0.5f);
    PlayerPrefs::DeleteKey("musicVolume");
    EXPECT_EQ(PlayerPrefs::GetFloat("musicVolume", 1.f), 1.f);
    EXPECT_TRUE(PlayerPrefs::Save());
    // This wipes only memory. The store is then replaced without another Save, and the file read
    // below still holds the index 3: a store handed in is not saved by SetStore, unlike the
    // default one.
    PlayerPrefs::DeleteAll();
    EXPECT_EQ(PlayerPrefs::GetInt("spawnAircraftIndex"), 0);
    // The facade works on the caller's object, so it must let go before store leaves scope.
    PlayerPrefs::SetStore(nullptr);

    PrefsStore fresh(File());
    EXPECT_EQ(fresh.Load().status, PrefsStore::LoadStatus::Ok);
    EXPECT_EQ(fresh.GetInt("spawnAircraftIndex"), 3);
    EXPECT_EQ(fresh.GetString("ReverseSpawnOrder"), "yes");
    EXPECT_FALSE(fresh.HasKey("musicVolume"));
}

// The only test that lets the facade open its default store.
TEST_F(PrefsTest, PlayerPrefsOpensTheDefaultStoreLazily) {
    EnvGuard guard({"VELTRANE_PREFS"});
    const std::string path = (dir / "default" / "prefs.json").string();
    {
        PrefsStore seed(path);
        seed.SetString("firstLaunch", "no");
        ASSERT_TRUE(seed.Save());
    }
    // The variable must be set before the facade next needs its default store, because the path is
    // taken when that store opens.
    setenv("VELTRANE_PREFS", path.c_str(), 1);
    PlayerPrefs::SetStore(nullptr);
    EXPECT_EQ(PlayerPrefs::GetString("firstLaunch", "yes"), "no");
    EXPECT_EQ(PlayerPrefs::Store().Path(), path);
    PlayerPrefs::SetInt("emh", 2);
    EXPECT_TRUE(PlayerPrefs::Save());
    PrefsStore fresh(path);
    EXPECT_EQ(fresh.Load().status, PrefsStore::LoadStatus::Ok);
    EXPECT_EQ(fresh.GetInt("emh"), 2);

    // Switching stores saves what the default store still holds and closes it.
    PlayerPrefs::SetInt("emh", 1);
    PrefsStore other(File("other.json"));
    PlayerPrefs::SetStore(&other);
    // The other store never had the key. Back on the default store, the 1 can only come from the
    // file, written by the switch and not by a Save here.
    EXPECT_EQ(PlayerPrefs::GetInt("emh", -1), -1);
    PlayerPrefs::SetStore(nullptr);
    EXPECT_EQ(PlayerPrefs::GetInt("emh"), 1);
    // Closes the default store, so that later tests do not find one tied to this folder, which
    // TearDown deletes.
    PlayerPrefs::SetStore(nullptr);
}

} // namespace
} // namespace vel

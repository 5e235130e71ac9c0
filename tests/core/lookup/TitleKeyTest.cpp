#include <gtest/gtest.h>

#include "foundation/Log.h"
#include "lookup/TitleKey.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlendo {
namespace {

class TitleKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("parlendo-titlekey-" + std::to_string(::getpid()));
        Log::setDirectory(dir_);
        Log::setTap([this](const std::string& tag, const std::string& message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(tag + " " + message);
        });
    }
    void TearDown() override {
        Log::setTap(nullptr);
        Log::flush();
        std::filesystem::remove_all(dir_);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    std::filesystem::path dir_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(TitleKeyTest, RemovesCredentialURLs) {
    const std::string title = "Report https://user:secret@host.example/x?y=1 draft";
    const auto redacted = TitleKey::redact(title);
    EXPECT_EQ(redacted.title, "Report draft");
    EXPECT_EQ(redacted.count, 1);
    EXPECT_EQ(lines(), std::vector<std::string>{"title title_redacted count=1"});

    EXPECT_EQ(TitleKey::normalize(title), "Report draft");
    EXPECT_EQ(TitleKey::key(title), "Report draft");

    struct Case {
        std::string input;
        std::string title;
        int count;
    };
    const Case cases[] = {
        {"no address at all", "no address at all", 0},
        {"see https://example.com/a@b", "see https://example.com/a@b", 0},
        {"ftp://me@host and ssh://git@x:22/repo end", "and end", 2},
        {"only https://u@h", "only", 1},
        {"  keep   spacing  ", "  keep   spacing  ", 0},
    };
    for (const Case& c : cases) {
        const auto got = TitleKey::redact(c.input);
        EXPECT_EQ(got.title, c.title) << c.input;
        EXPECT_EQ(got.count, c.count) << c.input;
    }
}

// Titles built so that an invisible character splits the address: the credentials must go all
// the same, from the normalised title and from the key.
TEST_F(TitleKeyTest, InvisibleCharactersDoNotHideCredentials) {
    const std::string hiders[] = {
        "\u200B",     "\u200C", "\u200D", "\u200E", "\u200F", "\u2060", "\uFEFF",
        "\u00AD",      // soft hyphen
        "\u202E",      // right-to-left override
        "\u2066",      // left-to-right isolate
        "\u180E",      // Mongolian vowel separator
        "\u3164",      // Hangul filler
        "\u034F",      // combining grapheme joiner
        "\uFE0F",      // a variation selector after ":" belongs to nothing
        "\U000E0041",  // a tag letter outside a flag
    };
    for (const std::string& h : hiders) {
        const std::string titles[] = {
            "Login https:" + h + "//alice:s3cret@example.com/x",
            "Login https:/" + h + "/alice:s3cret@example.com/x",
            "Login https" + h + "://alice:s3cret@example.com/x",
            "Login https://alice:s3cret" + h + "@example.com/x",
            "Login " + h + "https:" + h + "/" + h + "/alice" + h + ":s3cret@example.com/x",
        };
        for (const std::string& title : titles) {
            const std::string normalized = TitleKey::normalize(title);
            EXPECT_EQ(normalized.find("s3cret"), std::string::npos) << normalized;
            EXPECT_EQ(normalized.find("alice"), std::string::npos) << normalized;
            const auto key = TitleKey::key(title);
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(key->find("s3cret"), std::string::npos) << *key;
        }
    }
    EXPECT_EQ(TitleKey::normalize("Login https:\u200B//alice:s3cret@example.com/x"), "Login");
    // Redaction on its own sees through them too; a title without credentials keeps them.
    const auto redacted =
        TitleKey::redact("Login https:\u2060//alice:s3cret@example.com/x \u200Bok");
    EXPECT_EQ(redacted.title, "Login ok");
    EXPECT_EQ(redacted.count, 1);
    EXPECT_EQ(TitleKey::redact("a\u200Bb https://example.com").title,
              "a\u200Bb https://example.com");
    // The document title keeps its address until the key is taken, which removes it.
    const auto document = TitleKey::documentTitle("a ftp:\u2060//bob:pw@h/x b - Google Chrome",
                                                  "com.google.Chrome", std::nullopt);
    EXPECT_EQ(TitleKey::key(document), "a b");
}

// What emoji and scripts need stays: variation selectors after a character that takes one, the
// tag letters of a flag, visible marks; everything invisible goes.
TEST_F(TitleKeyTest, VisibleTextSurvivesTheInvisibleSweep) {
    const std::string flag =
        "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067"
        "\U000E007F";
    const std::string keep[] = {
        "Notes \u2764\uFE0F today",
        "Call 1\uFE0F\u20E3",
        flag + " England",
        "\u0600\u0661\u0662",
        "\uD55C\uAD6D\uC5B4 \uC81C\uBAA9",
        "caf\u00E9",
    };
    for (const std::string& title : keep) {
        EXPECT_EQ(TitleKey::normalize(title), title);
    }
    EXPECT_EQ(TitleKey::normalize("a\u00ADb\u202Ac\u202Cd\u3164e"), "abcde");
    EXPECT_EQ(TitleKey::stripForKey("\u2066 Title \u2069\u00AD"), "Title");
    EXPECT_EQ(TitleKey::normalize("\u202E\u2066\u3164"), "(제목 없음)");
}

TEST_F(TitleKeyTest, NormalizeAndKey) {
    struct Case {
        std::optional<std::string> input;
        std::string normalized;
        std::optional<std::string> key;
    };
    const std::string long300(300, 'a');
    std::string hangul400;
    for (int i = 0; i < 400; ++i) {
        hangul400 += "\uD55C";
    }
    std::string hangul300;
    for (int i = 0; i < 300; ++i) {
        hangul300 += "\uD55C";
    }
    const Case cases[] = {
        {std::nullopt, "(제목 없음)", std::nullopt},
        {"", "(제목 없음)", std::nullopt},
        {"\u200B \u200D\u3000\uFEFF\n", "(제목 없음)", std::nullopt},
        {"  Page\u200B Title\u2060 \t", "Page Title", "Page Title"},
        {long300 + "bbb", long300, long300},
        {hangul400, hangul300, hangul300},
        // The cut counts code points: a decomposed letter counts twice.
        {std::string(299, 'x') + "e\u0301", std::string(299, 'x') + "e",
         std::string(299, 'x') + "e"},
        {"T\xFFitle", "T\uFFFDitle", "T\uFFFDitle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleKey::normalize(c.input), c.normalized) << c.input.value_or("nil");
        EXPECT_EQ(TitleKey::key(c.input), c.key) << c.input.value_or("nil");
    }
    // A megabyte of title is cut, not choked on.
    EXPECT_EQ(TitleKey::normalize(std::string(1 << 20, 'z')), std::string(300, 'z'));
    EXPECT_TRUE(lines().empty());
}

TEST_F(TitleKeyTest, BrowserAndViewerTails) {
    struct Case {
        const char* name;
        std::optional<std::string> title;
        std::optional<std::string> bundleID;
        std::optional<std::string> documentURL;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Chrome en dash", "Page \u2013 Google Chrome", "com.google.Chrome", {}, "Page"},
        {"Chrome hyphen and trailing space", "Page - Chrome ", "com.google.Chrome", {}, "Page"},
        {"name alone stays", "Chrome", "com.google.Chrome", {}, "Chrome"},
        {"tail alone stays", " - Chrome", "com.google.Chrome", {}, "- Chrome"},
        {"dotted variant", "Page - Chrome", "com.google.Chrome.canary", {}, "Page"},
        {"not a dotted variant", "Page - Chrome", "com.google.ChromeBeta", {}, "Page - Chrome"},
        {"Safari never shortened", "Page - Safari", "com.apple.Safari", {}, "Page - Safari"},
        {"Whale Korean name",
         "\uAE30\uC0AC \u2014 \uB124\uC774\uBC84 \uC6E8\uC77C",
         "com.naver.Whale",
         {},
         "\uAE30\uC0AC"},
        {"name as a literal", "Page - Arc", "company.thebrowser.Browser", {}, "Page"},
        {"Linux Firefox", "News \u2014 Mozilla Firefox", "firefox-esr", {}, "News"},
        {"Edge with zero width space", "News - Microsoft\u200B Edge", "microsoft-edge", {}, "News"},
        {"unknown application", "News - Chrome", "org.example.App", {}, "News - Chrome"},
        {"no title", std::nullopt, "com.google.Chrome", {}, std::nullopt},
        {"empty after stripping", "\u200B ", "com.google.Chrome", {}, ""},
        {"Preview takes the file name", "ignored", "com.apple.Preview",
         "file:///Users/me/My%20Doc.pdf", "My Doc.pdf"},
        {"Preview Korean counter",
         "Doc.pdf \u2013 3/10\uD398\uC774\uC9C0",
         "com.apple.Preview",
         {},
         "Doc.pdf"},
        {"Preview page count",
         "Doc.pdf \u2013 12\uD398\uC774\uC9C0",
         "com.apple.Preview",
         {},
         "Doc.pdf"},
        {"Preview English counter",
         "Doc.pdf \u2013 Page 3 of 10",
         "com.apple.Preview",
         {},
         "Doc.pdf"},
        {"Preview web document URL", "Doc.pdf \u2013 2 pages", "com.apple.Preview",
         "https://a.com/x.pdf", "Doc.pdf"},
        {"Preview only exactly",
         "Doc.pdf \u2013 2 pages",
         "com.apple.Preview.x",
         {},
         "Doc.pdf \u2013 2 pages"},
        {"file name composed", "x", "com.apple.Preview", "file:///tmp/\u1112\u1161\u11AB.pdf",
         "\uD55C.pdf"},
        {"directory name", "x", "com.apple.Preview", "file:///tmp/Folder/", "Folder"},
        {"root has no name", "Title", "com.apple.Preview", "file:///", "Title"},
        {"Okular", "paper.pdf \u2014 Okular", "org.kde.okular", {}, "paper.pdf"},
        {"Evince file name", "Some Title", "org.gnome.Evince", "file:///home/me/a%20b.pdf",
         "a b.pdf"},
        {"Atril", "paper.pdf - Atril Document Viewer", "atril", {}, "paper.pdf"},
        {"Mousepad's whole path", "/home/me/my notes.txt - Mousepad", "org.xfce.mousepad",
         "file:///home/me/my%20notes.txt", "my notes.txt"},
        {"LibreOffice", "essay.odt - LibreOffice Writer", "libreoffice-writer", {}, "essay.odt"},
        {"LibreOffice with its file", "essay.odt - LibreOffice Writer", "libreoffice-writer",
         "file:///home/me/essay.odt", "essay.odt"},
        {"browsers ignore document URLs", "Page - Chrome", "com.google.Chrome", "file:///tmp/a.pdf",
         "Page"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleKey::documentTitle(c.title, c.bundleID, c.documentURL), c.expected)
            << c.name;
    }
    EXPECT_EQ(TitleKey::contextTitle("Doc.pdf \u2013 Page 1 of 2", "com.apple.Preview"), "Doc.pdf");
}

TEST_F(TitleKeyTest, BrowsersAreKnownByPrefix) {
    EXPECT_TRUE(TitleKey::isBrowser("org.mozilla.firefox.nightly"));
    EXPECT_TRUE(TitleKey::isBrowser("com.microsoft.Edge"));
    EXPECT_FALSE(TitleKey::isBrowser("firefoxy"));
    EXPECT_FALSE(TitleKey::isBrowser("org.gnome.Evince"));
    EXPECT_FALSE(TitleKey::isBrowser(std::nullopt));
}

}  // namespace
}  // namespace parlendo

// The option parser: what each argument vector gives, or the usage error it ends in.
#include "platform/CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ovrano {

namespace {

// A program with the shapes of option the programs have: long with value, long flag, short with
// value, short flag, and a long name that is a prefix of another.
constexpr OptionDef kSpecs[] = {
    {"app-id", '\0', true}, {"app-key", '\0', true}, {"app-key-stdin", '\0', false},
    {"json", '\0', false},  {"jobs", 'j', true},     {"quiet", 'q', false},
};

Expected<CommandLine> Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "program");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), kSpecs);
}

// Options as "name=value" (or "name" without value) in order, then "|", then the operands.
std::string Describe(const CommandLine& line) {
    std::string text;
    for (const GivenOption& option : line.options) {
        text += option.name + (option.value ? "=" + *option.value : "") + " ";
    }
    text += "|";
    for (const std::string& operand : line.operands) {
        text += " " + operand;
    }
    return text;
}

struct Accepted {
    std::vector<std::string> words;
    std::string expected;
};

TEST(CommandLine, ReadsEveryFormOfOption) {
    const Accepted cases[] = {
        {{}, "|"},
        {{"a.jpg", "b.jpg"}, "| a.jpg b.jpg"},
        {{"--app-id", "X"}, "app-id=X |"},
        {{"--app-id=X"}, "app-id=X |"},
        {{"--app-id="}, "app-id= |"},
        {{"--app-id", ""}, "app-id= |"},
        {{"--app-id=a=b"}, "app-id=a=b |"},
        // A value that looks like an option is still the value.
        {{"--app-id", "--json"}, "app-id=--json |"},
        {{"-j", "4"}, "jobs=4 |"},
        {{"-j4"}, "jobs=4 |"},
        {{"--jobs", "4"}, "jobs=4 |"},
        {{"-qj4"}, "quiet jobs=4 |"},
        // The exact name wins over the longer name it begins.
        {{"--app-key", "K"}, "app-key=K |"},
        {{"--app-key-stdin"}, "app-key-stdin |"},
        {{"--app-key-s"}, "app-key-stdin |"},
        {{"--js"}, "json |"},
        // Operands anywhere; after "--" everything is one; "-" is one.
        {{"a.jpg", "--json", "b.jpg"}, "json | a.jpg b.jpg"},
        {{"--json", "--", "--app-id", "-q"}, "json | --app-id -q"},
        {{"-", ""}, "| - "},
        {{"--jobs=1", "--jobs=2"}, "jobs=1 jobs=2 |"},
    };
    for (const Accepted& accepted : cases) {
        const Expected<CommandLine> line = Parse(accepted.words);
        ASSERT_TRUE(line) << accepted.expected << ": " << line.Error();
        EXPECT_EQ(Describe(*line), accepted.expected);
        EXPECT_FALSE(line->help || line->version) << accepted.expected;
    }
}

struct Refused {
    std::vector<std::string> words;
    std::string error;
};

TEST(CommandLine, RefusesWithATextThatNamesTheOptionButNotItsValue) {
    const Refused cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=secret"}, "unknown option --bogus"},
        {{"--app-kez=secret"}, "unknown option --app-kez"},
        {{"-x"}, "unknown option -x"},
        {{"-qx"}, "unknown option -x"},
        {{"--json", "-x"}, "unknown option -x"},
        {{"--app-id"}, "--app-id needs a value"},
        {{"a.jpg", "--app-id"}, "--app-id needs a value"},
        {{"-j"}, "-j needs a value"},
        {{"-qj"}, "-j needs a value"},
        {{"--jobs"}, "--jobs needs a value"},
        {{"--json=1"}, "--json takes no value"},
        {{"--js=secret"}, "--json takes no value"},
        {{"--app-k=secret"}, "ambiguous option --app-k (--app-key, --app-key-stdin)"},
        {{"--j"}, "ambiguous option --j (--json, --jobs)"},
    };
    for (const Refused& refused : cases) {
        const Expected<CommandLine> line = Parse(refused.words);
        ASSERT_FALSE(line) << refused.error;
        EXPECT_EQ(line.Error(), refused.error);
        EXPECT_EQ(line.Error().find("secret"), std::string::npos);
    }
}

TEST(CommandLine, HelpAndVersionEndTheParseWhereTheyStand) {
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--he"}, {"--json", "--help", "--bogus"}, {"a", "-qh"}}) {
        const Expected<CommandLine> line = Parse(words);
        ASSERT_TRUE(line) << words.back();
        EXPECT_TRUE(line->help);
        EXPECT_FALSE(line->version);
    }
    const Expected<CommandLine> version = Parse({"--version", "--bogus"});
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->version);
    // An error before them is the answer.
    EXPECT_FALSE(Parse({"--bogus", "--help"}));
}

TEST(CommandLine, LeavesTheArgumentsAsTheyWereAndParsesAgainAfresh) {
    std::vector<std::string> words = {"program", "a.jpg", "--json", "b.jpg"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    const std::vector<char*> before = argv;
    ASSERT_TRUE(ParseCommandLine(4, argv.data(), kSpecs));
    EXPECT_EQ(argv, before);
    // A parse that stopped midway (help) leaves nothing behind for the next one.
    ASSERT_TRUE(Parse({"-q", "--help", "x"}));
    const Expected<CommandLine> again = Parse({"x", "-q"});
    ASSERT_TRUE(again);
    EXPECT_EQ(Describe(*again), "quiet | x");
}

TEST(CommandLine, ValueIsTheLastGiven) {
    const Expected<CommandLine> line = Parse({"--jobs=1", "--json", "-j", "2"});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Value("jobs"), "2");
    EXPECT_TRUE(line->Has("json"));
    EXPECT_EQ(line->Value("json"), std::nullopt);
    EXPECT_FALSE(line->Has("app-id"));
    EXPECT_EQ(line->Value("app-id"), std::nullopt);
}

} // namespace

} // namespace ovrano

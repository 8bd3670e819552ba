#include "app/ProgramOptions.h"

#include "app/Translations.h"
#include "net/ProcessInfo.h"
#include "platform/CommandLine.h"
#include "platform/ReasonTexts.h"

#include <QCoreApplication>
#include <array>
#include <string>
#include <vector>

namespace ovrano {
namespace {

// Qt's own options that may also be given with two dashes; the parser needs to know which take a value.
constexpr std::array kQtOptions = {
    OptionDef{"platform", '\0', true},        OptionDef{"platformpluginpath", '\0', true},
    OptionDef{"platformtheme", '\0', true},   OptionDef{"plugin", '\0', true},
    OptionDef{"qwindowgeometry", '\0', true}, OptionDef{"qwindowicon", '\0', true},
    OptionDef{"qwindowtitle", '\0', true},    OptionDef{"session", '\0', true},
    OptionDef{"style", '\0', true},           OptionDef{"stylesheet", '\0', true},
    OptionDef{"display", '\0', true},         OptionDef{"geometry", '\0', true},
    OptionDef{"title", '\0', true},           OptionDef{"name", '\0', true},
    OptionDef{"qmljsdebugger", '\0', true},   OptionDef{"reverse", '\0', false},
    OptionDef{"widgetcount", '\0', false},    OptionDef{"nograb", '\0', false},
    OptionDef{"dograb", '\0', false},         OptionDef{"sync", '\0', false},
};

void Print(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
}

// 0, or 1 with a line on `err` when what was printed could not be written (a full disk, a closed pipe).
int Written(std::FILE* out, std::FILE* err, const std::string& name) {
    if (std::fflush(out) != 0 || std::ferror(out)) {
        const std::string why = Word(Because(reasons::kWriteError), LanguageOfEnvironment());
        Print(err, QString::fromStdString(name + ": " + why + "\n"));
        return 1;
    }
    return 0;
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // Single-dash arguments but -h are Qt's (-platform offscreen, -reverse); they are left to Qt.
    std::vector<char*> ours = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h") {
            continue;
        }
        ours.push_back(argv[i]);
    }
    const std::string found = GetApplicationName(DefaultFileSystem());
    const std::string name = found.empty() ? "OvranoDemo" : found;
    const Expected<CommandLine> line = ParseCommandLine(int(ours.size()), ours.data(), kQtOptions);
    if (!line) {
        // Before Qt's translator can be had: the catalogue's own words, in the locale's language.
        Print(err, QString::fromStdString(name + ": " + Word(line.Why(), LanguageOfEnvironment()) + "\n"));
        std::fflush(err);
        return kExitUsage;
    }
    if (!line->help && !line->version) {
        return std::nullopt;
    }
    // Qt's translator without a display: a plain application object is enough.
    int coreArgc = 1;
    char* coreArgv[] = {argv[0], nullptr};
    const QCoreApplication core(coreArgc, coreArgv);
    const Translations translations(LanguageOfEnvironment());
    const QString program = QString::fromLocal8Bit(name);
    if (line->version) {
        Print(out, QStringLiteral("%1 %2\n").arg(program, QStringLiteral(OVRANO_VERSION)));
        return Written(out, err, name);
    }
    const auto text = [](const char* source) {
        return QCoreApplication::translate("ovrano::ProgramOptions", source);
    };
    Print(out, text(QT_TRANSLATE_NOOP("ovrano::ProgramOptions", "用法：%1 [Qt 的选项]\n")).arg(program));
    Print(out, text(QT_TRANSLATE_NOOP(
                   "ovrano::ProgramOptions",
                   "人脸比对服务的桌面客户端：输入 app_id 和 app_key，选两张人像图片，然后比对。\n\n")));
    Print(out, text(QT_TRANSLATE_NOOP("ovrano::ProgramOptions", "  -h, --help     显示本帮助后退出\n")));
    Print(out, text(QT_TRANSLATE_NOOP("ovrano::ProgramOptions", "      --version  显示版本后退出\n\n")));
    Print(out, text(QT_TRANSLATE_NOOP(
                   "ovrano::ProgramOptions",
                   "服务的地址取自环境变量 OVRANO_SERVICE_URL，其次取自 config.ini 的 [Service] base_url，\n"
                   "再次为 http://127.0.0.1:8470/。没有图形显示时请用 ovrano-compare。\n")));
    return Written(out, err, name);
}

} // namespace ovrano

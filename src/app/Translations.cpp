#include "app/Translations.h"

#include "platform/ReasonTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace ovrano {
namespace {

// The messages that the commands give, for the translation tools; the commands themselves hold them as
// wide text, which is looked up here.
constexpr const char* kMessageContext = "ovrano::Message";
[[maybe_unused]] constexpr const char* kMessages[] = {
    QT_TRANSLATE_NOOP("ovrano::Message", "app_id 和 app_key 不能为空!\n"),
    QT_TRANSLATE_NOOP("ovrano::Message", "路径不可为空"),
    QT_TRANSLATE_NOOP("ovrano::Message", "图片太大, 请选择小于3M的图片!\n"),
    QT_TRANSLATE_NOOP("ovrano::Message", "检测图1异常"),
    QT_TRANSLATE_NOOP("ovrano::Message", "检测图2异常"),
    QT_TRANSLATE_NOOP("ovrano::Message", "fail"),
};
// The result message, its number filled in afterwards.
constexpr const char* kSimilaritySource = QT_TRANSLATE_NOOP("ovrano::Message", "\n 相似度:%1%");
const QString kSimilarityPrefix = QStringLiteral("\n 相似度:");

} // namespace

Translations::Translations(Language language) {
    auto* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    m_qt = std::make_unique<QTranslator>();
    if (language == Language::kEnglish) {
        m_program = std::make_unique<QTranslator>();
        if (m_program->load(QString::fromLatin1(kEnglishTranslation))) {
            m_installed = QCoreApplication::installTranslator(m_program.get());
        }
        // Qt's own texts are English without a translation; this one undoes a Chinese one installed earlier.
        if (m_qt->load(QLocale(QLocale::English), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(m_qt.get());
        }
        return;
    }
    // Qt's own texts (OK, Open, Cancel, the file chooser) in Chinese, as every text of the program is.
    if (m_qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(m_qt.get());
    }
}

Translations::~Translations() {
    for (const auto& translator : {m_program.get(), m_qt.get()}) {
        if (translator != nullptr) {
            QCoreApplication::removeTranslator(translator);
        }
    }
}

QString TranslatedMessage(const Message& message) {
    const QString text = QString::fromStdWString(message.text);
    if (text.startsWith(kSimilarityPrefix) && text.endsWith(QLatin1Char('%'))) {
        const QString number = text.mid(kSimilarityPrefix.size(), text.size() - kSimilarityPrefix.size() - 1);
        return QCoreApplication::translate(kMessageContext, kSimilaritySource).arg(number);
    }
    return QCoreApplication::translate(kMessageContext, text.toUtf8().constData());
}

QString TranslatedReason(const Reason& reason) {
    return QString::fromStdString(Word(reason, [](const ReasonText& text) {
        return QCoreApplication::translate("ovrano::Reason", text.source).toStdString();
    }));
}

} // namespace ovrano

// The program's texts in either language: Chinese, the source, wherever no translation is loaded, and
// the English translation when it is asked for, Qt's own texts and the reasons under the messages
// included; the translation's reasons are the catalogue's English.
#include "app/AboutDialog.h"
#include "app/OvranoDemoDialog.h"
#include "app/ReplyDetails.h"
#include "app/Translations.h"
#include "platform/ReasonTexts.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <optional>

namespace ovrano {

// Checks the texts of the windows, messages and reasons in Chinese and in English. A Translations
// object puts a language in force for as long as it lives, and the tests build on that: each
// creates its own, and texts expected in Chinese without one rely on the earlier object having
// taken its translation away. The dialog under test gets its configuration from a folder made anew
// for each row. The last test reads the translation's source file itself and compares its number
// of reasons with the catalogue's.
class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowTexts_data();
    void windowTexts();
    void messages_data();
    void messages();
    void reasons();
    void everyReasonOfTheTranslationIsInTheCatalogue();

private:
    std::unique_ptr<OvranoDemoDialog> MakeDialog();
    std::unique_ptr<QTemporaryDir> m_temp;
};

// Runs before each row, so a config.ini left by one row cannot reach the next.
void TranslationsTest::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
}

void TranslationsTest::cleanup() {
    // Deletes the folder once the row is done; the test function has returned by then, so its
    // dialog is already gone.
    m_temp.reset();
}

// Needs the folder from init. The configuration path points into it, which keeps the dialog away
// from the user's own settings.
std::unique_ptr<OvranoDemoDialog> TranslationsTest::MakeDialog() {
    ConfigLocation config;
    config.path = QFile::encodeName(m_temp->filePath(QStringLiteral("config.ini"))).toStdString();
    return std::make_unique<OvranoDemoDialog>(ServiceTarget{L"http://127.0.0.1:9/"}, config);
}

void TranslationsTest::windowTexts_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("buttons"); // compare, choose 1, choose 2, cancel
    QTest::addColumn<QString>("about");
    QTest::addColumn<QString>("qtOk"); // Qt's own word on a message box's button
    QTest::newRow("Chinese") << false << QStringList{"比对", "选图1", "选图2", "取消"} << "OvranoDemo，1.0 版"
                             << "确定";
    QTest::newRow("English") << true << QStringList{"Compare", "Picture 1", "Picture 2", "Cancel"}
                             << "OvranoDemo, version 1.0"
                             << "OK";
}

void TranslationsTest::windowTexts() {
    QFETCH(bool, english);
    QFETCH(QStringList, buttons);
    QFETCH(QString, about);
    QFETCH(QString, qtOk);

    // Made before the dialog, so the widgets are built with the language in force. As locals go in
    // reverse order, it also outlives both windows.
    const Translations translations(english ? Language::kEnglish : Language::kChinese);
    // Chinese is the source language and counts as not translated.
    QCOMPARE(translations.Translated(), english);
    const auto dialog = MakeDialog();
    QStringList shown;
    // The order here is that of the buttons column. The names are the widgets' object names, and
    // findChild gives null for a name it does not find, so a renamed button must be renamed here
    // too.
    for (const char* name :
         {"compareButton", "choosePicture1Button", "choosePicture2Button", "cancelButton"}) {
        shown << dialog->findChild<QPushButton*>(QLatin1String(name))->text();
    }
    QCOMPARE(shown, buttons);
    // The box lives on the stack with the dialog as its parent. Declared after the dialog, it is
    // destroyed first and leaves the parent's list of children; the other way round the dialog
    // would delete an object it did not allocate.
    AboutDialog box(dialog.get(), QStringLiteral("http://127.0.0.1:8470/"));
    // Compares the label's first line alone; what follows the line break is left out.
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("versionLabel"))->text().section(QLatin1Char('\n'), 0, 0),
             about);
    const QLabel* details = box.findChild<QLabel*>(QStringLiteral("detailsLabel"));
    const QString libraries = details->text();
    // The two languages differ here in their brackets, full-width in Chinese and ASCII in English,
    // so the list of libraries has to follow the language as well.
    const char* libheif = english ? "libheif (LGPL-3.0-or-later)" : "libheif（LGPL-3.0-or-later）";
    QVERIFY2(libraries.contains(QString::fromUtf8(libheif)), qPrintable(libraries));
    // Every line of the licences shows, however long they are in this language, above the OK button.
    const QWidget* ok = box.findChild<QPushButton*>(QStringLiteral("okButton"));
    // heightForWidth is the height the wrapped text needs at the label's present width; a label
    // given less would cut off its last lines.
    QVERIFY2(
        details->height() >= details->heightForWidth(details->width()),
        qPrintable(
            QStringLiteral("%1 < %2").arg(details->height()).arg(details->heightForWidth(details->width()))));
    // QRect's bottom is its last row, top + height - 1, so a strict comparison means that the two
    // share no row.
    QVERIFY(ok->geometry().top() > details->geometry().bottom());
    // In a box 300 high the rows are 0 to 299, so the button's last row has to stay below 300.
    QVERIFY(ok->geometry().bottom() < box.height());
    // translate returns its source text when no translator knows it, so "OK" would come back in
    // the Chinese row unless Qt's own Chinese texts were loaded, even though the program's texts
    // need no translation there.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), qtOk);
}

void TranslationsTest::messages_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");
    // The line break at the end belongs to the text and has to survive translation.
    QTest::newRow("credentials") << "app_id 和 app_key 不能为空!\n"
                                 << "app_id and app_key must not be empty!\n";
    QTest::newRow("path") << "路径不可为空"
                          << "The path must not be empty";
    QTest::newRow("payload") << "图片太大, 请选择小于3M的图片!\n"
                             << "The picture is too large, please choose a picture under 3M!\n";
    QTest::newRow("detect 1") << "检测图1异常"
                              << "Detection of picture 1 failed";
    QTest::newRow("detect 2") << "检测图2异常"
                              << "Detection of picture 2 failed";
    QTest::newRow("fail") << "fail"
                          << "fail";
    // The number varies, so the words around it are translated and the number is carried over as
    // it stands.
    QTest::newRow("similarity") << "\n 相似度:87.46%"
                                << "\n Similarity: 87.46%";
    // The value need not be made of digits: "nan" is carried over in the same way.
    QTest::newRow("similarity not finite") << "\n 相似度:nan%"
                                           << "\n Similarity: nan%";
    // A text the translation does not know comes back unchanged instead of empty.
    QTest::newRow("unknown text") << "别的"
                                  << "别的";
}

void TranslationsTest::messages() {
    QFETCH(QString, source);
    QFETCH(QString, english);
    const Message message{MessageKind::kDialog, source.toStdWString()};
    {
        // The program's own texts stand exactly as they are where no translation is loaded.
        const Translations chinese(Language::kChinese);
        QCOMPARE(TranslatedMessage(message), source);
    }
    // The block above has ended, so the Chinese object is gone before the English one is made. The
    // same message is used for both, as its text stays the source text.
    const Translations translations(Language::kEnglish);
    QCOMPARE(TranslatedMessage(message), english);
}

void TranslationsTest::reasons() {
    // A tree of reasons four deep: the part and its cause, under that the unreachable service,
    // then the failed connection, and innermost the plain text. Plain parts such as the address
    // are the same in both languages.
    const Reason reason = Because(
        reasons::kPartAndWhy,
        {Because(reasons::kPicture1),
         Because(reasons::kUnreachable, {Plain("http://127.0.0.1:9/"),
                                         Because(reasons::kNotConnected, {Plain("Couldn't connect")})})});
    // No Translations object exists yet in this function, so the source words are used. The same
    // tree is worded again below in English, which shows that the language is chosen when a reason
    // is worded and not when it is built.
    QCOMPARE(TranslatedReason(reason),
             QStringLiteral("图1：无法连接 http://127.0.0.1:9/ 处的服务：连接被拒绝或无法建立"
                            "（Couldn't connect）"));
    const Translations translations(Language::kEnglish);
    QCOMPARE(TranslatedReason(reason),
             QStringLiteral(
                 "picture 1: the service at http://127.0.0.1:9/ could not be reached: Couldn't connect"));
    // The translation says what the catalogue's English says, for ovrano-compare says that.
    for (const ReasonText* text : reasons::kAll) {
        // A reason missing from the translation would come back as its Chinese source and fail
        // against the catalogue's English.
        QCOMPARE(QCoreApplication::translate("ovrano::Reason", text->source),
                 QString::fromUtf8(text->english));
    }
    // English is still in force here; 86.664 is rounded to 86.66.
    QCOMPARE(ResultLine(86.664, QStringLiteral(R"({"same_person":true})")),
             QStringLiteral("Similarity 86.66%: the same person"));
}

// Looks for leftovers, the opposite of the loop in reasons(). That loop finds each catalogue entry
// in the translation; if the counts agree as well and no text occurs twice, the translation holds
// no reason that the catalogue lacks.
void TranslationsTest::everyReasonOfTheTranslationIsInTheCatalogue() {
    // The macro has to expand to a string literal, as QStringLiteral takes nothing else.
    QFile file(QStringLiteral(OVRANO_TRANSLATION_SOURCE));
    QVERIFY2(file.open(QIODevice::ReadOnly), OVRANO_TRANSLATION_SOURCE);
    QXmlStreamReader xml(&file);
    QString context;
    int reasonsInFile = 0;
    // atEnd is also true after a parse error, so the loop ends on a malformed file too; the
    // hasError check below tells that apart from a complete read.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        // In a Qt translation source a context's name stands before its messages, so the last name
        // read applies to the source elements after it.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source") && context == QLatin1String("ovrano::Reason")) {
            ++reasonsInFile;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(reasonsInFile, int(std::size(reasons::kAll)));
}

} // namespace ovrano

QTEST_MAIN(ovrano::TranslationsTest)
#include "test_translations.moc"

// The program's texts in the user's language. Chinese is the source of every text and stays wherever
// no translation is loaded; English (the program's translation and Qt's own English texts) is loaded
// for an English locale (LanguageOfEnvironment). Also words the libraries' reasons through the same
// translation and the messages of the commands, which core gives in Chinese.
#pragma once

#include "core/CompareWorkflow.h"
#include "platform/Reason.h"

#include <QString>
#include <QTranslator>
#include <memory>

namespace ovrano {

// Installs the translations for `language` into the running application for as long as it lives;
// the one created last wins. Without a QCoreApplication it does nothing.
class Translations {
public:
    explicit Translations(Language language);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Whether the program's own translation (not the Chinese source) is in use.
    bool Translated() const { return m_installed; }

private:
    std::unique_ptr<QTranslator> m_program;
    std::unique_ptr<QTranslator> m_qt;
    bool m_installed = false;
};

// Where the program's English translation is built into the executable.
inline constexpr const char* kEnglishTranslation = ":/i18n/OvranoDemo_en.qm";

// A message of the commands in the language in use; a text the catalogue does not know stands as it is.
QString TranslatedMessage(const Message& message);
// A reason in the language in use.
QString TranslatedReason(const Reason& reason);

} // namespace ovrano

/*
 * Builds a fixed-size dialog from a DialogTemplate and gives it the keyboard behaviour of a
 * Windows dialog box. The constructor sets the font and measures its base units first, because the
 * window size and every control rectangle are converted from dialog units with them.
 * CreateControls then makes each widget, chains the tab stops, connects the buttons and fills the
 * id map that GetDlgItem and the Enter handling search. Clicks and keys end in the virtual OnOK,
 * OnCancel and OnCommand, which derived dialogs override.
 */
#include "app/TemplateDialog.h"

#include "app/ProgramIcon.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace ovrano {

namespace {

// What a Windows static control without SS_NOPREFIX shows: "&&" as "&", a single "&" dropped (it only
// marks the access key).
QString WithoutMnemonics(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after an "&" is taken as it is, so "A&&B" gives "A&B" and "&Open" gives
        // "Open". An "&" at the very end has nothing to mark and stays.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text[i]);
    }
    return shown;
}

QWidget* CreateControl(const ControlTemplate& control, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, parent);
        if (control.style & kStylePassword) {
            edit->setEchoMode(QLineEdit::Password);
        }
        return edit;
    }
    case ControlKind::Static: {
        auto* label = new QLabel(control.style & kStyleNoPrefix ? text : WithoutMnemonics(text), parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(parent);
        const int size = parent->style()->pixelMetric(QStyle::PM_LargeIconSize);
        label->setPixmap(LoadProgramIcon().pixmap(size, size));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, parent);
        // With autoDefault on, QDialog would move the default to whichever button has the focus;
        // off, it stays on the DefPushButton that keyPressEvent looks for.
        button->setAutoDefault(false);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        return button;
    }
    }
    return nullptr;
}

} // namespace

CTemplateDialog::CTemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    QFont dialogFont = QApplication::font();
    dialogFont.setPointSize(dialogTemplate.pointSize);
    // Set before the controls exist, so that they inherit the font their rectangles are measured
    // in.
    setFont(dialogFont);
    m_baseUnits = BaseUnitsOf(dialogFont);

    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    setFixedSize(DluToPixelsX(dialogTemplate.cx, m_baseUnits), DluToPixelsY(dialogTemplate.cy, m_baseUnits));
    CreateControls(dialogTemplate);
}

DialogBaseUnits CTemplateDialog::BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // The average letter width, rounded to nearest in integers: 390 pixels for the 52 letters give
    // 390 / 26 = 15, then (15 + 1) / 2 = 8 for an average of 7.5.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

void CTemplateDialog::CreateControls(const DialogTemplate& dialogTemplate) {
    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = CreateControl(control, this);
        widget->setObjectName(QString::number(control.id));
        widget->setGeometry(DluToPixelsX(control.x, m_baseUnits), DluToPixelsY(control.y, m_baseUnits),
                            DluToPixelsX(control.cx, m_baseUnits), DluToPixelsY(control.cy, m_baseUnits));
        if (control.style & kStyleTabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                setTabOrder(previousTabStop, widget);
            }
            // Without a tab stop, a control that takes focus still takes it by mouse but is left
            // out of the Tab chain.
            previousTabStop = widget;
        } else if (widget->focusPolicy() != Qt::NoFocus) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // Copied, since the click can come long after the loop's reference into the template
            // is gone.
            const int id = control.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                if (id == kIdOk) {
                    OnOK();
                } else {
                    OnCommand(id);
                }
            });
        }
        // The first control with an id keeps it; later ones, such as further statics with -1, are
        // still shown but not found here.
        m_controls.try_emplace(control.id, widget);
    }
}

QWidget* CTemplateDialog::GetDlgItem(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

void CTemplateDialog::OnOK() {
    accept();
}

void CTemplateDialog::OnCancel() {
    reject();
}

void CTemplateDialog::OnCommand(int) {}

void CTemplateDialog::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        OnCancel();
        return;
    }
    // The Enter key of the numeric pad carries KeypadModifier by itself; Enter with Shift or Ctrl
    // is left to QDialog.
    const bool plainEnter = event->modifiers() == Qt::NoModifier ||
                            (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plainEnter && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
            focused != nullptr && focused->isEnabled()) {
            focused->click();
            return;
        }
        for (const auto& [id, control] : m_controls) {
            auto* button = qobject_cast<QPushButton*>(control);
            if (button != nullptr && button->isDefault() && button->isVisible()) {
                // A disabled default button still uses up the key; falling through would run OnOK
                // although its button is off.
                if (button->isEnabled()) {
                    button->click();
                }
                return;
            }
        }
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace ovrano

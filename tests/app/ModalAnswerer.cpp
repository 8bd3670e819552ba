/*
 * A 10 ms timer looks for the popup or modal window that now waits for input, notes its visible
 * state in a SeenWindow and then ends it with a key, a click or the test's callback. Poll picks
 * the window and guards against re-entry; Answer tells the kinds of window apart. Each record is
 * appended before the window is dismissed, so it is in place when the code under test goes on, and
 * the records keep the order in which the windows were answered.
 */
#include "app/ModalAnswerer.h"

#include "app/AboutDialog.h"
#include "app/OvranoDemoDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace ovrano {

ModalAnswerer::ModalAnswerer() : onFileDialog([](QFileDialog* dialog) { dialog->reject(); }) {
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::Poll);
    m_timer.start(10);
}

std::function<void(QFileDialog*)> ModalAnswerer::Choose(const QString& path) {
    return [path](QFileDialog* dialog) {
        const QFileInfo file(path);
        dialog->setDirectory(file.absolutePath());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->clear();
        QTest::keyClicks(name, file.fileName());
        // If the button never becomes enabled, the check returns from this lambda, and Poll then
        // closes the chooser.
        QPushButton* open =
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
        // The button waits for the chooser to have looked at the file.
        QTRY_VERIFY(open->isEnabled());
        open->click();
    };
}

void ModalAnswerer::Poll() {
    // Answering can itself run an event loop in which the timer fires again. While onMainDialog
    // runs, this also leaves windows opened by that callback unanswered.
    if (m_answering) {
        return;
    }
    // A popup comes first: a menu opened over a modal dialog takes the input, and the dialog below
    // it would otherwise be found.
    QWidget* window = QApplication::activePopupWidget();
    if (window == nullptr) {
        window = QApplication::activeModalWidget();
    }
    if (window == nullptr || !window->isVisible()) {
        return;
    }
    m_answering = true;
    // The answer may destroy the window; the guarded pointer is then null and the check below
    // skips it.
    const QPointer<QWidget> answered = window;
    Answer(window);
    // An answer that failed must not leave the test waiting in a nested event loop.
    if (answered && answered->isVisible() && !qobject_cast<OvranoDemoDialog*>(answered)) {
        answered->close();
    }
    m_answering = false;
}

void ModalAnswerer::Answer(QWidget* window) {
    if (auto* main = qobject_cast<OvranoDemoDialog*>(window)) {
        if (onMainDialog) {
            // The callback is emptied before it is called, so it cannot run a second time for the
            // same dialog. Without a callback the main dialog is left open and unrecorded.
            std::exchange(onMainDialog, nullptr)(main);
        }
        return;
    }
    SeenWindow record;
    // The class name without its namespace: "AboutDialog" for ovrano::AboutDialog.
    record.kind = QString::fromLatin1(window->metaObject()->className()).section(QStringLiteral("::"), -1);
    record.title = window->windowTitle();
    record.parent = window->parentWidget();
    record.busyCursor = QApplication::overrideCursor() != nullptr;
    record.size = window->size();
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        record.text = box->text();
        record.detail = box->informativeText();
        record.icon = box->icon();
        for (const QAbstractButton* button : box->buttons()) {
            record.buttons.append(button->text());
        }
        // Cleared first, so that text found afterwards can only come from this Ctrl+C and not from
        // an earlier box.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        record.copied = QGuiApplication::clipboard()->text();
        seen.append(record);
        box->button(QMessageBox::Ok)->click();
    } else if (auto* chooser = qobject_cast<QFileDialog*>(window)) {
        record.directory = chooser->directory().absolutePath();
        if (auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i) {
                record.items.append(types->itemText(i));
            }
        }
        if (auto* buttons = chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
            for (const QAbstractButton* button : buttons->buttons()) {
                record.buttons.append(button->text());
            }
        }
        seen.append(record);
        onFileDialog(chooser);
    } else if (auto* about = qobject_cast<AboutDialog*>(window)) {
        QStringList texts;
        for (const QLabel* label : about->findChildren<QLabel*>()) {
            // A label with a picture counts as the icon; the texts of the others are joined, so an
            // additional label would show up as another part after a "|".
            if (!label->pixmap().isNull()) {
                record.hasIcon = true;
            } else {
                texts.append(label->text());
            }
        }
        record.text = texts.join(u'|');
        for (const QPushButton* button : about->findChildren<QPushButton*>()) {
            if (button->isDefault()) {
                record.defaultButtons.append(button->text());
            }
        }
        seen.append(record);
        QTest::keyClick(about, Qt::Key_Return);
    } else if (auto* menu = qobject_cast<QMenu*>(window)) {
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                record.items.append(action->text());
            } else {
                // A separator that the menu collapses is still among its actions but takes no
                // space, so its empty rectangle gives it away.
                record.items.append(menu->actionGeometry(const_cast<QAction*>(action)).isEmpty()
                                        ? QStringLiteral("(hidden)")
                                        : QStringLiteral("-"));
            }
        }
        seen.append(record);
        QTest::keyClick(menu, menuKey);
        // A key that belongs to no entry leaves the menu open, and its event loop would go on.
        if (menu->isVisible()) {
            menu->close();
        }
    } else {
        seen.append(record);
        window->close();
    }
}

} // namespace ovrano

// Base of our dialogs: builds its controls from a DialogTemplate and behaves like a Windows dialog box.
//  - Fixed client size and control rectangles from dialog units of the dialog font (the application
//    font at the template's point size).
//  - Tab order is the template order of the controls that have kStyleTabStop.
//  - Enter presses the push button that has the focus, else the default push button, else runs OnOK;
//    Escape runs OnCancel; closing the window rejects.
//  - A click on a push button runs OnCommand with its id; the button with id kIdOk runs OnOK.
// Controls are children of the dialog (Qt owns them) and are found by id with GetDlgItem, or by object
// name: the id as decimal text ("1001", "-1" for statics).
#pragma once

#include "app/DialogTemplate.h"

#include <QDialog>
#include <map>

class QFont;

namespace ovrano {

class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    CTemplateDialog(const DialogTemplate& dialogTemplate, QWidget* parent);

    // The control with this id, or null; for kIdStatic the first static of the template.
    QWidget* GetDlgItem(int id) const;

    // Base units that rectangles of this dialog are measured in.
    DialogBaseUnits BaseUnits() const { return m_baseUnits; }

    // Base units of a font: Windows' average of the widths of "a".."z" and "A".."Z", and the height.
    static DialogBaseUnits BaseUnitsOf(const QFont& font);

protected:
    // Default: accept() for OnOK, reject() for OnCancel.
    virtual void OnOK();
    virtual void OnCancel();
    // A click on a push button other than kIdOk; nothing by default.
    virtual void OnCommand(int id);

    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls(const DialogTemplate& dialogTemplate);

    DialogBaseUnits m_baseUnits{};
    std::map<int, QWidget*> m_controls;
};

} // namespace ovrano

// The picture chooser of the choose-picture buttons: Qt's own file dialog with the entry for the usual
// pictures and one for every picture the payload reads, matched in any letter case, within the screen.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace ovrano {

// Asks for one existing picture file, opening in `lastFolder` where it is a folder, else in the user's
// pictures folder (XDG_PICTURES_DIR); nullopt when the user cancels.
std::optional<QString> ChoosePictureFile(QWidget* parent, const QString& lastFolder);

} // namespace ovrano

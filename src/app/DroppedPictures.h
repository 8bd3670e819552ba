// Which picture files a drag brings: the local files of a URI list (what file managers send), or of
// plain text made only of file:// addresses, one a line. Anything else brings none and is refused.
#pragma once

#include <QStringList>

class QMimeData;

namespace ovrano {

// The local paths, in the order given, when every one names an existing file whose name ends in .jpg,
// .jpeg, .png or .bmp in any letter case; empty otherwise.
QStringList DroppedPictures(const QMimeData* data);

// Whether the chooser and a drop accept a file of this name.
bool HasPictureSuffix(const QString& path);

} // namespace ovrano

// Which picture files a drag brings: the local files of a URI list (what file managers send), or of
// plain text made only of file:// addresses, one a line. Anything else brings none and is refused.
#pragma once

#include <QStringList>
#include <array>
#include <string_view>

class QMimeData;

namespace ovrano {

// The names that the chooser's first entry, that of the usual pictures, offers.
inline constexpr std::array<std::string_view, 4> kUsualPictureSuffixes = {"jpg", "jpeg", "png", "bmp"};

// The names of every picture the program reads: the payload's own list (PictureFileExtensions).
QStringList AllPictureSuffixes();

// The local paths, in the order given, when every one names an existing file whose name ends in one of
// AllPictureSuffixes() in any letter case; empty otherwise.
QStringList DroppedPictures(const QMimeData* data);

// Whether the chooser and a drop accept a file of this name.
bool HasPictureSuffix(const QString& path);

} // namespace ovrano

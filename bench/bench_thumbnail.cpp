// Thumbnails of large pictures, as the desktop program makes them on its worker thread: time and peak
// memory of MakeThumbnail against a full decode of the same file, for JPEG and PNG of 3, 12 and 24 MP,
// and for WebP, TIFF and HEIC, which the payload's own decoders read (their full decode: the same,
// unscaled).
// Each measurement runs in a child process of its own, so that its peak resident size is its own.
//   bench_thumbnail [ROUNDS [LARGEST_MP]]
#include "app/Thumbnail.h"
#include "core/PicturePixels.h"
#include "payload/FormatFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ovrano {
namespace {

// The picture the program shows: 150 x 170 device pixels at 1x.
const QSize kBound(150, 170);

// Something like a photo to the coders: smooth shading, edges and some grain.
QImage MakePicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient shade(0, 0, size.width(), size.height());
    shade.setColorAt(0, QColor(200, 160, 120));
    shade.setColorAt(1, QColor(40, 60, 90));
    painter.fillRect(image.rect(), shade);
    painter.setPen(QPen(Qt::white, 9));
    for (int i = 0; i < 40; ++i) {
        painter.drawEllipse(QPoint(size.width() * (i % 8) / 8, size.height() * (i / 8) / 5),
                            size.width() / 12, size.height() / 9);
    }
    painter.end();
    std::srand(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int grain = std::rand() % 13 - 6;
            const QRgb p = row[x];
            row[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                          std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
    return image;
}

struct Figures {
    double ms;
    long peakKb;
};

// Runs `work` in a child process; its best time over `rounds` and its peak resident size.
template <typename Work> Figures Measure(int rounds, Work work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        double best = 1e18;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            if (!work()) {
                std::_Exit(2);
            }
            best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const Figures figures{best, usage.ru_maxrss};
        const ssize_t written = ::write(pipeFds[1], &figures, sizeof figures);
        std::_Exit(written == sizeof figures ? 0 : 3);
    }
    ::close(pipeFds[1]);
    Figures figures{-1, -1};
    if (::read(pipeFds[0], &figures, sizeof figures) != sizeof figures) {
        figures = {-1, -1};
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return figures;
}

int Main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int largest = argc > 2 ? std::atoi(argv[2]) : 24;
    QTemporaryDir folder;
    const Figures idle = Measure(1, [] { return true; });
    std::printf("thumbnail within %dx%d px, best of %d; peak: the child's resident size at its peak "
                "(an idle child: %ld KiB)\n",
                kBound.width(), kBound.height(), rounds, idle.peakKb);
    std::printf("%-5s %6s %9s | %10s %10s | %10s %10s | %6s\n", "type", "MP", "file MiB", "thumb ms",
                "peak MiB", "full ms", "peak MiB", "ratio");
    const struct {
        int mp;
        QSize size;
    } sizes[] = {{3, {2000, 1500}}, {12, {4000, 3000}}, {24, {6000, 4000}}};
    // Every file is written before any is measured, so that no picture in memory counts in a child.
    QStringList files;
    for (const auto& [mp, size] : sizes) {
        if (mp > largest) {
            break;
        }
        const QImage picture = MakePicture(size);
        for (const char* format : {"JPEG", "PNG"}) {
            const QString path =
                folder.filePath(QStringLiteral("%1mp.%2").arg(mp).arg(QString::fromLatin1(format).toLower()));
            if (!picture.save(path, format, std::string_view(format) == "JPEG" ? 90 : 80)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            files.append(path);
        }
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        Pixels pixels{rgb.width(), rgb.height(), 3, {}};
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(rgb.constScanLine(y));
            pixels.samples.insert(pixels.samples.end(), row, row + rgb.width() * 3);
        }
        TiffOptions tiff;
        tiff.compression = 5; // LZW, as scanners write it
        tiff.rowsPerStrip = 64;
        const struct {
            const char* suffix;
            Bytes bytes;
        } made[] = {{"webp", MakeWebp(pixels, false, {}, 90)},
                    {"tif", MakeTiff(pixels, tiff)},
                    {"heic", MakeHeif(pixels, 1, false, 85)}};
        for (const auto& [suffix, bytes] : made) {
            const QString path =
                folder.filePath(QStringLiteral("%1mp.%2").arg(mp).arg(QLatin1String(suffix)));
            QFile file(path);
            if (bytes.empty() || !file.open(QIODevice::WriteOnly) ||
                file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
                    qint64(bytes.size())) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            files.append(path);
        }
    }
    for (const QString& path : files) {
        const QImageReader header(path);
        const Figures thumb = Measure(rounds, [&] { return !MakeThumbnail(path, kBound).image.isNull(); });
        const bool qtReads = header.format() == "jpeg" || header.format() == "png";
        const Figures full = Measure(rounds, [&] {
            return qtReads ? !QImageReader(path).read().isNull()
                           : ReadPicturePixels(DefaultFileSystem(), QFile::encodeName(path).toStdString(),
                                               1 << 30, 1 << 30)
                                 .has_value();
        });
        const Thumbnail shown = MakeThumbnail(path, kBound);
        const QSize size = shown.picture;
        std::printf("%-5s %6.0f %9.1f | %10.1f %10.1f | %10.1f %10.1f | %6.3f\n",
                    QFileInfo(path).suffix().toUpper().toLatin1().constData(),
                    size.width() * double(size.height()) / 1e6, QFileInfo(path).size() / 1048576.0, thumb.ms,
                    thumb.peakKb / 1024.0, full.ms, full.peakKb / 1024.0, thumb.ms / full.ms);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace
} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}

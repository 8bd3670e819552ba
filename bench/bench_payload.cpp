// Prints how fast the picture payload is built: GetBase64Img per picture (generated JPEG, PNG and BMP,
// and the photos of an optional folder), each stage alone, and the fast path beside the
// straightforward one (decode to RGB, encode, Base64, form-encode, convert to wide text); and what a
// JPEG with an Exif orientation tag costs against the same picture without it, in time and in peak
// memory.
//
// Usage: bench_payload [folder of photos]
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "core/PicturePayload.h"
#include "net/TextConv.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/encoding/FormBase64.h"
#include "payload/image/Codecs.h"
#include "payload/image/Decode.h"
#include "payload/image/Encode.h"
#include "payload/image/JpegWriter.h"
#include "support/PictureBytes.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ovrano {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Best of `runs` timings, in milliseconds: the machine is shared, and the best run is the one that
// was least disturbed.
double BestMs(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Smooth shapes with fine texture: compresses like a photograph, not like flat colour or noise.
Bytes PhotoLikeRgb(int width, int height) {
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> grain(-24, 24);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            const double shape = std::sin(u * 9.0 + std::cos(v * 7.0)) * std::cos(v * 5.0 - u * 3.0);
            std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(std::clamp(128 + 90 * shape + grain(random), 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(
                std::clamp(110 + 70 * std::sin(u * 13.0) + grain(random), 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(140 - 80 * shape * v + grain(random), 0.0, 255.0));
        }
    }
    return rgb;
}

// The road without shortcuts: RGB frame, encode, Base64 text, form encoding, iconv to wide text.
std::wstring StraightforwardPayload(const std::string& path) {
    const auto file = ReadFileBytes(path);
    if (!file) {
        return {};
    }
    const auto image = DecodeImage(file->data(), file->size());
    if (!image) {
        return {};
    }
    const JpegBytes jpeg = EncodeRgbAsJpeg(*image);
    return AnsiToWide(UrlEncode(Base64Encode(jpeg.data.get(), static_cast<std::uint32_t>(jpeg.size))));
}

double MegabytesPerSecond(std::size_t bytes, double ms) {
    return static_cast<double>(bytes) / 1e6 / (ms / 1e3);
}

void BenchPicture(const std::string& label, const std::string& path, int runs) {
    const auto file = ReadFileBytes(path);
    if (!file) {
        std::printf("%-28s unreadable\n", label.c_str());
        return;
    }
    const auto image = DecodeImage(file->data(), file->size());
    if (!image) {
        std::printf("%-28s not a picture\n", label.c_str());
        return;
    }
    const double mp = static_cast<double>(image->width) * image->height / 1e6;
    std::wstring payload;
    const double wide = BestMs(
        runs, [&] { payload = GetBase64Img(DefaultFileSystem(), std::wstring(path.begin(), path.end())); });
    std::string narrow;
    const double inner = BestMs(runs, [&] { narrow = GetBase64ImgA(path); });
    const double plain = BestMs(runs, [&] { payload = StraightforwardPayload(path); });

    const JpegBytes jpeg = EncodePictureAsJpeg(file->data(), file->size());
    const double read = BestMs(runs, [&] { (void)ReadFileBytes(path); });
    const double encode = BestMs(runs, [&] { (void)EncodePictureAsJpeg(file->data(), file->size()); });
    const double text = BestMs(runs, [&] { (void)FormBase64<wchar_t>(jpeg.data.get(), jpeg.size); });

    std::printf("%-28s %5.1f MP %8.2f MB in, %6.2f MB JPEG, %8.2f MB payload\n", label.c_str(), mp,
                file->size() / 1e6, jpeg.size / 1e6, narrow.size() / 1e6);
    std::printf("    GetBase64Img %8.1f ms (%7.1f MB/s of file, %6.1f MP/s)   inner layer %8.1f ms\n", wide,
                MegabytesPerSecond(file->size(), wide), mp / (wide / 1e3), inner);
    std::printf("    stages: read %6.2f ms, to JPEG %8.1f ms, Base64+form to wide %6.2f ms\n", read, encode,
                text);
    std::printf("    straightforward road %8.1f ms (%.2fx the time)\n", plain, plain / wide);
}

// The JPEG with an APP1 Exif segment that holds only the orientation tag, right after its SOI.
Bytes WithOrientation(const Bytes& jpeg, int orientation) {
    const Bytes tiff = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                        0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation),
                        0,    0,    0, 0,  0, 0, 0, 0};
    const std::size_t length = 2 + 6 + tiff.size();
    Bytes out(jpeg.size() + 2 + length);
    auto at = std::copy(jpeg.begin(), jpeg.begin() + 2, out.begin());
    const std::uint8_t head[] = {0xFF,
                                 0xE1,
                                 static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(length),
                                 'E',
                                 'x',
                                 'i',
                                 'f',
                                 0,
                                 0};
    at = std::copy(std::begin(head), std::end(head), at);
    at = std::copy(tiff.begin(), tiff.end(), at);
    std::copy(jpeg.begin() + 2, jpeg.end(), at);
    return out;
}

using bench::StatusKb;

// Peak memory that `work` adds, in bytes: resident pages at the high-water mark over those before,
// measured in a child process so that nothing earlier counts. A first run before the measured one
// brings in the libraries' code, which the child does not share with its parent's page tables and
// which is no memory of the call's own. Pages that are allocated but never written (the encoder's
// worst-case output buffer) do not count. -1 where /proc cannot tell.
long PeakBytes(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        work();
        const bool reset = bench::ResetPeakMemory();
        const long before = StatusKb("VmRSS");
        work();
        const long peak = StatusKb("VmHWM");
        const long grown = reset && before >= 0 && peak >= 0 ? (peak - before) * 1024 : -1;
        const ssize_t written = write(fds[1], &grown, sizeof grown);
        std::_Exit(written == sizeof grown ? 0 : 1);
    }
    close(fds[1]);
    long grown = -1;
    if (child < 0 || read(fds[0], &grown, sizeof grown) != sizeof grown) {
        grown = -1;
    }
    close(fds[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    return grown;
}

// CPU time of the whole process, in milliseconds: on a machine shared with other work, the fairest
// clock for comparing two roads that spread over the same threads in the same way.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Tagged against untagged: the whole payload and the JPEG stage alone, each the best of `runs` in
// wall time and in CPU time of all threads (the variants take turns, so that a busy spell of the
// machine falls on all of them alike), and the JPEG stage's peak memory beside the RGB frame that
// neither road builds.
void BenchOrientations(const std::string& label, const Bytes& jpeg, int width, int height,
                       const fs::path& dir, int runs) {
    struct Timing {
        double wall = 1e300;
        double cpu = 1e300;
        void Measure(const std::function<void()>& work) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ProcessCpuMs();
            work();
            cpu = std::min(cpu, ProcessCpuMs() - cpuStart);
            wall = std::min(
                wall,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    };
    struct Variant {
        int orientation;
        Bytes file;
        std::wstring path;
        Timing payload;
        Timing encode;
    };
    std::vector<Variant> variants;
    for (int orientation : {0, 1, 3, 6, 8, 2, 5}) {
        Variant v{orientation, orientation == 0 ? jpeg : WithOrientation(jpeg, orientation), {}, {}, {}};
        const std::string path = (dir / ("tagged-" + std::to_string(orientation) + ".jpg")).string();
        bench::WriteFile(path, v.file);
        v.path.assign(path.begin(), path.end());
        variants.push_back(std::move(v));
    }
    for (int run = 0; run < runs; ++run) {
        for (Variant& v : variants) {
            v.payload.Measure([&] { (void)GetBase64Img(DefaultFileSystem(), v.path); });
            v.encode.Measure([&] { (void)EncodePictureAsJpeg(v.file.data(), v.file.size()); });
        }
    }
    const double rgbBytes = 3.0 * width * height;
    const Variant& plain = variants[0];
    std::printf("%s, %d x %d, %.2f MB JPEG (4:2:0); ms and the ratio to untagged:\n", label.c_str(), width,
                height, jpeg.size() / 1e6);
    std::printf("    %-12s %22s %22s %22s %22s %11s\n", "orientation", "payload, wall", "payload, CPU",
                "to JPEG, wall", "to JPEG, CPU", "peak / RGB");
    for (const Variant& v : variants) {
        const long peak = PeakBytes([&] { (void)EncodePictureAsJpeg(v.file.data(), v.file.size()); });
        const std::string name = v.orientation == 0 ? "none" : std::to_string(v.orientation);
        std::printf("    %-12s %10.1f (%6.3fx) %13.1f (%6.3fx) %13.1f (%6.3fx) %13.1f (%6.3fx) %11.3f\n",
                    name.c_str(), v.payload.wall, v.payload.wall / plain.payload.wall, v.payload.cpu,
                    v.payload.cpu / plain.payload.cpu, v.encode.wall, v.encode.wall / plain.encode.wall,
                    v.encode.cpu, v.encode.cpu / plain.encode.cpu, peak < 0 ? -1.0 : peak / rgbBytes);
    }
}

void BenchText(std::size_t size, int runs) {
    Bytes bytes(size);
    std::mt19937 random(1);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    const auto count = static_cast<std::uint32_t>(size);
    std::string base64;
    const double b64 = BestMs(runs, [&] { base64 = Base64Encode(bytes.data(), count); });
    const double url = BestMs(runs, [&] { (void)UrlEncode(base64); });
    std::string form;
    const double wideIconv = BestMs(runs, [&] { (void)AnsiToWide(form = UrlEncode(base64)); });
    const double fusedNarrow = BestMs(runs, [&] { (void)FormBase64<char>(bytes.data(), size); });
    const double fusedWide = BestMs(runs, [&] { (void)FormBase64<wchar_t>(bytes.data(), size); });
    const double mb = size / 1e6;
    std::printf("Text encoders over %.1f MB of random bytes (MB/s of input):\n", mb);
    std::printf("    Base64Encode           %7.2f ms  %8.0f MB/s\n", b64, mb / (b64 / 1e3));
    std::printf("    UrlEncode of that      %7.2f ms  %8.0f MB/s of Base64 text\n", url,
                base64.size() / 1e6 / (url / 1e3));
    std::printf("    Base64Encode+UrlEncode %7.2f ms  %8.0f MB/s\n", b64 + url, mb / ((b64 + url) / 1e3));
    std::printf("    ... + AnsiToWide       %7.2f ms  (form encoding and iconv to wide)\n", b64 + wideIconv);
    std::printf("    fused, narrow          %7.2f ms  %8.0f MB/s\n", fusedNarrow, mb / (fusedNarrow / 1e3));
    std::printf("    fused, wide            %7.2f ms  %8.0f MB/s\n", fusedWide, mb / (fusedWide / 1e3));
}

std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

} // namespace

int Main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Large blocks always come from mmap and go back on free, so that peak memory shows in /proc.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::error_code error;
    const fs::path dir = fs::temp_directory_path() / ("bench-payload-" + std::to_string(::getpid()));
    fs::create_directories(dir, error);

    struct Generated {
        std::string label;
        std::string name;
        Bytes bytes;
    };
    std::vector<Generated> pictures;
    {
        const Bytes rgb3 = PhotoLikeRgb(2048, 1536);
        pictures.push_back(
            {"JPEG 2048x1536 (3 MP)", "p3.jpg", bench::JpegOfPixels(rgb3.data(), 2048, 1536, 3, 92)});
        pictures.push_back(
            {"PNG 2048x1536 (3 MP)", "p3.png", bench::PngOfPixels(rgb3.data(), 2048, 1536, 3)});
        pictures.push_back(
            {"BMP 24-bit 2048x1536 (3 MP)", "p3.bmp", bench::BmpOfPixels(rgb3.data(), 2048, 1536, 3)});
    }
    {
        const Bytes rgb12 = PhotoLikeRgb(4000, 3000);
        pictures.push_back(
            {"JPEG 4000x3000 (12 MP)", "p12.jpg", bench::JpegOfPixels(rgb12.data(), 4000, 3000, 3, 92)});
    }
    for (const auto& p : pictures) {
        bench::WriteFile(dir / p.name, p.bytes);
    }
    std::printf("bench_payload: best of several runs each; MB/s counts the input file.\n\n");
    for (const auto& p : pictures) {
        BenchPicture(p.label, (dir / p.name).string(), 5);
    }
    std::printf("\n");
    BenchText(4 * 1000 * 1000, 9);

    std::printf(
        "\nA tagged JPEG against the same picture untagged; peak memory as a share of the RGB frame.\n");
    {
        const Bytes rgb3 = PhotoLikeRgb(2048, 1536);
        BenchOrientations("3 MP", bench::JpegOfPixels(rgb3.data(), 2048, 1536, 3, 92), 2048, 1536, dir, 7);
    }
    {
        const Bytes rgb12 = PhotoLikeRgb(4032, 3024);
        BenchOrientations("12 MP phone photo", bench::JpegOfPixels(rgb12.data(), 4032, 3024, 3, 92), 4032,
                          3024, dir, 5);
    }

    if (argc > 1) {
        std::vector<fs::path> photos;
        for (const auto& entry : fs::recursive_directory_iterator(argv[1], error)) {
            const std::string ext = LowerExtension(entry.path());
            if (entry.is_regular_file() &&
                (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp")) {
                photos.push_back(entry.path());
            }
        }
        std::sort(photos.begin(), photos.end());
        std::printf("\nPhotos under %s: %zu\n", argv[1], photos.size());
        double total = 0;
        std::size_t bytes = 0;
        for (const auto& photo : photos) {
            const std::string path = photo.string();
            std::wstring payload;
            const double ms = BestMs(3, [&] {
                payload = GetBase64Img(DefaultFileSystem(), std::wstring(path.begin(), path.end()));
            });
            total += ms;
            bytes += fs::file_size(photo, error);
            std::printf("    %-48s %8.2f ms  %9zu chars%s\n", photo.filename().string().c_str(), ms,
                        payload.size(), payload.empty() ? "  (no payload)" : "");
        }
        if (!photos.empty()) {
            std::printf("    mean %.2f ms per photo, %.1f MB/s of files\n", total / photos.size(),
                        MegabytesPerSecond(bytes, total));
        }
    }
    fs::remove_all(dir, error);
    return 0;
}

} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}

// Figures of the reference face service:
//   - on labelled photos (one folder per person; default: the folder that
//     OVRANO_FACES_DIR names at configure time), the
//     same-person and different-person distance ranges, the accuracy at the match distance, and the
//     time per photo for decoding, detection and the descriptor;
//   - of the ovrano-faced program itself: its start-up time, its memory with 1000 faces held, and the
//     time of one detection of a 3 MP picture over HTTP, upright and turned (which needs the turned
//     searches), and the upright one on a second service program for comparison.
//   - with --goals, the speed and memory goals of the service (EngineGoals.h), beside the program of
//     --compare-with when given, and nothing else.
// Usage: ovrano-faced-bench [LABELLED_FOLDER] [--service PATH_TO_OVRANO_FACED]
//                           [--compare-with PATH_TO_ANOTHER_OVRANO_FACED] [--detection-only] [--goals]
//                           [--descriptor dlib|faceplugin]
// --detection-only leaves out the labelled photos, start-up, memory and the 1000 detections.
// --descriptor dlib measures in-process with dlib's descriptor instead of the default one (the service
// programs run with their own default).
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "EngineGoals.h"
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/Similarity.h"
#include "faced/service/FaceService.h"
#include "payload/image/Decode.h"
#include "platform/FileSystem.h"
#include "support/PictureBytes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dlib/image_io.h>
#include <dlib/image_transforms.h>
#include <exception>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ovrano::faced {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::FreePort;
using bench::MsSince;
using bench::Stats;

// Runs every picture through decoding, detection and description, timing each step apart, and then
// compares all descriptors in pairs. A photo without a readable picture or a face drops out of the
// pairs but is still in the total printed.
void LabelledPhotos(const fs::path& folder, FaceEngine& engine) {
    struct Photo {
        // The name of the folder that holds the picture; two photos count as the same person when
        // these are equal.
        std::string label;
        std::string name;
        FaceDescriptor descriptor;
    };
    std::vector<Photo> photos;
    Stats decode, detect, describe;
    const std::vector<fs::path> files = bench::PicturesIn(folder);
    int noFace = 0;
    for (const fs::path& file : files) {
        const auto bytes = ReadFileBytes(file.string());
        auto start = Clock::now();
        // The file is read before the clock starts, so the disk is not part of the figure. The
        // time is added before the result is tested, so failed decodes are in the decode median
        // too.
        const auto image = bytes ? DecodeImage(bytes->data(), bytes->size()) : std::nullopt;
        decode.Add(MsSince(start));
        if (!image) {
            std::printf("  %s: not readable\n", file.c_str());
            continue;
        }
        start = Clock::now();
        const auto faces = engine.FindFaces(*image);
        detect.Add(MsSince(start));
        if (faces.empty()) {
            ++noFace;
            std::printf("  %s: no face\n", file.c_str());
            continue;
        }
        start = Clock::now();
        // Describes the first face found, so a labelled photo with several people is judged by
        // that one alone.
        const FaceDescriptor descriptor = engine.Describe(*image, faces.front());
        describe.Add(MsSince(start));
        photos.push_back({file.parent_path().filename().string(), file.filename().string(), descriptor});
    }
    // Starting values that the first pair replaces. Without any pair of a kind they are printed as
    // they are, a minimum of 1e9 and a maximum of 0.
    double sameMin = 1e9, sameMax = 0, otherMin = 1e9, otherMax = 0;
    int samePairs = 0, otherPairs = 0, right = 0;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        // Starting after i takes each pair once and no photo with itself: 4 photos give 6 pairs.
        for (std::size_t j = i + 1; j < photos.size(); ++j) {
            const double d = DescriptorDistance(photos[i].descriptor, photos[j].descriptor);
            const bool same = photos[i].label == photos[j].label;
            if (same) {
                ++samePairs;
                sameMin = std::min(sameMin, d);
                sameMax = std::max(sameMax, d);
            } else {
                ++otherPairs;
                otherMin = std::min(otherMin, d);
                otherMax = std::max(otherMax, d);
            }
            // Right means that the distance and the labels agree. With a limit of 0.6, a
            // same-person pair at 0.7 and a different pair at 0.5 are both wrong; a distance equal
            // to the limit counts as different.
            right += (d < MatchDistance(photos[i].descriptor.kind)) == same;
        }
    }
    std::printf("labelled photos in %s: %zu photos, %d without a face\n", folder.c_str(), files.size(),
                noFace);
    std::printf("  same person:      %d pairs, distance %.3f .. %.3f\n", samePairs, sameMin, sameMax);
    std::printf("  different people: %d pairs, distance %.3f .. %.3f\n", otherPairs, otherMin, otherMax);
    // The limit depends on the kind of descriptor, taken from the first photo as one engine made
    // them all; without photos the general constant is shown.
    std::printf("  right at %.2f:     %d of %d pairs\n",
                photos.empty() ? kMatchDistance : MatchDistance(photos.front().descriptor.kind), right,
                samePairs + otherPairs);
    std::printf("  per photo: decode median %.1f ms; detection median %.1f ms (max %.1f); descriptor median "
                "%.1f ms (max %.1f)\n",
                decode.Median(), detect.Median(), detect.Max(), describe.Median(), describe.Max());
}

// The service as a child process with its log silenced; ended by SIGTERM when the object goes.
class ServiceProcess : public bench::ChildProcess {
public:
    // Every face here comes from one address: no bound on the face ids it holds.
    ServiceProcess(const std::string& program, int port)
        : ChildProcess(
              {program, "--listen", "127.0.0.1:" + std::to_string(port), "--faces-per-address", "0"}) {}

    // kB of VmRSS and VmHWM.
    std::pair<long, long> Memory() const {
        return {bench::StatusKb("VmRSS", Pid()), bench::StatusKb("VmHWM", Pid())};
    }
};

// At the quality and with the DCT that dlib's own JPEG writer uses.
bench::Bytes JpegOf(const dlib::matrix<dlib::rgb_pixel>& image) {
    // The pixels are passed on without a copy, which relies on dlib storing them row after row
    // with three bytes each.
    return bench::JpegOfPixels(reinterpret_cast<const std::uint8_t*>(dlib::image_data(image)),
                               static_cast<int>(image.nc()), static_cast<int>(image.nr()), 3, 90, TJSAMP_420,
                               TJFLAG_ACCURATEDCT);
}

// Measures in-process first and over HTTP afterwards. The steps build on each other: the request
// bodies made at the top are posted later, and one service program runs from the plain detections
// to the memory figure at the end. A missing file, a picture without a face or a service that
// fails ends the function early, with the lines printed so far.
void ServiceFigures(const std::string& program, const std::string& otherProgram, bool detectionOnly,
                    const fs::path& sample, FaceEngine& engine) {
    if (!fs::exists(program)) {
        std::printf("service: %s not found; build ovrano-faced first\n", program.c_str());
        return;
    }
    dlib::matrix<dlib::rgb_pixel> photo;
    try {
        dlib::load_image(photo, sample.string());
    } catch (const std::exception& error) {
        std::printf("service: cannot read %s (%s); run scripts/fetch-model.sh\n", sample.c_str(),
                    error.what());
        return;
    }
    // The portrait below is cut from the right half of this photo.
    if (photo.nc() < 1753 || photo.nr() < 536) {
        std::printf("service: %s is not the expected sample photo\n", sample.c_str());
        return;
    }
    // 3 MP: the sample enlarged to 2121 x 1414.
    dlib::matrix<dlib::rgb_pixel> large(1414, 2121);
    // Fills the size that large already has, rows first: 1414 x 2121 is 2,999,094 pixels.
    dlib::resize_image(photo, large);
    const auto jpeg3mp = JpegOf(large);
    const std::string largeBody = bench::DetectionBody(jpeg3mp);
    // A head-and-shoulders portrait from the sample, 400 x 400.
    const dlib::matrix<dlib::rgb_pixel> portrait = dlib::subm(photo, dlib::rectangle(1353, 136, 1752, 535));
    // Used only to fill the service with 1000 faces, where a small picture keeps the run short.
    const std::string portraitBody = bench::DetectionBody(JpegOf(portrait));

    // The same 3 MP picture in-process, step by step.
    {
        Stats decode, detect, describe;
        for (int i = 0; i < 5; ++i) {
            // Three clocks, one per step, so that the parts can be compared with the time of a
            // whole request further down.
            auto start = Clock::now();
            const auto image = DecodeImage(jpeg3mp.data(), jpeg3mp.size());
            decode.Add(MsSince(start));
            if (!image) {
                std::printf("service: the 3 MP picture does not decode\n");
                return;
            }
            start = Clock::now();
            const auto faces = engine.FindFaces(*image);
            detect.Add(MsSince(start));
            if (faces.empty()) {
                std::printf("service: no face in the 3 MP picture\n");
                return;
            }
            start = Clock::now();
            // The descriptor is dropped; only the time it takes is wanted.
            engine.Describe(*image, faces.front());
            describe.Add(MsSince(start));
        }
        std::printf(
            "3 MP picture in-process: decode %.1f ms, detection %.1f ms, descriptor %.1f ms (medians of 5)\n",
            decode.Median(), detect.Median(), describe.Median());
    }

    // A 3 MP picture without a face runs every search: HOG's at every turn, then the SSD detector's.
    {
        dlib::matrix<dlib::rgb_pixel> blank(1414, 2121);
        // Assigning one pixel to a dlib matrix sets them all, so the picture is a single grey.
        blank = dlib::rgb_pixel(120, 120, 120);
        const auto jpeg = JpegOf(blank);
        const auto image = DecodeImage(jpeg.data(), jpeg.size());
        Stats detect;
        // A picture that does not decode leaves the loop at once.
        for (int i = 0; i < 5 && image; ++i) {
            const auto start = Clock::now();
            engine.FindFaces(*image);
            detect.Add(MsSince(start));
        }
        std::printf("3 MP picture without a face in-process: detection %.1f ms (median of 5)\n",
                    detect.Median());
    }

    // Turned 3 MP pictures, found only by the turned searches, are made from sample6: the tilted face
    // in sample1 is also found a quarter turn off, which would time the wrong search.
    dlib::matrix<dlib::rgb_pixel> single;
    try {
        dlib::load_image(single, (sample.parent_path() / "sample6.jpg").string());
    } catch (const std::exception& error) {
        std::printf("service: cannot read sample6.jpg (%s)\n", error.what());
        return;
    }
    // The side factor for 3 MP is the root of the area ratio: a picture of 800 x 600 has 480,000
    // pixels, so the factor is sqrt(6.25) = 2.5 and the result 2000 x 1500.
    const double toThreeMp = std::sqrt(3e6 / static_cast<double>(single.size()));
    dlib::matrix<dlib::rgb_pixel> upright3mp(std::lround(single.nr() * toThreeMp),
                                             std::lround(single.nc() * toThreeMp));
    dlib::resize_image(single, upright3mp);
    const auto uprightJpeg = JpegOf(upright3mp);
    const std::string uprightBody = bench::DetectionBody(uprightJpeg);
    // Clockwise turns without resampling. Transposing and then mirroring left to right takes the
    // top left corner to the top right, a quarter turn; mirroring top to bottom instead turns the
    // other way, so 270. The quarter turns swap width and height. The pairs hold matrices of their
    // own, and the names are used again for the HTTP figures.
    const std::pair<const char*, dlib::matrix<dlib::rgb_pixel>> turns[] = {
        {"90", dlib::fliplr(dlib::trans(upright3mp))},
        {"180", dlib::flipud(dlib::fliplr(upright3mp))},
        {"270", dlib::flipud(dlib::trans(upright3mp))},
    };
    std::vector<std::string> turnedBodies;
    for (const auto& [name, turned] : turns) {
        const auto jpeg = JpegOf(turned);
        // Added in the order of turns, as the two are read with the same index below.
        turnedBodies.push_back(bench::DetectionBody(jpeg));
        Stats upright, detect;
        std::vector<DetectedFace> faces;
        for (int i = 0; i < 5; ++i) {
            const auto uprightImage = DecodeImage(uprightJpeg.data(), uprightJpeg.size());
            const auto image = DecodeImage(jpeg.data(), jpeg.size());
            if (!image || !uprightImage) {
                std::printf("service: the turned 3 MP picture does not decode\n");
                return;
            }
            // Upright and turned pictures alternate, so a load on the machine falls on both and
            // the ratio printed stays meaningful. Decoding is outside both clocks.
            auto start = Clock::now();
            engine.FindFaces(*uprightImage);
            upright.Add(MsSince(start));
            start = Clock::now();
            faces = engine.FindFaces(*image);
            detect.Add(MsSince(start));
            // Leaving here also guarantees that the line after the loop finds a first face to take
            // the orientation from.
            if (faces.empty()) {
                std::printf("service: no face in the 3 MP picture turned %s\n", name);
                return;
            }
        }
        std::printf("sample6 at 3 MP turned %s in-process: detection %.1f ms (found at turn %d), %.2f times "
                    "the upright picture's %.1f ms (medians of 5, taken in turns)\n",
                    name, detect.Median(), faces.front().orientation, detect.Median() / upright.Median(),
                    upright.Median());
    }

    if (!detectionOnly) {
        Stats startup, startupCpu;
        for (int run = 0; run < 3; ++run) {
            const int port = FreePort();
            // Started before the process, so that launching it, loading its models and opening its
            // port are all in the figure.
            const auto start = Clock::now();
            ServiceProcess service(program, port);
            httplib::Client client("127.0.0.1", port);
            // 100,000 microseconds, so one attempt to connect cannot take more than 0.1 s and blur
            // the moment the service comes up.
            client.set_connection_timeout(0, 100'000);
            bool up = false;
            while (!up && MsSince(start) < 30'000) {
                const auto reply = client.Get(kHealthPath);
                up = reply && reply->status == 200;
                if (!up) {
                    // The step of the polling, so the start-up time may come out a few
                    // milliseconds too long.
                    std::this_thread::sleep_for(5ms);
                }
            }
            if (!up) {
                std::printf("service: did not start within 30 s\n");
                return;
            }
            startup.Add(MsSince(start));
            // The child's total since its birth, read as soon as it answers, so nearly all of it
            // is start-up work. The service ends with this turn of the loop, so the runs do not
            // overlap.
            startupCpu.Add(service.CpuMs());
        }
        std::printf(
            "service start-up until /health answers: %.0f ms median of 3 (max %.0f), using %.0f ms of CPU\n",
            startup.Median(), startup.Max(), startupCpu.Median());
    }

    const int port = FreePort();
    // A new program for everything from here on, so its idle memory is not affected by earlier
    // requests.
    ServiceProcess service(program, port);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30s);
    // Any answer ends the wait, whatever its status. After about 30 s without one the code goes
    // on, and the first detection then reports the failure.
    for (int i = 0; i < 3000 && !client.Get(kHealthPath); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Read before the first picture is sent, so it shows the program with its start-up work alone.
    const auto [idleRss, idlePeak] = service.Memory();
    std::printf("service memory after start: RSS %.1f MB\n", idleRss / 1024.0);

    Stats large3mp;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const auto reply = client.Post(kCheckPath, largeBody, "application/x-www-form-urlencoded");
        // Timed before the reply is looked at, so searching its body is not counted.
        large3mp.Add(MsSince(start));
        if (!reply || reply->status != 200 || reply->body.find("face_id") == std::string::npos) {
            std::printf("service: the 3 MP detection failed\n");
            return;
        }
    }
    std::printf("one detection of a 3 MP JPEG (%zu kB request) over HTTP: median %.0f ms of 5 (max %.0f)\n",
                largeBody.size() / 1024, large3mp.Median(), large3mp.Max());

    // Whole requests of the turned pictures, and of the upright one on another service program (an
    // earlier build, say), taken in turns with the upright one on this program.
    {
        // Both stay empty without a second program, and otherClient is the test for it below. The
        // client is declared last and so goes first, before the program it talks to.
        std::optional<ServiceProcess> other;
        std::optional<httplib::Client> otherClient;
        if (!otherProgram.empty()) {
            const int otherPort = FreePort();
            other.emplace(otherProgram, otherPort);
            otherClient.emplace("127.0.0.1", otherPort);
            otherClient->set_read_timeout(30s);
            for (int i = 0; i < 3000 && !otherClient->Get(kHealthPath); ++i) {
                std::this_thread::sleep_for(10ms);
            }
        }
        // Adds the time whether or not a face was found and returns whether one was, so a miss is
        // reported but does not leave the samples uneven.
        const auto post = [](httplib::Client& to, const std::string& body, Stats& stats) {
            const auto start = Clock::now();
            const auto reply = to.Post(kCheckPath, body, "application/x-www-form-urlencoded");
            stats.Add(MsSince(start));
            return reply && reply->status == 200 && reply->body.find("face_id") != std::string::npos;
        };
        Stats upright, otherUpright, single, otherSingle;
        std::vector<Stats> turned(turnedBodies.size());
        bool allFound = true;
        for (int i = 0; i < 7; ++i) {
            // The post stands on the left of &&, so it runs even after an earlier miss; the other
            // way round, one missed face would skip all the later requests.
            allFound = post(client, largeBody, upright) && allFound;
            allFound = post(client, uprightBody, single) && allFound;
            if (otherClient) {
                allFound = post(*otherClient, largeBody, otherUpright) && allFound;
                allFound = post(*otherClient, uprightBody, otherSingle) && allFound;
            }
            // In the same round as the upright pictures, which the ratios below are taken against.
            for (std::size_t t = 0; t < turnedBodies.size(); ++t) {
                allFound = post(client, turnedBodies[t], turned[t]) && allFound;
            }
        }
        std::printf("3 MP JPEGs over HTTP, medians of 7 taken in turns%s:\n",
                    allFound ? "" : " (a face was missed)");
        std::printf("  sample1 upright %.0f ms, sample6 upright %.0f ms\n", upright.Median(),
                    single.Median());
        if (otherClient) {
            std::printf(
                "  on %s: sample1 upright %.0f ms, sample6 upright %.0f ms (this one %.2f and %.2f times "
                "that)\n",
                otherProgram.c_str(), otherUpright.Median(), otherSingle.Median(),
                upright.Median() / otherUpright.Median(), single.Median() / otherSingle.Median());
        }
        // With a second program its upright time is the measure for the turned pictures, otherwise
        // this program's own. A turned picture of 120 ms against a base of 80 ms prints as 1.50
        // times.
        const double base = otherClient ? otherSingle.Median() : single.Median();
        for (std::size_t t = 0; t < turned.size(); ++t) {
            std::printf("  sample6 turned %s %.0f ms (%.2f times sample6 upright%s)\n", turns[t].first,
                        turned[t].Median(), turned[t].Median() / base,
                        otherClient ? " on the other program" : "");
        }
    }
    // Everything above is still measured in this mode except the start-up time; the filling below
    // is left out.
    if (detectionOnly) {
        return;
    }

    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    const auto fillStart = Clock::now();
    std::vector<std::thread> clients;
    for (int t = 0; t < 2; ++t) {
        clients.emplace_back([&, port] {
            httplib::Client worker("127.0.0.1", port);
            worker.set_read_timeout(30s);
            // fetch_add returns the value before adding, so the threads share out the numbers 0 to
            // 999 and send exactly 1000 requests together. Each thread then takes one number too
            // many and stops, so the counter ends at 1002.
            while (done.fetch_add(1) < 1000) {
                const auto reply = worker.Post(kCheckPath, portraitBody, "application/x-www-form-urlencoded");
                // Judged by the status alone; a failed request is counted but not sent again, so
                // fewer faces may then be held than the 1000 named below.
                if (!reply || reply->status != 200) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& c : clients) {
        c.join();
    }
    // In milliseconds. Divided by 1000 it is the total in seconds and, as there are 1000
    // detections, also the milliseconds for each: 12,000 ms gives 12.0 s and 12 ms. With two
    // clients at once, a single request takes longer than that share.
    const double fillMs = MsSince(fillStart);
    const auto health = client.Get(kHealthPath);
    // Read while the service is still running and after the last answer, so RSS is what it keeps
    // and the peak is the highest since its start.
    const auto [rss, peak] = service.Memory();
    std::printf("1000 detections of a 400 x 400 portrait from 2 clients: %.1f s (%.0f ms each), %d failed\n",
                fillMs / 1000, fillMs / 1000, failed.load());
    std::printf("service memory with 1000 faces held: RSS %.1f MB, peak %.1f MB (health: %s)\n", rss / 1024.0,
                peak / 1024.0, health ? health->body.c_str() : "no answer");
}

} // namespace

int Main(int argc, char** argv) {
    fs::path labelled = OVRANO_FACES_DIR;
    std::string program = ExecutableFolder(DefaultFileSystem()) + "/ovrano-faced";
    std::string otherProgram;
    bool detectionOnly = false;
    bool dlib = false;
    bool goals = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--service" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg == "--compare-with" && i + 1 < argc) {
            otherProgram = argv[++i];
        } else if (arg == "--descriptor" && i + 1 < argc) {
            // Only dlib's own name changes anything; another value leaves the default descriptor
            // in place.
            dlib = std::string_view(argv[++i]) == DescriptorName(DescriptorKind::kDlib);
        } else if (arg == "--detection-only") {
            detectionOnly = true;
        } else if (arg == "--goals") {
            goals = true;
        } else {
            // What matches no option is the folder of labelled photos, and the last such argument
            // wins.
            labelled = arg;
        }
    }
    const std::string modelDir = OVRANO_MODEL_DIR;
    // Before the models are loaded, as the goals are measured on service programs alone and need
    // no engine in this process.
    if (goals) {
        // A folder that does not exist is passed on as an empty path, which makes the batch use
        // the pictures beside the sample.
        PrintEngineGoals(program, otherProgram, fs::path(modelDir) / "demo" / "sample1.jpg",
                         fs::is_directory(labelled) ? labelled : fs::path());
        return 0;
    }
    // Covers both loading the weight files and making the engine from them.
    const auto start = Clock::now();
    auto models = FaceModels::Load(DefaultFileSystem(), LandmarkSource(LandmarkWeightFiles(modelDir)),
                                   dlib ? DescriptorSource(FaceApiWeightFiles(modelDir))
                                        : DescriptorSource(FacepluginModelFile(OVRANO_FACEPLUGIN_DIR)),
                                   SsdWeightFiles(modelDir), BlazeFaceWeightFiles(OVRANO_HUMAN_MODELS_DIR));
    // One failed load ends the run, since the labelled photos and the in-process figures both need
    // the engine.
    if (!models) {
        std::fprintf(stderr, "ovrano-faced-bench: %s\n", models.Error().c_str());
        return 1;
    }
    const auto engine = MakeDlibFaceEngine(*models);
    std::printf("models loaded in-process: %.0f ms\n", MsSince(start));

    if (detectionOnly) {
        std::printf("labelled photos: skipped\n");
    } else if (fs::is_directory(labelled)) {
        // Resolves links and relative parts, so the heading of the figures names the real folder.
        labelled = fs::weakly_canonical(labelled);
        LabelledPhotos(labelled, *engine);
    } else {
        std::printf("labelled photos: %s not found; skipped\n", labelled.c_str());
    }
    // Runs without labelled photos too, as it takes its pictures from the model folder.
    ServiceFigures(program, otherProgram, detectionOnly, fs::path(modelDir) / "demo" / "sample1.jpg",
                   *engine);
    return 0;
}

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}

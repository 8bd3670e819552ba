/*
 * Times whole service programs as separate child processes over HTTP and prints the medians beside
 * the goals. PrintEngineGoals cuts a portrait from the sample photo, turns it into ready request
 * bodies and hands them with the list of programs to Measure. Measure runs four phases in order:
 * requests on one CPU, peak memory per megapixel, throughput on two CPUs, then a batch on every
 * CPU. Start launches a program on the chosen number of CPUs and waits until it answers, and the
 * phases send their requests through small clients. When a program does not start, Measure returns
 * an empty list and no figures are printed.
 */
#include "EngineGoals.h"

#include "BenchPictures.h"
#include "BenchSupport.h"
#include "faced/service/Routes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dlib/image_io.h>
#include <dlib/image_transforms.h>
#include <exception>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <optional>
#include <random>
#include <sched.h>
#include <thread>
#include <vector>

namespace ovrano::faced {

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::MsSince;
using bench::Stats;
using namespace std::chrono_literals;
using Picture = dlib::matrix<dlib::rgb_pixel>;

// The order matters: entry 0 must stay the 1 MP size, since the throughput phase takes its body
// from there, and Bodies::sizes and Figures::perMp use the same index.
constexpr double kMegapixels[] = {1, 3, 12, 24};

// The medians of one program. Measure fills one Figures per program, in the order of the program
// list.
struct Figures {
    // Set in the last phase of Measure, so true means that every phase was gone through; a default
    // Figures with false stands for "no other program".
    bool ran = false;
    double uprightMs = 0;                      // 3 MP face on one CPU
    double noFaceMs = 0;                       // textured 3 MP picture on one CPU
    double noFaceCpuMs = 0;                    // processor time of that request
    double perMp[std::size(kMegapixels)] = {}; // MB of peak above idle per MP
    double perSecond = 0;                      // 1 MP faces a second on two CPUs, 8 clients
    double batchSeconds = 0;                   // the batch on every CPU
    int cpus = 0;
};

// Hands the matrix to the JPEG writer without a copy: dlib keeps the pixels row after row, three
// bytes each, which is what the cast and the channel count of 3 rely on.
bench::Bytes JpegOf(const Picture& image) {
    return bench::JpegOfPixels(reinterpret_cast<const std::uint8_t*>(dlib::image_data(image)),
                               static_cast<int>(image.nc()), static_cast<int>(image.nr()), 3, 90, TJSAMP_420,
                               TJFLAG_ACCURATEDCT);
}

// Both sides grow by the square root of the area ratio, so the shape is kept. A 400 x 400 portrait
// has 160,000 pixels; for 1 MP the factor is sqrt(6.25) = 2.5, giving 1000 x 1000, and for 3 MP it
// is about 4.33, giving 1732 x 1732.
Picture AtMegapixels(const Picture& photo, double megapixels) {
    const double factor = std::sqrt(megapixels * 1e6 / static_cast<double>(photo.size()));
    Picture out(std::lround(photo.nr() * factor), std::lround(photo.nc() * factor));
    dlib::resize_image(photo, out);
    return out;
}

// Blotches of random colour about 24 px across with pixel noise, as foliage or a crowd: no tile plain.
Picture Textured(long width, long height) {
    constexpr long kCell = 24;
    // A fixed seed, so that repeated runs of the same build measure the same picture.
    std::mt19937 random(11);
    // The levels keep 40 away from both 0 and 255, more than six deviations of the noise below, so
    // clamping hardly ever flattens a pixel.
    std::uniform_int_distribution<int> level(40, 215);
    std::normal_distribution<double> noise(0, 6);
    // One cell more for the rounded-down division and one for the right-hand neighbour. At a width
    // of 1732 this gives 72 + 2 = 74 cells; the last pixel, 1731, lies in cell 72 and reads cell
    // 73 as well. The rows work alike.
    const long cellsX = width / kCell + 2;
    const long cellsY = height / kCell + 2;
    std::vector<dlib::vector<double, 3>> cells(static_cast<std::size_t>(cellsX * cellsY));
    for (auto& cell : cells) {
        cell = {double(level(random)), double(level(random)), double(level(random))};
    }
    const auto at = [&](long i, long j) { return cells[static_cast<std::size_t>(j * cellsX + i)]; };
    Picture out(height, width);
    for (long y = 0; y < height; ++y) {
        // The fraction of the way from this row of cells to the next. Blending the four
        // surrounding cells by such fractions avoids hard edges: x = 30 lies in cell 1 with fx =
        // 6/24 = 0.25, so it takes 0.75 of cell 1 and 0.25 of cell 2.
        const double fy = static_cast<double>(y % kCell) / kCell;
        for (long x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x % kCell) / kCell;
            const long cx = x / kCell;
            const long cy = y / kCell;
            const dlib::vector<double, 3> value = (1 - fy) * ((1 - fx) * at(cx, cy) + fx * at(cx + 1, cy)) +
                                                  fy * ((1 - fx) * at(cx, cy + 1) + fx * at(cx + 1, cy + 1));
            // Noise is drawn anew for each channel. The clamp comes before the cast to a byte, as
            // a value such as 258 would otherwise wrap round to 2.
            const auto channel = [&](double v) {
                return static_cast<unsigned char>(std::clamp(std::lround(v + noise(random)), 0L, 255L));
            };
            out(y, x) = dlib::rgb_pixel(channel(value.x()), channel(value.y()), channel(value.z()));
        }
    }
    return out;
}

// The service with its default options, on the first `cpus` CPUs this process may use (all for 0): a
// child inherits the affinity of the thread that starts it.
std::unique_ptr<bench::ChildProcess> StartService(const std::string& program, int port, int cpus) {
    // Kept for two uses: the CPUs to choose from, and the mask to put back once the child is
    // running.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    if (cpus > 0) {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        // Takes the lowest-numbered allowed CPUs, so that equal calls pin each program to the same
        // ones. With CPUs 2, 3 and 6 allowed and cpus = 2, the child gets 2 and 3; when fewer are
        // allowed than asked for, it gets them all.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof narrowed, &narrowed);
    }
    auto child = std::make_unique<bench::ChildProcess>(
        std::vector<std::string>{program, "--listen", "127.0.0.1:" + std::to_string(port)});
    // Restored at once: threads inherit the mask too, so the load clients started later would
    // otherwise be squeezed onto the service's CPUs, and the next call would choose from the
    // narrowed set.
    sched_setaffinity(0, sizeof allowed, &allowed);
    return child;
}

// Up to 3000 tries with 10 ms between them, so about 30 s when connections are refused at once.
// Only a 200 counts; a refused connection or another status means trying again.
bool WaitUp(httplib::Client& client) {
    for (int i = 0; i < 3000; ++i) {
        if (const auto reply = client.Get(kHealthPath); reply && reply->status == 200) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A 200 reply: with a face, or "no face found".
bool Detect(httplib::Client& client, const std::string& body, bool wantFace) {
    const auto reply = client.Post(kCheckPath, body, "application/x-www-form-urlencoded");
    // No reply at all or another status is false whatever was wanted, so an error is not mistaken
    // for "no face".
    return reply && reply->status == 200 && (reply->body.find("face_id") != std::string::npos) == wantFace;
}

// Complete form bodies, encoded once before any measuring, so that building a request is not part
// of a figure and every program receives the same bytes.
struct Bodies {
    std::string upright3mp;
    std::string noFace3mp;
    std::vector<std::string> sizes; // of kMegapixels
    std::string face1mp;
    std::vector<std::string> batch;
};

// A service program started for a figure, with its client.
struct Running {
    // Declared before the client and so destroyed after it: the client goes while its program
    // still exists.
    std::unique_ptr<bench::ChildProcess> process;
    std::unique_ptr<httplib::Client> client;
    int port = 0;
};

// Gives each program its own free port, so that several can run side by side. On failure the local
// Running goes out of scope and takes the child process with it.
std::optional<Running> Start(const std::string& program, int cpus) {
    Running running;
    running.port = bench::FreePort();
    running.process = StartService(program, running.port, cpus);
    running.client = std::make_unique<httplib::Client>("127.0.0.1", running.port);
    running.client->set_read_timeout(60s);
    if (!WaitUp(*running.client)) {
        std::printf("  %s did not start\n", program.c_str());
        return std::nullopt;
    }
    return running;
}

// 1 MP portraits a second from 8 keep-alive clients over `seconds`, after a second of warming up.
double PerSecond(const Running& service, const std::string& body, int seconds) {
    // Counts only replies with a face, so that quick refusals cannot raise the rate.
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&] {
            // A client of its own for each thread, so that eight requests can be under way at once
            // instead of queueing on one connection.
            httplib::Client client("127.0.0.1", service.port);
            client.set_read_timeout(60s);
            while (!stop) {
                done += Detect(client, body, true) ? 1 : 0;
            }
        });
    }
    std::this_thread::sleep_for(1s);
    // The clients keep running through the measured window; only the growth of the counter counts.
    // With 40 before and 200 after 4 s the rate is 160 / 4 = 40 a second.
    const int before = done;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Divides by the time that really passed, as a sleep may last longer than asked. The rate is
    // taken before stopping, so the wait for the last requests does not lower it.
    const double rate = (done - before) / (MsSince(start) / 1000);
    stop = true;
    for (std::thread& client : clients) {
        client.join();
    }
    return rate;
}

// Measures from before the first client starts until the last one is done, so the tail in which
// some clients have already run out of pictures is included.
double BatchSeconds(const Running& service, const std::vector<std::string>& batch, int clients) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", service.port);
            client.set_read_timeout(60s);
            // The shared counter hands each picture to exactly one client, and a quick client
            // simply takes more. Each client leaves on its first index past the end, so an empty
            // batch sends nothing.
            for (std::size_t i = next++; i < batch.size(); i = next++) {
                client.Post(kCheckPath, batch[i], "application/x-www-form-urlencoded");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return MsSince(start) / 1000;
}

// The figures of every program, each measured in turns with the others so that the machine's load
// falls on all alike.
std::vector<Figures> Measure(const std::vector<std::string>& programs, const Bodies& bodies) {
    // All phases index the results by program number. An early return gives an empty list, so
    // figures of an unfinished run are not handed on.
    const std::size_t count = programs.size();
    std::vector<Figures> figures(count);
    {
        // On one CPU, the same one for all.
        std::vector<Running> services;
        for (const std::string& program : programs) {
            auto service = Start(program, 1);
            // Besides checking the portrait, this is a first request that is not timed, so the
            // samples below start on a service that has already done one detection.
            if (!service || !Detect(*service->client, bodies.upright3mp, true)) {
                std::printf("  %s: the 3 MP portrait was not found\n", program.c_str());
                return {};
            }
            services.push_back(std::move(*service));
        }
        std::vector<Stats> upright(count), noFace(count), noFaceCpu(count);
        for (int i = 0; i < 7; ++i) {
            // The programs alternate inside each repetition. Timing all seven requests of one
            // program first would let a passing load on the machine count against that program
            // alone.
            for (std::size_t p = 0; p < count; ++p) {
                const auto start = Clock::now();
                Detect(*services[p].client, bodies.upright3mp, true);
                upright[p].Add(MsSince(start));
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (std::size_t p = 0; p < count; ++p) {
                // The processor time is the growth of the child's own total over the request.
                // Beside the elapsed time it shows whether a slow answer was computing or waiting.
                const double cpuBefore = services[p].process->CpuMs();
                const auto start = Clock::now();
                if (!Detect(*services[p].client, bodies.noFace3mp, false)) {
                    std::printf("  %s: a face in the textured picture\n", programs[p].c_str());
                }
                noFace[p].Add(MsSince(start));
                noFaceCpu[p].Add(services[p].process->CpuMs() - cpuBefore);
            }
        }
        for (std::size_t p = 0; p < count; ++p) {
            figures[p].uprightMs = upright[p].Median();
            figures[p].noFaceMs = noFace[p].Median();
            figures[p].noFaceCpuMs = noFaceCpu[p].Median();
        }
    }
    // The one-CPU services ended with their block. Here each size gets a fresh program, since one
    // that has already served a bigger picture may hold on to memory and so start from a higher
    // idle level.
    for (std::size_t i = 0; i < std::size(kMegapixels); ++i) {
        for (std::size_t p = 0; p < count; ++p) {
            auto service = Start(programs[p], 0);
            if (!service) {
                return {};
            }
            // Lets the memory use settle after start-up before the idle level is read.
            std::this_thread::sleep_for(300ms);
            const pid_t pid = service->process->Pid();
            const long idle = bench::StatusKb("VmRSS", pid);
            // The peak from now on: loading the models may have reached higher than idle.
            std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
            // The temporary stream above is closed at the end of its statement, so the reset has
            // been written before this request begins and the peak covers it whole.
            if (!Detect(*service->client, bodies.sizes[i], true)) {
                std::printf("  %s: no face at %.0f MP\n", programs[p].c_str(), kMegapixels[i]);
            }
            const long peak = bench::StatusKb("VmHWM", pid);
            // From kB to MB, then per megapixel: a peak 24,576 kB above idle at 12 MP is 24 MB, so
            // 2 MB per MP.
            figures[p].perMp[i] = static_cast<double>(peak - idle) / 1024 / kMegapixels[i];
        }
    }
    {
        // On two CPUs, in rounds of a few seconds each, taken in turns.
        std::vector<Stats> rates(count);
        for (int round = 0; round < 3; ++round) {
            for (std::size_t p = 0; p < count; ++p) {
                // Ends with the turn of the loop, so the programs do not share the two CPUs during
                // a round. A round costs a start, one second of warming up and four measured
                // seconds.
                const auto service = Start(programs[p], 2);
                if (!service) {
                    return {};
                }
                rates[p].Add(PerSecond(*service, bodies.face1mp, 4));
            }
        }
        for (std::size_t p = 0; p < count; ++p) {
            figures[p].perSecond = rates[p].Median();
        }
    }
    {
        cpu_set_t allowed;
        sched_getaffinity(0, sizeof allowed, &allowed);
        // As many clients as CPUs, counted from the mask that StartService has put back, so a
        // limit set from outside on this process is respected.
        const int cpus = CPU_COUNT(&allowed);
        std::vector<Running> services;
        for (const std::string& program : programs) {
            auto service = Start(program, 0);
            if (!service) {
                return {};
            }
            services.push_back(std::move(*service));
        }
        std::vector<Stats> batch(count);
        for (int run = 0; run < 3; ++run) {
            for (std::size_t p = 0; p < count; ++p) {
                batch[p].Add(BatchSeconds(services[p], bodies.batch, cpus));
            }
        }
        for (std::size_t p = 0; p < count; ++p) {
            figures[p].batchSeconds = batch[p].Median();
            figures[p].cpus = cpus;
            figures[p].ran = true;
        }
    }
    return figures;
}

} // namespace

void PrintEngineGoals(const std::string& program, const std::string& otherProgram, const fs::path& sample,
                      const fs::path& photos) {
    Picture photo;
    try {
        dlib::load_image(photo, sample.string());
    } catch (const std::exception& error) {
        std::printf("goals: cannot read %s (%s)\n", sample.c_str(), error.what());
        return;
    }
    // The rectangle cut below includes its last column 1752 and last row 535, so the photo needs
    // at least 1753 columns and 536 rows.
    if (photo.nc() < 1753 || photo.nr() < 536) {
        std::printf("goals: %s is not the expected sample photo\n", sample.c_str());
        return;
    }
    // The faces are a head-and-shoulders portrait from the sample, 400 x 400, enlarged.
    const Picture portrait = dlib::subm(photo, dlib::rectangle(1353, 136, 1752, 535));
    Bodies bodies;
    const Picture large = AtMegapixels(portrait, 3);
    bodies.upright3mp = bench::DetectionBody(JpegOf(large));
    // The same size as the portrait picture, so the two one-CPU times differ by content and not by
    // the number of pixels.
    bodies.noFace3mp = bench::DetectionBody(JpegOf(Textured(large.nc(), large.nr())));
    for (const double megapixels : kMegapixels) {
        bodies.sizes.push_back(bench::DetectionBody(JpegOf(AtMegapixels(portrait, megapixels))));
    }
    bodies.face1mp = bodies.sizes[0];
    std::vector<fs::path> files = photos.empty() ? std::vector<fs::path>{} : bench::PicturesIn(photos);
    for (const fs::path& file : bench::PicturesIn(sample.parent_path())) {
        files.push_back(file);
    }
    // Goes round the files until 40 bodies are made: with 12 readable files, body 12 is file 0
    // again. A folder of photos comes first in the list, so with 40 or more readable ones there
    // the pictures beside the sample are not used.
    for (std::size_t i = 0; bodies.batch.size() < 40 && !files.empty(); ++i) {
        if (const auto bytes = ReadFileBytes(files[i % files.size()].string())) {
            bodies.batch.push_back(bench::DetectionBody(*bytes));
        }
    }

    std::printf("goals, each service with its default options%s:\n",
                otherProgram.empty() ? "" : ", taken in turns with the other build");
    // The program under test must come first, as figures[0] is read as its result below.
    std::vector<std::string> programs = {program};
    if (!otherProgram.empty()) {
        programs.push_back(otherProgram);
    }
    const std::vector<Figures> figures = Measure(programs, bodies);
    if (figures.empty() || !figures[0].ran) {
        return;
    }
    const Figures& mine = figures[0];
    // A copy, as the fallback is a temporary; its ran is false, which makes line() leave out the
    // comparison.
    const Figures other = figures.size() > 1 ? figures[1] : Figures{};
    // The ratio is this program over the other: 40 ms against 50 ms prints 0.80 times. Below 1 is
    // better for times and memory, above 1 for portraits a second.
    const auto line = [&](const char* what, double a, double b, const char* unit, const char* goal) {
        if (other.ran) {
            std::printf("  %-58s %8.1f %s  (before: %8.1f; %.2f times)  goal %s\n", what, a, unit, b, a / b,
                        goal);
        } else {
            std::printf("  %-58s %8.1f %s  goal %s\n", what, a, unit, goal);
        }
    };
    line("upright 3 MP portrait over HTTP, one CPU, median of 7", mine.uprightMs, other.uprightMs, "ms",
         "<= 50 ms");
    line("textured 3 MP picture without a face, one CPU, median of 3", mine.noFaceMs, other.noFaceMs, "ms",
         "<= 200 ms");
    line("  its processor time", mine.noFaceCpuMs, other.noFaceCpuMs, "ms", "");
    for (std::size_t i = 0; i < std::size(kMegapixels); ++i) {
        char what[80];
        std::snprintf(what, sizeof what, "peak memory above idle detecting a %.0f MP portrait, per MP",
                      kMegapixels[i]);
        line(what, mine.perMp[i], other.perMp[i], "MB", "<= 1 MB at 12 MP");
    }
    line("1 MP portraits a second, two CPUs, 8 keep-alive clients", mine.perSecond, other.perSecond, "/s",
         ">= 40 /s");
    char what[80];
    std::snprintf(what, sizeof what, "batch of %zu photos on %d CPUs, median of 3", bodies.batch.size(),
                  mine.cpus);
    line(what, mine.batchSeconds, other.batchSeconds, "s", "all CPUs used");
}

} // namespace ovrano::faced

// ovrano-faced: the local reference face service. Loads the models, then serves until SIGINT, SIGTERM
// or SIGHUP; tells systemd (sd_notify) when it serves and when it stops.
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/EnginePool.h"
#include "faced/service/FaceService.h"
#include "faced/store/MemoryFaceStore.h"
#include "faced/store/RedisFaceStore.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/SignalPipe.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <malloc.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovrano::faced {

namespace {

constexpr char kUsage[] =
    "usage: ovrano-faced [options]   (a value after a space or '=': --listen=HOST:PORT)\n"
    "  --listen HOST:PORT    address to serve on (default 127.0.0.1:8470; [::1]:PORT for IPv6; port 0:\n"
    "                        any free port, named in the first log line)\n"
    "  --credentials FILE    serve only the applications in FILE: one pair a line, APP_ID APP_KEY\n"
    "                        separated by spaces (# starts a comment; a file of the two lines\n"
    "                        app_id=... and app_key=... is one application); each application\n"
    "                        compares only the faces it detected;\n"
    "                        without it any non-empty pair is served, on a loopback address only\n"
    "  --model-dir DIR       folder of the face-api files (default: share/ovrano-faced of the\n"
    "                        installed program, else " OVRANO_MODEL_DIR ")\n"
    "  --blazeface-dir DIR   folder of the optional BlazeFace detector (blazeface.json, .bin; default:\n"
    "                        share/ovrano-faced/human-models of the installed program, else\n"
    "                        " OVRANO_HUMAN_MODELS_DIR "); the service runs without it\n"
    "  --descriptor NAME     the network that describes faces: faceplugin (the default; the faceplugin\n"
    "                        package's fr_feature.onnx, --faceplugin-dir), or dlib (dlib's ResNet,\n"
    "                        face-api's weights, model folder); faces kept by one compare only with\n"
    "                        faces kept by the same\n"
    "  --faceplugin-dir DIR  folder of fr_feature.onnx (default: share/ovrano-faced/faceplugin of the\n"
    "                        installed program, else " OVRANO_FACEPLUGIN_DIR ")\n"
    "  --landmarks FILE      landmarks from a dlib landmark model (68 or 5 points; the faceplugin\n"
    "                        descriptor needs 68), such as\n"
    "                        %s\n"
    "                        (its training data excludes commercial use); the default,\n"
    "                        --landmarks face-api: face-api's 68-point network (MIT), model folder\n"
    "  --engines N           detections run at once (default: the CPUs the process may run on)\n"
    "  --small-face-budget MS\n"
    "                        processor time that the search in tiles for small faces may take in a\n"
    "                        picture in which nothing else was found: no tile starts once it is\n"
    "                        spent, nor after three times as long on the clock (default 4000; 0: no\n"
    "                        such search)\n"
    "  --detection-cpu-budget MS\n"
    "                        processor time that one detection may take, its side threads'\n"
    "                        included: no further detector or retry starts once it is spent, and a\n"
    "                        picture in which nothing was found by then is answered 422 \"the picture\n"
    "                        took too long to search\" (default 8000; 0: no bound)\n"
    "  --max-faces N         faces held in memory for comparison, oldest dropped first (default 10000)\n"
    "  --face-ttl SECONDS    how long a face is held (default 3600)\n"
    "  --detections-per-address N\n"
    "                        detections run at once for one client address, its others waiting their\n"
    "                        turn (default 0: half the engines, at least one)\n"
    "  --faces-per-address N face ids held at once for one client address, in memory or in Redis;\n"
    "                        a detection beyond is answered 429 (default 1000; 0: no bound)\n"
    "  --store URL           keep faces in Redis, shared by every service that names the same store:\n"
    "                        redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] (USER: an ACL user); also\n"
    "                        from the environment variable OVRANO_FACED_STORE, which keeps the\n"
    "                        password out of the process list\n"
    "                        (default: this process's memory, bounded by --max-faces)\n"
    "  --store-prefix TEXT   Redis key prefix of the faces (default ovrano:face:)\n"
    "  --store-timeout MS    bound of each call to Redis, connecting included; a request that the\n"
    "                        store fails is answered 503 within it (default 1000)\n"
    "  --trusted-proxy ADDRESS[/PREFIX]\n"
    "                        a proxy in front (repeatable): from it, the client's address is the\n"
    "                        last X-Forwarded-For hop it added; from anyone else the header is ignored\n"
    "  --proxy-hops N        proxies in a row in front, each adding its hop (default 1): the client is\n"
    "                        the hop that the farthest one added\n"
    "  --log-level LEVEL     error, warn, info or debug: the lines kept on standard error (default\n"
    "                        info: a line per request; health checks and metrics scrapes at debug)\n"
    "  --help, --version\n";

// The weights that `cmake --install` puts beside the installed program, found from the program's own
// folder so that the installed tree may move; else the folder that the set-up script fills.
std::string DefaultModelDir(FileSystem& fileSystem) {
    const std::string folder = ExecutableFolder(fileSystem);
    if (!folder.empty()) {
        const std::filesystem::path installed = std::filesystem::path(folder) / OVRANO_INSTALLED_MODEL_DIR;
        if (fileSystem.Stat((installed / "model").string()).folder) {
            return installed.lexically_normal().string();
        }
    }
    return OVRANO_MODEL_DIR;
}

// The optional BlazeFace model, installed beside those weights, else where the set-up script puts it.
std::string DefaultHumanModelsDir(FileSystem& fileSystem) {
    const std::string folder = ExecutableFolder(fileSystem);
    if (!folder.empty()) {
        const std::filesystem::path installed =
            std::filesystem::path(folder) / OVRANO_INSTALLED_MODEL_DIR / "human-models";
        if (fileSystem.Stat(installed.string()).folder) {
            return installed.lexically_normal().string();
        }
    }
    return OVRANO_HUMAN_MODELS_DIR;
}

// The faceplugin descriptor's model, installed beside the other weights, else where the set-up script
// puts it.
std::string DefaultFacepluginDir(FileSystem& fileSystem) {
    const std::string folder = ExecutableFolder(fileSystem);
    if (!folder.empty()) {
        const std::filesystem::path installed =
            std::filesystem::path(folder) / OVRANO_INSTALLED_MODEL_DIR / "faceplugin";
        if (fileSystem.Stat(installed.string()).folder) {
            return installed.lexically_normal().string();
        }
    }
    return OVRANO_FACEPLUGIN_DIR;
}

// The value of --landmarks that names the network.
constexpr std::string_view kNetworkLandmarks = "face-api";

struct Options {
    std::string host = "127.0.0.1";
    int port = 8470;
    std::string modelDir = DefaultModelDir(DefaultFileSystem());
    std::string humanModelsDir = DefaultHumanModelsDir(DefaultFileSystem());
    std::string facepluginDir = DefaultFacepluginDir(DefaultFileSystem());
    DescriptorKind descriptor = DescriptorKind::kFaceplugin;
    std::optional<std::string> dlibLandmarks; // none: the network
    std::optional<std::string> credentials;
    std::size_t engines = 0;
    std::size_t maxFaces = 10000;
    long faceTtl = 3600;
    std::optional<std::string> store;
    std::string storePrefix = "ovrano:face:";
    long storeTimeoutMs = 1000;
    std::vector<AddressRange> trustedProxies;
    unsigned proxyHops = 1;
    std::size_t facesPerAddress = 1000;
    std::size_t detectionsPerAddress = 0;
    std::chrono::milliseconds smallFaceBudget = kSmallFaceBudget;
    std::chrono::milliseconds detectionCpuBudget = kDetectionCpuBudget;
    LogLevel logLevel = LogLevel::kInfo;
};

std::optional<long> ParseNumber(const std::string& text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

bool ParseListen(const std::string& text, Options& options) {
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const auto number = ParseNumber(port, 0, 65535); // 0: any free port
    if (host.empty() || !number) {
        return false;
    }
    options.host = host;
    options.port = static_cast<int>(*number);
    return true;
}

// Takes the value of one option that has one; false when the value is not good for it.
bool ApplyOption(const std::string& arg, const std::string& value, Options& options) {
    if (arg == "--listen") {
        return ParseListen(value, options);
    }
    if (arg == "--credentials") {
        options.credentials = value;
    } else if (arg == "--model-dir") {
        options.modelDir = value;
    } else if (arg == "--blazeface-dir") {
        options.humanModelsDir = value;
    } else if (arg == "--faceplugin-dir") {
        options.facepluginDir = value;
    } else if (arg == "--descriptor") {
        if (value == DescriptorName(DescriptorKind::kDlib)) {
            options.descriptor = DescriptorKind::kDlib;
        } else if (value == DescriptorName(DescriptorKind::kFaceplugin)) {
            options.descriptor = DescriptorKind::kFaceplugin;
        } else {
            return false;
        }
    } else if (arg == "--landmarks") {
        // A file named face-api is given with its folder, ./face-api.
        options.dlibLandmarks = value == kNetworkLandmarks ? std::nullopt : std::optional(value);
    } else if (arg == "--engines") {
        const auto number = ParseNumber(value, 1, 64);
        options.engines = number.value_or(0);
        return number.has_value();
    } else if (arg == "--small-face-budget") {
        const auto number = ParseNumber(value, 0, 60'000);
        options.smallFaceBudget = std::chrono::milliseconds(number.value_or(0));
        return number.has_value();
    } else if (arg == "--detection-cpu-budget") {
        const auto number = ParseNumber(value, 0, 600'000);
        options.detectionCpuBudget = std::chrono::milliseconds(number.value_or(0));
        return number.has_value();
    } else if (arg == "--store") {
        options.store = value;
    } else if (arg == "--store-prefix") {
        options.storePrefix = value;
        return !value.empty() && value.size() <= 200;
    } else if (arg == "--store-timeout") {
        const auto number = ParseNumber(value, 1, 60'000);
        options.storeTimeoutMs = number.value_or(0);
        return number.has_value();
    } else if (arg == "--trusted-proxy") {
        const auto range = ParseAddressRange(value);
        if (range) {
            options.trustedProxies.push_back(*range);
        }
        return static_cast<bool>(range);
    } else if (arg == "--detections-per-address") {
        const auto number = ParseNumber(value, 0, 64);
        options.detectionsPerAddress = static_cast<std::size_t>(number.value_or(0));
        return number.has_value();
    } else if (arg == "--faces-per-address") {
        const auto number = ParseNumber(value, 0, 10'000'000);
        options.facesPerAddress = static_cast<std::size_t>(number.value_or(0));
        return number.has_value();
    } else if (arg == "--proxy-hops") {
        const auto number = ParseNumber(value, 1, 16);
        options.proxyHops = static_cast<unsigned>(number.value_or(1));
        return number.has_value();
    } else if (arg == "--log-level") {
        const auto level = ParseLogLevel(value);
        options.logLevel = level.value_or(LogLevel::kInfo);
        return level.has_value();
    } else if (arg == "--max-faces") {
        const auto number = ParseNumber(value, 1, 10'000'000);
        options.maxFaces = number.value_or(0);
        return number.has_value();
    } else { // --face-ttl
        const auto number = ParseNumber(value, 1, 365L * 24 * 3600);
        options.faceTtl = number.value_or(0);
        return number.has_value();
    }
    return true;
}

// What no option gave: the store from the environment, the engines from the CPUs it may run on.
void FillDefaults(Options& options) {
    if (!options.store) {
        if (const char* fromEnvironment = std::getenv("OVRANO_FACED_STORE");
            fromEnvironment != nullptr && *fromEnvironment != '\0') {
            options.store = fromEnvironment;
        }
    }
    if (options.engines == 0) {
        options.engines = UsableCpuCount();
    }
}

// nullopt after printing why (or the help) to the right stream; the int is the exit code.
std::optional<Options> ParseArguments(int argc, char** argv, int& exitCode) {
    static constexpr std::array<OptionDef, 20> kOptions = {{
        {"listen", '\0', true},
        {"credentials", '\0', true},
        {"model-dir", '\0', true},
        {"landmarks", '\0', true},
        {"engines", '\0', true},
        {"max-faces", '\0', true},
        {"face-ttl", '\0', true},
        {"store", '\0', true},
        {"store-prefix", '\0', true},
        {"store-timeout", '\0', true},
        {"trusted-proxy", '\0', true},
        {"small-face-budget", '\0', true},
        {"detection-cpu-budget", '\0', true},
        {"blazeface-dir", '\0', true},
        {"log-level", '\0', true},
        {"proxy-hops", '\0', true},
        {"faces-per-address", '\0', true},
        {"detections-per-address", '\0', true},
        {"descriptor", '\0', true},
        {"faceplugin-dir", '\0', true},
    }};
    exitCode = kExitUsage;
    const auto line = ParseCommandLine(argc, argv, kOptions);
    if (!line) {
        std::fprintf(stderr, "ovrano-faced: %s (see --help)\n", line.Error().c_str());
        return std::nullopt;
    }
    if (line->help || line->version) {
        if (line->help) {
            std::printf(kUsage, kDlibLandmarksPath);
        } else {
            std::printf("ovrano-faced %s\n", OVRANO_VERSION);
        }
        exitCode = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        return std::nullopt;
    }
    if (!line->operands.empty()) {
        // Not echoed: a misplaced value may be a store URL with its password.
        std::fprintf(stderr, "ovrano-faced: takes options only, no other arguments (see --help)\n");
        return std::nullopt;
    }
    Options options;
    // In the order given, so that repeated options add up (--trusted-proxy) or the last one wins.
    for (const GivenOption& given : line->options) {
        const std::string arg = "--" + given.name;
        if (!ApplyOption(arg, given.value.value_or(""), options)) {
            // The store URL may hold a password: its value is never echoed.
            const std::string shown = arg == "--store" ? "(not shown)" : given.value.value_or("");
            std::fprintf(stderr, "ovrano-faced: bad value for %s: %s\n", arg.c_str(), shown.c_str());
            return std::nullopt;
        }
    }
    FillDefaults(options);
    return options;
}

// Whether standard error is the journal's stream (systemd says which in JOURNAL_STREAM): there a
// line may begin with its syslog priority, which the journal keeps and takes off the text.
bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat facts {};
    unsigned long long device = 0;
    unsigned long long inode = 0;
    return stream != nullptr && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 &&
           fstat(STDERR_FILENO, &facts) == 0 && facts.st_dev == device && facts.st_ino == inode;
}

// The service's lines go to standard error, whole, one write each, as far as its level: info lines as
// "ovrano-faced: TEXT", the others as "ovrano-faced: LEVEL: TEXT".
class StderrLogger : public Logger {
public:
    StderrLogger(LogLevel kept, bool journal) : m_kept(kept), m_journal(journal) {}
    using Logger::Log;
    void Log(LogLevel level, std::string_view line) override {
        if (level > m_kept) {
            return;
        }
        const std::string text = FormatLogLine("ovrano-faced", level, line, m_journal);
        std::fwrite(text.data(), 1, text.size(), stderr);
    }

private:
    const LogLevel m_kept;
    const bool m_journal;
};

// "SIGTERM" for SIGTERM.
std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

// Each step of the start prints why it fails and gives the exit status; 0 lets the start go on.

int ReadRequired(const Options& options, std::vector<RequiredCredentials>& required) {
    if (options.credentials) {
        auto credentials = ReadCredentialsFile(DefaultFileSystem(), *options.credentials);
        if (!credentials) {
            std::fprintf(stderr, "ovrano-faced: %s\n", credentials.Error().c_str());
            return 1;
        }
        required = std::move(*credentials);
    } else if (!IsLoopbackHost(options.host)) {
        std::fprintf(stderr,
                     "ovrano-faced: refusing to listen on %s without --credentials: any app_id and app_key "
                     "would be served; use a loopback address or give a credentials file\n",
                     options.host.c_str());
        return 2;
    }
    return 0;
}

// Every connection takes a descriptor: the service holds thousands of (mostly idle) connections
// where the system allows; beyond 8192 the figure gains nothing.
void RaiseDescriptorLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < std::min<rlim_t>(files.rlim_max, 8192)) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// The store is opened before the models load: a wrong password or address ends the start at once.
int OpenFaceStore(const Options& options, std::unique_ptr<FaceStore>& faces, std::string& storeName) {
    if (!options.store) {
        faces = std::make_unique<MemoryFaceStore>(options.maxFaces, std::chrono::seconds(options.faceTtl));
        storeName = "faces in memory";
        return 0;
    }
    auto address = ParseRedisUrl(*options.store);
    if (!address) {
        std::fprintf(stderr, "ovrano-faced: %s\n", address.Error().c_str());
        return 2;
    }
    RedisStoreOptions storeOptions;
    storeOptions.address = std::move(*address);
    storeOptions.keyPrefix = options.storePrefix;
    storeOptions.faceTtl = std::chrono::seconds(options.faceTtl);
    storeOptions.timeout = std::chrono::milliseconds(options.storeTimeoutMs);
    storeName = "faces in " + storeOptions.address.Masked();
    auto redis = RedisFaceStore::Open(std::move(storeOptions));
    if (!redis) {
        std::fprintf(stderr, "ovrano-faced: %s\n", redis.Error().c_str());
        return 1;
    }
    faces = std::move(*redis);
    return 0;
}

// Loads the models once and builds the engines over them at once; nullptr when the models fail.
std::unique_ptr<EnginePool> LoadEngines(const Options& options, Logger& log) {
    const LandmarkSource landmarks = options.dlibLandmarks
                                         ? LandmarkSource(*options.dlibLandmarks)
                                         : LandmarkSource(LandmarkWeightFiles(options.modelDir));
    auto models =
        FaceModels::Load(DefaultFileSystem(), landmarks,
                         options.descriptor == DescriptorKind::kDlib
                             ? DescriptorSource(FaceApiWeightFiles(options.modelDir))
                             : DescriptorSource(FacepluginModelFile(options.facepluginDir)),
                         SsdWeightFiles(options.modelDir), BlazeFaceWeightFiles(options.humanModelsDir));
    if (!models) {
        std::fprintf(stderr, "ovrano-faced: %s\n", models.Error().c_str());
        return nullptr;
    }
    if (!(*models)->SsdUnavailable().empty()) {
        log.Log(LogLevel::kWarn, "finding faces with the HOG detector alone: " + (*models)->SsdUnavailable());
    }
    if (!(*models)->BlazeFaceUnavailable().empty()) {
        log.Log(LogLevel::kWarn,
                "running without the BlazeFace detector: " + (*models)->BlazeFaceUnavailable());
    }
    // One set of side threads for every engine, joined when the last engine ends.
    const auto sideWork =
        std::make_shared<SideWork>(std::max<std::size_t>(SideWork::kJobsPerDetection, options.engines));
    std::vector<std::future<std::unique_ptr<FaceEngine>>> building;
    for (std::size_t i = 0; i < options.engines; ++i) {
        building.push_back(std::async(std::launch::async, [&models, &options, &sideWork] {
            return MakeDlibFaceEngine(*models, options.smallFaceBudget, options.detectionCpuBudget, sideWork);
        }));
    }
    std::vector<std::unique_ptr<FaceEngine>> engines;
    for (auto& engine : building) {
        engines.push_back(engine.get());
    }
    return std::make_unique<EnginePool>(std::move(engines));
}

// Serves until SIGINT, SIGTERM or SIGHUP (a closed terminal: the service has nothing to reload). Those
// may reach any thread (OpenBLAS starts its own before main); the
// handler only wakes a thread that stops the service. The ready line, and systemd's READY=1, come once
// requests are answered and the signals routed, so that a signal sent on reading it stops the service
// cleanly; STOPPING=1 as soon as a signal arrives, and a last line says why the service stopped.
int ServeUntilSignal(FaceService& service, Logger& log, const std::string& readyLine) {
    if (!RouteSignalsToPipe({SIGINT, SIGTERM, SIGHUP})) {
        log.Log(LogLevel::kError, "cannot create a pipe");
        return 1;
    }
    int stopSignal = 0;
    std::thread stopper([&service, &stopSignal] {
        stopSignal = WaitForSignalPipe();
        if (stopSignal != 0) {
            sd_notify(0, "STOPPING=1");
        }
        service.Stop();
    });
    const bool served = service.Serve([&log, &readyLine] {
        log.Log(LogLevel::kInfo, readyLine);
        sd_notifyf(0, "READY=1\nSTATUS=%s", readyLine.c_str());
    });
    // Serve() may have ended on its own: wake the stopping thread so that it can be joined.
    WakeSignalPipe();
    stopper.join();
    if (!served) {
        log.Log(LogLevel::kError, "stopped: the HTTP server could not start serving");
        return 1;
    }
    log.Log(LogLevel::kInfo, stopSignal != 0 ? "stopped on " + SignalName(stopSignal) : "stopped");
    return 0;
}

} // namespace

int Main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    int exitCode = 0;
    const std::optional<Options> options = ParseArguments(argc, argv, exitCode);
    if (!options) {
        return exitCode;
    }
    std::vector<RequiredCredentials> required;
    if ((exitCode = ReadRequired(*options, required)) != 0) {
        return exitCode;
    }
    RaiseDescriptorLimit();
    std::unique_ptr<FaceStore> faces;
    std::string storeName;
    if ((exitCode = OpenFaceStore(*options, faces, storeName)) != 0) {
        return exitCode;
    }
    // Every worker thread would otherwise keep a malloc arena of its own, each holding on to the freed
    // buffers of its largest detection: some 100 MB more after a thousand detections.
    mallopt(M_ARENA_MAX, 2);
    StderrLogger log(options->logLevel, StderrIsJournal());
    const std::unique_ptr<EnginePool> pool = LoadEngines(*options, log);
    if (!pool) {
        return 1;
    }
    const CredentialCheck check(required);
    ServiceLimits limits;
    limits.http.trustedProxies = options->trustedProxies;
    limits.http.proxyHops = options->proxyHops;
    limits.facesPerAddress = options->facesPerAddress;
    limits.detectionsPerAddress = options->detectionsPerAddress;
    FaceService service(*pool, *faces, check, limits, &log, &DefaultFileSystem());
    const auto port = service.Bind(options->host, options->port);
    if (!port) {
        std::fprintf(stderr, "ovrano-faced: %s\n", port.Error().c_str());
        return 1;
    }
    const auto readyMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    // [::1]:PORT for an IPv6 address, as --listen takes it.
    const std::string address =
        options->host.find(':') != std::string::npos ? "[" + options->host + "]" : options->host;
    return ServeUntilSignal(service, log,
                            "serving on " + address + ":" + std::to_string(*port) + " (version " +
                                OVRANO_VERSION + ") with " + std::to_string(pool->Size()) + " engines" +
                                (required.empty() ? ""
                                 : required.size() == 1
                                     ? ", one application"
                                     : ", " + std::to_string(required.size()) + " applications") +
                                ", " + storeName + " (ready in " + std::to_string(readyMs) + " ms)");
}

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}

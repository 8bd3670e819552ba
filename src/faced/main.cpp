// ovrano-faced: the local reference face service. Loads the models, then serves until SIGINT or
// SIGTERM.
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/EnginePool.h"
#include "faced/service/FaceService.h"
#include "faced/store/MemoryFaceStore.h"
#include "faced/store/RedisFaceStore.h"
#include "platform/FileSystem.h"
#include "platform/SignalPipe.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <malloc.h>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovrano::faced {

namespace {

constexpr char kUsage[] =
    "usage: ovrano-faced [options]\n"
    "  --listen HOST:PORT    address to serve on (default 127.0.0.1:8470; [::1]:PORT for IPv6; port 0:\n"
    "                        any free port, named in the first log line)\n"
    "  --credentials FILE    serve only the pair in FILE (lines app_id=... and app_key=...);\n"
    "                        without it any non-empty pair is served, on a loopback address only\n"
    "  --model-dir DIR       folder of the face-api files (default: share/ovrano-faced of the\n"
    "                        installed program, else " OVRANO_MODEL_DIR ")\n"
    "  --landmarks FILE      dlib 68-point landmark model (default %s)\n"
    "  --engines N           detections run at once (default: the number of cores, at most 4)\n"
    "  --max-faces N         faces held in memory for comparison, oldest dropped first (default 10000)\n"
    "  --face-ttl SECONDS    how long a face is held (default 3600)\n"
    "  --store URL           keep faces in Redis, shared by every service that names the same store:\n"
    "                        redis://[:PASSWORD@]HOST[:PORT][/DB]; also from the environment variable\n"
    "                        OVRANO_FACED_STORE, which keeps the password out of the process list\n"
    "                        (default: this process's memory, bounded by --max-faces)\n"
    "  --store-prefix TEXT   Redis key prefix of the faces (default ovrano:face:)\n"
    "  --store-timeout MS    bound of each call to Redis, connecting included; a request that the\n"
    "                        store fails is answered 503 within it (default 1000)\n"
    "  --help, --version\n";

// The weights that `cmake --install` puts beside the installed program, found from the program's own
// folder so that the installed tree may move; else the folder that the set-up script fills.
std::string DefaultModelDir() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path installed = program.parent_path() / OVRANO_INSTALLED_MODEL_DIR;
        if (std::filesystem::is_directory(installed / "model", error)) {
            return installed.lexically_normal().string();
        }
    }
    return OVRANO_MODEL_DIR;
}

struct Options {
    std::string host = "127.0.0.1";
    int port = 8470;
    std::string modelDir = DefaultModelDir();
    std::string landmarks = kDefaultLandmarksPath;
    std::optional<std::string> credentials;
    std::size_t engines = 0;
    std::size_t maxFaces = 10000;
    long faceTtl = 3600;
    std::optional<std::string> store;
    std::string storePrefix = "ovrano:face:";
    long storeTimeoutMs = 1000;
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

// nullopt after printing why (or the help) to the right stream; the int is the exit code.
std::optional<Options> ParseArguments(int argc, char** argv, int& exitCode) {
    Options options;
    exitCode = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf(kUsage, kDefaultLandmarksPath);
            exitCode = 0;
            return std::nullopt;
        }
        if (arg == "--version") {
            std::printf("ovrano-faced %s\n", OVRANO_VERSION);
            exitCode = 0;
            return std::nullopt;
        }
        static const std::set<std::string> kValued = {
            "--listen",    "--credentials", "--model-dir", "--landmarks",    "--engines",
            "--max-faces", "--face-ttl",    "--store",     "--store-prefix", "--store-timeout"};
        if (!kValued.contains(arg)) {
            std::fprintf(stderr, "ovrano-faced: unknown option %s (see --help)\n", arg.c_str());
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "ovrano-faced: %s needs a value (see --help)\n", arg.c_str());
            return std::nullopt;
        }
        const std::string value = argv[++i];
        bool good = true;
        // The store URL may hold a password: its value is never echoed.
        std::string shown = value;
        if (arg == "--listen") {
            good = ParseListen(value, options);
        } else if (arg == "--credentials") {
            options.credentials = value;
        } else if (arg == "--model-dir") {
            options.modelDir = value;
        } else if (arg == "--landmarks") {
            options.landmarks = value;
        } else if (arg == "--engines") {
            const auto number = ParseNumber(value, 1, 64);
            good = number.has_value();
            options.engines = number.value_or(0);
        } else if (arg == "--store") {
            options.store = value;
            shown = "(not shown)";
        } else if (arg == "--store-prefix") {
            good = !value.empty() && value.size() <= 200;
            options.storePrefix = value;
        } else if (arg == "--store-timeout") {
            const auto number = ParseNumber(value, 1, 60'000);
            good = number.has_value();
            options.storeTimeoutMs = number.value_or(0);
        } else if (arg == "--max-faces") {
            const auto number = ParseNumber(value, 1, 10'000'000);
            good = number.has_value();
            options.maxFaces = number.value_or(0);
        } else { // --face-ttl
            const auto number = ParseNumber(value, 1, 365L * 24 * 3600);
            good = number.has_value();
            options.faceTtl = number.value_or(0);
        }
        if (!good) {
            std::fprintf(stderr, "ovrano-faced: bad value for %s: %s\n", arg.c_str(), shown.c_str());
            return std::nullopt;
        }
    }
    if (!options.store) {
        if (const char* fromEnvironment = std::getenv("OVRANO_FACED_STORE");
            fromEnvironment != nullptr && *fromEnvironment != '\0') {
            options.store = fromEnvironment;
        }
    }
    if (options.engines == 0) {
        options.engines = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    }
    return options;
}

} // namespace

int Main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    int exitCode = 0;
    const std::optional<Options> options = ParseArguments(argc, argv, exitCode);
    if (!options) {
        return exitCode;
    }

    std::optional<Credentials> required;
    if (options->credentials) {
        auto credentials = ReadCredentialsFile(DefaultFileSystem(), *options->credentials);
        if (!credentials) {
            std::fprintf(stderr, "ovrano-faced: %s\n", credentials.Error().c_str());
            return 1;
        }
        required = std::move(*credentials);
    } else if (!IsLoopbackHost(options->host)) {
        std::fprintf(stderr,
                     "ovrano-faced: refusing to listen on %s without --credentials: any app_id and app_key "
                     "would be served; use a loopback address or give a credentials file\n",
                     options->host.c_str());
        return 2;
    }

    // Every connection takes a descriptor: the service holds thousands of (mostly idle) connections
    // where the system allows; beyond 8192 the figure gains nothing.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < std::min<rlim_t>(files.rlim_max, 8192)) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // The store is checked before the models load: a wrong password or address ends the start at once.
    std::unique_ptr<FaceStore> faces;
    std::string storeName = "faces in memory";
    if (options->store) {
        auto address = ParseRedisUrl(*options->store);
        if (!address) {
            std::fprintf(stderr, "ovrano-faced: %s\n", address.Error().c_str());
            return 2;
        }
        RedisStoreOptions storeOptions;
        storeOptions.address = std::move(*address);
        storeOptions.keyPrefix = options->storePrefix;
        storeOptions.faceTtl = std::chrono::seconds(options->faceTtl);
        storeOptions.timeout = std::chrono::milliseconds(options->storeTimeoutMs);
        storeName = "faces in " + storeOptions.address.Masked();
        auto redis = RedisFaceStore::Open(std::move(storeOptions));
        if (!redis) {
            std::fprintf(stderr, "ovrano-faced: %s\n", redis.Error().c_str());
            return 1;
        }
        faces = std::move(*redis);
    } else {
        faces = std::make_unique<MemoryFaceStore>(options->maxFaces, std::chrono::seconds(options->faceTtl));
    }

    // Every worker thread would otherwise keep a malloc arena of its own, each holding on to the freed
    // buffers of its largest detection: some 100 MB more after a thousand detections.
    mallopt(M_ARENA_MAX, 2);

    auto models = FaceModels::Load(DefaultFileSystem(), options->landmarks,
                                   FaceApiWeightFiles(options->modelDir), SsdWeightFiles(options->modelDir));
    if (!models) {
        std::fprintf(stderr, "ovrano-faced: %s\n", models.Error().c_str());
        return 1;
    }
    if (!(*models)->SsdUnavailable().empty()) {
        std::fprintf(stderr, "ovrano-faced: finding faces with the HOG detector alone: %s\n",
                     (*models)->SsdUnavailable().c_str());
    }
    std::vector<std::future<std::unique_ptr<FaceEngine>>> building;
    for (std::size_t i = 0; i < options->engines; ++i) {
        building.push_back(std::async(std::launch::async, [&models] { return MakeDlibFaceEngine(*models); }));
    }
    std::vector<std::unique_ptr<FaceEngine>> engines;
    for (auto& engine : building) {
        engines.push_back(engine.get());
    }
    EnginePool pool(std::move(engines));
    const CredentialCheck check(required);
    FaceService service(pool, *faces, check);

    const auto port = service.Bind(options->host, options->port);
    if (!port) {
        std::fprintf(stderr, "ovrano-faced: %s\n", port.Error().c_str());
        return 1;
    }
    // SIGINT and SIGTERM may reach any thread (OpenBLAS starts its own before main); the handler only
    // wakes a thread that stops the service.
    if (!RouteSignalsToPipe({SIGINT, SIGTERM})) {
        std::fprintf(stderr, "ovrano-faced: cannot create a pipe\n");
        return 1;
    }
    std::thread stopper([&service] {
        WaitForSignalPipe();
        service.Stop();
    });
    const auto readyMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::fprintf(stderr, "ovrano-faced: serving on %s:%d with %zu engines%s, %s (ready in %lld ms)\n",
                 options->host.c_str(), *port, pool.Size(), required ? ", one credential pair" : "",
                 storeName.c_str(), static_cast<long long>(readyMs));
    const bool served = service.Serve();
    // Serve() may have ended on its own: wake the stopping thread so that it can be joined.
    WakeSignalPipe();
    stopper.join();
    return served ? 0 : 1;
}

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}

// The comparison's errors by group of people, at the service's own verdict (its threshold, with the
// match margins of both faces' qualities), on two folders of labelled photos that are not the project's:
// ../shared/faces-lfw (a part of Labeled Faces in the Wild; its people.csv marks the East Asian people
// and their sex) and ../shared/faces-east-asian (East Asian celebrities, people.csv with sex). Each photo
// goes through the engine as the service takes it: the first face in the engine's order, refused when
// the service would refuse it.
//
// The people are split in two halves by a hash of their names: the match distance is chosen on the
// first ("calibration"), and the second ("held out") shows the figures on people the choice never saw.
// Per half, and for all people, it prints different people called the same person (East Asian of the
// same sex, East Asian man against woman, East Asian against others, others among themselves; the
// others' sex is not marked), same-person pairs missed per group (a refused face counts as missed), and
// an LFW-style figure: every same-person pair of faces-lfw and as many different-person pairs of it
// drawn at random (seeded), right at the service's verdict, a refusal counting as wrong. With --sweep,
// the same rates on the calibration half for match distances around the service's; with
// --without-margins, the tables and the sweep leave the quality margins out (the LFW-style figure
// keeps the service's verdict). --list-missed lists every missed same-person pair with its distance and
// margins (or the refusal); --landmarks FILE fits the landmarks with that dlib model instead.
//
// Usage: ovrano-faced-groups [--descriptor dlib|faceplugin] [--engines N] [--sweep] [--without-margins]
//        [--list-missed] [--landmarks FILE] [SHARED_FOLDER]
// (default: the folder ../shared beside the source tree). Without the folders it says so and ends
// with status 0.
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/FaceQuality.h"
#include "faced/engine/Similarity.h"
#include "payload/image/Decode.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ovrano::faced {

namespace fs = std::filesystem;

namespace {

struct Person {
    std::string name;
    bool eastAsian = false;
    char sex = 0; // 'M', 'F', or 0 where not marked
    bool lfw = false;
    bool calibration = false;
};

struct Photo {
    std::size_t person = 0;
    fs::path path;
    bool found = false;
    std::string refusal; // empty: described
    FaceDescriptor descriptor;
    FaceQuality quality;
};

// What a pair of photos is, for the table.
enum Kind : std::uint8_t {
    kEastAsianSameSex,
    kEastAsianCrossSex,
    kEastAsianAgainstOthers,
    kOthers,
    kSameEastAsian,
    kSameOthers,
    kKinds
};
constexpr const char* kKindNames[kKinds] = {"East Asian, same sex",      "East Asian, man against woman",
                                            "East Asian against others", "others (sex not marked)",
                                            "same person, East Asian",   "same person, others"};

// A pair both of whose faces were described: its distance and both margins, in dlib's distances.
struct Pair {
    float distance;
    float margin;
    Kind kind;
    std::uint8_t halves; // bit 0: calibration, bit 1: held out
};

// Counts of one kind.
struct Tally {
    std::size_t pairs = 0;
    std::size_t matched = 0; // judged the same person
    std::size_t refused = 0; // a face refused or not found (same-person pairs only)
};

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

// people.csv: person,group,sex[,...], a header line first.
bool ReadPeople(const fs::path& folder, bool lfw, std::vector<Person>& people) {
    std::ifstream in(folder / "people.csv");
    if (!in) {
        return false;
    }
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        Person person;
        std::string group;
        std::string sex;
        std::getline(fields, person.name, ',');
        std::getline(fields, group, ',');
        std::getline(fields, sex, ',');
        if (!sex.empty() && sex.back() == '\r') {
            sex.pop_back();
        }
        if (person.name.empty() || !fs::is_directory(folder / person.name)) {
            continue;
        }
        person.eastAsian = group == "east_asian";
        person.sex = sex == "M" || sex == "F" ? sex[0] : 0;
        person.lfw = lfw;
        person.calibration = Fnv1a(person.name) % 2 == 0;
        people.push_back(person);
    }
    return true;
}

Kind KindOf(const Person& a, const Person& b, bool same) {
    if (same) {
        return a.eastAsian ? kSameEastAsian : kSameOthers;
    }
    if (a.eastAsian && b.eastAsian) {
        return a.sex != 0 && a.sex == b.sex ? kEastAsianSameSex : kEastAsianCrossSex;
    }
    return a.eastAsian || b.eastAsian ? kEastAsianAgainstOthers : kOthers;
}

// Whether the quality margins count (--without-margins leaves them out, to see what they cost).
bool g_margins = true;

bool Matches(const Pair& pair, double matchDistance) {
    const double margin = g_margins ? pair.margin * matchDistance / kMatchDistance : 0;
    return pair.distance + margin < matchDistance;
}

void PrintTable(const char* title, const std::vector<Pair>& pairs, const std::vector<Tally>& refusedSame,
                std::uint8_t half, double matchDistance) {
    std::vector<Tally> tallies(kKinds);
    for (const Pair& pair : pairs) {
        if (half == 0 || (pair.halves & half) != 0) {
            Tally& tally = tallies[pair.kind];
            ++tally.pairs;
            tally.matched += Matches(pair, matchDistance);
        }
    }
    std::printf("\n%s, match distance %.3f:\n", title, matchDistance);
    for (int kind = 0; kind < kKinds; ++kind) {
        const Tally& tally = tallies[kind];
        const bool same = kind == kSameEastAsian || kind == kSameOthers;
        const std::size_t refused = refusedSame[kind].refused;
        const std::size_t all = tally.pairs + (same ? refused : 0);
        const std::size_t wrong = same ? tally.pairs - tally.matched + refused : tally.matched;
        std::printf("  %-32s %9zu pairs, %s %7zu (%.2f%%)", kKindNames[kind], all,
                    same ? "missed" : "called the same person", wrong, all ? 100.0 * wrong / all : 0.0);
        if (same) {
            std::printf(", of them %zu with a face refused or not found", refused);
        }
        std::printf("\n");
    }
}

} // namespace

int Main(int argc, char** argv) {
    fs::path shared = fs::path(OVRANO_SOURCE_DIR) / ".." / "shared";
    bool dlib = false;
    bool sweep = false;
    bool listMissed = false;
    std::string landmarkFile; // empty: the landmark network
    std::size_t engines = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--descriptor" && i + 1 < argc) {
            dlib = std::string_view(argv[++i]) == DescriptorName(DescriptorKind::kDlib);
        } else if (arg == "--engines" && i + 1 < argc) {
            engines = static_cast<std::size_t>(std::clamp(std::atoi(argv[++i]), 1, 32));
        } else if (arg == "--without-margins") {
            g_margins = false;
        } else if (arg == "--sweep") {
            sweep = true;
        } else if (arg == "--list-missed") {
            listMissed = true;
        } else if (arg == "--landmarks" && i + 1 < argc) {
            landmarkFile = argv[++i];
        } else {
            shared = arg;
        }
    }
    const fs::path lfwFolder = shared / "faces-lfw";
    const fs::path eastAsianFolder = shared / "faces-east-asian";
    std::vector<Person> people;
    if (!ReadPeople(lfwFolder, true, people) || !ReadPeople(eastAsianFolder, false, people)) {
        std::printf("ovrano-faced-groups: %s or %s has no people.csv; skipped\n", lfwFolder.c_str(),
                    eastAsianFolder.c_str());
        return 0;
    }
    std::vector<Photo> photos;
    for (std::size_t i = 0; i < people.size(); ++i) {
        const fs::path folder = (people[i].lfw ? lfwFolder : eastAsianFolder) / people[i].name;
        for (const fs::path& path : bench::PicturesIn(folder)) {
            Photo photo;
            photo.person = i;
            photo.path = path;
            photos.push_back(std::move(photo));
        }
    }

    auto models =
        FaceModels::Load(DefaultFileSystem(),
                         landmarkFile.empty() ? LandmarkSource(LandmarkWeightFiles(OVRANO_MODEL_DIR))
                                              : LandmarkSource(landmarkFile),
                         dlib ? DescriptorSource(FaceApiWeightFiles(OVRANO_MODEL_DIR))
                              : DescriptorSource(FacepluginModelFile(OVRANO_FACEPLUGIN_DIR)),
                         SsdWeightFiles(OVRANO_MODEL_DIR), BlazeFaceWeightFiles(OVRANO_HUMAN_MODELS_DIR));
    if (!models) {
        std::fprintf(stderr, "ovrano-faced-groups: %s\n", models.Error().c_str());
        return 1;
    }
    const DescriptorKind kind = (*models)->Describer();
    std::printf("%zu people, %zu photos; descriptor %s, %zu engines\n", people.size(), photos.size(),
                std::string(DescriptorName(kind)).c_str(), engines);

    const auto start = bench::Clock::now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t e = 0; e < engines; ++e) {
        workers.emplace_back([&] {
            const auto engine = MakeDlibFaceEngine(*models);
            for (std::size_t i = next++; i < photos.size(); i = next++) {
                Photo& photo = photos[i];
                const auto bytes = ReadFileBytes(photo.path.string());
                const auto image = bytes ? DecodeImage(bytes->data(), bytes->size()) : std::nullopt;
                if (!image) {
                    photo.refusal = "not decoded";
                    continue;
                }
                const auto faces = engine->FindFaces(*image);
                if (faces.empty()) {
                    photo.refusal = "no face found";
                    continue;
                }
                photo.found = true;
                photo.quality = engine->Judge(*image, faces.front());
                photo.refusal = Refusal(photo.quality, kind);
                if (photo.refusal.empty()) {
                    photo.descriptor = engine->Describe(*image, faces.front());
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds = bench::MsSince(start) / 1000;
    std::map<std::string, int> refusals;
    for (const Photo& photo : photos) {
        if (!photo.refusal.empty()) {
            ++refusals[photo.refusal];
        }
    }
    std::printf("described in %.0f s (%.0f ms a photo on each engine); not described:", seconds,
                1000 * seconds * engines / photos.size());
    for (const auto& [reason, count] : refusals) {
        std::printf(" %s %d;", reason.c_str(), count);
    }
    std::printf("\n");

    // Every pair of described photos, and the same-person pairs with a face that was not.
    std::vector<Pair> pairs;
    std::vector<Tally> refusedSame(kKinds), refusedSameCalibration(kKinds), refusedSameHeldOut(kKinds);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const Person& a = people[photos[i].person];
        for (std::size_t j = i + 1; j < photos.size(); ++j) {
            const Person& b = people[photos[j].person];
            const bool same = photos[i].person == photos[j].person;
            const Kind pairKind = KindOf(a, b, same);
            const std::uint8_t halves = static_cast<std::uint8_t>((a.calibration && b.calibration ? 1 : 0) |
                                                                  (!a.calibration && !b.calibration ? 2 : 0));
            if (!photos[i].refusal.empty() || !photos[j].refusal.empty()) {
                if (same) {
                    ++refusedSame[pairKind].refused;
                    (a.calibration ? refusedSameCalibration : refusedSameHeldOut)[pairKind].refused++;
                }
                continue;
            }
            const double distance = DescriptorDistance(photos[i].descriptor, photos[j].descriptor);
            const double margin = MatchMargin(photos[i].quality, kind) + MatchMargin(photos[j].quality, kind);
            pairs.push_back(Pair{static_cast<float>(distance), static_cast<float>(margin), pairKind, halves});
        }
    }

    const double matchDistance = MatchDistance(kind);
    PrintTable("calibration half", pairs, refusedSameCalibration, 1, matchDistance);
    PrintTable("held-out half (people the calibration never saw)", pairs, refusedSameHeldOut, 2,
               matchDistance);
    PrintTable("all people", pairs, refusedSame, 0, matchDistance);

    // LFW-style: every same-person pair of faces-lfw and as many different-person pairs of it, drawn.
    std::vector<std::size_t> lfwPhotos;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (people[photos[i].person].lfw) {
            lfwPhotos.push_back(i);
        }
    }
    const auto judged = [&](std::size_t i, std::size_t j, bool same) {
        if (!photos[i].refusal.empty() || !photos[j].refusal.empty()) {
            return false; // a refusal is a wrong answer
        }
        const Match match = JudgeMatch(DescriptorDistance(photos[i].descriptor, photos[j].descriptor),
                                       photos[i].quality, photos[j].quality, kind);
        return match.samePerson == same;
    };
    std::size_t samePairs = 0, sameRight = 0;
    for (std::size_t a = 0; a < lfwPhotos.size(); ++a) {
        for (std::size_t b = a + 1;
             b < lfwPhotos.size() && photos[lfwPhotos[b]].person == photos[lfwPhotos[a]].person; ++b) {
            ++samePairs;
            sameRight += judged(lfwPhotos[a], lfwPhotos[b], true);
        }
    }
    std::mt19937_64 random(20261218);
    std::uniform_int_distribution<std::size_t> pick(0, lfwPhotos.empty() ? 0 : lfwPhotos.size() - 1);
    std::size_t otherPairs = 0, otherRight = 0;
    while (otherPairs < samePairs && !lfwPhotos.empty()) {
        const std::size_t i = lfwPhotos[pick(random)];
        const std::size_t j = lfwPhotos[pick(random)];
        if (photos[i].person != photos[j].person) {
            ++otherPairs;
            otherRight += judged(i, j, false);
        }
    }
    std::printf("\nLFW-style, faces-lfw: %zu same-person pairs, %zu right; %zu different-person pairs drawn, "
                "%zu right; %.2f%% right in all (refusals count as wrong)\n",
                samePairs, sameRight, otherPairs, otherRight,
                samePairs + otherPairs ? 100.0 * (sameRight + otherRight) / (samePairs + otherPairs) : 0.0);

    if (listMissed) {
        std::printf("\nsame-person pairs missed (distance, margins; a refused photo with its reason):\n");
        for (std::size_t i = 0; i < photos.size(); ++i) {
            for (std::size_t j = i + 1; j < photos.size() && photos[j].person == photos[i].person; ++j) {
                if (!photos[i].refusal.empty() || !photos[j].refusal.empty()) {
                    std::printf("  %s  %s  refused: %s\n", photos[i].path.c_str(), photos[j].path.c_str(),
                                (photos[i].refusal.empty() ? photos[j].refusal : photos[i].refusal).c_str());
                    continue;
                }
                const double distance = DescriptorDistance(photos[i].descriptor, photos[j].descriptor);
                const double margin =
                    MatchMargin(photos[i].quality, kind) + MatchMargin(photos[j].quality, kind);
                const Pair pair{static_cast<float>(distance), static_cast<float>(margin), kSameOthers, 0};
                if (!Matches(pair, matchDistance)) {
                    std::printf("  %s  %s  %.3f + %.3f\n", photos[i].path.c_str(), photos[j].path.c_str(),
                                distance, margin);
                }
            }
        }
    }

    if (sweep) {
        std::printf(
            "\nsweep on the calibration half (false-match %% by kind; missed %% without refusals):\n");
        std::printf("  distance  EA same  EA cross  EA/other  others  | missed EA  missed others\n");
        for (int step = -12; step <= 12; ++step) {
            const double at = matchDistance + step * 0.01;
            std::vector<Tally> tallies(kKinds);
            for (const Pair& pair : pairs) {
                if ((pair.halves & 1) != 0) {
                    ++tallies[pair.kind].pairs;
                    tallies[pair.kind].matched += Matches(pair, at);
                }
            }
            const auto rate = [&](Kind k, bool missed) {
                const Tally& t = tallies[k];
                return t.pairs ? 100.0 * (missed ? t.pairs - t.matched : t.matched) / t.pairs : 0.0;
            };
            std::printf("  %.3f    %6.2f   %6.2f    %6.2f    %6.3f  | %6.2f     %6.2f\n", at,
                        rate(kEastAsianSameSex, false), rate(kEastAsianCrossSex, false),
                        rate(kEastAsianAgainstOthers, false), rate(kOthers, false),
                        rate(kSameEastAsian, true), rate(kSameOthers, true));
        }
    }
    return 0;
}

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}

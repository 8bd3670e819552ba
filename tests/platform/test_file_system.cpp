// The POSIX file system and the signal pipe against the real kernel, in a folder of their own.
#include "platform/FileSystem.h"
#include "platform/SignalPipe.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrano {

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// One row of the table for reading whole files: make prepares what stands at path, then the same
// limit and link rule go to both ReadFile and OpenForReading, so one row holds the two calls to
// one status. In the rows below, size is set exactly when status is kOk; a row without it demands
// that no bytes come back.
struct ReadCase {
    const char* name;
    // Makes what the read meets at path.
    void (*make)(const TempDir& dir, const std::string& path);
    std::size_t maxBytes;
    AtLink atLink;
    FsStatus status;
    std::optional<std::size_t> size; // of the bytes read, when status is kOk
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

// Ten different bytes, so that a read from a wrong offset cannot give the expected piece by
// chance.
const Bytes kTen{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Has the signature of ReadCase::make so that several rows can share it. The path goes unused
// because the name "file" is the one from which the test builds path.
void TenBytes(const TempDir& dir, const std::string&) {
    dir.Write("file", kTen);
}

class ReadFileTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFileTest, GivesTheWholeFileOrItsStatus) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string path = (dir.Path() / "file").string();
    c.make(dir, path);
    PosixFileSystem fileSystem;
    const FileContents contents = fileSystem.ReadFile(path, c.maxBytes, c.atLink);
    EXPECT_EQ(contents.status, c.status);
    if (c.size) {
        EXPECT_EQ(contents.bytes.size(), *c.size);
    } else {
        // A refused read gives nothing at all, not even the part that would have fitted: with a
        // limit of 9, none of the ten bytes may come back.
        EXPECT_TRUE(contents.bytes.empty());
    }

    // Opened for reading a piece at a time: the same status, the same bytes.
    const OpenedFile opened = fileSystem.OpenForReading(path, c.maxBytes, c.atLink);
    EXPECT_EQ(opened.status, c.status);
    // A handle exists exactly when the status is kOk, so callers may test either one.
    ASSERT_EQ(opened.file != nullptr, c.status == FsStatus::kOk);
    if (opened.file) {
        // The buffer below takes its size from the first read and ReadAt fills a whole buffer, so
        // the sizes must agree before the bytes can be compared. For the empty file this asks for
        // zero bytes at offset 0, which must still be kOk.
        ASSERT_EQ(opened.file->Size(), contents.bytes.size());
        Bytes bytes(contents.bytes.size());
        EXPECT_EQ(opened.file->ReadAt(0, bytes), FsStatus::kOk);
        EXPECT_EQ(bytes, contents.bytes);
    }
}

// The limit is inclusive: ten bytes pass with a limit of 10 and are too large with 9. The FIFO has
// no writer, so an open that blocks would hang the test rather than fail it. The row names become
// test names, which GoogleTest requires to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadFileTest,
    ::testing::Values(
        ReadCase{"RoomToSpare", TenBytes, 100, AtLink::kFollow, FsStatus::kOk, 10},
        ReadCase{"ExactlyTheLimit", TenBytes, 10, AtLink::kFollow, FsStatus::kOk, 10},
        ReadCase{"OneByteOverTheLimit", TenBytes, 9, AtLink::kFollow, FsStatus::kTooLarge, std::nullopt},
        ReadCase{"EmptyFile", [](const TempDir& dir, const std::string&) { dir.Write("file", {}); }, 10,
                 AtLink::kFollow, FsStatus::kOk, 0},
        ReadCase{"Missing", [](const TempDir&, const std::string&) {}, 10, AtLink::kFollow,
                 FsStatus::kNotFound, std::nullopt},
        ReadCase{"Folder", [](const TempDir&, const std::string& path) { fs::create_directory(path); }, 10,
                 AtLink::kFollow, FsStatus::kFailed, std::nullopt},
        ReadCase{"FifoIsNotWaitedOn",
                 [](const TempDir&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                 10, AtLink::kFollow, FsStatus::kFailed, std::nullopt},
        ReadCase{"LinkFollowed",
                 [](const TempDir& dir, const std::string& path) {
                     // The link and its target lie in the same folder, and the ten bytes expected
                     // are those of the target.
                     dir.Write("target", kTen);
                     fs::create_symlink(dir.Path() / "target", path);
                 },
                 10, AtLink::kFollow, FsStatus::kOk, 10},
        ReadCase{"LinkRefused",
                 [](const TempDir& dir, const std::string& path) {
                     dir.Write("target", kTen);
                     // The same link as in the row before; only the AtLink value differs, so the
                     // failure can come from nothing but the link rule.
                     fs::create_symlink(dir.Path() / "target", path);
                 },
                 10, AtLink::kRefuse, FsStatus::kFailed, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose size the kernel reports as 0 still has its content read, up to the limit.
TEST(ReadFile, FileLargerThanItsStatedSize) {
    // The stated size cannot serve as the limit check or as the end of the read here: both have to
    // go by the bytes that actually arrive.
    PosixFileSystem fileSystem;
    const FileContents whole = fileSystem.ReadFile("/proc/self/status", 1 << 20, AtLink::kFollow);
    ASSERT_EQ(whole.status, FsStatus::kOk);
    // Makes the next check meaningful: only a file known to hold more than 16 bytes must be
    // refused with a limit of 16.
    EXPECT_GT(whole.bytes.size(), 16u);
    EXPECT_EQ(fileSystem.ReadFile("/proc/self/status", 16, AtLink::kFollow).status, FsStatus::kTooLarge);
}

// Every reader: reads within the file, refuses what lies beyond it, and a file that shrank after it was
// opened fails rather than giving stale or short data.
TEST(ReadableFile, ReadsOnlyWhatTheFileHolds) {
    TempDir dir;
    const std::string path = dir.Write("file", kTen);
    PosixFileSystem posix;
    FaultyFileSystem inMemory({}); // the base version: the whole file read, then served from memory
    struct Reader {
        const char* name;
        std::unique_ptr<ReadableFile> file;
        // True for the reader that goes back to the file on each ReadAt, false for the two that
        // answer from bytes they already hold.
        bool seesShrinking;
    };
    Reader readers[] = {
        {"posix", posix.OpenForReading(path, 100, AtLink::kFollow).file, true},
        {"base", inMemory.OpenForReading(path, 100, AtLink::kFollow).file, false},
        {"memory", std::make_unique<MemoryFile>(kTen), false},
    };
    for (Reader& r : readers) {
        ASSERT_TRUE(r.file) << r.name;
        EXPECT_EQ(r.file->Size(), 10u) << r.name;
        Bytes piece(3);
        // 7 + 3 = 10 ends exactly at the end of the file and is allowed. 8 + 3 = 11 goes one byte
        // past it, and the whole read fails instead of giving the two bytes that exist.
        EXPECT_EQ(r.file->ReadAt(7, piece), FsStatus::kOk) << r.name;
        EXPECT_EQ(piece, (Bytes{'7', '8', '9'})) << r.name;
        EXPECT_EQ(r.file->ReadAt(8, piece), FsStatus::kFailed) << r.name;
    }
    // The readers stay open across the cut. Offset 4 with three bytes ends at 7: inside the ten
    // bytes seen at opening, but beyond the five that are left, so a check against the remembered
    // size alone would miss it.
    fs::resize_file(path, 5);
    for (Reader& r : readers) {
        Bytes piece(3);
        EXPECT_EQ(r.file->ReadAt(4, piece), r.seesShrinking ? FsStatus::kFailed : FsStatus::kOk) << r.name;
    }
    // A denied read has to come out of OpenForReading with its own status, not as a general
    // failure.
    EXPECT_EQ(FaultyFileSystem({Fault::kReadDenied}).OpenForReading(path, 100, AtLink::kFollow).status,
              FsStatus::kAccessDenied);
}

TEST(ReadLink, GivesTheWholeTargetOrItsStatus) {
    TempDir dir;
    // Longer than the first buffer that the reader tries.
    const std::string longTarget = (dir.Path() / std::string(600, 'x')).string();
    // Neither link target exists. ReadLink gives the text stored in the link and does not resolve
    // it, so a dangling link is kOk and "near" stays relative.
    fs::create_symlink(longTarget, dir.Path() / "long");
    fs::create_symlink("near", dir.Path() / "short");
    const std::string file = dir.Write("file", kTen);
    // A regular file is there but is no link, hence kFailed, while a missing name is kNotFound.
    // Both leave the target empty.
    const struct {
        std::string path;
        FsStatus status;
        std::string target;
    } cases[] = {
        {(dir.Path() / "long").string(), FsStatus::kOk, longTarget},
        {(dir.Path() / "short").string(), FsStatus::kOk, "near"},
        {file, FsStatus::kFailed, ""},
        {(dir.Path() / "missing").string(), FsStatus::kNotFound, ""},
    };
    PosixFileSystem fileSystem;
    for (const auto& c : cases) {
        const LinkTarget link = fileSystem.ReadLink(c.path);
        EXPECT_EQ(link.status, c.status) << c.path;
        EXPECT_EQ(link.target, c.target) << c.path;
    }
}

TEST(ExecutablePath, IsThisTestProgramReadThroughTheFileSystem) {
    PosixFileSystem fileSystem;
    const fs::path path = ExecutablePath(fileSystem);
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(path));
    // Tied to the name of the test binary: renaming the build target means changing this line too.
    EXPECT_EQ(path.filename(), "test_platform_file_system");
    EXPECT_EQ(ExecutableFolder(fileSystem), path.parent_path().string());

    // The path comes from reading a link, so when that fails there is no path to give. Both
    // functions then answer with an empty string, which callers have to check for before they
    // append a file name to it.
    FaultyFileSystem failing({Fault::kReadLinkFails});
    EXPECT_EQ(ExecutablePath(failing), "");
    EXPECT_EQ(ExecutableFolder(failing), "");
}

TEST(FileSystem, TakenNamesAreReportedAndLeftAlone) {
    TempDir dir;
    PosixFileSystem fileSystem;
    const std::string folder = (dir.Path() / "folder").string();
    EXPECT_EQ(fileSystem.CreateFolder(folder, 0700), FsStatus::kOk);
    // A folder that is already there is not a success: the caller can tell one it made from one it
    // found.
    EXPECT_EQ(fileSystem.CreateFolder(folder, 0700), FsStatus::kExists);
    const FileFacts facts = fileSystem.Stat(folder);
    EXPECT_TRUE(facts.folder);
    EXPECT_EQ(facts.mode, 0700u);

    const std::string from = dir.Write("from", {'a'});
    const std::string to = dir.Write("to", {'b'});
    // A plain rename would silently replace the target. Both files are read afterwards, because
    // the refusal must leave the source as well as the target in place.
    EXPECT_EQ(fileSystem.RenameNoReplace(from, to), FsStatus::kExists);
    EXPECT_EQ(fileSystem.ReadFile(to, 10, AtLink::kFollow).bytes, Bytes{'b'});
    EXPECT_EQ(fileSystem.ReadFile(from, 10, AtLink::kFollow).bytes, Bytes{'a'});
    // The same source moves once the name is free, which shows that the refusal above came from
    // the taken name alone.
    EXPECT_EQ(fileSystem.RenameNoReplace(from, (dir.Path() / "new").string()), FsStatus::kOk);
    EXPECT_EQ(fileSystem.ReadFile((dir.Path() / "new").string(), 10, AtLink::kFollow).bytes, Bytes{'a'});
    EXPECT_EQ(fileSystem.Stat(from).status, FsStatus::kNotFound);
}

// Only names that CreateTempFile could have given for the prefix, and only files older than the
// caller's own, are debris.
TEST(RemoveStaleTempFiles, RemovesOnlyOlderFilesOfOurNames) {
    struct Entry {
        const char* name;
        bool older;
        bool removed;
    };
    // The random part must be exactly six letters or digits: "Ab3dE" has five, "Ab3dE9x" seven,
    // and "Ab-dE9" contains a dash, so all three stay. The first and third rows have the same name
    // and differ only in age.
    const Entry entries[] = {
        {".config.ini.Ab3dE9", true, true},   {".config.ini.000000", true, true},
        {".config.ini.Ab3dE9", false, false}, {".config.ini.Ab3dE", true, false},
        {".config.ini.Ab3dE9x", true, false}, {".config.ini.Ab-dE9", true, false},
        {"config.ini.Ab3dE9", true, false},   {".other.ini.Ab3dE9", true, false},
        {".config.ini", true, false},         {"config.ini", true, false},
    };
    PosixFileSystem fileSystem;
    // One instant for all rows. The times are set by hand, old debris at two seconds before it,
    // the caller's own file at one second and newer files at the instant itself, so the result
    // does not depend on how fast the test runs.
    const auto now = fs::file_time_type::clock::now();
    for (const Entry& entry : entries) {
        TempDir dir;
        const std::string path = dir.Write(entry.name, {'x'});
        fs::last_write_time(path, entry.older ? now - std::chrono::seconds(2) : now);
        // The caller's file matches the pattern too, so only its age protects it: a file as old as
        // the limit itself must not be removed.
        const std::string own = dir.Write(".config.ini.Own123", {});
        fs::last_write_time(own, now - std::chrono::seconds(1));

        // The limit is the modification time that the file system reports for the caller's file,
        // so the times compared come from the same source.
        RemoveStaleTempFiles(fileSystem, dir.Path().string(), ".config.ini.", fileSystem.Stat(own).modified);

        EXPECT_EQ(fs::exists(path), !entry.removed) << entry.name << (entry.older ? " older" : " newer");
        EXPECT_TRUE(fs::exists(own));
    }
}

// A replacement clears what interrupted ones left beside the file.
TEST(ReplaceFileContents, RemovesTheDebrisOfInterruptedReplacements) {
    TempDir dir;
    PosixFileSystem fileSystem;
    // A leftover for the target "file" is a dot, the name, a dot and six letters or digits. Five
    // seconds of age make it older than the temporary file of the replacement below.
    const std::string debris = dir.Write(".file.q1W2e3", {'o', 'l', 'd'});
    fs::last_write_time(debris, fs::file_time_type::clock::now() - std::chrono::seconds(5));
    // Same ending and same age, but for another target: its own replacement may still be running,
    // so it has to stay.
    const std::string foreign = dir.Write(".other.q1W2e3", {'o', 'l', 'd'});
    fs::last_write_time(foreign, fs::file_time_type::clock::now() - std::chrono::seconds(5));
    ASSERT_EQ(ReplaceFileContents(fileSystem, (dir.Path() / "file").string(), "new"), FsStatus::kOk);
    EXPECT_FALSE(fs::exists(debris));
    EXPECT_TRUE(fs::exists(foreign));
}

TEST(ReplaceFileContents, NewFileThenReplacedWithTheOldMode) {
    TempDir dir;
    PosixFileSystem fileSystem;
    const std::string path = (dir.Path() / "file").string();
    ASSERT_EQ(ReplaceFileContents(fileSystem, path, "first"), FsStatus::kOk);
    // With no old file to take a mode from, the new one gets 0644. The mode is then narrowed to
    // 0600, and the second replacement must keep that rather than open the file to others again.
    EXPECT_EQ(fileSystem.Stat(path).mode, 0644u);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(ReplaceFileContents(fileSystem, path, "second"), FsStatus::kOk);
    EXPECT_EQ(fileSystem.ReadFile(path, 100, AtLink::kFollow).bytes, (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(fileSystem.Stat(path).mode, 0600u);
    // Only the file itself is left in the folder, so neither replacement left its temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// A replacement that cannot be made says why, as the step that failed does, and leaves the old file as
// it was with nothing beside it; a folder that takes no new file never gets the file rewritten in place.
struct ReplaceFaultCase {
    const char* name;
    // The failures are simulated by FaultyFileSystem, so no row needs a disk that is really full
    // or a sync that really fails.
    std::set<Fault> faults;
    bool readOnlyFolder;
    FsStatus status;
};

void PrintTo(const ReplaceFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplaceFaultTest : public ::testing::TestWithParam<ReplaceFaultCase> {};

TEST_P(ReplaceFaultTest, OldFileStaysAndTheReasonIsTheStepsOwn) {
    const ReplaceFaultCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Write("file", {'o', 'l', 'd'});
    FaultyFileSystem fileSystem(c.faults);
    if (c.readOnlyFolder) {
        fileSystem.readOnlyFolder = dir.Path().string();
    }
    // Much longer than the three old bytes, so a partial write into the old file could not go
    // unnoticed by the check below.
    EXPECT_EQ(ReplaceFileContents(fileSystem, path, std::string(10000, 'n')), c.status);
    EXPECT_EQ(fileSystem.ReadFile(path, 100, AtLink::kFollow).bytes, (Bytes{'o', 'l', 'd'}));
    // One entry means that the temporary file was removed on the way out, whichever step failed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// The rows go through the steps of a replacement, from permission to the final rename. Renaming
// needs write permission on the folder and not on the file it replaces, so the read-only file is
// refused only if the file itself is checked as well. A full disk keeps its own status, kNoSpace,
// apart from other write failures.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplaceFaultTest,
    ::testing::Values(ReplaceFaultCase{"ReadOnlyFolderWritableFile", {}, true, FsStatus::kAccessDenied},
                      ReplaceFaultCase{
                          "ReadOnlyFile", {Fault::kFileReadOnly}, false, FsStatus::kAccessDenied},
                      ReplaceFaultCase{"DiskFull", {Fault::kDiskFull}, false, FsStatus::kNoSpace},
                      ReplaceFaultCase{"WriteFails", {Fault::kWriteFails}, false, FsStatus::kFailed},
                      ReplaceFaultCase{"SyncFails", {Fault::kSyncFails}, false, FsStatus::kFailed},
                      ReplaceFaultCase{"CloseFails", {Fault::kCloseFails}, false, FsStatus::kFailed},
                      ReplaceFaultCase{"RenameFails", {Fault::kRenameFails}, false, FsStatus::kFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// Asks without waiting, as the timeout is 0. POLLIN is tested separately because poll also returns
// 1 for an error or a hang-up.
bool PipeReadable() {
    pollfd watch{SignalPipeReadFd(), POLLIN, 0};
    return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLIN) != 0;
}

TEST(SignalPipe, ASignalWakesTheReaderAndDrainingEmptiesIt) {
    ASSERT_TRUE(RouteSignalsToPipe({SIGUSR1, SIGUSR2}));
    ASSERT_GE(SignalPipeReadFd(), 0);
    // The pipe belongs to the whole process, so bytes from earlier use are cleared before the test
    // counts on it being empty.
    DrainSignalPipe();
    EXPECT_FALSE(PipeReadable());
    // raise() runs the handler before it returns.
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_TRUE(PipeReadable());
    // Waiting also takes the signal out of the pipe, so no separate drain is needed afterwards.
    EXPECT_EQ(WaitForSignalPipe(), SIGUSR1);
    EXPECT_FALSE(PipeReadable());
    // Wakes may pile up: a single drain has to take both, or the pipe would stay readable and a
    // poll loop would spin.
    WakeSignalPipe();
    WakeSignalPipe();
    EXPECT_TRUE(PipeReadable());
    EXPECT_EQ(DrainSignalPipe(), 0) << "a wake is no signal";
    EXPECT_FALSE(PipeReadable());
    // The first signal is the one reported, also after a wake.
    WakeSignalPipe();
    ASSERT_EQ(std::raise(SIGUSR2), 0);
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(WaitForSignalPipe(), SIGUSR2);
}

} // namespace

} // namespace ovrano

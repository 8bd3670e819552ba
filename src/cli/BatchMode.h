// The batch forms of ovrano-compare: a list of pairs (--pairs FILE) and folders of known and unknown
// people (--known DIR --unknown DIR), compared in one run through CompareMany. They write one record
// per pair (per unknown picture for folders) through the OutputSink, a summary on standard error, and a
// progress line there while standard error is a terminal.
#pragma once

#include "cli/CompareOptions.h"
#include "cli/OutputSink.h"
#include "core/Settings.h"
#include "platform/FileSystem.h"

namespace ovrano {

inline constexpr int kExitAllCompared = 0;
inline constexpr int kExitSomeFailed = 1;
// Usage, input that cannot be read, records that cannot be written.
inline constexpr int kExitBatchFailed = 2;
inline constexpr int kExitInterrupted = 130;

// Runs the batch form the options name; returns the exit status. SIGINT and SIGTERM stop the run: the
// records made are written, then the summary, and the status is kExitInterrupted. A record that cannot
// be written stops the run as well; the caller reports that when it closes `out`.
// The pictures and config.ini are read through `fileSystem`.
int RunBatch(const CompareOptions& options, const Credentials& credentials, FileSystem& fileSystem,
             OutputSink& out);

} // namespace ovrano

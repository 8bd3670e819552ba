// The batch forms of ovrano-compare: a list of pairs (--pairs FILE) and folders of known and unknown
// people (--known DIR --unknown DIR), compared in one run through CompareMany. They print one record
// per pair (per unknown picture for folders) on standard output, a summary on standard error, and a
// progress line there while standard error is a terminal.
#pragma once

namespace ovrano {

// True when the arguments ask for a batch form: --pairs, --known or --unknown, or an option that only
// the batch forms take (--csv, --jobs, --threshold), so that its usage error (or, with --help, its
// usage) comes from there.
bool IsBatchCommand(int argc, char** argv);

// Runs a batch form from the arguments; returns the exit status (0 every pair has a similarity, 1 any
// failed, 2 usage or input that cannot be read). Interrupted by SIGINT or SIGTERM, it prints what is
// done and ends the process with status 130 without returning.
int RunBatch(int argc, char** argv);

// The batch forms' part of --help.
extern const char* const kBatchUsage;

} // namespace ovrano

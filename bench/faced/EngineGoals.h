// The face service's speed and memory goals, measured on whole service programs over HTTP with their
// default options: a 3 MP portrait and a 3 MP picture without a face on one CPU, the peak memory above idle
// per megapixel while detecting, 1 MP portraits a second on two CPUs and a batch of photos on every CPU.
// Each figure is printed beside the same figure of another build of the service when one is given.
#pragma once

#include <filesystem>
#include <string>

namespace ovrano::faced {

// `sample` is the face-api sample photo with faces (sample1.jpg); `photos` a folder of photos for the
// batch (the labelled photos), or empty for the sample photos beside `sample`.
void PrintEngineGoals(const std::string& program, const std::string& otherProgram,
                      const std::filesystem::path& sample, const std::filesystem::path& photos);

} // namespace ovrano::faced

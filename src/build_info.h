#pragma once

namespace velk::cli::build_info {

// Filled in by the build (see build_info.cpp.in).
extern const char* const kCommit;
extern const char* const kBuildTime;
extern const char* const kSystem;
extern const char* const kArch;
inline constexpr const char* kEngineVersion = "0.8.3";
inline constexpr const char* kToolVersion = "0.9.4";

} // namespace velk::cli::build_info

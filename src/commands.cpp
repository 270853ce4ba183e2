#include "src/commands.h"
#include "support/overload.h"

#include <cstdio>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/brax_commands.h"
#include "src/build_info.h"
#include "src/compile_command.h"
#include "src/lab_commands.h"
#include "src/manifest_command.h"
#include "src/test_command.h"

namespace velk::cli {

namespace {

using velk::support::Overload;

int dispatch_brax(BraxCommand& brax) {
    return std::visit(
        Overload{
            [](BraxCommand::Init& c) { return brax_init(c.name, c.overwrite); },
            [](BraxCommand::InitPackage& c) { return brax_init_package(c.name, c.overwrite); },
            [](BraxCommand::Run& c) { return brax_run(c.script_name); },
        },
        brax.value);
}

} // namespace

void print_banner() {
    static constexpr const char* kBanner = R"(
 __      __  _  _
 \ \    / / | || |
  \ \  / /__| || | __
   \ \/ / _ \ || |/ /
    \  /  __/ ||   <
     \/ \___|_||_|\_\
  ------------------------
   velklang - velk on ulvo
     logics for the ulvo vm
  ------------------------
)";
    std::fputs(kBanner + 1, stdout);
}

int run_version(const VelkCommand::Version& args) {
    if (!args.suppress_banner)
        print_banner();
    std::string out =
        fmt::format("build {}\nULVO {}\nVelk {}\n",
                    fmt::format("{} {} {}/{}", build_info::kCommit, build_info::kBuildTime,
                                build_info::kSystem, build_info::kArch),
                    build_info::kEngineVersion, build_info::kToolVersion);
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

int dispatch(VelkCommand& command) {
    return std::visit(Overload{
                          [](VelkCommand::Compile& c) { return run_compile(c); },
                          [](VelkCommand::Test& t) {
                              if (!t.debug_ulvo) {
                                  spdlog::error("Test functionality is not yet implemented.");
                                  return 1;
                              }
                              return do_test(t);
                          },
                          [](VelkCommand::Version& v) { return run_version(v); },
                          [](VelkCommand::Brax& b) { return dispatch_brax(b.command); },
                          [](VelkCommand::Lab& l) { return run_lab(l.command); },
                          [](VelkCommand::Manifest& m) { return run_manifest(m); },
                      },
                      command.value);
}

} // namespace velk::cli

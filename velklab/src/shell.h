#pragma once

// The lab shell: building a session from "velk.brax", restoring its newest snapshot, filling
// its name cache, and the read-eval-print loop over a line editor.

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/velkbrax.h"
#include "velklab/src/exec_env.h"
#include "velklab/src/line_editor.h"
#include "velklab/src/utils_printer.h"

namespace velklab {

/// The persistence settings of one lab start.
struct PersistenceOptions {
    std::optional<std::string> storage_path;
    bool no_persist = false;
    bool new_session = false;
};

enum class StorageBackend { File };

/// Accepts exactly "file".
tl::expected<StorageBackend, std::string> storage_backend_from_text(std::string_view text);
/// "file".
std::string_view display(StorageBackend backend);

/// A fresh in-process engine, the configured storage and the environment of the configuration
/// (`env` wins); `os` is not consulted.
tl::expected<ExecutionEnvironment, std::string>
create_exec_env(std::string_view config, const std::optional<std::string>& env,
                const std::optional<std::string>& os, const PersistenceOptions& options);

/// The session's environments; without a session, a fresh one's, printed on `out`.
tl::expected<std::vector<std::string>, std::string>
get_env_list(std::string_view config, const std::optional<std::string>& env,
             const std::optional<std::string>& os, ExecutionEnvironment* session,
             std::ostream& out = std::cout);

// Readers of "velk.brax" in the current folder; a read failure is reported on standard error.
std::optional<velkbrax::VelkbraxLabConfig> read_brax_lab_config(std::string_view name);
std::optional<std::vector<std::string>> read_brax_lab_script(std::string_view name);
std::optional<velkbrax::VelkbraxTarget> read_brax_lab_target();
std::optional<std::string> read_brax_module_name();

/// No-op storage without persistence, else a file store over the chosen folder.
tl::expected<std::unique_ptr<LabStorage>, std::string>
resolve_storage(const PersistenceOptions& options, const velkbrax::VelkbraxLabConfig& config);

/// Holds "already exists", "already taken" or "already used".
bool is_already_exists_error(std::string_view text);

/// Parses the line and runs it; a snapshot follows an answer unless `skip_persist` is set.
tl::expected<ActionSchema, std::string> exec_expression(ExecutionEnvironment& session,
                                                        std::string_view line);

/// Restores the newest snapshot (as the options allow), then fills the name cache.
tl::expected<PersistenceStatus, std::string>
restore_and_populate_cache(ExecutionEnvironment& session, const PersistenceOptions& options);

/// Where the shell talks, and how it makes its editor and finds the home folder.
struct ShellConsole {
    std::ostream& out = std::cout;
    std::ostream& err = std::cerr;
    std::function<tl::expected<std::unique_ptr<LineEditor>, std::string>()> make_editor =
        make_line_editor;
    std::function<std::optional<std::filesystem::path>()> home;
    /// Whether the prompt, which the editor writes past `out`, carries colour.
    bool colour = true;
};

/// The interactive lab until "exit", Ctrl-C, Ctrl-D or a read error. A given session is used
/// and left to the caller; otherwise one is built for the start.
tl::expected<void, std::string>
start(std::string_view config, const std::optional<std::string>& env,
      const std::optional<std::string>& os, const PersistenceOptions& options,
      ExecutionEnvironment* session, const ShellConsole& console = {});

} // namespace velklab

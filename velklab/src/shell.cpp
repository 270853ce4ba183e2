#include "velklab/src/shell.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "compiler/velkbrax/rw/file_rw.h"
#include "support/files.h"
#include "support/home_folder.h"
#include "support/log/log.h"
#include "support/unicode.h"
#include "ulvo/engine/engine.h"
#include "velklab/aesthetics/colours.h"
#include "velklab/parser/parse.h"
#include "velklab/src/file_storage.h"
#include "velklab/src/helper_context.h"

namespace velklab {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShellTarget = "velklab::velklab";

std::shared_ptr<spdlog::logger> shell_log() {
    return velk::log::logger(kShellTarget);
}

std::string unknown_backend(std::string_view text) {
    return fmt::format("unknown storage backend '{}'. Supported backends: file", text);
}

std::optional<velkbrax::VelkBrax> read_manifest() {
    velkbrax::VelkbraxFileRW store;
    auto manifest = velkbrax::VelkBrax::read(store, velkbrax::velk_brax_path(""));
    if (!manifest) {
        std::cerr << "Failed to read velkbrax: " << manifest.error().to_string() << '\n';
        return std::nullopt;
    }
    return std::move(*manifest);
}

bool is_exit(std::string_view line) {
    if (line.size() != 4) {
        return false;
    }
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "exit";
}

void persist_on_exit(ExecutionEnvironment& session) {
    if (auto saved = session.force_persist(); !saved) {
        shell_log()->warn("Failed to persist on exit: {}", saved.error());
    }
}

void refresh(HelperContext& helper, const ExecutionEnvironment& session) {
    helper.update(session.cache_get_logics_list(), session.cache_get_users_list());
}

// Reads lines until one of the ends; the three orderly ends store a snapshot first.
void repl(ExecutionEnvironment& session, LineEditor& editor, HelperContext& helper,
          const ShellConsole& console) {
    for (;;) {
        refresh(helper, session);
        ReadResult read = editor.read_line(
            console.colour ? format_prompt() : aesthetics::remove_aesthetics(format_prompt()));
        switch (read.kind) {
        case ReadResult::Kind::Line:
            break;
        case ReadResult::Kind::Interrupted:
            persist_on_exit(session);
            console.out << "CTRL-C Exiting...\n";
            return;
        case ReadResult::Kind::End:
            persist_on_exit(session);
            console.out << "CTRL-D\n";
            return;
        case ReadResult::Kind::Error:
            console.err << "error: " << read.text << '\n';
            return;
        }
        editor.history_add(read.text);
        if (is_exit(read.text)) {
            persist_on_exit(session);
            console.out << "Exiting...\n";
            return;
        }
        if (read.text.empty()) {
            continue;
        }
        auto answer = exec_expression(session, read.text);
        if (answer) {
            console.out << answer->display() << '\n';
        } else {
            parse_router_errors(answer.error(), console.err);
        }
        console.out.flush();
    }
}

std::optional<fs::path> history_file(const ShellConsole& console) {
    auto home = console.home ? console.home() : velk::support::home_folder();
    if (!home) {
        return std::nullopt;
    }
    fs::path file = *home / ".velk" / "lab" / "hist";
    // A FIFO or device there would hold the shell in its open.
    if (auto usable = velk::support::regular_or_absent(file); !usable) {
        shell_log()->warn("Ignored history file {}: {}", file.string(), usable.error());
        return std::nullopt;
    }
    return file;
}

void make_history_folder(const fs::path& file, const ShellConsole& console) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        error_creating_history_file(console.err);
    }
}

void skipped(ExecutionEnvironment& session, std::string_view id) {
    shell_log()->warn("Skipped snapshot {}, which cannot be restored; it is left as it is",
                      session.storage().describe(session.name(), id));
}

// One stored snapshot into the session; why it could not be is warned about.
bool restore_one(ExecutionEnvironment& session,
                 const tl::expected<std::optional<Payload>, StorageError>& bytes) {
    if (!bytes) {
        shell_log()->warn("Failed to load snapshot: {}", bytes.error().to_string());
        return false;
    }
    if (!*bytes) {
        return false;
    }
    if (auto restored = session.restore_from_bytes(**bytes); !restored) {
        shell_log()->warn("Failed to restore snapshot: {}", restored.error());
        return false;
    }
    return true;
}

// The newest stored snapshot that reads and restores. One that does not is skipped with a
// warning and left untouched, so an older sound one carries the session's state on.
PersistenceStatus restore_newest_sound(ExecutionEnvironment& session) {
    LabStorage& storage = session.storage();
    auto loaded = storage.load(session.name());
    if (loaded && !*loaded) {
        return {PersistenceStatus::NewSession{}};
    }
    auto listed = storage.list_snapshots(session.name());
    const bool have_list = listed && !listed->empty();
    if (restore_one(session, loaded)) {
        return {PersistenceStatus::Restored{have_list ? format_snapshot_id(listed->front().id)
                                                      : std::string("unknown")}};
    }
    if (!have_list) {
        return {PersistenceStatus::NewSession{}};
    }
    // The listing and the load agree on the newest, which has just failed.
    skipped(session, listed->front().id);
    for (std::size_t i = 1; i < listed->size(); ++i) {
        const std::string& id = (*listed)[i].id;
        if (restore_one(session, storage.load_snapshot(session.name(), id))) {
            return {PersistenceStatus::Restored{format_snapshot_id(id)}};
        }
        skipped(session, id);
    }
    return {PersistenceStatus::NewSession{}};
}

} // namespace

tl::expected<StorageBackend, std::string> storage_backend_from_text(std::string_view text) {
    if (text == "file") {
        return StorageBackend::File;
    }
    return tl::unexpected(unknown_backend(text));
}

std::string_view display(StorageBackend) {
    return "file";
}

std::optional<velkbrax::VelkbraxLabConfig> read_brax_lab_config(std::string_view name) {
    auto manifest = read_manifest();
    if (!manifest || !manifest->lab) {
        return std::nullopt;
    }
    auto it = manifest->lab->config.find(std::string(name));
    if (it == manifest->lab->config.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::vector<std::string>> read_brax_lab_script(std::string_view name) {
    auto manifest = read_manifest();
    if (!manifest || !manifest->lab || !manifest->lab->scripts) {
        return std::nullopt;
    }
    auto it = manifest->lab->scripts->find(std::string(name));
    if (it == manifest->lab->scripts->end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<velkbrax::VelkbraxTarget> read_brax_lab_target() {
    auto manifest = read_manifest();
    if (!manifest) {
        return std::nullopt;
    }
    return manifest->target;
}

std::optional<std::string> read_brax_module_name() {
    auto manifest = read_manifest();
    if (!manifest || !manifest->module) {
        return std::nullopt;
    }
    return manifest->module->name;
}

tl::expected<std::unique_ptr<LabStorage>, std::string>
resolve_storage(const PersistenceOptions& options, const velkbrax::VelkbraxLabConfig& config) {
    if (options.no_persist) {
        return std::make_unique<NoOpStorage>();
    }
    if (config.storage && *config.storage != "file") {
        return tl::unexpected(unknown_backend(*config.storage));
    }
    std::optional<fs::path> folder;
    if (options.storage_path) {
        folder = fs::path(*options.storage_path);
    } else if (config.storage_path) {
        folder = fs::path(*config.storage_path);
    } else {
        folder = default_path();
    }
    if (!folder) {
        return tl::unexpected(std::string("cannot determine home directory for file storage"));
    }
    return std::make_unique<FileStorage>(std::move(*folder));
}

tl::expected<ExecutionEnvironment, std::string>
create_exec_env(std::string_view config, const std::optional<std::string>& env,
                const std::optional<std::string>&, const PersistenceOptions& options) {
    if (!read_brax_lab_target()) {
        return tl::unexpected(std::string("error: failed to read target OS from velk.brax"));
    }
    auto lab_config = read_brax_lab_config(config);
    if (!lab_config) {
        return tl::unexpected(
            fmt::format("error: failed to read lab config {} from velk.brax", config));
    }
    auto engine = std::make_unique<ulvo::engine::Engine>();
    auto storage = resolve_storage(options, *lab_config);
    if (!storage) {
        return tl::unexpected(std::move(storage.error()));
    }
    return ExecutionEnvironment(env ? *env : lab_config->env, std::move(engine),
                                std::make_unique<velkbrax::VelkbraxFileRW>(), std::move(*storage));
}

tl::expected<std::vector<std::string>, std::string>
get_env_list(std::string_view config, const std::optional<std::string>& env,
             const std::optional<std::string>& os, ExecutionEnvironment* session,
             std::ostream& out) {
    std::optional<ExecutionEnvironment> own;
    if (session == nullptr) {
        auto built =
            create_exec_env(config, env, os, PersistenceOptions{std::nullopt, true, false});
        if (!built) {
            return tl::unexpected(std::move(built.error()));
        }
        own.emplace(std::move(*built));
        session = &*own;
    }
    auto answer = session->get_env_list();
    if (own && answer && !session->suppress) {
        out << answer->display() << '\n';
    }
    if (!answer) {
        return tl::unexpected(answer.error().display());
    }
    const auto* list = answer->get_if<GetEnvList>();
    if (list == nullptr) {
        return tl::unexpected(std::string("error: wrong GetEnvList schema"));
    }
    if (!list->response.data) {
        const auto& message = list->response.message;
        return tl::unexpected(message ? "Some(" + velk::support::debug_str(*message) + ")"
                                      : std::string("None"));
    }
    return list->response.data->environments;
}

bool is_already_exists_error(std::string_view text) {
    for (std::string_view phrase : {"already exists", "already taken", "already used"}) {
        if (text.find(phrase) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

tl::expected<ActionSchema, std::string> exec_expression(ExecutionEnvironment& session,
                                                        std::string_view line) {
    auto cmd = parse(line);
    if (!cmd) {
        return tl::unexpected(std::move(cmd.error()));
    }
    auto answer = session.router(std::move(*cmd));
    if (!answer) {
        return tl::unexpected(answer.error().display());
    }
    if (!session.skip_persist) {
        if (auto saved = session.force_persist(); !saved) {
            shell_log()->warn("Failed to persist: {}", saved.error());
        }
    }
    return std::move(*answer);
}

tl::expected<PersistenceStatus, std::string>
restore_and_populate_cache(ExecutionEnvironment& session, const PersistenceOptions& options) {
    PersistenceStatus status{PersistenceStatus::NewSession{}};
    if (options.no_persist) {
        status = {PersistenceStatus::Disabled{}};
    } else if (!options.new_session) {
        status = restore_newest_sound(session);
    }
    if (auto filled = session.begin_cache_population(); !filled) {
        return tl::unexpected(filled.error().display());
    }
    return status;
}

tl::expected<void, std::string> start(std::string_view config,
                                      const std::optional<std::string>& env,
                                      const std::optional<std::string>& os,
                                      const PersistenceOptions& options,
                                      ExecutionEnvironment* session, const ShellConsole& console) {
    auto editor = console.make_editor();
    if (!editor) {
        return tl::unexpected(std::move(editor.error()));
    }
    const auto history = history_file(console);
    if (history) {
        make_history_folder(*history, console);
        (*editor)->history_limit(500);
        if (auto loaded = (*editor)->history_load(*history); !loaded) {
            shell_log()->debug("No previous history. {}", loaded.error());
        }
    }
    std::optional<ExecutionEnvironment> own;
    if (session == nullptr) {
        auto built = create_exec_env(config, env, os, options);
        if (!built) {
            return tl::unexpected(std::move(built.error()));
        }
        own.emplace(std::move(*built));
        session = &*own;
    }
    session->suppress = true;
    HelperContext helper;
    (*editor)->set_helper(&helper);

    auto names = get_env_list(config, env, os, session, console.out);
    if (!names) {
        (*editor)->set_helper(nullptr);
        return tl::unexpected(std::move(names.error()));
    }
    if (std::find(names->begin(), names->end(), session->name()) == names->end()) {
        environment_daemon_unavailable(session->name(), console.err);
        (*editor)->set_helper(nullptr);
        return {};
    }
    auto status = restore_and_populate_cache(*session, options);
    if (!status) {
        (*editor)->set_helper(nullptr);
        return tl::unexpected(std::move(status.error()));
    }
    session->suppress = false;
    banner(session->name(), *status, console.out);
    console.out.flush();

    repl(*session, **editor, helper, console);
    (*editor)->set_helper(nullptr);

    if (history) {
        make_history_folder(*history, console);
        if (auto saved = (*editor)->history_save(*history); !saved) {
            error_saving_history(console.err);
        }
    }
    return {};
}

} // namespace velklab

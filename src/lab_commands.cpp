#include "src/lab_commands.h"
#include "support/overload.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <type_traits>

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "compiler/velkbrax/rw/file_rw.h"
#include "support/json_value.h"
#include "support/keep.h"
#include "support/log/log.h"
#include "velklab/aesthetics/colours.h"
#include "velklab/res_handlers/formatters.h"
#include "velklab/src/shell.h"

namespace velk::cli {

namespace {

using velk::support::Overload;

using velklab::ExecutionEnvironment;
using velklab::PersistenceOptions;

std::shared_ptr<spdlog::logger> lab_log() {
    return velk::log::logger("velklab::velklab");
}

// The one report of a failed lab operation.
int lab_failure(std::string_view text) {
    spdlog::error("Error starting velklab: {}", text);
    return 1;
}

bool known_backend(const std::string& storage) {
    auto backend = velklab::storage_backend_from_text(storage);
    if (!backend) {
        spdlog::error("{}", backend.error());
        return false;
    }
    return true;
}

// The env commands' sessions keep no snapshots.
const PersistenceOptions kEnvOptions{std::nullopt, true, false};

// The lab's colours follow the tool's colour rule on each of its two outputs, and `--no-color`
// takes them off both, log lines included, for as long as the command runs.
class LabColours {
public:
    explicit LabColours(bool no_color) {
        if (no_color) {
            velk::log::disable_colour();
        }
        if (no_color || !velk::log::colour_from_environment(STDOUT_FILENO)) {
            plain_out_.emplace(std::cout);
        }
        if (no_color || !velk::log::colour_from_environment(STDERR_FILENO)) {
            plain_err_.emplace(std::cerr);
        }
    }

    // The shell's console: its prompt goes to standard output past the streams.
    velklab::ShellConsole console() const {
        velklab::ShellConsole console;
        console.colour = !plain_out_;
        return console;
    }

private:
    std::optional<velklab::aesthetics::PlainOutput> plain_out_;
    std::optional<velklab::aesthetics::PlainOutput> plain_err_;
};

// Whether a line's answer tells of a failure: a request the engine refused, or a call that
// ended in an exception.
bool answer_failed(const velklab::ActionSchema& answer) {
    return std::visit(
        [](const auto& v) {
            if constexpr (requires { v.response.status; }) {
                if (!velklab::detail::succeeded(v.response.status)) {
                    return true;
                }
            }
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, velklab::InvokeDeployEnlist>) {
                const auto* call =
                    velklab::detail::data_as<ulvo::protocol::interaction::InvokeDeployEnlist>(
                        v.response.data);
                return call != nullptr && !call->result.error.empty();
            }
            return false;
        },
        answer.value());
}

// Nothing can run in an environment the engine does not hold: one message, then status 1.
// Gives the exit status when the command must end.
std::optional<int> unknown_environment(ExecutionEnvironment& session, const std::string& config,
                                       const std::optional<std::string>& env,
                                       const std::optional<std::string>& os) {
    auto names = velklab::get_env_list(config, env, os, &session);
    if (!names) {
        return lab_failure(names.error());
    }
    if (std::find(names->begin(), names->end(), session.name()) == names->end()) {
        velklab::environment_daemon_unavailable(session.name(), std::cerr);
        return 1;
    }
    return std::nullopt;
}

// The storage check, a new session and the environment check, as start, init and run begin;
// on failure, the exit status.
template <class C>
tl::expected<ExecutionEnvironment, int> open_session(const C& c,
                                                     const PersistenceOptions& options) {
    if (!known_backend(c.storage)) {
        return tl::unexpected(1);
    }
    auto session = velklab::create_exec_env(c.config, c.env, c.os, options);
    if (!session) {
        return tl::unexpected(lab_failure(session.error()));
    }
    if (auto stop = unknown_environment(*session, c.config, c.env, c.os)) {
        return tl::unexpected(*stop);
    }
    return std::move(*session);
}

int lab_start(const LabCommand::Start& c, const LabColours& colours) {
    const PersistenceOptions options{c.storage_path, c.no_persist, c.new_session};
    auto session = open_session(c, options);
    if (!session) {
        return session.error();
    }
    auto done = velklab::start(c.config, c.env, c.os, options, &*session, colours.console());
    return done ? 0 : lab_failure(done.error());
}

int lab_init(const LabCommand::Init& c, const LabColours& colours) {
    const PersistenceOptions options{c.storage_path, c.no_persist, c.new_session};
    auto session = open_session(c, options);
    if (!session) {
        return session.error();
    }
    if (auto status = velklab::restore_and_populate_cache(*session, options); !status) {
        return lab_failure(status.error());
    }
    if (auto module = velklab::read_brax_module_name()) {
        // An answer's text keeps its colours only where the log line it goes into has them.
        const bool colour = velk::log::colour_from_environment();
        auto shown = [colour](const std::string& text) {
            return colour ? text : velklab::aesthetics::remove_aesthetics(text);
        };
        session->skip_persist = true;
        for (const std::string& cmd :
             {std::string("register default_user"), std::string("set default.sender default_user"),
              "compile " + *module}) {
            auto answer = velklab::exec_expression(*session, cmd);
            if (answer) {
                lab_log()->info("init: '{}' succeeded", cmd);
            } else if (velklab::is_already_exists_error(answer.error())) {
                lab_log()->info("init: '{}' skipped, already set up ({})", cmd,
                                shown(answer.error()));
            } else {
                lab_log()->error("init: '{}' failed: {}", cmd, shown(answer.error()));
            }
        }
        session->skip_persist = false;
        if (auto saved = session->force_persist(); !saved) {
            lab_log()->warn("Failed to persist after init: {}", saved.error());
        }
    }
    // The prepared session goes on into the shell, so its state is neither lost nor skipped.
    auto done = velklab::start(c.config, c.env, c.os, options, &*session, colours.console());
    return done ? 0 : lab_failure(done.error());
}

// The script runs to its end; a missing script or any failed line makes the status 1.
int lab_run(const LabCommand::Run& c, const LabColours& colours) {
    const PersistenceOptions options{c.storage_path, c.no_persist, c.new_session};
    auto session = open_session(c, options);
    if (!session) {
        return session.error();
    }
    auto script = velklab::read_brax_lab_script(c.script_name);
    if (!script) {
        velklab::no_script_exist_by_name(c.script_name, std::cerr);
        return 1;
    }
    if (auto status = velklab::restore_and_populate_cache(*session, options); !status) {
        return lab_failure(status.error());
    }
    session->skip_persist = true;
    bool failed = false;
    for (std::size_t i = 0; i < script->size(); ++i) {
        const std::string& line = (*script)[i];
        const bool quiet = c.suppress && i + 1 < script->size();
        if (c.print_cmds) {
            std::cout << line << '\n';
        }
        auto answer = velklab::exec_expression(*session, line);
        if (answer) {
            failed = failed || answer_failed(*answer);
            if (!quiet) {
                std::cout << answer->display() << '\n';
            }
        } else {
            failed = true;
            std::cerr << velklab::format_router_errors(answer.error()) << '\n';
        }
    }
    std::cout.flush();
    session->skip_persist = false;
    if (auto saved = session->force_persist(); !saved) {
        lab_log()->warn("Failed to persist after script: {}", saved.error());
    }
    if (c.no_exit) {
        auto done = velklab::start(c.config, c.env, c.os, options, &*session, colours.console());
        if (!done) {
            return lab_failure(done.error());
        }
    }
    return failed ? 1 : 0;
}

int env_list(const EnvSubCommand::List& c) {
    auto names = velklab::get_env_list(c.config, c.env, c.os, nullptr);
    return names ? 0 : lab_failure(names.error());
}

// One environments request through a fresh session, decoded as the variant and printed, on
// standard error when the engine did not answer success; gives whether it did, or the exit
// status of a failure.
template <class V>
tl::expected<bool, int>
env_request(const std::string& config, const std::optional<std::string>& env,
            const std::optional<std::string>& os, const std::string& path,
            const std::optional<support::JsonValue>& body, ulvo::protocol::HttpMethod method,
            const std::string& env_name) {
    auto session = velklab::create_exec_env(config, env, os, kEnvOptions);
    if (!session) {
        return tl::unexpected(lab_failure(session.error()));
    }
    auto text = session->make_request(path, body, method, false);
    if (!text) {
        return tl::unexpected(lab_failure(text.error().display()));
    }
    auto answer = velklab::ActionSchema::deserialize_json<V>(*text);
    if (!answer) {
        return tl::unexpected(lab_failure(answer.error().display()));
    }
    bool accepted = false;
    if (auto* details = answer->template get_if<V>()) {
        details->context.env_name = env_name;
        details->context.config = config;
        accepted = velklab::detail::succeeded(details->response.status);
    }
    (accepted ? std::cout : std::cerr) << answer->display() << '\n';
    return accepted;
}

int env_delete(const EnvSubCommand::Delete& c) {
    auto done = env_request<velklab::WipeEnvDetails>(c.config, c.env, c.os,
                                                     "/environments/" + c.del_env, std::nullopt,
                                                     ulvo::protocol::HttpMethod::Delete, c.del_env);
    if (!done) {
        return done.error();
    }
    return *done ? 0 : 1;
}

int point_config_at(const std::string& config, const std::string& new_env) {
    velkbrax::VelkbraxFileRW store;
    auto manifest = velkbrax::VelkBrax::read(store, velkbrax::velk_brax_path(""));
    if (!manifest) {
        spdlog::error("Failed to read velkbrax: {}", manifest.error().to_string());
        return 1;
    }
    auto* lab = manifest->lab ? &*manifest->lab : nullptr;
    auto it = lab ? lab->config.find(config)
                  : std::map<std::string, velkbrax::VelkbraxLabConfig>::iterator{};
    if (lab == nullptr || it == lab->config.end()) {
        spdlog::error("ERROR: lab config name {} dosent velk.brax file", config);
        return 1;
    }
    it->second.env = new_env;
    if (auto written = manifest->write(store, true); !written) {
        spdlog::error("Failed to write velkbrax: {}", written.error().to_string());
        return 1;
    }
    return 0;
}

int env_create(const EnvSubCommand::Create& c) {
    support::JsonValue::Object body;
    body.emplace("name", support::JsonValue(c.new_env));
    auto created = env_request<velklab::SetEnvDetails>(c.config, c.env, c.os, "/environments",
                                                       support::JsonValue(std::move(body)),
                                                       ulvo::protocol::HttpMethod::Post, c.new_env);
    if (!created) {
        return created.error();
    }
    if (!*created) {
        // Pointing the configuration at an environment the engine did not create would leave
        // the project unable to start the lab.
        if (c.replace) {
            spdlog::error("ERROR: environment {} was not created, velk.brax left unchanged",
                          c.new_env);
        }
        return 1;
    }
    return c.replace ? point_config_at(c.config, c.new_env) : 0;
}

} // namespace

int run_lab(LabCommand& lab) {
    // A session compiles as often as it is asked to: what each compile leaves is given back
    // when it ends, not kept to the exit.
    velk::support::set_keep_until_exit(false);
    const auto* run = std::get_if<LabCommand::Run>(&lab.value);
    const LabColours colours(run != nullptr && run->no_color);
    return std::visit(Overload{
                          [&](LabCommand::Start& c) { return lab_start(c, colours); },
                          [&](LabCommand::Init& c) { return lab_init(c, colours); },
                          [&](LabCommand::Run& c) { return lab_run(c, colours); },
                          [](LabCommand::Env& e) {
                              return std::visit(
                                  Overload{[](EnvSubCommand::List& c) { return env_list(c); },
                                           [](EnvSubCommand::Delete& c) { return env_delete(c); },
                                           [](EnvSubCommand::Create& c) { return env_create(c); }},
                                  e.command.value);
                          },
                      },
                      lab.value);
}

} // namespace velk::cli

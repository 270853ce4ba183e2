#include "src/cmd/interpreter.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/cmd/arguments.h"
#include "src/cmd/expand.h"
#include "src/cmd/process.h"
#include "support/files.h"

namespace velk::cmd {
namespace {

constexpr int kNotFound = 9009;
constexpr int kRefused = 255;

const char kNoPath[] = "The system cannot find the path specified.";
const char kNoFile[] = "The system cannot find the file specified.";
const char kDenied[] = "Access is denied.";

// A closed reader ends the output, not the command.
void write_all(int fd, std::string_view data) {
    (void)velk::support::write_all(fd, data);
}

void say(std::string_view line) {
    write_all(1, std::string(line) + "\n");
}

void complain(std::string_view line) {
    write_all(2, std::string(line) + "\n");
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view skip_delimiters(std::string_view s) {
    while (!s.empty() && is_delimiter(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

// The handles a command's redirections change, put back when it is done.
class Redirector {
public:
    Redirector() = default;
    Redirector(const Redirector&) = delete;
    Redirector& operator=(const Redirector&) = delete;
    ~Redirector() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second >= 0) {
                ::dup2(it->second, it->first);
                ::close(it->second);
            } else {
                ::close(it->first);
            }
        }
    }

    /// Applies redirections in order; on failure reports the interpreter's message.
    bool apply(const std::vector<Redirection>& redirections) {
        for (const Redirection& r : redirections) {
            save(r.handle);
            if (r.kind == Redirection::Kind::Duplicate) {
                if (::dup2(r.source, r.handle) < 0) {
                    complain("The handle could not be duplicated during redirection of handle " +
                             std::to_string(r.handle) + ".");
                    return false;
                }
                continue;
            }
            const bool null =
                equal_ignoring_case(r.target, "nul") || equal_ignoring_case(r.target, "nul:");
            const std::string path = null ? "/dev/null" : r.target;
            int flags = O_CLOEXEC;
            switch (r.kind) {
            case Redirection::Kind::Read:
                flags |= O_RDONLY;
                break;
            case Redirection::Kind::Write:
                flags |= O_WRONLY | O_CREAT | O_TRUNC;
                break;
            default:
                flags |= O_WRONLY | O_CREAT | O_APPEND;
                break;
            }
            const int fd = ::open(path.c_str(), flags, 0666);
            if (fd < 0) {
                const int e = errno;
                if (e == ENOENT || e == ENOTDIR) {
                    complain(r.kind == Redirection::Kind::Read ? kNoFile : kNoPath);
                } else if (e == EACCES || e == EISDIR || e == EPERM || e == EROFS) {
                    complain(kDenied);
                } else {
                    complain(std::strerror(e));
                }
                return false;
            }
            ::dup2(fd, r.handle);
            ::close(fd);
        }
        return true;
    }

private:
    void save(int handle) {
        for (const auto& s : saved_) {
            if (s.first == handle) {
                return;
            }
        }
        saved_.emplace_back(handle, ::fcntl(handle, F_DUPFD_CLOEXEC, 10));
    }

    std::vector<std::pair<int, int>> saved_; // handle, its copy (-1: it was closed)
};

// Built-ins, matched without regard to case.
enum class Builtin { None, Echo, Set, Cd, Exit, Type };

struct Named {
    std::string_view name;
    Builtin builtin;
};
constexpr std::array<Named, 6> kBuiltins{{{"echo", Builtin::Echo},
                                          {"set", Builtin::Set},
                                          {"cd", Builtin::Cd},
                                          {"chdir", Builtin::Cd},
                                          {"exit", Builtin::Exit},
                                          {"type", Builtin::Type}}};

// Characters that end a built-in's name inside its first word, as in `echo.` or `cd..`.
constexpr std::string_view kNameMarks = ".:/\\+[](";

struct Command {
    Builtin builtin = Builtin::None;
    std::string_view word; // the first word, as typed
    std::string_view rest; // the text after the name
};

Command split_command(std::string_view text) {
    Command c;
    std::size_t end = 0;
    bool quoted = false;
    while (end < text.size() && (quoted || !is_delimiter(text[end]))) {
        quoted ^= text[end] == '"';
        ++end;
    }
    c.word = text.substr(0, end);
    c.rest = text.substr(end);
    for (const Named& b : kBuiltins) {
        if (equal_ignoring_case(c.word, b.name)) {
            c.builtin = b.builtin;
            return c;
        }
        if (c.word.size() > b.name.size() &&
            equal_ignoring_case(c.word.substr(0, b.name.size()), b.name) &&
            kNameMarks.find(c.word[b.name.size()]) != std::string_view::npos) {
            c.builtin = b.builtin;
            c.rest = text.substr(b.name.size());
            return c;
        }
    }
    return c;
}

// An `exit` code read as the interpreter reads one: an optional sign and leading digits,
// 0 when there are none, held to the 32-bit range.
long read_code(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = std::min<long>(value * 10 + (s[i] - '0'), static_cast<long>(INT_MAX) + 1);
    }
    return negative ? -value : std::min<long>(value, INT_MAX);
}

bool executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

int exit_status(long status) {
    return status >= 0 && status <= 255 ? static_cast<int>(status) : 255;
}

int Interpreter::run_text(std::string_view text) {
    while (!exiting_) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        auto tree = parse(expand(line, env_));
        if (!tree) {
            complain(tree.error().message);
            status_ = kRefused;
            break;
        }
        if (*tree) {
            run(**tree);
        }
        if (eol == std::string_view::npos) {
            break;
        }
        text.remove_prefix(eol + 1);
    }
    return status_;
}

void Interpreter::run(const Node& node) {
    if (const auto* simple = std::get_if<Simple>(&node.v)) {
        run_simple(*simple);
    } else if (const auto* group = std::get_if<Group>(&node.v)) {
        Redirector redirect;
        if (!redirect.apply(group->redirections)) {
            status_ = 1;
        } else if (group->body) {
            run(*group->body);
        }
    } else if (const auto* test = std::get_if<If>(&node.v)) {
        run_if(*test);
    } else if (const auto* list = std::get_if<List>(&node.v)) {
        run_list(*list);
    } else if (const auto* pipe = std::get_if<Pipeline>(&node.v)) {
        run_pipeline(*pipe);
    }
    // A remark runs nothing.
}

void Interpreter::run_simple(const Simple& cmd) {
    Redirector redirect;
    if (!redirect.apply(cmd.redirections)) {
        status_ = 1;
        return;
    }
    const std::string_view text = skip_delimiters(cmd.text);
    if (text.empty()) {
        return; // redirections alone create their files and run nothing
    }
    const Command c = split_command(text);
    switch (c.builtin) {
    case Builtin::Echo:
        echo(c.rest);
        break;
    case Builtin::Set:
        set(c.rest);
        break;
    case Builtin::Cd:
        change_folder(c.rest);
        break;
    case Builtin::Exit:
        exit(c.rest);
        break;
    case Builtin::Type:
        type(c.rest);
        break;
    case Builtin::None:
        run_external(c.word, c.rest);
        break;
    }
}

void Interpreter::run_if(const If& node) {
    bool holds = false;
    switch (node.test) {
    case If::Test::Errorlevel:
        holds = status_ >= node.level;
        break;
    case If::Test::Exist: {
        struct stat st {};
        holds = ::stat(node.left.c_str(), &st) == 0;
        break;
    }
    case If::Test::Equal:
        holds =
            node.ignore_case ? equal_ignoring_case(node.left, node.right) : node.left == node.right;
        break;
    }
    if (holds != node.negate) {
        run(*node.then);
    } else if (node.otherwise) {
        run(*node.otherwise);
    }
}

void Interpreter::run_list(const List& list) {
    for (const List::Step& step : list.steps) {
        if (exiting_) {
            return;
        }
        const bool ok = status_ == 0;
        if (step.joint == List::Joint::Then || (step.joint == List::Joint::And) == ok) {
            run(*step.node);
        }
    }
}

// Each stage of a pipeline runs in a copy of the interpreter, so its `set`, `cd` and `exit`
// stay in its stage; the pipeline's status is that of its last stage.
void Interpreter::run_pipeline(const Pipeline& pipe) {
    std::vector<pid_t> stages;
    int input = -1; // the read end of the pipe from the stage before
    int error = 0;
    for (std::size_t k = 0; k < pipe.stages.size(); ++k) {
        int ends[2] = {-1, -1};
        const bool last = k + 1 == pipe.stages.size();
        if (!last && ::pipe2(ends, O_CLOEXEC) != 0) {
            error = errno;
            break;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (input >= 0) {
                ::dup2(input, 0);
            }
            if (!last) {
                ::dup2(ends[1], 1);
            }
            run(*pipe.stages[k]);
            ::_exit(exit_status(status_));
        }
        if (pid < 0) {
            error = errno;
        }
        if (input >= 0) {
            ::close(input);
        }
        if (!last) {
            ::close(ends[1]);
            input = ends[0];
        }
        if (pid < 0) {
            break;
        }
        stages.push_back(pid);
    }
    if (input >= 0) {
        ::close(input);
    }
    int status = 0;
    for (const pid_t pid : stages) {
        status = wait_status(pid);
    }
    if (error != 0) {
        complain(std::strerror(error));
        status = 1;
    }
    status_ = status;
}

void Interpreter::echo(std::string_view rest) {
    const bool plain = rest.empty() || is_delimiter(rest.front());
    const std::string_view body = rest.empty() ? rest : rest.substr(1);
    const std::string_view word = trim_blanks(body);
    if (plain && word.empty()) {
        say(echo_on_ ? "ECHO is on." : "ECHO is off.");
    } else if (plain && (equal_ignoring_case(word, "on") || equal_ignoring_case(word, "off"))) {
        echo_on_ = equal_ignoring_case(word, "on");
    } else {
        say(body);
    }
    status_ = 0;
}

void Interpreter::set(std::string_view rest) {
    while (!rest.empty() &&
           (is_blank(rest.front()) || rest.front() == ',' || rest.front() == ';')) {
        rest.remove_prefix(1);
    }
    if (rest.size() >= 2 && rest[0] == '/') {
        complain("SET /A and SET /P are not supported.");
        status_ = 1;
        return;
    }
    std::string_view assignment = rest;
    if (!rest.empty() && rest.front() == '"') {
        // `set "NAME=value"`: what lies between the first and the last quote.
        const std::size_t last = rest.rfind('"');
        assignment = last == 0 ? rest.substr(1) : rest.substr(1, last - 1);
    }
    const std::size_t eq = assignment.find('=');
    if (eq == std::string_view::npos) {
        const std::string_view prefix = trim_blanks(assignment);
        const auto found = env_.with_prefix(prefix);
        if (found.empty()) {
            complain(std::string("Environment variable ").append(prefix).append(" not defined"));
            status_ = 1;
            return;
        }
        std::string listing;
        for (const auto& [k, v] : found) {
            listing += k + "=" + v + "\n";
        }
        write_all(1, listing);
        status_ = 0;
        return;
    }
    const std::string_view name = assignment.substr(0, eq);
    const std::string_view value = assignment.substr(eq + 1);
    if (name.empty()) {
        complain(kIncorrect);
        status_ = 1;
        return;
    }
    if (value.empty()) {
        env_.remove(name);
    } else {
        env_.set(name, value);
    }
    status_ = 0;
}

void Interpreter::change_folder(std::string_view rest) {
    rest = skip_delimiters(rest);
    if (rest.size() >= 2 && rest[0] == '/' && (rest[1] == 'd' || rest[1] == 'D') &&
        (rest.size() == 2 || is_delimiter(rest[2]))) {
        rest = skip_delimiters(rest.substr(2));
    }
    std::string path;
    for (const char c : rest) {
        if (c != '"') {
            path += c;
        }
    }
    path = std::string(trim_blanks(path));
    if (path.empty()) {
        std::string here(PATH_MAX, '\0');
        if (::getcwd(here.data(), here.size()) == nullptr) {
            complain(std::strerror(errno));
            status_ = 1;
            return;
        }
        say(here.c_str());
        status_ = 0;
        return;
    }
    if (::chdir(path.c_str()) != 0) {
        const int e = errno;
        complain(e == ENOTDIR ? "The directory name is invalid." : e == EACCES ? kDenied : kNoPath);
        status_ = 1;
        return;
    }
    status_ = 0;
}

void Interpreter::exit(std::string_view rest) {
    std::vector<std::string> words = split_words(rest);
    if (!words.empty() && equal_ignoring_case(words.front(), "/b")) {
        words.erase(words.begin());
    }
    if (!words.empty()) {
        status_ = static_cast<int>(read_code(words.front()));
    }
    exiting_ = true;
}

void Interpreter::type(std::string_view rest) {
    const std::vector<std::string> files = split_words(rest);
    if (files.empty()) {
        complain(kIncorrect);
        status_ = 1;
        return;
    }
    status_ = 0;
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int e = errno;
            complain(fd >= 0 || e == EACCES ? kDenied : kNoFile);
            if (fd >= 0) {
                ::close(fd);
            }
            status_ = 1;
            continue;
        }
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            write_all(1, std::string_view(buf, static_cast<std::size_t>(n)));
        }
        ::close(fd);
    }
}

// A name with a slash is a path; any other is looked up in each folder of PATH (the
// current folder is not searched). A ".exe", ".cmd" or ".bat" suffix is dropped only when
// the name as written is not found.
std::optional<std::string> Interpreter::resolve(const std::string& name) const {
    const auto lookup = [&](const std::string& n) -> std::optional<std::string> {
        if (n.empty()) {
            return std::nullopt;
        }
        if (n.find('/') != std::string::npos) {
            return executable_file(n) ? std::optional(n) : std::nullopt;
        }
        const std::string* path = env_.find("PATH");
        std::string_view dirs = path != nullptr ? std::string_view(*path) : std::string_view();
        while (!dirs.empty()) {
            const std::size_t colon = dirs.find(':');
            const std::string_view dir = dirs.substr(0, colon);
            dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
            if (dir.empty()) {
                continue;
            }
            std::string candidate = std::string(dir) + "/" + n;
            if (executable_file(candidate)) {
                return candidate;
            }
        }
        return std::nullopt;
    };
    if (auto found = lookup(name)) {
        return found;
    }
    for (const std::string_view suffix : {".exe", ".cmd", ".bat"}) {
        if (name.size() > suffix.size() &&
            equal_ignoring_case(std::string_view(name).substr(name.size() - suffix.size()),
                                suffix)) {
            return lookup(name.substr(0, name.size() - suffix.size()));
        }
    }
    return std::nullopt;
}

void Interpreter::run_external(std::string_view word, std::string_view rest) {
    std::string name;
    for (const char c : word) {
        if (c != '"') {
            name += c;
        }
    }
    const std::optional<std::string> program = resolve(name);
    if (!program) {
        complain(std::string("'").append(word).append(
            "' is not recognized as an internal or external command,"));
        complain("operable program or batch file.");
        status_ = kNotFound;
        return;
    }
    std::vector<std::string> words{name};
    for (std::string& a : split_arguments(rest)) {
        words.push_back(std::move(a));
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> entries = env_.entries();
    std::vector<char*> envp;
    for (std::string& e : entries) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // The interpreter ignores broken pipes itself; its children get the default back.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program->c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        complain(rc == EACCES ? kDenied : "The system cannot execute the specified program.");
        status_ = 1;
        return;
    }
    status_ = wait_status(pid);
}

} // namespace velk::cmd

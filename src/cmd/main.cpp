// cmd /C TEXT: runs one command text of the Windows command language.

#include <csignal>
#include <string>
#include <string_view>

#include <unistd.h>

#include "src/cmd/interpreter.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2 || (std::string_view(argv[1]) != "/C" && std::string_view(argv[1]) != "/c")) {
        const std::string_view usage = "usage: cmd /C TEXT\n";
        (void)!::write(2, usage.data(), usage.size());
        return 1;
    }
    std::string text;
    for (int i = 2; i < argc; ++i) {
        text += i > 2 ? " " : "";
        text += argv[i];
    }
    std::signal(SIGPIPE, SIG_IGN);
    velk::cmd::Interpreter interpreter(velk::cmd::Environment::from(environ));
    return velk::cmd::exit_status(interpreter.run_text(text));
}
